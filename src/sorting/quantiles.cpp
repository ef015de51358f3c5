// The quantile levels of a sorting digraph (_computeQuantiles) and the
// performance limits of one criterion at those levels
// (_computeLimitingQuantiles).
//
// The limits interpolate linearly between neighbouring order statistics of
// the criterion's non-missing performances, in the arithmetic of the stored
// numbers.  Only the collection and the sort of the performances grow with
// the number of actions; they run on machine doubles when every performance
// is a float (or an int exact as a double) and no NaN is among them, which
// gives the order the interpreter's sort gives.  The few operations per
// level are done on the host objects.
#include "gil_parallel.hpp"
#include "sorting.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace morvane {
namespace {

py::object host_float(double v) { return tq::steal(PyFloat_FromDouble(v)); }

bool equals(py::handle a, const char* text) { return tq::equals(a, py::str(text)); }

// The number of quantile intervals named by x, or false.
bool named_quantiles(py::handle x, py::object& n) {
    static const struct {
        const char* name;
        long n;
    } names[] = {{"bitiles", 2},  {"tritiles", 3}, {"quartiles", 4}, {"quintiles", 5},  {"sextiles", 6},
                 {"septiles", 7}, {"octiles", 8},  {"deciles", 10},  {"dodeciles", 20}, {"centiles", 100}};
    int none = PyObject_RichCompareBool(x.ptr(), Py_None, Py_EQ);
    if (none < 0) tq::throw_error();
    if (none) {
        n = tq::new_int(4);
        return true;
    }
    for (const auto& e : names)
        if (equals(x, e.name)) {
            n = tq::new_int(e.n);
            return true;
        }
    return false;
}

// The automatic rule: 100 / max(1, min(5, ind(100) of every criterion)).
py::object automatic_quantiles(py::handle self, bool debug) {
    py::object criteria = tq::get_attr(self, "criteria");
    py::list candidates;
    candidates.append(tq::new_int(5));
    py::object hundred = host_float(100.0);
    py::object it = tq::steal(PyObject_GetIter(criteria.ptr()));
    while (PyObject* k = PyIter_Next(it.ptr())) {
        py::object g = tq::steal(k);
        py::object value;
        if (tq::succeeds([&] {
                py::object ind = tq::get_item(tq::get_item(tq::get_item(criteria, g), "thresholds"), "ind");
                auto [intercept, slope] = tq::pair_items(ind);
                py::object slope_term = tq::steal(PyNumber_Multiply(slope.ptr(), hundred.ptr()));
                value = tq::steal(PyNumber_Add(intercept.ptr(), slope_term.ptr()));
            }))
            candidates.append(value);
    }
    if (PyErr_Occurred()) tq::throw_error();
    // min(): the first of equal smallest candidates.
    py::object smallest = tq::get_index(candidates, 0);
    for (size_t i = 1; i < candidates.size(); ++i) {
        py::object candidate = tq::get_index(candidates, static_cast<Py_ssize_t>(i));
        if (tq::compare(candidate, smallest, Py_LT)) smallest = candidate;
    }
    // max(1, smallest): 1 unless the candidate is greater.
    py::object amplitude = tq::new_int(1);
    int gt = PyObject_RichCompareBool(smallest.ptr(), amplitude.ptr(), Py_GT);
    if (gt < 0) tq::throw_error();
    if (gt) amplitude = smallest;
    py::object n = tq::steal(PyNumber_Long(tq::steal(PyNumber_TrueDivide(hundred.ptr(), amplitude.ptr())).ptr()));
    if (debug) {
        tq::print_items({py::str("Detected preference thresholds = "), candidates});
        tq::print_items({py::str("amplitude, n"), amplitude, n});
    }
    return n;
}

}  // namespace

