// Flat reading of a sparse digraph's on-demand relation.
//
// The relation of a decomposed digraph is the order of its components for
// pairs across components and each component digraph's relation table for
// pairs inside one.  A ComponentView reads this once: the valuation bounds,
// the action keys in the order of `actions`, every action's component (by
// rank) and each component's relation table as an int32 matrix.  The
// rankings and correlations then compute on these arrays what they would
// otherwise ask `relation` for, pair by pair.
//
// build() is a fast path only: it answers false, leaving no error, whenever
// the object is not plain (a mapping of another type, a key or value that is
// not an int within 32 bits, a missing attribute or entry, two components of
// one rank...).  The caller then takes the road through `relation`, which
// gives the same result or the interpreter's error at the pair that meets the
// fault.  Only "missing" steps aside: any other error of a read (an attribute
// that raises, a key's __eq__) propagates as the call's own, as the road
// through `relation` would meet it, and so does an interrupt met while
// reading (the signal check between rows).
#pragma once

#include "gil_parallel.hpp"
#include "sparse.hpp"

#include <unordered_map>
#include <vector>

namespace lentivo {

class ComponentView {
public:
    // Reads the object; `self` must answer `relation` with the class's own
    // method (uses_own_relation), which the caller checks.
    bool build(py::handle self);

    size_t size() const { return keys_.size(); }
    int32_t min() const { return min_; }
    int32_t med() const { return med_; }
    int32_t max() const { return max_; }
    // The largest magnitude of any value that the relation can answer.
    int64_t max_magnitude() const { return maxMagnitude_; }
    // The action key objects (borrowed from the object's `actions`) and their
    // values, in the order of `actions`.
    PyObject* key(size_t i) const { return keys_[i]; }
    int32_t key_value(size_t i) const { return values_[i]; }
    // Position of an action key value, or -1.
    int32_t index_of(int64_t v) const;

    // relation(key i, key j), as the on-demand relation answers it.
    int32_t value(size_t i, size_t j) const {
        if (i == j) return med_;
        const int32_t gi = group_[i], gj = group_[j];
        if (gi != gj) return rank_[gi] < rank_[gj] ? max_ : min_;
        return cells_[offset_[gi] + static_cast<size_t>(pos_[i]) * size_[gi] + pos_[j]];
    }

    // Per component (in rank order of first appearance): its members, in
    // the order of `actions`, and the number of actions of better-ranked
    // and of worse-ranked components for each action.
    size_t groups() const { return size_.size(); }
    const std::vector<int32_t>& members(size_t g) const { return members_[g]; }
    void better_and_worse(std::vector<int64_t>& better, std::vector<int64_t>& worse) const;

private:
    py::object actions_, keyList_;  // keep the key objects alive
    std::vector<PyObject*> keys_;
    std::vector<int32_t> values_;
    std::unordered_map<int32_t, int32_t> index_;
    std::vector<int32_t> group_, pos_;
    std::vector<int32_t> rank_, size_;
    std::vector<size_t> offset_;
    std::vector<std::vector<int32_t>> members_;
    std::vector<int32_t> cells_;
    int32_t min_ = 0, med_ = 0, max_ = 0;
    int64_t maxMagnitude_ = 0;
};

// m[k] (borrowed) for a mapping with the dict's own lookup; nullptr when m
// is null or not such a mapping or k is missing.  The look-up's own error
// (a key's __eq__) propagates.
inline PyObject* plain_item(PyObject* m, PyObject* k) {
    if (!m || !tq::has_dict_lookup(m)) return nullptr;
    PyObject* v = PyDict_GetItemWithError(m, k);
    if (!v && PyErr_Occurred()) tq::throw_error();
    return v;
}

inline PyObject* plain_item(PyObject* m, const char* k) {
    py::str key(k);
    return plain_item(m, key.ptr());
}

// The number of slots for rows_released: one accumulator each.
inline size_t row_slots() { return std::max<size_t>(tq::par::limits().threads, 1); }

// Runs body(i, slot) for the rows i in [0, n) on the parallel helper, in at
// most `slots` slots (slot < slots), the interpreter released and signals
// checked between chunks (an interrupt raises its error); the rows of one
// slot run in order on one thread.  The body must not touch Python objects.
template <class F>
void rows_released(size_t n, size_t cellsPerRow, size_t slots, F&& body) {
    tq::parallel_for(n, std::max<size_t>(cellsPerRow, 1), slots, [&body](size_t b, size_t e, size_t slot) {
        for (size_t i = b; i < e; ++i) body(i, slot);
    });
}

}  // namespace lentivo
