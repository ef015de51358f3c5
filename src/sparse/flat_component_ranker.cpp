// The component rankings of cQuantilesRankingDigraph computed on flat arrays.
//
// The component step builds, for every component, velmora's partial tableau,
// bivalor's integer outranking digraph on it and its Copeland (or net-flows)
// ranking from ostravel, and keeps the ranking alone.  When every class and
// method of that road is the collection's own, as loaded with lentivo, and
// the tableau's data are plain (exact dicts and lists, machine numbers,
// integer action keys), those calls change nothing outside the objects they
// create and drop, and their result is a function of the performances and
// thresholds only: the relation of the component by the relation kernel
// (valuation median 0, the integer weights int(w), veto and counter-veto
// terms, symmetric thresholds) and the ranking by the stand-in's rule (the
// score of x is the sum over the other actions y of f(r(x, y)) - f(r(y, x)),
// f(r) = r > 0 for Copeland and f(r) = r for net flows; the actions best
// first, equal scores in the component's order).  That result is computed
// here without the intermediate objects, on helper threads without the GIL.
// Anything else (a replaced class, method, omax or tableau attribute, data
// the flat reading does not keep exactly, duplicate or non-integer keys, a
// missing performance) leaves the component to the Python road, which calls
// the objects the caller has, with their own results and errors.
#include "flat_tableau.hpp"
#include "gil_parallel.hpp"
#include "kernel/ranking_scores.hpp"
#include "nodara_omax.hpp"
#include "private_functions.hpp"
#include "ranking.hpp"

#include <algorithm>

namespace lentivo::ranking {

namespace {

// ---- The classes of the road and their lookups, as loaded -----------------

struct Lookup {
    PyObject* owner;  // class
    PyObject* name;   // interned attribute name
    PyObject* found;  // what the class lookup gave at load time (or null)
};

// The two classes of the component road as lentivo found them at load time,
// with what each method lookup of theirs gave then; ok when both are plain
// classes and each of those methods was the collection's own.
struct LoadedRoadClasses {
    bool ok = false;
    PyObject* partial = nullptr;  // velmora.PartialPerformanceTableau
    PyObject* digraph = nullptr;  // bivalor.IntegerBipolarOutrankingDigraph
    std::vector<Lookup> lookups;
};

LoadedRoadClasses& loaded_road() {
    static LoadedRoadClasses classes;
    return classes;
}

bool python_function_of(PyObject* f, std::initializer_list<const char*> modules) {
    if (!PyFunction_Check(f)) return true;  // a builtin or one of our compiled functions
    PyObject* m = reinterpret_cast<PyFunctionObject*>(f)->func_module;
    if (!m || !PyUnicode_Check(m)) return false;
    for (const char* name : modules)
        if (PyUnicode_CompareWithASCIIString(m, name) == 0) return true;
    return false;
}

bool plain_class(PyObject* cls) { return cls && PyType_Check(cls) && Py_TYPE(cls) == &PyType_Type; }

// Every lookup still gives what it gave at load time.
bool unchanged(const LoadedRoadClasses& p) {
    for (const Lookup& l : p.lookups)
        if (tq::type_lookup(reinterpret_cast<PyTypeObject*>(l.owner), l.name) != l.found) return false;
    return true;
}

// ---- Plain data -------------------------------------------------------------

// Only values that a copy takes over or rebuilds level by level, and that
// no copy, hash or comparison of the road can fail on.
bool plain(PyObject* o, int depth = 0) {
    if (construction::scalar_value(o)) return true;
    if (depth > 16) return false;
    if (tq::has_dict_lookup(o)) {
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(o, &pos, &k, &v))
            if (!plain(k, depth + 1) || !plain(v, depth + 1)) return false;
        return true;
    }
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
        PyObject** items = PySequence_Fast_ITEMS(o);
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!plain(items[i], depth + 1)) return false;
        return true;
    }
    return false;
}