TQ_METHOD(computeQuantiles, (x), (Debug, False)) {
    py::handle self = a[P::self], x = a[P::x];
    const bool debug = tq::to_bool(a[P::Debug]);
    py::object n;
    if (PyLong_Check(x.ptr()))
        n = tq::steal(PyNumber_Index(x.ptr()));
    else if (!named_quantiles(x, n) && equals(x, "automatic"))
        n = automatic_quantiles(self, debug);
    if (!n) tq::raise_unbound("n");

    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    if (overflow || count >= PY_SSIZE_T_MAX / 16) tq::raise(PyExc_MemoryError, "too many quantile levels");
    if (count == -1 && PyErr_Occurred()) tq::throw_error();
    py::list levels;
    if (count == 0) tq::raise(PyExc_ZeroDivisionError, "float division by zero");
    const double nf = static_cast<double>(count);
    for (long long i = 0; i <= count; ++i) {
        if ((i & 0xFFFFF) == 0xFFFFF) tq::check_signals();
        levels.append(host_float(static_cast<double>(i) / nf));
    }
    tq::set_attr(self, "name", tq::percent(py::str("sorting_with_%d-tile_limits"), n));
    return levels;
}

namespace {

// The performances of one criterion that differ from NA, in ascending order,
// as the stored objects: at(r) is the element of rank r.  The host objects'
// road sorts them all; the machine road keeps (value, position) keys and
// puts only the ranks it is asked for in place (select), which gives the
// elements a stable sort would put there.
struct SortedValues {
    std::vector<py::object> objects;                   // by position (machine road) or sorted (host road)
    std::vector<std::pair<double, uint32_t>> keys;     // machine road
    bool machine = false;

    size_t size() const { return machine ? keys.size() : objects.size(); }
    PyObject* at(size_t r) const { return (machine ? objects[keys[r].second] : objects[r]).ptr(); }
    py::list as_list() const {
        py::list l(size());
        for (size_t i = 0; i < size(); ++i) {
            Py_INCREF(at(i));
            PyList_SET_ITEM(l.ptr(), static_cast<Py_ssize_t>(i), at(i));
        }
        return l;
    }
    // Puts the elements of the given ranks (ascending, distinct) in place,
    // on the machine keys alone, without the interpreter lock.
    void select(const std::vector<size_t>& ranks) {
        if (machine) tq::without_gil([&] { select_ranks(ranks); });
    }
    // The same on a thread that may not hold the lock.
    void select_ranks(const std::vector<size_t>& ranks) {
        select_range(0, keys.size(), ranks.data(), ranks.data() + ranks.size());
    }

private:
    void select_range(size_t lo, size_t hi, const size_t* r0, const size_t* r1) {
        if (r0 >= r1 || lo >= hi) return;
        const size_t* mid = r0 + (r1 - r0) / 2;
        std::nth_element(keys.begin() + lo, keys.begin() + *mid, keys.begin() + hi);
        select_range(lo, *mid, r0, mid);
        select_range(*mid + 1, hi, mid + 1, r1);
    }
};

// The double value of a float, or of an int exact as a double; false for
// anything else and for NaN.
bool machine_value(PyObject* o, double& out) {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return !std::isnan(out);
    }
    int64_t iv;
    if (!tq::exact_int64(o, iv)) return false;
    out = static_cast<double>(iv);
    return iv <= (1LL << 52) && iv >= -(1LL << 52);
}

// Machine road: every performance a float or an exact int, none NaN, NA
// the same, the row a dict: the values are compared and sorted as doubles
// (a stable sort by value is the interpreter's sort).  False sends the
// criterion to the host objects' road.
bool machine_sorted(const std::vector<py::object>& actions, py::handle row, py::handle NA, SortedValues& out) {
    double na;
    if (!PyDict_CheckExact(row.ptr()) || !machine_value(NA.ptr(), na)) return false;
    out.keys.reserve(actions.size());
    out.objects.reserve(actions.size());
    for (const py::object& k : actions) {
        PyObject* v = PyDict_GetItemWithError(row.ptr(), k.ptr());  // borrowed
        double d;
        if (!v || !machine_value(v, d)) {
            if (PyErr_Occurred()) tq::throw_error();
            out.keys.clear();
            out.objects.clear();
            return false;
        }
        if (d != na) {
            out.keys.emplace_back(d, static_cast<uint32_t>(out.objects.size()));
            out.objects.push_back(tq::borrow(v));
        }
    }
    out.machine = true;
    return true;
}

