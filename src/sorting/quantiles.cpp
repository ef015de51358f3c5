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
#include "sorting.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace morvane {
namespace {

py::object host_float(double v) { return tq::steal(PyFloat_FromDouble(v)); }
py::object host_int(long long v) { return tq::steal(PyLong_FromLongLong(v)); }

bool equals(py::handle a, const char* text) {
    int r = PyObject_RichCompareBool(a.ptr(), py::str(text).ptr(), Py_EQ);
    if (r < 0) tq::throw_error();
    return r != 0;
}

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
        n = host_int(4);
        return true;
    }
    for (const auto& e : names)
        if (equals(x, e.name)) {
            n = host_int(e.n);
            return true;
        }
    return false;
}

// The automatic rule: 100 / max(1, min(5, ind(100) of every criterion)).
py::object automatic_quantiles(py::handle self, bool debug) {
    py::object criteria = tq::get_attr(self, "criteria");
    py::list candidates;
    candidates.append(host_int(5));
    py::object hundred = host_float(100.0);
    py::object it = tq::steal(PyObject_GetIter(criteria.ptr()));
    while (PyObject* k = PyIter_Next(it.ptr())) {
        py::object g = py::reinterpret_steal<py::object>(k);
        py::object value;
        if (tq::succeeds([&] {
                py::object ind = tq::get_item(tq::get_item(tq::get_item(criteria, g), "thresholds"), "ind");
                py::object slope_term = tq::steal(PyNumber_Multiply(tq::get_index(ind, 1).ptr(), hundred.ptr()));
                value = tq::steal(PyNumber_Add(tq::get_index(ind, 0).ptr(), slope_term.ptr()));
            }))
            candidates.append(value);
    }
    if (PyErr_Occurred()) tq::throw_error();
    // min(): the first of equal smallest candidates.
    py::object smallest = candidates[0];
    for (size_t i = 1; i < candidates.size(); ++i) {
        int lt = PyObject_RichCompareBool(py::object(candidates[i]).ptr(), smallest.ptr(), Py_LT);
        if (lt < 0) tq::throw_error();
        if (lt) smallest = candidates[i];
    }
    // max(1, smallest): 1 unless the candidate is greater.
    py::object amplitude = host_int(1);
    int gt = PyObject_RichCompareBool(smallest.ptr(), amplitude.ptr(), Py_GT);
    if (gt < 0) tq::throw_error();
    if (gt) amplitude = smallest;
    py::object n = tq::steal(PyNumber_Long(tq::steal(PyNumber_TrueDivide(hundred.ptr(), amplitude.ptr())).ptr()));
    if (debug) {
        print_items({py::str("Detected preference thresholds = "), candidates});
        print_items({py::str("amplitude, n"), amplitude, n});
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
    if (!n) raise_unbound_local("n");

    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    if (overflow || count >= PY_SSIZE_T_MAX / 16) tq::raise(PyExc_MemoryError, "too many quantile levels");
    if (count == -1 && PyErr_Occurred()) tq::throw_error();
    py::list levels;
    if (count == 0) tq::raise(PyExc_ZeroDivisionError, "float division by zero");
    const double nf = static_cast<double>(count);
    for (long long i = 0; i <= count; ++i) {
        if ((i & 0xFFFFF) == 0xFFFFF && PyErr_CheckSignals() < 0) tq::throw_error();
        levels.append(host_float(static_cast<double>(i) / nf));
    }
    tq::set_attr(self, "name", tq::percent(py::str("sorting_with_%d-tile_limits"), n));
    return levels;
}

namespace {

// The performances of one criterion that differ from NA, sorted ascending,
// as the stored objects.
py::list sorted_performances(py::handle self, py::handle g, py::handle NA, bool debug) {
    py::object actions = tq::get_attr(self, "actions");
    py::object evaluation = tq::get_attr(self, "evaluation");
    py::list values;
    py::object it = tq::steal(PyObject_GetIter(actions.ptr()));
    py::object row;
    while (PyObject* k = PyIter_Next(it.ptr())) {
        py::object x = py::reinterpret_steal<py::object>(k);
        if (!row) row = tq::get_item(evaluation, g);
        py::object v = tq::get_item(row, x);
        if (debug) print_items({py::str("g,x,evaluation[g][x]"), g, x, v});
        int ne = PyObject_RichCompareBool(v.ptr(), NA.ptr(), Py_NE);
        if (ne < 0) tq::throw_error();
        if (ne) values.append(v);
    }
    if (PyErr_Occurred()) tq::throw_error();

    // Machine sort when every value is a float or an exactly representable
    // int and none is NaN: a stable sort by value is then the sort the
    // interpreter makes.
    const Py_ssize_t n = PyList_GET_SIZE(values.ptr());
    std::vector<double> keys(static_cast<size_t>(n));
    bool machine = true;
    for (Py_ssize_t i = 0; i < n && machine; ++i) {
        PyObject* v = PyList_GET_ITEM(values.ptr(), i);
        if (PyFloat_CheckExact(v)) {
            keys[i] = PyFloat_AS_DOUBLE(v);
            machine = !std::isnan(keys[i]);
        } else if (PyLong_CheckExact(v)) {
            int overflow = 0;
            const long long iv = PyLong_AsLongLongAndOverflow(v, &overflow);
            machine = !overflow && iv <= (1LL << 52) && iv >= -(1LL << 52);
            keys[i] = static_cast<double>(iv);
        } else {
            machine = false;
        }
    }
    if (!machine) {
        if (PyList_Sort(values.ptr()) < 0) tq::throw_error();
        return values;
    }
    std::vector<Py_ssize_t> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](Py_ssize_t l, Py_ssize_t r) { return keys[l] < keys[r]; });
    py::list sorted(n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* v = PyList_GET_ITEM(values.ptr(), order[i]);
        Py_INCREF(v);
        PyList_SET_ITEM(sorted.ptr(), i, v);
    }
    return sorted;
}