// The attribute `name` of the tableau, when the standard access reads it
// from the instance's own dict with nothing of that name on its class: our
// own reference, held while later lookups may run code of the data that
// could drop it; null when absent.  *safe becomes false when something
// could intervene (a class attribute, a custom getattr, no exact dict); the
// error of the dict's look-up itself propagates.
py::object instance_attribute(PyObject* obj, const char* name, bool* safe) {
    PyTypeObject* type = Py_TYPE(obj);
    py::str key(name);
    if (type->tp_getattro != PyObject_GenericGetAttr || tq::type_lookup(type, key.ptr())) {
        *safe = false;
        return py::object();
    }
    const py::object dict = tq::instance_dict(obj);
    if (!dict || !PyDict_CheckExact(dict.ptr())) {
        *safe = false;
        return py::object();
    }
    PyObject* v = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!v && PyErr_Occurred()) tq::throw_error();
    return tq::borrow_or_empty(v);
}

}  // namespace

void remember_loaded_road_classes() {
    LoadedRoadClasses& p = loaded_road();
    p.ok = false;
    p.lookups.clear();
    try {
        py::object partial = tq::get_attr(tq::import("velmora"), "PartialPerformanceTableau");
        py::object digraph = tq::get_attr(tq::import("bivalor"), "IntegerBipolarOutrankingDigraph");
        if (!plain_class(partial.ptr()) || !plain_class(digraph.ptr())) return;
        auto add = [&](PyObject* cls, const char* name, std::initializer_list<const char*> modules) {
            PyObject* key = tq::interned(name);
            PyObject* found = tq::type_lookup(reinterpret_cast<PyTypeObject*>(cls), key);
            if (found && !python_function_of(found, modules)) return false;
            Py_XINCREF(found);
            p.lookups.push_back({cls, key, found});
            return true;
        };
        bool ok = true;
        for (const char* name : {"__init__", "__new__", "__setattr__", "__getattribute__", "computeWeightPreorder"})
            ok = add(partial.ptr(), name, {"velmora"}) && ok;
        for (const char* name : {"__init__", "__new__", "__setattr__", "__getattribute__",
                                 "_constructRelationWithThreading", "_constructRelationSimple", "gammaSets",
                                 "notGammaSets", "computeCopelandRanking", "computeNetFlowsRanking"})
            ok = add(digraph.ptr(), name, {"nodara", "ostravel"}) && ok;
        if (!ok) return;
        p.partial = partial.release().ptr();
        p.digraph = digraph.release().ptr();
        p.ok = true;
    } catch (py::error_already_set& e) {
        // A module or class that cannot be found leaves the road closed.
        if (!tq::is_expected(e, PyExc_ImportError) && !tq::is_expected(e, PyExc_AttributeError)) throw;
    }
}

