// The construction that both sparse digraph constructors run (construct)
// and its phases: the imports, the data input, the sorting parameters and the
// quantiles sorting, the pre-ordering and the decomposition, the closing
// record and the boosted ranking.
#include "collector_walks.hpp"
#include "construction.hpp"
#include "gil_parallel.hpp"
#include "held_inputs.hpp"
#include "object_layouts.hpp"

#include <algorithm>
#include <cstdio>

namespace lentivo::construction {

tq::ConstructionLock& construction_lock() {
    static tq::ConstructionLock& lock = tq::ConstructionLock::make();
    return lock;
}

Turn::Turn(py::handle module) : hold_(construction_lock()) {
    if (!hold_.nested()) return;
    context_.keep(module, tq::context_names::sparse);
    py::object morvane = tq::loaded_module("morvane");
    if (morvane && PyModule_Check(morvane.ptr())) context_.keep_through(morvane);
}

Clock::Clock() : time_(tq::get_attr(tq::import("time"), "time")) {}

double Clock::now() const { return tq::to_double(tq::call_with(time_, {})); }

Imports::Imports() {
    // In the order the construction obtains them; the ordered mapping, the
    // CPU count and the fork context are obtained for their import errors.
    Digraph = tq::get_attr(tq::import("nodara"), "Digraph");
    IntegerQuantilesSortingDigraph = tq::get_attr(tq::import("morvane"), "IntegerQuantilesSortingDigraph");
    tq::ordered_dict_type();
    tq::get_attr(tq::import("os"), "cpu_count");
    tq::call_method_with(tq::import("multiprocessing"), "get_context", {py::str("fork")});
    deepcopy = tq::get_attr(tq::import("copy"), "deepcopy");
    IntegerBipolarOutrankingDigraph = tq::get_attr(tq::import("bivalor"), "IntegerBipolarOutrankingDigraph");
}

void record_time(py::handle runTimes, const char* key, double seconds) {
    tq::set_item(runTimes, py::str(key), py::float_(seconds));
}

void print_formatted(const char* format, py::handle value) {
    py::object args = tq::steal(PyTuple_Pack(1, value.ptr()));
    tq::print(tq::utf8_strict(tq::percent(py::str(format), args)));
}

void print_formatted(const char* format, double value) { print_formatted(format, py::float_(value)); }

namespace {

// Without a worker no component could come back: Threading with fewer than
// one CPU is refused before anything is built or forked.
void require_workers(bool threading, int32_t cpus) {
    if (threading && cpus < 1)
        tq::raise(PyExc_ValueError, "nbrOfCPUs must be at least 1 with Threading, not " + std::to_string(cpus));
}

struct DataInput {
    py::object perfTab;   // the caller's tableau object itself
    py::object runTimes;  // the object's runTimes mapping
    py::object actions, evaluation;  // the tableau's own, as read (before any copy)
    double start = 0;     // the construction's first reading
    int32_t weightSum = 0;
};

// Starts the clock, sets `runTimes` (empty), binds lentivo.perfTab to the
// tableau, sets `name` (the tableau's name + "_mp"), `actions`, `criteria`,
// `evaluation` and, with keepNA, `NA` (deep copies with copyPerfTab, else the
// tableau's own objects, taken in this order; without keepNA the tableau's
// NA is read and converted to a 32-bit integer only), `order` and
// `dimension`; rewrites every weight of `criteria` as int(weight), summing
// them (with their signs) in 32 bits; records "dataInput".
DataInput data_input(py::handle self, py::handle module, py::handle argPerfTab, bool copyPerfTab, bool keepNA,
                     const Imports& imports) {
    DataInput in;
    in.start = imports.clock.now();
    in.runTimes = tq::steal(PyDict_New());
    tq::set_attr(self, "runTimes", in.runTimes);
    tq::set_attr(module, "perfTab", argPerfTab);
    in.perfTab = tq::borrow(argPerfTab);
    py::handle perfTab = in.perfTab;
    tq::set_attr(self, "name", tq::steal(PyNumber_Add(tq::get_attr(perfTab, "name").ptr(), py::str("_mp").ptr())));
    py::object read;  // what take() read, before any copy
    auto take = [&](const char* name) {
        py::object v = tq::get_attr(perfTab, name);
        read = v;
        if (copyPerfTab) v = tq::call_with(imports.deepcopy, {v});
        tq::set_attr(self, name, v);
        return v;
    };
    py::object actions = take("actions");
    in.actions = read;
    py::object criteria = take("criteria");
    take("evaluation");
    in.evaluation = read;
    if (keepNA)
        take("NA");
    else
        tq::to_int32(tq::get_attr(perfTab, "NA"));
    const Py_ssize_t order = PyObject_Size(actions.ptr());
    if (order < 0) tq::throw_error();
    tq::set_attr(self, "order", tq::new_int(order));
    const Py_ssize_t dimension = PyObject_Size(tq::get_attr(perfTab, "criteria").ptr());
    if (dimension < 0) tq::throw_error();
    tq::set_attr(self, "dimension", tq::new_int(dimension));
    // Integer weights, summed with their signs in 32 bits.
    static const tq::PerInterpreter weight_key("weight");
    int64_t total = 0;
    py::object it = tq::steal(PyObject_GetIter(criteria.ptr()));
    while (PyObject* g = PyIter_Next(it.ptr())) {
        py::object key = tq::steal(g);
        py::object record = tq::get_item(criteria, key);
        py::object weight = tq::steal(PyNumber_Long(tq::get_item(record, py::handle(weight_key)).ptr()));
        tq::set_item(record, py::handle(weight_key), weight);
        total += tq::to_int32(weight);
        if (total > INT32_MAX || total < INT32_MIN) tq::raise(PyExc_OverflowError, "value too large to convert to int");
    }
    if (PyErr_Occurred()) tq::throw_error();
    in.weightSum = static_cast<int32_t>(total);
    record_time(in.runTimes, "dataInput", imports.clock.now() - in.start);
    return in;
}

// `sortingParameters` = {"limitingQuantiles", "strategy", "LowerClosed",
// "Threading", "PrefThresholds": False, "hasNoVeto": False}.
void set_sorting_parameters(py::handle self, const Construction& call) {
    py::dict sp;
    tq::set_item(sp, "limitingQuantiles", tq::new_int(call.quantiles));
    tq::set_item(sp, "strategy", call.strategy);
    tq::set_item(sp, "LowerClosed", py::bool_(call.lowerClosed));
    tq::set_item(sp, "Threading", py::bool_(call.threading));
    tq::set_item(sp, "PrefThresholds", py::bool_(false));
    tq::set_item(sp, "hasNoVeto", py::bool_(false));
    tq::set_attr(self, "sortingParameters", sp);
}

// The quantiles sorting phase: prints "Computing the q-quantiles sorting
// digraph of order n ..." under Comments, builds morvane's
// IntegerQuantilesSortingDigraph on the tableau (CompleteOutranking false,
// StoreSorting true, Threading as given), records "sorting", takes over
// `valuationdomain`, `profiles`, `categories` and `sorting` (the same
// objects), prints the sorting digraph under Comments with printSorter, and
// "execution time: %.4f" under Comments.  Returns the sorting digraph, which
// the caller keeps alive until the construction ends.
py::object quantiles_sorting(py::handle self, py::handle perfTab, const Construction& call, bool threading,
                             py::handle runTimes, const Imports& imports) {
    const double t0 = imports.clock.now();
    if (call.comments) {
        const int64_t order = tq::to_int64(tq::get_attr(self, "order"));
        tq::print("Computing the " + std::to_string(call.quantiles) + "-quantiles sorting digraph of order " +
                  std::to_string(order) + " ...");
    }
    // The construction goes on allocating after the sorting digraph returns
    // (the pre-ordering, the components): its rows are laid out for that
    // (collector_walks.hpp).
    py::object sorter;
    {
        const tq::AllocationsFollow allocationsFollow;
        sorter = tq::call_with(imports.IntegerQuantilesSortingDigraph, {},
                               {{"argPerfTab", perfTab},
                                {"limitingQuantiles", tq::new_int(call.quantiles)},
                                {"LowerClosed", py::bool_(call.lowerClosed)},
                                {"CompleteOutranking", py::bool_(false)},
                                {"StoreSorting", py::bool_(true)},
                                {"CopyPerfTab", py::bool_(call.copyPerfTab)},
                                {"Threading", py::bool_(threading)},
                                {"tempDir", call.tempDir},
                                {"nbrCores", tq::new_int(call.nbrOfCPUs)},
                                {"Comments", py::bool_(call.comments)},
                                {"Debug", py::bool_(call.debug)}});
    }
    const double seconds = imports.clock.now() - t0;
    record_time(runTimes, "sorting", seconds);
    for (const char* name : {"valuationdomain", "profiles", "categories", "sorting"})
        tq::set_attr(self, name, tq::get_attr(sorter, name));
    if (call.comments && call.printSorter) tq::print_object(sorter);
    if (call.comments) print_formatted("execution time: %.4f", seconds);
    return sorter;
}

// From each entry of the pre-ordering's result the list [(e[0][0], e[0][1]),
// e[1]]; the list is bound to lentivo.decomposition, printed under Debug and
// stored as `decomposition`.
py::list bind_decomposition(py::handle self, py::handle module, py::handle entries, bool debug) {
    py::list decomposition;
    py::object it = tq::steal(PyObject_GetIter(entries.ptr()));
    while (PyObject* e = PyIter_Next(it.ptr())) {
        py::object entry = tq::steal(e);
        py::object bounds = tq::get_index(entry, 0);
        auto [high, low] = tq::pair_items(bounds);
        py::list item;
        item.append(tq::steal(PyTuple_Pack(2, high.ptr(), low.ptr())));
        item.append(tq::get_index(entry, 1));
        decomposition.append(item);
    }
    if (PyErr_Occurred()) tq::throw_error();
    tq::set_attr(module, "decomposition", decomposition);
    if (debug) tq::print_object(decomposition);
    tq::set_attr(self, "decomposition", decomposition);
    return decomposition;
}

// The pre-ordering phase: sets `minimalComponentSize`, calls
// self._computeQuantileOrdering(strategy=sortingParameters["strategy"],
// [Optimal=call.optimal,] Descending=True, Threading=, nbrOfCPUs=) (Optimal
// only when given), binds the decomposition from its entries (printed under
// Debug), records "preordering" and prints "weak ordering execution time:
// %.4f" under Comments.  Returns the decomposition.
py::list run_preordering(py::handle self, py::handle module, const Construction& call, py::handle runTimes,
                         const Imports& imports) {
    tq::set_attr(self, "minimalComponentSize", tq::new_int(call.minimalSize));
    const double t0 = imports.clock.now();
    py::object strategy = tq::get_item(tq::get_attr(self, "sortingParameters"), "strategy");
    py::object ordering = tq::get_attr(self, "_computeQuantileOrdering");
    py::object entries = tq::call_with(ordering, {},
                                       {{"strategy", strategy},
                                        {"Optimal", call.optimal},  // only when given
                                        {"Descending", py::bool_(true)},
                                        {"Threading", py::bool_(call.threading)},
                                        {"nbrOfCPUs", tq::new_int(call.nbrOfCPUs)}});
    py::list decomposition = bind_decomposition(self, module, entries, call.debug);
    const double preordering = imports.clock.now() - t0;
    record_time(runTimes, "preordering", preordering);
    if (call.comments) print_formatted("weak ordering execution time: %.4f", preordering);
    return decomposition;
}

// `nbrComponents` and `nd` (the number of digits of nbrComponents); returns
// the number of components.
int32_t count_components(py::handle self, py::handle decomposition) {
    const Py_ssize_t nc = PyObject_Size(decomposition.ptr());
    if (nc < 0) tq::throw_error();
    tq::set_attr(self, "nbrComponents", tq::new_int(nc));
    tq::set_attr(self, "nd", tq::new_int(digits_of(static_cast<long>(nc))));
    return static_cast<int32_t>(nc);
}

// The component's members are the ranking that the step kept the records
// of: the very list, holding the very keys, in order.
bool kept_ranking(const RankedRecords& ranked, size_t c, const ComponentMembers& m) {
    PyObject* list = m.keys.ptr();
    if (!ranked.lists[c] || list != ranked.lists[c].ptr() || m.asInt32 || !PyList_CheckExact(list)) return false;
    const size_t b = ranked.begin[c], size = ranked.begin[c + 1] - b;
    if (static_cast<size_t>(PyList_GET_SIZE(list)) != size) return false;
    for (size_t k = 0; k < size; ++k)
        if (PyList_GET_ITEM(list, static_cast<Py_ssize_t>(k)) != ranked.keys[b + k]) return false;
    return true;
}

// The `component` entries of the components whose records the step kept
// (kept_ranking), written once the components before a component of
// another kind, or all of them, have been read: in the order of the records'
// places in memory, which a tableau makes one after the other, rather than
// in the rankings' order, at random places (on a large tableau, fetching
// them took most of the writes' time).  Each record is written while
// `actions` keeps the version tag it had when the step found the records,
// so that they are still its records.  The order of the writes shows only
// where two of them reach one record, and where `actions` changes meanwhile:
// then they are made (the rest of them) in the components' order, as the
// look-ups would make them, each record looked up again once `actions` has
// changed.  Every store goes through `writes`, which can put it back.
class KeptWrites {
public:
    KeptWrites(const RankedRecords& ranked, py::handle actions, PyObject* text, tq::RecordWrites& writes)
        : ranked_(ranked), actions_(actions), text_(text), writes_(writes) {}

