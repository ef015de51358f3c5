// Row readers of integer relations for the analysis methods.
//
// A relation built by this module is a dict of dicts of small ints.  The
// analysis loops read it row by row into int32 buffers and compute on the
// buffers.  Every reader here is a fast path only: it answers false whenever
// the relation is not plain (a row that is not a dict, a key or value that
// is not an int within 32 bits, a missing cell).  The caller then takes the
// generic path over the host objects, which gives the same result or the
// host's error.  The only error raised is that of a row look-up itself (the
// __eq__ of a key of the data), which is the call's.
//
// Large relations are read by several helper threads.  They only read dicts
// and ints (no reference counts, no allocation, no call that can raise), and
// the calling thread keeps the interpreter lock until they have all ended, so
// no Python code can run, let alone change the relation, while they read;
// the signal handlers, which the calling thread runs between chunks, run
// only while every helper is parked between two chunks.  A handler may
// rebind the relation's rows, so the rows the helpers read are held by the
// calling thread (row_objects), never borrowed from the relation.
#pragma once

#include "dict_row_reader.hpp"
#include "gil_parallel.hpp"
#include "int_values.hpp"
#include "objects.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bivalor {

namespace py = pybind11;

// Positions of integer action keys.
class KeyIndex {
public:
    // Takes the key objects in order; false unless every key is an exact int
    // in 32 bits and no value repeats.
    bool build(const std::vector<PyObject*>& keys);
    // Position of the key value, or -1.
    int32_t find(int64_t v) const {
        if (dense_) {
            int64_t k = v - lo_;
            return (k >= 0 && k < static_cast<int64_t>(table_.size())) ? table_[static_cast<size_t>(k)] : -1;
        }
        auto it = map_.find(v);
        return it == map_.end() ? -1 : it->second;
    }
    const std::vector<PyObject*>& keys() const { return keys_; }
    const std::vector<int32_t>& values() const { return values_; }
    size_t size() const { return keys_.size(); }

    // The columns of tq::read_dict_row: a row's key in order is the very key
    // object; any other key is placed by its value (a key of another type
    // makes the row not plain, a value that is no key is passed over).
    bool in_order(size_t entry, PyObject* key) const { return key == keys_[entry]; }
    std::ptrdiff_t place(PyObject* key) const {
        int32_t v;
        if (!tq::exact_int32(key, v)) return tq::kNotPlainKey;
        const int32_t j = find(v);
        return j < 0 ? tq::kOtherKey : j;
    }

private:
    std::vector<PyObject*> keys_;  // borrowed
    std::vector<int32_t> values_;
    bool dense_ = true;
    int64_t lo_ = 0;
    std::vector<int32_t> table_;
    std::unordered_map<int64_t, int32_t> map_;
};

// The row objects relation[k] for the keys of `rows` (with the lock held),
// each held; false when the relation or a row is not a plain dict or a row
// is missing; a look-up's error propagates.
bool row_objects(PyObject* relation, const KeyIndex& rows, std::vector<py::object>& out);

// Reads row[c] for every column key c into dst[position of c].  The cell of
// column key `skip` (when it is a column) is neither needed nor read.  Safe
// on helper threads.
constexpr int64_t kNoSkip = INT64_MIN;
bool read_row(PyObject* row, const KeyIndex& cols, int64_t skip, int32_t* dst);

// Runs body(begin, end, slot) over the rows [0, n) cut into contiguous
// ranges, one per helper thread when the work (n * cellsPerRow) is large
// enough, in the calling thread otherwise (tq::parallel_for_locked: the
// calling thread keeps the interpreter lock, so the bodies may read the
// relation's dicts and ints; signals are checked between chunks).  Each
// range reaches the body in successive chunks, so a body accumulates into
// its slot.  Returns the number of slots used.
template <class F>
size_t for_row_ranges(size_t n, size_t cellsPerRow, size_t maxSlots, F& body) {
    return tq::parallel_for_locked(n, cellsPerRow, maxSlots, [&body](size_t b, size_t e, size_t s) { body(b, e, s); });
}

// Upper bound of the slots of for_row_ranges.
inline size_t max_row_threads() { return tq::par::limits().threads; }

// Runs rows(begin, end, slot, partial) over the rows [0, n) on
// for_row_ranges with at most maxSlots slots, `partial` being the slot's own
// T (value-initialised) to which the body adds the terms of its rows.  A
// body answers false when a row is not plain (or a term cannot be formed):
// its slot then takes no further range, and the whole answers false.
// Otherwise `partials` holds the partial of every slot used.
template <class T, class Rows>
bool partials_over_rows(size_t n, size_t cellsPerRow, size_t maxSlots, Rows&& rows, std::vector<T>& partials) {
    partials.assign(maxSlots, T{});
    std::vector<char> ok(maxSlots, 1);
    auto body = [&](size_t b, size_t e, size_t slot) {
        if (ok[slot] && !rows(b, e, slot, partials[slot])) ok[slot] = 0;
    };
    const size_t used = for_row_ranges(n, cellsPerRow, maxSlots, body);
    partials.resize(used);
    for (size_t s = 0; s < used; ++s)
        if (!ok[s]) return false;
    return true;
}

// Borrowed pointers to the items of a list (kept alive by the list).
std::vector<PyObject*> borrowed_items(const py::list& list);

// float(v), a new object.
inline py::object host_float(double v) { return tq::steal(PyFloat_FromDouble(v)); }

}  // namespace bivalor