SortedValues sorted_performances(py::handle self, py::handle g, py::handle NA, bool debug) {
    py::object actions = tq::get_attr(self, "actions");
    py::object evaluation = tq::get_attr(self, "evaluation");
    SortedValues out;
    if (!debug) {
        const Py_ssize_t count = PyObject_Length(actions.ptr());
        if (count < 0) tq::throw_error();
        if (count > 0 && machine_sorted(tq::key_list(actions), tq::get_item(evaluation, g), NA, out)) return out;
    }
    py::list values;
    py::object it = tq::steal(PyObject_GetIter(actions.ptr()));
    py::object row;
    out.machine = false;
    while (PyObject* k = PyIter_Next(it.ptr())) {
        py::object x = tq::steal(k);
        if (!row) row = tq::get_item(evaluation, g);
        py::object v = tq::get_item(row, x);
        if (debug) tq::print_items({py::str("g,x,evaluation[g][x]"), g, x, v});
        int ne = PyObject_RichCompareBool(v.ptr(), NA.ptr(), Py_NE);
        if (ne < 0) tq::throw_error();
        if (ne) values.append(v);
    }
    if (PyErr_Occurred()) tq::throw_error();
    if (PyList_Sort(values.ptr()) < 0) tq::throw_error();
    const Py_ssize_t n = PyList_GET_SIZE(values.ptr());
    out.objects.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.objects[i] = tq::borrow(PyList_GET_ITEM(values.ptr(), i));
    return out;
}

// criteria[g]["preferenceDirection"]; a record without it counts as "max".
py::object preference_direction(py::handle criterion) {
    PyObject* v = PyObject_GetItem(criterion.ptr(), py::str("preferenceDirection").ptr());
    if (v) return tq::steal(v);
    if (!tq::drop_error_if(PyExc_KeyError)) tq::throw_error();
    return py::str("max");
}

py::object add(py::handle l, py::handle r) { return tq::steal(PyNumber_Add(l.ptr(), r.ptr())); }
py::object sub(py::handle l, py::handle r) { return tq::steal(PyNumber_Subtract(l.ptr(), r.ptr())); }
py::object mul(py::handle l, py::handle r) { return tq::steal(PyNumber_Multiply(l.ptr(), r.ptr())); }

// The ranks of n sorted performances that the levels read, ascending and
// distinct: r and r + 1 below the top for each level's rank r = floor(n * q)
// (0 for a negative one), and the top.  Worked out ahead only for an exact
// list or tuple of floats and exact ints, whose products n * q the doubles
// give exactly and without running any code; any other levels (which the
// limits' loop reads, with their own errors) select every rank.
std::vector<size_t> ranks_read(py::handle limits, Py_ssize_t n) {
    std::vector<size_t> ranks;
    bool all = !PyList_CheckExact(limits.ptr()) && !PyTuple_CheckExact(limits.ptr());
    if (!all) {
        const Py_ssize_t nq = PySequence_Fast_GET_SIZE(limits.ptr());
        PyObject** levels = PySequence_Fast_ITEMS(limits.ptr());
        for (Py_ssize_t i = 0; i < nq && !all; ++i) {
            double q;
            if (!machine_value(levels[i], q)) {
                all = true;
                break;
            }
            const double rqd = static_cast<double>(n) * q;
            const double fr = std::max(0.0, std::floor(rqd));
            if (fr < static_cast<double>(n) - 1.0) {
                ranks.push_back(static_cast<size_t>(fr));
                ranks.push_back(static_cast<size_t>(fr) + 1);
            }
        }
    }
    if (n > 0) ranks.push_back(static_cast<size_t>(n - 1));
    if (all) {
        ranks.clear();
        for (Py_ssize_t r = 0; r < n; ++r) ranks.push_back(static_cast<size_t>(r));
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    return ranks;
}

// Debug: the levels sorted, then without the end that the limits leave out
// (the last one when lowerClosed, else the first).
void print_levels(py::handle limits, bool lowerClosed) {
    py::list levels = tq::steal(PySequence_List(limits.ptr()));
    if (PyList_Sort(levels.ptr()) < 0) tq::throw_error();
    tq::print_object(levels);
    const Py_ssize_t len = PyList_GET_SIZE(levels.ptr());
    py::object trimmed = lowerClosed ? tq::steal(PyList_GetSlice(levels.ptr(), 0, len > 0 ? len - 1 : 0))
                                     : tq::steal(PyList_GetSlice(levels.ptr(), 1, len));
    tq::print_object(trimmed);
}

}  // namespace