    void add(size_t c, py::handle key) { components_.push_back({c, tq::borrow(key)}); }

    void flush(tq::LockTurns& turns) {
        if (components_.empty()) return;
        std::vector<char> written(ranked_.records.size(), 0);
        const uint64_t version = tq::dict_version(actions_.ptr());
        bool current = true;
        size_t count = 0;
        for (const Kept& k : components_) {
            current = current && ranked_.versions[k.c] == version;
            count += ranked_.begin[k.c + 1] - ranked_.begin[k.c];
        }
        std::vector<Place> places;
        if (current) {
            places.reserve(count);
            for (size_t j = 0; j < components_.size(); ++j)
                for (size_t i = ranked_.begin[components_[j].c]; i < ranked_.begin[components_[j].c + 1]; ++i)
                    places.push_back({ranked_.records[i], static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
            std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.record < b.record; });
            for (size_t p = 1; p < places.size() && current; ++p) current = places[p].record != places[p - 1].record;
        }
        if (current) {
            for (size_t p = 0; p < places.size(); ++p) {
                turns.pass();
                if (tq::dict_version(actions_.ptr()) != version) break;
                // Alive: `actions` holds it; a record may be of another type.
                if (p + 8 < places.size() && PyDict_Check(places[p + 8].record)) tq::prefetch_dict(places[p + 8].record);
                writes_.store(places[p].record, text_, components_[places[p].component].key.ptr());
                written[places[p].entry] = 1;
            }
        }
        for (const Kept& k : components_) {
            for (size_t i = ranked_.begin[k.c]; i < ranked_.begin[k.c + 1]; ++i) {
                if (written[i]) continue;
                turns.pass();
                if (tq::dict_version(actions_.ptr()) == ranked_.versions[k.c])
                    writes_.store(ranked_.records[i], text_, k.key.ptr());
                else
                    writes_.store(tq::get_item(actions_, py::handle(ranked_.keys[i])).ptr(), text_, k.key.ptr());
            }
        }
        components_.clear();
    }

private:
    struct Kept {
        size_t c;
        py::object key;
    };
    struct Place {
        PyObject* record;
        uint32_t entry, component;  // in ranked_, in components_
    };
    const RankedRecords& ranked_;
    py::handle actions_;
    PyObject* text_;
    tq::RecordWrites& writes_;
    std::vector<Kept> components_;
};

// The closing record of a construction: `components`, `fillRate` (the sum
// of n_c(n_c - 1) over n(n - 1); 0.0 when `order` is below 2),
// `maximalComponentSize` and `valuationdomain` {"min": -W, "med": 0, "max":
// W}; every action key that members(record) lists gets `component` = the
// component key in the object's `actions`.
//
// Every component record is read, and every action record to be written is
// found and checked to take an item, before the first store: a record that
// takes none refuses the closing record with the store's own error, and
// nothing is written.  The stores go through `writes`, which puts them back
// when one fails part way (a record replaced by the program's code meanwhile)
// or the construction fails later; `held`, the set of actions as the
// construction first read it, is checked after the stores.
//
// The component keys, and each component's action keys, are taken as lists
// of their own first, so that the other threads may have their turn between
// two actions: a record found before a turn is written only while `actions`
// keeps the version tag it had then, else it is looked up again.  Where the
// step kept the records of a component's ranking (`ranked`, which may be
// null), and the record still lists that very ranking, unchanged, the records
// kept are written instead (KeptWrites): one look-up less per action.
void close_record(py::handle self, py::handle components, int32_t weightSum,
                  const std::function<ComponentMembers(py::handle record)>& members, const RankedRecords* ranked,
                  tq::ActionSet& held, tq::RecordWrites& writes) {
    static const tq::PerInterpreter component_key_text("component");
    PyObject* text = component_key_text;
    tq::set_attr(self, "components", components);
    int64_t fill = 0;
    int32_t largest = 0;
    py::object actions = tq::get_attr(self, "actions");
    // The kept records are written only while `actions` keeps its version
    // tag: without the tags (dict_version() is then 0 for every dict, so
    // "unchanged" would always hold) nothing is kept, and every record is
    // looked up.
    const bool inHand = TQ_DICT_VERSIONS && ranked && ranked->actions.ptr() == actions.ptr();
    // The components in order: kept (their records in `ranked`) or looked up
    // (their records and keys in found[begin, end), found while `actions`
    // had the tag `version`, 0 when it changed meanwhile).
    struct Segment {
        bool kept;
        size_t c;
        py::object key;
        size_t begin, end;
        uint64_t version;
    };
    std::vector<Segment> segments;
    std::vector<py::object> found, foundKeys;
    tq::LockTurns turns(64);
    held.phase([&] {
        size_t c = 0;
        for (const py::object& key : tq::key_list(components)) {
            turns.pass();
            ComponentMembers m = members(tq::get_item(components, key));
            const int32_t n = tq::to_int32(m.order);
            if (n > largest) largest = n;
            fill += static_cast<int64_t>(n) * (static_cast<int64_t>(n) - 1);
            const size_t at = c++;
            // Kept records are still the mapping's while it keeps its tag;
            // a record that is not a dict is checked here.  Otherwise they
            // are looked up and checked as the others are.
            if (inHand && at < ranked->lists.size() && kept_ranking(*ranked, at, m) &&
                tq::dict_version(actions.ptr()) == ranked->versions[at]) {
                if (!ranked->dicts[at])
                    for (size_t i = ranked->begin[at]; i < ranked->begin[at + 1]; ++i)
                        tq::require_item_store(ranked->records[i], text);
                segments.push_back({true, at, key, 0, 0, 0});
                continue;
            }
            const size_t b = found.size();
            const uint64_t version = tq::dict_version(actions.ptr());
            for (const py::object& x : tq::key_list(m.keys)) {
                turns.pass();
                py::object xk = m.asInt32 ? tq::int32_object(x) : x;
                py::object record = tq::get_item(actions, xk);
                tq::require_item_store(record.ptr(), text);
                found.push_back(std::move(record));
                foundKeys.push_back(std::move(xk));
            }
            const bool still = TQ_DICT_VERSIONS && tq::dict_version(actions.ptr()) == version;
            segments.push_back({false, at, key, b, found.size(), still ? version : 0});
        }
    });
    // The stores, in the components' order.
    writes.reserve(found.size() + (inHand ? ranked->records.size() : 0));
    held.phase([&] {
        std::optional<KeptWrites> kept;
        if (inHand) kept.emplace(*ranked, actions, text, writes);
        for (const Segment& s : segments) {
            if (s.kept) {
                kept->add(s.c, s.key);
                continue;
            }
            if (kept) kept->flush(turns);
            for (size_t i = s.begin; i < s.end; ++i) {
                turns.pass();
                if (s.version && tq::dict_version(actions.ptr()) == s.version)
                    writes.store(found[i].ptr(), text, s.key.ptr());
                else
                    writes.store(tq::get_item(actions, foundKeys[i]).ptr(), text, s.key.ptr());
            }
        }
        if (kept) kept->flush(turns);
    });
    const int64_t n = tq::to_int64(tq::get_attr(self, "order"));
    // No pair of distinct actions below two actions: the share is 0.0.
    const double rate = n < 2 ? 0.0 : static_cast<double>(fill) / (static_cast<double>(n) * static_cast<double>(n - 1));
    tq::set_attr(self, "fillRate", py::float_(rate));
    tq::set_attr(self, "maximalComponentSize", tq::new_int(largest));
    py::dict vd;
    tq::set_item(vd, "min", tq::new_int(-static_cast<int64_t>(weightSum)));
    tq::set_item(vd, "med", tq::new_int(0));
    tq::set_item(vd, "max", tq::new_int(weightSum));
    tq::set_attr(self, "valuationdomain", vd);
}

// The ordering phase and totals: `componentRankingRule`, `boostedRanking`
// (timed as "ordering", printed under Comments), "totalTime" from the
// construction's start, the runTimes printed under Comments, and
// showShort(fileName=save2File, WithFileSize=False) when save2File is not
// None.
void close_ordering(py::handle self, const Construction& call, py::handle boostedRanking, const DataInput& in,
                    const Imports& imports) {
    tq::set_attr(self, "componentRankingRule", call.rankingRule);
    const double t0 = imports.clock.now();
    tq::set_attr(self, "boostedRanking", boostedRanking);
    const double ordering_time = imports.clock.now() - t0;
    record_time(in.runTimes, "ordering", ordering_time);
    if (call.comments) print_formatted("ordering time: %.4f", ordering_time);
    record_time(in.runTimes, "totalTime", imports.clock.now() - in.start);
    if (call.comments) tq::print_object(in.runTimes);
    if (!call.save2File.is_none()) {
        tq::call_method_with(self, "showShort", {},
                             {{"fileName", call.save2File}, {"WithFileSize", py::bool_(false)}});
    }
}

// The record's last steps: `maximalComponentSize` as the step found it,
// "decomposing" (from d0), and the ordering phase and totals.
void finish(py::handle self, const Construction& call, const Components& built, const DataInput& in, double d0,
            const Imports& imports) {
    if (built.maximalSize) tq::set_attr(self, "maximalComponentSize", tq::new_int(*built.maximalSize));
    const double decomposing = imports.clock.now() - d0;
    record_time(in.runTimes, "decomposing", decomposing);
    if (call.comments) print_formatted("decomposing time: %.4f", decomposing);

    // The global ranking joined from the component rankings, and the totals.
    close_ordering(self, call, built.boostedRanking, in, imports);
}

}  // namespace

long digits_of(long n) { return static_cast<long>(std::to_string(n).size()); }

std::string component_key(long k, long nd) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "c%0*ld", static_cast<int>(nd), k);
    return buf;
}