FlatRanker::FlatRanker(py::handle perfTab, py::handle partial, py::handle digraphClass, bool copeland)
    : copeland_(copeland), viaPartial_(static_cast<bool>(partial)) {
    const LoadedRoadClasses& p = loaded_road();
    if (!p.ok || digraphClass.ptr() != p.digraph || (viaPartial_ && partial.ptr() != p.partial)) return;
    if (!unchanged(p) || !tq::bivalor_omax_is_nodaras()) return;

    // The tableau's attributes, read as the road reads them.
    PyObject* tab = perfTab.ptr();
    bool safe = true;
    const py::object nameHeld = instance_attribute(tab, "name", &safe);
    const py::object actionsHeld = instance_attribute(tab, "actions", &safe);
    const py::object criteriaHeld = instance_attribute(tab, "criteria", &safe);
    const py::object evaluationHeld = instance_attribute(tab, "evaluation", &safe);
    const py::object NAHeld = instance_attribute(tab, "NA", &safe);
    const py::object objectivesHeld = instance_attribute(tab, "objectives", &safe);
    const py::object parameterHeld = instance_attribute(tab, "parameter", &safe);
    instance_attribute(tab, "description", &safe);
    PyObject* name = nameHeld.ptr();
    PyObject* actions = actionsHeld.ptr();
    PyObject* criteria = criteriaHeld.ptr();
    PyObject* evaluation = evaluationHeld.ptr();
    PyObject* NA = NAHeld.ptr();
    PyObject* objectives = objectivesHeld.ptr();
    PyObject* parameter = parameterHeld.ptr();
    if (!safe || !name || !PyUnicode_CheckExact(name) || !criteria || !evaluation || !NA) return;
    if (!tq::has_dict_lookup(criteria) || !tq::has_dict_lookup(evaluation)) return;
    if (viaPartial_) {
        // The partial tableau copies the action records, the objectives and
        // the criteria, and groups the criteria by weight.
        if (!actions || !tq::has_dict_lookup(actions)) return;
        if (objectives) {
            if (!tq::has_dict_lookup(objectives) || !plain(objectives)) return;
            Py_ssize_t pos = 0;
            PyObject *k, *o;
            while (PyDict_Next(objectives, &pos, &k, &o)) {
                if (!tq::has_dict_lookup(o)) return;
                static const tq::PerInterpreter criteria_key("criteria");
                PyObject* list = PyDict_GetItemWithError(o, criteria_key);
                if (list && !PyList_CheckExact(list) && !PyTuple_CheckExact(list)) return;
                if (!list && PyErr_Occurred()) tq::throw_error();
            }
        }
    } else if (parameter) {
        // The digraph on the tableau itself reads its vetoType.
        if (!PyDict_CheckExact(parameter)) return;
        static const tq::PerInterpreter veto_type_key("vetoType");
        PyObject* veto = PyDict_GetItemWithError(parameter, veto_type_key);
        if (!veto && PyErr_Occurred()) tq::throw_error();
        if (veto && !PyUnicode_CheckExact(veto)) return;
    }
    {
        Py_ssize_t pos = 0;
        PyObject *k, *record;
        while (PyDict_Next(criteria, &pos, &k, &record))
            if (!PyDict_CheckExact(record) || !plain(record)) return;
    }
    evaluation_ = tq::borrow(evaluation);
    NA_ = tq::borrow(NA);
    actions_ = tq::borrow_or_empty(actions);

    // The criteria with the digraph's integer weights int(w).  A fault of
    // the data (tq::flat::data_fault) is left to the Python road, which
    // reports it in its own way.
    try {
        criteria_ = tq::flat::read_criteria(criteria);
    } catch (py::error_already_set& e) {
        if (!tq::flat::is_data_fault(e)) throw;
        return;
    }
    if (!criteria_.native) return;
    std::vector<tq::kernel::Criterion> kc;
    int64_t total = 0;
    for (const tq::flat::Criterion& c : criteria_.list) {
        PyObject* w = c.weight.ptr();
        if (!PyLong_CheckExact(w) && !PyFloat_CheckExact(w)) return;
        // int(w) of a finite float or an int: an exact int (only a
        // MemoryError can stop it).
        const py::object integer = tq::steal(PyNumber_Long(w));
        int32_t weight;
        if (!tq::exact_int32(integer.ptr(), weight)) return;
        const int64_t v = weight;
        tq::kernel::Criterion k = c;
        k.int_weight = true;
        k.iweight = static_cast<int32_t>(v);
        k.rweight = 0.0;
        k.reverse = v < 0;
        kc.push_back(k);
        total += v < 0 ? -v : v;
        if (total > INT32_MAX) return;
        PyObject* row = PyDict_GetItemWithError(evaluation, c.key.ptr());
        if (!row && PyErr_Occurred()) tq::throw_error();
        if (!row || !tq::has_dict_lookup(row)) return;
    }
    kernel_ = std::make_unique<tq::kernel::Kernel>(std::move(kc), static_cast<int32_t>(total), true);
    usable_ = true;
}

FlatRanker::~FlatRanker() = default;