namespace {

// The limits of criterion g from its sorted performances (`selected`: the
// machine road's ranks are already in place).
py::object limits_of(py::handle self, py::handle g, py::handle lowerClosedFlag, SortedValues& sorted, bool debug,
                     bool prefThresholds, bool selected) {
    const bool lowerClosed = tq::to_bool(lowerClosedFlag);
    py::object cst = host_float(0.0), slope = host_float(0.0);
    if (prefThresholds) {
        py::object c, s;
        if (tq::succeeds([&] {
                py::object pref =
                    tq::get_item(tq::get_item(tq::get_item(tq::get_attr(self, "criteria"), g), "thresholds"), "pref");
                std::tie(c, s) = tq::pair_items(pref);
            })) {
            cst = c;
            slope = s;
        }
    }
    const Py_ssize_t n = static_cast<Py_ssize_t>(sorted.size());
    py::object nf = host_float(static_cast<double>(n));
    if (debug) tq::print_items({py::str("g,n,gValues"), g, tq::new_int(n), sorted.as_list()});

    py::object limits = tq::get_attr(self, "limitingQuantiles");
    if (sorted.machine && !selected) sorted.select(ranks_read(limits, n));
    if (debug) print_levels(limits, lowerClosed);

    py::object criterion;  // read only when an end value is chosen
    auto direction_is_min = [&]() {
        if (!criterion) criterion = tq::get_item(tq::get_attr(self, "criteria"), g);
        return equals(preference_direction(criterion), "min");
    };
    py::list result;
    py::object it = tq::steal(PyObject_GetIter(limits.ptr()));
    while (PyObject* qp = PyIter_Next(it.ptr())) {
        py::object q = tq::steal(qp);
        py::object rq = mul(nf, q);
        const double rqd = tq::to_double(rq);
        if (std::isnan(rqd)) tq::raise(PyExc_ValueError, "cannot convert float NaN to integer");
        if (std::isinf(rqd)) tq::raise(PyExc_OverflowError, "cannot convert float infinity to integer");
        // A negative rank (a level below 0) counts as rank 0.
        const double fr = std::max(0.0, std::floor(rqd));
        if (rqd < 0.0) rq = host_float(0.0);
        py::object r = tq::steal(PyLong_FromDouble(fr));
        if (debug) tq::print_items({py::str("r,rq"), rq, r}, " ");
        py::object value;
        auto interpolate = [&]() {
            const Py_ssize_t i = static_cast<Py_ssize_t>(fr);
            py::handle lo(sorted.at(static_cast<size_t>(i))), hi(sorted.at(static_cast<size_t>(i) + 1));
            return add(lo, mul(sub(rq, r), sub(hi, lo)));
        };
        const double last = static_cast<double>(n) - 1.0;
        if (lowerClosed) {
            if (fr < last) {
                value = interpolate();
                if (fr > 0.0 && prefThresholds) value = add(value, add(cst, mul(slope, value)));
            } else {
                value = host_float(direction_is_min() ? 100.0 : 200.0);
            }
        } else {
            if (fr == 0.0) {
                value = host_float(direction_is_min() ? -200.0 : -100.0);
            } else if (fr < last) {
                value = interpolate();
                if (prefThresholds) value = sub(value, sub(cst, mul(slope, value)));
            } else {
                value = tq::borrow(sorted.at(static_cast<size_t>(n - 1)));
            }
        }
        if (debug) tq::print_items({py::str("quantile"), value});
        result.append(value);
    }
    if (PyErr_Occurred()) tq::throw_error();
    if (debug) {
        if (!criterion) criterion = tq::get_item(tq::get_attr(self, "criteria"), g);
        tq::print_items({g, lowerClosedFlag, preference_direction(criterion), result});
    }
    return result;
}

}  // namespace

