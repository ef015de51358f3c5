// Determinateness of the global relation: the mean, over the ordered pairs
// of distinct actions, of |relation(x, y) - Med|, or that mean as a
// percentage of Max - Med.
//
// The sum is exact (an integer that cannot overflow) and divided once, by
// n (n - 1) from `order`, at the end; the mean is then rounded to single
// precision, so that the result equals a single-precision running sum's
// wherever that sum is exact, and a relation saturated at Max reports
// exactly 100.0 at any size.
//
// With the class's own relation the values are read once into flat arrays:
// pairs across components (or, for a quantiles ranking digraph, every pair)
// contribute by rank alone, and only the component tables are summed cell by
// cell.  Any other relation is called for every pair.
#include "analysis_views.hpp"
#include "component_view.hpp"
#include "ranking.hpp"

#include <limits>
#include <unordered_map>

namespace lentivo::analysis {

namespace {

using Sum = unsigned __int128;

// |d| when d = value - med fits the 32 bits that the call road converts it
// to; false otherwise (the call road then raises the overflow error).
bool term(int64_t d, int64_t& out) {
    if (d < INT32_MIN || d > INT32_MAX) return false;
    out = d < 0 ? -d : d;
    return true;
}

// What every unordered pair of distinct actions ranked apart adds: one
// direction answers Max, the other Min.
bool apart_pair(int64_t min, int64_t med, int64_t max, int64_t& out) {
    int64_t up, down;
    if (!term(max - med, up) || !term(min - med, down)) return false;
    out = up + down;
    return true;
}

// The sum from a component view of the object's own on-demand relation.
bool view_sum(py::handle self, int32_t Max, int32_t Med, Sum& sum) {
    ComponentView v;
    if (!v.build(self) || v.max() != Max || v.med() != Med) return false;
    const int64_t n = static_cast<int64_t>(v.size());
    int64_t inside = 0;  // ordered pairs inside one component
    sum = 0;
    for (size_t g = 0; g < v.groups(); ++g) {
        const auto& mem = v.members(g);
        const int64_t s = static_cast<int64_t>(mem.size());
        inside += s * (s - 1);
        uint64_t part = 0;  // at most s (s - 1) terms of 2^31
        for (int32_t a : mem)
            for (int32_t b : mem) {
                if (a == b) continue;
                int64_t t;
                if (!term(static_cast<int64_t>(v.value(static_cast<size_t>(a), static_cast<size_t>(b))) - Med, t))
                    return false;
                part += static_cast<uint64_t>(t);
            }
        sum += part;
        if ((g & 63) == 63) tq::check_signals();
    }
    const int64_t across = n * (n - 1) - inside;
    if (across > 0) {
        int64_t pair;
        if (!apart_pair(v.min(), Med, Max, pair)) return false;
        sum += static_cast<Sum>(across / 2) * static_cast<Sum>(pair);
    }
    return true;
}

// The sum for the quantiles ranking digraph's relation, which answers Max
// or Min for every pair of distinct actions by their first places in
// `boostedRanking`.  Only plain data is read: exact int keys found in an
// exact list of exact ints, a valuation domain of exact ints.  The two
// attributes are read as the relation's first request reads them (the keys
// checked first, as the requests convert them first): a missing one leaves
// the pairs to the relation, any other error of a read is the call's.
bool ranking_sum(py::handle self, py::handle actions, int32_t Max, int32_t Med, Sum& sum) {
    if (!tq::has_dict_lookup(actions.ptr())) return false;
    py::list keys = tq::list_of(actions);
    const int64_t n = PyList_GET_SIZE(keys.ptr());
    sum = 0;
    if (n < 2) return true;
    for (Py_ssize_t i = 0; i < n; ++i) {
        int32_t value;
        if (!tq::exact_int32(PyList_GET_ITEM(keys.ptr(), i), value)) return false;
    }
    py::object vd = tq::attr_if_present(self, "valuationdomain");
    if (!vd || !tq::has_dict_lookup(vd.ptr())) return false;
    int32_t min, med, max;
    auto entry = [&](const char* k) { return tq::dict_entry(vd.ptr(), k); };
    if (!tq::exact_int32(entry("min"), min) || !tq::exact_int32(entry("med"), med) ||
        !tq::exact_int32(entry("max"), max) || med != Med || max != Max)
        return false;
    py::object ranking = tq::attr_if_present(self, "boostedRanking");
    if (!ranking || !PyList_CheckExact(ranking.ptr())) return false;
    std::unordered_map<int32_t, Py_ssize_t> first;
    first.reserve(static_cast<size_t>(PyList_GET_SIZE(ranking.ptr())) * 2);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(ranking.ptr()); ++i) {
        PyObject* item = PyList_GET_ITEM(ranking.ptr(), i);
        int32_t value;
        if (PyLong_CheckExact(item)) {
            if (tq::exact_int32(item, value)) first.emplace(value, i);
            continue;  // an int beyond 32 bits equals no key
        }
        return false;  // another item is compared by its own equality
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        int32_t value;
        if (!tq::exact_int32(PyList_GET_ITEM(keys.ptr(), i), value) || first.find(value) == first.end())
            return false;
    }
    int64_t pair;
    if (!apart_pair(min, Med, Max, pair)) return false;
    sum = static_cast<Sum>(n * (n - 1) / 2) * static_cast<Sum>(pair);
    return true;
}

// The sum through the bound method `relation`, pair by pair in the order
// of `actions`: each key is converted to 32 bits when the loops first reach
// it, each value less Med (the host's subtraction) converted to 32 bits.
Sum called_sum(py::handle actions, py::handle relation, int32_t Med) {
    py::list keys = tq::list_of(actions);
    const Py_ssize_t n = PyList_GET_SIZE(keys.ptr());
    std::vector<int32_t> value(static_cast<size_t>(n));
    std::vector<py::object> boxed(static_cast<size_t>(n));
    Py_ssize_t converted = 0;
    auto key = [&](Py_ssize_t j) {
        for (; converted <= j; ++converted) {
            value[converted] = tq::to_int32(PyList_GET_ITEM(keys.ptr(), converted));
            boxed[converted] = tq::new_int(value[converted]);
        }
    };
    py::object med = tq::new_int(Med);
    Sum sum = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        key(i);
        for (Py_ssize_t j = 0; j < n; ++j) {
            key(j);
            if (value[i] == value[j]) continue;
            PyObject* args[2] = {boxed[i].ptr(), boxed[j].ptr()};
            py::object r = tq::steal(PyObject_Vectorcall(relation.ptr(), args, 2, nullptr));
            const int32_t v = tq::to_int32(tq::steal(PyNumber_Subtract(r.ptr(), med.ptr())));
            sum += static_cast<uint64_t>(v < 0 ? -static_cast<int64_t>(v) : v);
        }
        tq::check_signals();
    }
    return sum;
}