bool FlatRanker::keys_of(PyObject* compActions, std::vector<py::object>& keys, std::vector<int64_t>& out) const {
    if (!PyList_CheckExact(compActions) && !PyTuple_CheckExact(compActions)) return false;
    const Py_ssize_t m = PySequence_Fast_GET_SIZE(compActions);
    PyObject** items = PySequence_Fast_ITEMS(compActions);
    std::vector<long long> values(static_cast<size_t>(m));
    // The keys are held first: a record lookup may run code of the data
    // (a colliding key's __eq__) that changes the sequence.
    std::vector<py::object> held;
    held.reserve(static_cast<size_t>(m));
    for (Py_ssize_t i = 0; i < m; ++i) {
        PyObject* x = items[i];
        int64_t v;
        if (!tq::exact_int64(x, v)) return false;
        values[static_cast<size_t>(i)] = v;
        held.push_back(tq::borrow(x));
    }
    out.insert(out.end(), values.begin(), values.end());
    std::sort(values.begin(), values.end());
    if (std::adjacent_find(values.begin(), values.end()) != values.end()) return false;
    for (py::object& x : held) keys.push_back(std::move(x));
    return true;
}

// On the partial tableau's road, the action records of component c, which
// that tableau copies, are plain: checked as the component's ranking is
// handed on, by the calling thread while the helpers compute.  A record is
// taken from the pre-ordering's walk while that is still the mapping's and
// the record unchanged since (action_records.hpp); any other is looked up
// and read, unless `lookups` is false: then the answer is Unread and nothing
// is looked up.  The records are kept in in.records for the closing record,
// with the mapping's version tag when it held still while they were found.
FlatRanker::Records FlatRanker::records_plain(Inputs& in, size_t c, bool lookups) const {
    if (!viaPartial_) return Records::Plain;
    PyObject* actions = actions_.ptr();
    const uint64_t version = tq::dict_version(actions);
    const bool walked = walked_ && walked_->current(actions);
    if (!walked && !lookups) return Records::Unread;
    bool dicts = true;
    for (size_t i = in.begin[c]; i < in.begin[c + 1]; ++i) {
        bool scalar = false;
        PyObject* record = walked ? walked_->record(in.values[i], scalar) : nullptr;
        // A walked scalar record is an exact dict; any other was just read.
        if (!scalar) {
            if (!lookups) return Records::Unread;
            record = PyDict_GetItemWithError(actions, in.keys[i].ptr());
            if (!record) {
                if (PyErr_Occurred()) tq::throw_error();
                return Records::NotPlain;
            }
            if (!plain(record)) return Records::NotPlain;
            dicts = dicts && PyDict_Check(record);
        }
        in.records[i] = record;
    }
    in.dicts[c] = dicts;
    in.found[c] = TQ_DICT_VERSIONS && tq::dict_version(actions) == version;
    in.versions[c] = version;
    return Records::Plain;
}

// The other threads may have their turn between two components (the lists
// and keys held are strong references), and between two criteria of the
// performances.
FlatRanker::Inputs FlatRanker::read(const std::vector<py::object>& components) {
    Inputs in;
    const size_t nc = components.size();
    in.begin.assign(nc + 1, 0);
    in.flat.assign(nc, 0);
    tq::LockTurns turns(16);
    for (size_t c = 0; c < nc; ++c) {
        turns.pass();
        in.lists.push_back(components[c]);
        const size_t before = in.keys.size();
        in.flat[c] = keys_of(components[c].ptr(), in.keys, in.values);
        if (!in.flat[c]) {
            in.keys.resize(before);
            in.values.resize(before);
        }
        in.begin[c + 1] = in.keys.size();
    }
    if (!sortingTable_ || !sortingTable_->take(evaluation_, criteria_, NA_, in.values, in.table))
        in.table = tq::flat::read_performances_scanning(evaluation_, criteria_, in.keys, NA_);
    in.complete = in.table.native && !in.table.any_absent;
    return in;
}