TQ_METHOD(computeLimitingQuantiles, (g), (Debug, False), (PrefThresholds, True)) {
    py::handle self = a[P::self], g = a[P::g];
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool prefThresholds = tq::to_bool(a[P::PrefThresholds]);
    py::object lowerClosedFlag = tq::get_item(tq::get_attr(self, "criteriaCategoryLimits"), "LowerClosed");
    tq::to_bool(lowerClosedFlag);
    py::object NA = tq::get_attr(self, "NA");
    SortedValues sorted = sorted_performances(self, g, NA, debug);
    return limits_of(self, g, lowerClosedFlag, sorted, debug, prefThresholds, false);
}

std::vector<py::object> all_limiting_quantiles(py::handle self, const std::vector<py::object>& keys,
                                               bool prefThresholds) {
    py::object lowerClosedFlag = tq::get_item(tq::get_attr(self, "criteriaCategoryLimits"), "LowerClosed");
    tq::to_bool(lowerClosedFlag);
    py::object NA = tq::get_attr(self, "NA");
    const std::vector<py::object> actions = tq::key_list(tq::get_attr(self, "actions"));
    // Plain int keys only: their look-ups run no code, so the reading has no
    // effect to repeat when a criterion sends the call back.
    if (actions.empty() || keys.empty()) return {};
    for (const py::object& x : actions)
        if (!PyLong_CheckExact(x.ptr())) return {};
    py::object evaluation = tq::get_attr(self, "evaluation");
    if (!PyDict_CheckExact(evaluation.ptr())) return {};
    py::object limits = tq::get_attr(self, "limitingQuantiles");
    // The criteria in groups of as many as there are CPUs: a group's
    // performances are read, their order statistics selected one criterion
    // per helper thread, without the lock, and their limits made.  The limits
    // are handed out only when every criterion has read in machine form.
    const size_t group = std::max<size_t>(1, tq::par::limits().threads);
    std::vector<py::object> out;
    tq::LockTurns turns;
    for (size_t g0 = 0; g0 < keys.size(); g0 += group) {
        const size_t g1 = std::min(keys.size(), g0 + group);
        std::vector<SortedValues> sorted(g1 - g0);
        std::vector<std::vector<size_t>> ranks(g1 - g0);
        for (size_t c = g0; c < g1; ++c) {
            turns.pass();
            PyObject* row = PyDict_GetItemWithError(evaluation.ptr(), keys[c].ptr());
            if (!row) {
                if (PyErr_Occurred()) tq::throw_error();
                return {};
            }
            SortedValues& sv = sorted[c - g0];
            if (!machine_sorted(actions, tq::borrow(row), NA, sv)) return {};
            ranks[c - g0] = ranks_read(limits, static_cast<Py_ssize_t>(sv.size()));
        }
        tq::parallel_for(g1 - g0, actions.size(), g1 - g0, [&](size_t b, size_t e, size_t) {
            for (size_t c = b; c < e; ++c) sorted[c].select_ranks(ranks[c]);
        });
        for (size_t c = g0; c < g1; ++c) {
            turns.pass();
            out.push_back(limits_of(self, keys[c], lowerClosedFlag, sorted[c - g0], false, prefThresholds, true));
        }
    }
    return out;
}

}  // namespace morvane