// criteria[g]["preferenceDirection"]; a record without it counts as "max".
py::object preference_direction(py::handle criterion) {
    PyObject* v = PyObject_GetItem(criterion.ptr(), py::str("preferenceDirection").ptr());
    if (v) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) tq::throw_error();
    PyErr_Clear();
    return py::str("max");
}

py::object add(py::handle l, py::handle r) { return tq::steal(PyNumber_Add(l.ptr(), r.ptr())); }
py::object sub(py::handle l, py::handle r) { return tq::steal(PyNumber_Subtract(l.ptr(), r.ptr())); }
py::object mul(py::handle l, py::handle r) { return tq::steal(PyNumber_Multiply(l.ptr(), r.ptr())); }

}  // namespace

TQ_METHOD(computeLimitingQuantiles, (g), (Debug, False), (PrefThresholds, True)) {
    py::handle self = a[P::self], g = a[P::g];
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool prefThresholds = tq::to_bool(a[P::PrefThresholds]);

    py::object lowerClosedFlag = tq::get_item(tq::get_attr(self, "criteriaCategoryLimits"), "LowerClosed");
    const bool lowerClosed = tq::to_bool(lowerClosedFlag);
    py::object NA = tq::get_attr(self, "NA");
    py::list v = sorted_performances(self, g, NA, debug);

    py::object cst = host_float(0.0), slope = host_float(0.0);
    if (prefThresholds) {
        py::object c, s;
        if (tq::succeeds([&] {
                py::object pref =
                    tq::get_item(tq::get_item(tq::get_item(tq::get_attr(self, "criteria"), g), "thresholds"), "pref");
                c = tq::get_index(pref, 0);
                s = tq::get_index(pref, 1);
            })) {
            cst = c;
            slope = s;
        }
    }
    const Py_ssize_t n = PyList_GET_SIZE(v.ptr());
    py::object nf = host_float(static_cast<double>(n));
    if (debug) print_items({py::str("g,n,gValues"), g, tq::steal(PyLong_FromSsize_t(n)), v});

    py::object limits = tq::get_attr(self, "limitingQuantiles");
    if (debug) {
        py::list sorted = tq::steal(PySequence_List(limits.ptr()));
        if (PyList_Sort(sorted.ptr()) < 0) tq::throw_error();
        tq::print_object(sorted);
        const Py_ssize_t len = PyList_GET_SIZE(sorted.ptr());
        py::object trimmed = lowerClosed ? tq::steal(PyList_GetSlice(sorted.ptr(), 0, len > 0 ? len - 1 : 0))
                                         : tq::steal(PyList_GetSlice(sorted.ptr(), 1, len));
        tq::print_object(trimmed);
    }

    py::object criterion;  // read only when an end value is chosen
    auto direction_is_min = [&]() {
        if (!criterion) criterion = tq::get_item(tq::get_attr(self, "criteria"), g);
        return equals(preference_direction(criterion), "min");
    };
    py::list result;
    py::object it = tq::steal(PyObject_GetIter(limits.ptr()));
    while (PyObject* qp = PyIter_Next(it.ptr())) {
        py::object q = py::reinterpret_steal<py::object>(qp);
        py::object rq = mul(nf, q);
        const double rqd = tq::to_double(rq);
        if (std::isnan(rqd)) tq::raise(PyExc_ValueError, "cannot convert float NaN to integer");
        if (std::isinf(rqd)) tq::raise(PyExc_OverflowError, "cannot convert float infinity to integer");
        // A negative rank (a level below 0) counts as rank 0.
        const double fr = std::max(0.0, std::floor(rqd));
        if (rqd < 0.0) rq = host_float(0.0);
        py::object r = tq::steal(PyLong_FromDouble(fr));
        if (debug) print_items({py::str("r,rq"), rq, r}, " ");
        py::object value;
        auto interpolate = [&]() {
            const Py_ssize_t i = static_cast<Py_ssize_t>(fr);
            py::handle lo(PyList_GET_ITEM(v.ptr(), i)), hi(PyList_GET_ITEM(v.ptr(), i + 1));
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
                value = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(v.ptr(), n - 1));
            }
        }
        if (debug) print_items({py::str("quantile"), value});
        result.append(value);
    }
    if (PyErr_Occurred()) tq::throw_error();
    if (debug) {
        if (!criterion) criterion = tq::get_item(tq::get_attr(self, "criteria"), g);
        print_items({g, lowerClosedFlag, preference_direction(criterion), result});
    }
    return result;
}

}  // namespace morvane