// The ranking of component c of `in` as positions in its key list:
// relation rows (a block at a time, so that the buffer stays small however
// large the component) and scores in the caller's buffers.
void FlatRanker::order_of(const Inputs& in, size_t c, std::vector<int32_t>& r, std::vector<int64_t>& s,
                          size_t* order) const {
    const size_t i0 = in.begin[c], m = in.begin[c + 1] - i0;
    const size_t block = std::max<size_t>(1, (size_t{1} << 16) / std::max<size_t>(m, 1));
    r.resize(std::min(block, m) * m);
    s.assign(m, 0);
    const tq::kernel::ScoreRule rule{copeland_ ? tq::kernel::ScoreRule::copeland : tq::kernel::ScoreRule::netFlows, 0};
    for (size_t b = 0; b < m; b += block) {
        const size_t e = std::min(m, b + block);
        kernel_->values(in.table, i0 + b, i0 + e, in.table, i0, i0 + m, /*no_veto=*/false, /*med=*/0, r.data(), m);
        tq::kernel::add_row_scores(r.data(), b, e, m, rule, s.data());
    }
    tq::kernel::ranking_by_score(s.data(), m, order);
}

py::object FlatRanker::ranking_list(const Inputs& in, size_t c, const size_t* order) {
    const size_t i0 = in.begin[c], m = in.begin[c + 1] - i0;
    PyObject* list = tq::check(PyList_New(static_cast<Py_ssize_t>(m)));
    for (size_t k = 0; k < m; ++k) {
        PyObject* x = in.keys[i0 + order[k]].ptr();
        Py_INCREF(x);
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), x);
    }
    return tq::steal(list);
}

void FlatRanker::rank(const std::vector<py::object>& components, const RankingSink& sink,
                      construction::RankedRecords* ranked) {
    const size_t nc = components.size();
    if (!usable_) {
        for (size_t c = 0; c < nc; ++c) sink(c, py::object());
        return;
    }
    Inputs in = read(components);
    if (!in.complete) {
        // Some performance needs the Python road: find the components it
        // belongs to, one at a time.
        for (size_t c = 0; c < nc; ++c) {
            py::object ranking;
            if (nc > 1 && in.flat[c]) ranking = std::move(rank({components[c]})[0]);
            sink(c, std::move(ranking));
        }
        return;
    }
    // Each component's relation and scores on helper threads, without the
    // GIL, dealt by its work (k^2 pairs of k actions).  As each one ends,
    // this thread checks its action records, when the pre-ordering's walk
    // holds them all, and makes its ranking, a new list of the keys held
    // (settle: in the order the components end, so that this work keeps up
    // with the helpers whatever their order); the rankings are handed on in
    // component order (emit).  A component whose records must be looked up
    // is checked there, in its turn: a look-up may run code of the data (a
    // key's __eq__).
    std::vector<size_t> order(in.keys.size());
    std::vector<uint64_t> cost(nc);
    const uint64_t ncrit = std::max<size_t>(criteria_.list.size(), 1);
    for (size_t c = 0; c < nc; ++c) {
        const uint64_t m = in.flat[c] ? in.begin[c + 1] - in.begin[c] : 0;
        cost[c] = m * m * ncrit;
    }
    std::vector<std::vector<int32_t>> relation(tq::par::kMaxThreads);
    std::vector<std::vector<int64_t>> score(tq::par::kMaxThreads);
    in.records.assign(in.keys.size(), nullptr);
    in.found.assign(nc, 0);
    in.dicts.assign(nc, 0);
    in.versions.assign(nc, 0);
    if (ranked) {
        ranked->lists.assign(nc, py::object());
        ranked->versions.assign(nc, 0);
        ranked->dicts.assign(nc, 0);
        ranked->begin = in.begin;
        ranked->keys.assign(in.keys.size(), nullptr);
        ranked->records.assign(in.keys.size(), nullptr);
    }
    std::vector<py::object> made(nc);
    std::vector<char> checked(nc, 0);
    auto prepare = [&](size_t c, bool lookups) {
        const Records records = in.flat[c] ? records_plain(in, c, lookups) : Records::NotPlain;
        if (records == Records::Unread) return;
        checked[c] = 1;
        if (records == Records::NotPlain) return;
        const size_t* at = order.data() + in.begin[c];
        made[c] = ranking_list(in, c, at);
        if (ranked && in.found[c]) {
            ranked->lists[c] = made[c];
            ranked->versions[c] = in.versions[c];
            ranked->dicts[c] = in.dicts[c];
            for (size_t i = in.begin[c], k = 0; i < in.begin[c + 1]; ++i, ++k) {
                ranked->keys[i] = in.keys[in.begin[c] + at[k]].ptr();
                ranked->records[i] = in.records[in.begin[c] + at[k]];
            }
        }
    };
    tq::by_cost(
        cost, tq::par::kMaxThreads,
        [&](size_t c, size_t slot) {
            if (in.flat[c]) order_of(in, c, relation[slot], score[slot], order.data() + in.begin[c]);
        },
        [&](size_t b, size_t e) {
            for (size_t c = b; c < e; ++c) {
                if (!checked[c]) prepare(c, true);
                sink(c, std::move(made[c]));
            }
        },
        [&](size_t c) { prepare(c, false); });
    if (ranked) {
        ranked->actions = actions_;
        ranked->held = std::move(in.keys);
    }
}