[[noreturn]] void float_division() { tq::raise(PyExc_ZeroDivisionError, "float division"); }

py::object determinateness(py::handle self, py::handle inPercent, bool singlePrecisionPercent) {
    py::object vd = tq::get_attr(self, "valuationdomain");
    const int32_t Max = tq::to_int32(tq::get_item(vd, "max"));
    const int32_t Med = tq::to_int32(tq::get_item(vd, "med"));
    py::object actions = tq::get_attr(self, "actions");
    py::object relation = tq::get_attr(self, "relation");
    const int32_t n = tq::to_int32(tq::get_attr(self, "order"));

    Sum sum = 0;
    bool flat = false;
    if (uses_own_relation(self)) flat = view_sum(self, Max, Med, sum);
    else if (tq::resolves_to(self, "relation", ranking::quantilesRelation)) flat = ranking_sum(self, actions, Max, Med, sum);
    if (!flat) sum = called_sum(actions, relation, Med);

    const int64_t pairs = static_cast<int64_t>(n) * (static_cast<int64_t>(n) - 1);
    if (pairs == 0) float_division();
    const float mean = static_cast<float>(static_cast<double>(sum) / static_cast<double>(pairs));
    if (!tq::to_bool(inPercent)) return tq::steal(PyFloat_FromDouble(mean));
    const int64_t range = static_cast<int64_t>(Max) - Med;
    if (range == 0) float_division();
    const double share = singlePrecisionPercent ? static_cast<double>(mean / static_cast<float>(range))
                                                : static_cast<double>(mean) / static_cast<double>(range);
    return tq::steal(PyFloat_FromDouble(share * 100.0));
}

}  // namespace

TQ_METHOD(sparseDeterminateness, (InPercent, True)) { return determinateness(a[P::self], a[P::InPercent], false); }

TQ_METHOD(quantilesDeterminateness, (InPercent, True)) { return determinateness(a[P::self], a[P::InPercent], true); }

}  // namespace lentivo::analysis