void construct(py::handle self, py::handle module, py::handle argPerfTab, const Construction& call,
               const ComponentStep& step) {
    require_workers(call.threading, call.nbrOfCPUs);
    require_report_path(call.save2File);

    // The other modules' classes and functions, imported first so that a
    // missing module fails before any attribute is set; then the banner.
    Imports imports;
    if (call.comments) tq::print(call.banner);

    // The tableau taken over, the sorting parameters and the quantiles
    // sorting of the actions (Threading as the sorting parameters hold it) on
    // lentivo.perfTab; the sorting digraph is kept alive to the end.
    DataInput in = data_input(self, module, argPerfTab, call.copyPerfTab, call.keepNA, imports);
    // The set of actions as first read, which every later phase holds to:
    // a phase after which the tableau's actions lost one of them or hold
    // others fails with RuntimeError (held_inputs.hpp).
    tq::ActionSet held;
    held.take(in.actions);
    held.take_rows(in.evaluation);
    set_sorting_parameters(self, call);
    tq::set_attr(self, "nbrOfCPUs", tq::new_int(call.nbrOfCPUs));
    const bool sortingThreading = tq::to_bool(tq::get_item(tq::get_attr(self, "sortingParameters"), "Threading"));
    // The table of performances that the sorting reads, kept for the
    // component step (which reads those performances again otherwise).
    std::optional<tq::handover::Request> sortingTable;
    if (step.reusesSortingTable) sortingTable.emplace();
    py::object sorter = held.phase(
        [&] {
            return quantiles_sorting(self, tq::lookup_global(module, "perfTab"), call, sortingThreading, in.runTimes,
                                     imports);
        },
        in.evaluation);

    // The quantile classes ordered best first and joined into components;
    // the pre-ordering walks the action records for a step that reads them
    // in this process (the forked workers read their own).  The road is
    // read again after the pre-ordering: where the step runs in this process
    // with records not walked, it looks them up.
    std::optional<ActionRecords> actionRecords;
    if (step.readsActionRecords && !sortingThreading) actionRecords.emplace(self);
    py::list decomposition =
        held.phase([&] { return run_preordering(self, module, call, in.runTimes, imports); }, in.evaluation);

    // "decomposing" is timed from the component count to the closing
    // record's end.
    const double d0 = imports.clock.now();
    const int32_t nc = count_components(self, decomposition);

    // The class's component step, by forked workers when the sorting
    // parameters hold Threading, else in this process; then the closing
    // record from its component records.
    const StepInput input{self, module, call, in.perfTab, nc, imports, sortingTable ? &*sortingTable : nullptr,
                          actionRecords ? &*actionRecords : nullptr};
    const bool byWorkers = tq::to_bool(tq::get_item(tq::get_attr(self, "sortingParameters"), "Threading"));
    // Checked before the workers are forked too: they read the tableau as
    // this process holds it then.
    held.check();
    Components built =
        held.phase([&] { return byWorkers ? step.byWorkers(input) : step.inProcess(input); }, in.evaluation);
    // What the closing record writes into the action records is put back
    // when the construction fails after it.
    tq::RecordWrites writes;
    try {
        close_record(self, built.components, in.weightSum, step.members, built.ranked.get(), held, writes);
        finish(self, call, built, in, d0, imports);
    } catch (py::error_already_set& e) {
        writes.put_back(e);
        throw;
    }
    writes.keep();
}


}  // namespace lentivo::construction