std::vector<py::object> FlatRanker::rank(const std::vector<py::object>& components) {
    std::vector<py::object> out(components.size());
    rank(components, [&out](size_t c, py::object ranking) { out[c] = std::move(ranking); });
    return out;
}

std::vector<py::object> key_lists_of(py::handle decomposition, long nc) {
    std::vector<py::object> lists;
    if (!PyList_CheckExact(decomposition.ptr()) || PyList_GET_SIZE(decomposition.ptr()) != nc) return lists;
    for (long k = 0; k < nc; ++k) {
        PyObject* entry = PyList_GET_ITEM(decomposition.ptr(), k);
        const bool pair = (PyList_CheckExact(entry) || PyTuple_CheckExact(entry)) && PySequence_Fast_GET_SIZE(entry) >= 2;
        lists.push_back(tq::borrow(pair ? PySequence_Fast_ITEMS(entry)[1] : Py_None));
    }
    return lists;
}

// ---- The inputs the workers inherit -----------------------------------------

// The inputs of the construction whose workers are being forked; set and
// cleared under lentivo's construction lock, so by one construction at a time
// or by one nested in it (in the parent, or in a worker that inherited them),
// which puts back the outer one's when its own go.
namespace {
const FlatRanker* g_inherited = nullptr;
}

InheritedInputs::InheritedInputs(py::handle perfTab, py::handle digraphClass, const std::vector<py::object>& components,
                                 tq::handover::Request* sortingTable)
    : ranker_(perfTab, py::handle(), digraphClass, true), outer_(g_inherited) {
    const bool usable = ranker_.usable();
    if (usable) {
        ranker_.reuse(sortingTable);
        ranker_.perfTab_ = tq::borrow(perfTab);
        ranker_.prepared_ = ranker_.read(components);
    }
    g_inherited = usable && ranker_.prepared_.complete ? &ranker_ : nullptr;
}

InheritedInputs::~InheritedInputs() { g_inherited = outer_; }

py::object rank_inherited(long i, py::handle perfTab, py::handle compActions, py::handle digraphClass) {
    const FlatRanker* r = g_inherited;
    if (!r || i < 0 || static_cast<size_t>(i) >= r->prepared_.flat.size()) return py::object();
    const FlatRanker::Inputs& in = r->prepared_;
    const size_t c = static_cast<size_t>(i);
    if (!in.flat[c] || in.lists[c].ptr() != compActions.ptr() || r->perfTab_.ptr() != perfTab.ptr()) return py::object();
    const LoadedRoadClasses& loaded = loaded_road();
    if (digraphClass.ptr() != loaded.digraph || !unchanged(loaded) || !tq::bivalor_omax_is_nodaras())
        return py::object();
    std::vector<int32_t> relation;
    std::vector<int64_t> score;
    std::vector<size_t> order(in.begin[c + 1] - in.begin[c]);
    tq::without_gil([&] { r->order_of(in, c, relation, score, order.data()); });
    return FlatRanker::ranking_list(in, c, order.data());
}

}  // namespace lentivo::ranking
