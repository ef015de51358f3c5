#include "flat_tableau.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"

#include <cmath>
#include <limits>

namespace tq::flat {

const char* const kKindNames[kKinds] = {"ind", "weakPreference", "pref", "weakVeto", "veto"};

PyObject* kind_key(int kind) {
    static const PerInterpreter keys[kKinds] = {PerInterpreter(kKindNames[0]), PerInterpreter(kKindNames[1]),
                                                PerInterpreter(kKindNames[2]), PerInterpreter(kKindNames[3]),
                                                PerInterpreter(kKindNames[4])};
    return keys[kind].get();
}
PyObject* weight_key() {
    static const PerInterpreter k("weight");
    return k;
}
PyObject* thresholds_key() {
    static const PerInterpreter k("thresholds");
    return k;
}

// Largest magnitude of an int coefficient or performance kept in machine
// form: products with a 32-bit base and sums of two stay exact in doubles.
constexpr double kExactIntercept = 4503599627370496.0;  // 2^52
constexpr double kExactSlope = 2097152.0;               // 2^21

// A Python number as a double when the double is the exact value and the
// value is finite and at most `limit` in magnitude.
static bool machine_number(PyObject* o, double limit, double* out) {
    if (PyFloat_CheckExact(o)) {
        double v = PyFloat_AS_DOUBLE(o);
        if (!std::isfinite(v)) return false;
        *out = v;
        return true;
    }
    int64_t v;
    if (!any_int64(o, v) || std::fabs(static_cast<double>(v)) > limit) return false;
    *out = static_cast<double>(v);
    return true;
}

// Thresholds of a record in machine form; false when the kernel's generic
// road must read them (non-dict containers, odd pairs, foreign numbers).
static bool read_thresholds(PyObject* record, Threshold* th) {
    if (!tq::has_dict_lookup(record)) return false;
    // Held while its kinds are looked up: a look-up may run the __eq__ of a
    // key of the data, which may drop the record's reference to it.
    PyObject* found = PyDict_GetItemWithError(record, thresholds_key());
    if (!found) {
        if (PyErr_Occurred()) throw_error();  // the look-up's error (a key's __eq__)
        return true;  // no "thresholds": every kind absent
    }
    const py::object ths = borrow(found);
    if (!tq::has_dict_lookup(ths.ptr())) return false;
    for (int k = 0; k < kKinds; ++k) {
        PyObject* pair = PyDict_GetItemWithError(ths.ptr(), kind_key(k));
        if (!pair) {
            if (PyErr_Occurred()) throw_error();
            continue;
        }
        PyObject *a, *b;
        if (PyTuple_CheckExact(pair) && PyTuple_GET_SIZE(pair) >= 2) {
            a = PyTuple_GET_ITEM(pair, 0);
            b = PyTuple_GET_ITEM(pair, 1);
        } else if (PyList_CheckExact(pair) && PyList_GET_SIZE(pair) >= 2) {
            a = PyList_GET_ITEM(pair, 0);
            b = PyList_GET_ITEM(pair, 1);
        } else {
            return false;
        }
        if (!machine_number(a, kExactIntercept, &th[k].intercept)) return false;
        if (!machine_number(b, kExactSlope, &th[k].slope)) return false;
        th[k].present = true;
    }
    return true;
}

CriteriaTable read_criteria(py::handle criteria) {
    CriteriaTable t;
    py::object it = steal(PyObject_GetIter(criteria.ptr()));
    // The sum is formed in the weights' own arithmetic and truncated once.
    py::object sum = new_int(0);
    double real_sum = 0.0;
    while (PyObject* key = PyIter_Next(it.ptr())) {
        Criterion c;
        c.key = steal(key);
        c.record = steal(PyObject_GetItem(criteria.ptr(), key));
        c.weight = steal(PyObject_GetItem(c.record.ptr(), weight_key()));
        py::object magnitude = steal(PyNumber_Absolute(c.weight.ptr()));
        sum = steal(PyNumber_Add(sum.ptr(), magnitude.ptr()));
        t.list.push_back(std::move(c));
    }
    if (PyErr_Occurred()) throw_error();
    t.total_weight = to_int32(sum);
    const double total = static_cast<double>(t.total_weight);

    for (Criterion& c : t.list) {
        PyObject* w = c.weight.ptr();
        bool weight_ok = false;
        if (PyLong_Check(w)) {
            int64_t v;
            if (any_int64(w, v) && v >= INT32_MIN && v <= INT32_MAX) {
                c.int_weight = true;
                c.iweight = static_cast<int32_t>(v);
                c.reverse = v < 0;
                weight_ok = true;
            }
        } else if (PyFloat_CheckExact(w)) {
            double v = PyFloat_AS_DOUBLE(w);
            if (std::isfinite(v)) {
                c.rweight = v;
                c.reverse = v < 0;  // -0.0 >= 0 holds: taken as x - y
                real_sum += std::fabs(v);
                weight_ok = true;
            }
        }
        c.native = weight_ok && read_thresholds(c.record.ptr(), c.th);
        if (!c.native) t.native = false;
    }
    // Real weights: a running concordance within 32 bits needs no check.
    if (real_sum > 0.0 && real_sum + total >= 2147483647.0) t.native = false;
    return t;
}

std::vector<tq::kernel::Criterion> CriteriaTable::kernel_criteria() const {
    return std::vector<tq::kernel::Criterion>(list.begin(), list.end());
}

namespace {

// The missing-value marker as the per-value test reads it.
struct Marker {
    py::handle NA;
    double value = 0.0;
    bool exact = false;  // an exact int that a double holds exactly
    explicit Marker(py::handle na) : NA(na) {
        exact = PyLong_CheckExact(na.ptr()) && machine_number(na.ptr(), kExactIntercept, &value);
    }
};

// Stores the stored value v at entry `at`: missing when it equals NA, in
// machine form when it can be, else the table is marked not native.
inline void store_value(PerformanceTable& t, size_t at, PyObject* v, const Marker& na) {
    // Exact doubles first: a float equal to an int NA is the common case.
    double d = 0.0;
    const bool machine = machine_number(v, kExactIntercept, &d);
    int missing;
    if (machine && na.exact && (PyFloat_CheckExact(v) || PyLong_CheckExact(v))) {
        // An exact float or int and an int NA that doubles hold exactly:
        // the interpreter's == compares the exact values.
        missing = d == na.value;
    } else {
        // v is held while the comparison runs code of the data, which may
        // drop the row's reference to it (a reflected comparison reads it
        // again after the first one).
        const py::object held = borrow(v);
        PyObject* eq = PyObject_RichCompare(v, na.NA.ptr(), Py_EQ);
        missing = eq ? PyObject_IsTrue(eq) : -1;
        Py_XDECREF(eq);
    }
    if (missing < 0) throw_error();  // the comparison's own error
    if (missing) {
        t.state[at] = kMissing;
        return;
    }
    const float m = std::fabs(static_cast<float>(d));
    if (!machine || !(m < 2147483648.0f)) {
        t.native = false;
        return;
    }
    t.value[at] = d;
    t.magnitude[at] = m;
}

// evaluation[key] of one criterion; null (no error pending) when missing
// (KeyError); every other error of the look-up propagates.
PyObject* criterion_row(py::handle evaluation, py::handle key) {
    PyObject* row = PyObject_GetItem(evaluation.ptr(), key.ptr());
    if (!row && !drop_error_if(PyExc_KeyError)) throw_error();
    return row;
}

// Entry `at` from row[key] (the row's own lookup), absent when the key is
// missing (KeyError); every other error of the look-up propagates.
void look_up(PerformanceTable& t, size_t at, PyObject* row, bool plain, PyObject* key, const Marker& na) {
    PyObject* v;
    py::object owned;
    if (plain) {
        v = PyDict_GetItemWithError(row, key);
    } else {
        v = PyObject_GetItem(row, key);
        owned = steal_or_empty(v);
    }
    if (!v) {
        if (plain ? PyErr_Occurred() != nullptr : !drop_error_if(PyExc_KeyError)) throw_error();
        t.state[at] = kAbsent;
        t.any_absent = true;
        return;
    }
    store_value(t, at, v, na);
}

PerformanceTable empty_table(size_t nkeys, size_t ncrit) {
    PerformanceTable t;
    t.nkeys = nkeys;
    t.ncrit = ncrit;
    const size_t total = nkeys * ncrit;
    t.value.assign(total, std::numeric_limits<double>::quiet_NaN());  // set where present
    t.magnitude.assign(total, 0.0f);
    t.state.assign(total, kPresent);
    return t;
}

void mark_row_absent(PerformanceTable& t, size_t c) {
    for (size_t k = 0; k < t.nkeys; ++k) t.state[t.at(c, k)] = kAbsent;
    t.any_absent = t.any_absent || t.nkeys > 0;
}

}  // namespace

namespace {

// The positions of keys that are exact integers of a compact range, by value.
struct KeyIndex {
    long long lo = 0, hi = -1;
    std::vector<long> head, next;  // head[v - lo]: first position of v; next: the following one
};

// The table of `keys`; with an index, each row of an exact dict is first
// read in one pass over its entries (in memory order, which the lookups of
// keys in another order lose to cache misses), an exact integer key being
// found by value as the lookup finds it; every key the pass did not meet is
// looked up.  The other threads may have their turn between two rows (each
// row is taken again from `evaluation`), not within one, whose entries the
// pass borrows.
PerformanceTable read_table(py::handle evaluation, const CriteriaTable& criteria, const std::vector<py::object>& keys,
                            py::handle NA, const KeyIndex* index) {
    const size_t n = keys.size();
    PerformanceTable t = empty_table(n, criteria.list.size());
    const Marker na(NA);
    std::vector<char> filled(n);
    LockTurns turns;
    for (size_t c = 0; c < t.ncrit; ++c) {
        turns.pass();
        PyObject* row = criterion_row(evaluation, criteria.list[c].key);
        if (!row) {
            mark_row_absent(t, c);
            continue;
        }
        py::object row_obj = steal(row);
        const bool plain = tq::has_dict_lookup(row);
        std::fill(filled.begin(), filled.end(), 0);
        if (index && plain && static_cast<size_t>(PyDict_GET_SIZE(row)) <= 4 * n) {
            Py_ssize_t pos = 0;
            PyObject *x, *v;
            while (PyDict_Next(row, &pos, &x, &v)) {
                int64_t xv;
                if (!exact_int64(x, xv) || xv < index->lo || xv > index->hi) continue;
                const long first = index->head[static_cast<size_t>(xv - index->lo)];
                if (first < 0) continue;
                if (index->next[static_cast<size_t>(first)] < 0) {
                    store_value(t, t.at(c, static_cast<size_t>(first)), v, na);
                    filled[static_cast<size_t>(first)] = 1;
                    continue;
                }
                // A key listed more than once: the value is held for all of
                // them, as the comparison with NA may run code of the data
                // that replaces row[x].
                const py::object value = borrow(v);
                for (long k = first; k >= 0; k = index->next[static_cast<size_t>(k)]) {
                    store_value(t, t.at(c, static_cast<size_t>(k)), value.ptr(), na);
                    filled[static_cast<size_t>(k)] = 1;
                }
            }
        }
        for (size_t k = 0; k < n; ++k)
            if (!filled[k]) look_up(t, t.at(c, k), row, plain, keys[k].ptr(), na);
    }
    return t;
}

}  // namespace

PerformanceTable read_performances(py::handle evaluation, const CriteriaTable& criteria,
                                   const std::vector<py::object>& keys, py::handle NA) {
    return read_table(evaluation, criteria, keys, NA, nullptr);
}

PerformanceTable read_performances_scanning(py::handle evaluation, const CriteriaTable& criteria,
                                            const std::vector<py::object>& keys, py::handle NA) {
    const size_t n = keys.size();
    KeyIndex index;
    std::vector<long long> value(n);
    for (size_t k = 0; k < n; ++k) {
        int64_t v;
        if (!exact_int64(keys[k].ptr(), v)) return read_table(evaluation, criteria, keys, NA, nullptr);
        value[k] = v;
        if (k == 0 || value[k] < index.lo) index.lo = value[k];
        if (k == 0 || value[k] > index.hi) index.hi = value[k];
    }
    if (n == 0 || static_cast<unsigned long long>(index.hi - index.lo) >= 4 * n + 1024)
        return read_table(evaluation, criteria, keys, NA, nullptr);
    index.head.assign(static_cast<size_t>(index.hi - index.lo) + 1, -1);
    index.next.assign(n, -1);
    for (size_t k = n; k-- > 0;) {
        long& h = index.head[static_cast<size_t>(value[k] - index.lo)];
        index.next[k] = h;
        h = static_cast<long>(k);
    }
    return read_table(evaluation, criteria, keys, NA, &index);
}

}  // namespace tq::flat
