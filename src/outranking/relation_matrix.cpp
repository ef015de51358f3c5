/*
 * Turns a dict-of-dicts relation with integer keys into int32 rows. KeyIndex::build maps key
 * values to positions, row_objects then fetches and holds each row in that order, and read_row
 * copies one row's cells into a buffer by column position. An index is usable only after build has
 * returned true.
 */
#include "relation_matrix.hpp"

#include <algorithm>

namespace bivalor {

bool KeyIndex::build(const std::vector<PyObject*>& keys) {
    keys_ = keys;
    values_.resize(keys.size());
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!tq::exact_int32(keys[i], values_[i])) return false;
        lo = std::min<int64_t>(lo, values_[i]);
        hi = std::max<int64_t>(hi, values_[i]);
    }
    table_.clear();
    map_.clear();
    dense_ = true;
    lo_ = 0;
    // Stops before the span: lo and hi still hold their extremes, and hi - lo would overflow.
    if (keys.empty()) return true;
    // Big-data keys are 1..n: a direct table; scattered keys go to a hash map.
    const int64_t span = hi - lo + 1;
    // Ten keys allow a span of 104, so 1..10 gets a table; keys 1 and 1000 span 1000, above 72,
    // and get the map.
    dense_ = span <= 4 * static_cast<int64_t>(keys.size()) + 64;
    if (dense_) {
        lo_ = lo;
        table_.assign(static_cast<size_t>(span), -1);
        for (size_t i = 0; i < keys.size(); ++i) {
            int32_t& slot = table_[static_cast<size_t>(values_[i] - lo)];
            // A filled slot means a repeated value: for 5, 7, 5 the third key finds position 0.
            if (slot >= 0) return false;
            slot = static_cast<int32_t>(i);
        }
    } else {
        map_.reserve(keys.size() * 2);
        for (size_t i = 0; i < keys.size(); ++i)
            if (!map_.emplace(values_[i], static_cast<int32_t>(i)).second) return false;
    }
    return true;
}

bool row_objects(PyObject* relation, const KeyIndex& rows, std::vector<py::object>& out) {
    if (!tq::has_dict_lookup(relation)) return false;
    out.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Held: a later look-up may run the __eq__ of a key of the relation,
        // which may drop the relation's reference to this row.
        out[i] = tq::held_item_if_dict_lookup(relation, rows.keys()[i]);
        if (!out[i] || !tq::has_dict_lookup(out[i].ptr())) return false;
    }
    return true;
}

bool read_row(PyObject* row, const KeyIndex& cols, int64_t skip, int32_t* dst) {
    // kNoSkip never reaches find, where INT64_MIN minus a positive lo_ would overflow.
    const std::ptrdiff_t skipped = skip == kNoSkip ? -1 : cols.find(skip);
    auto cell = [](PyObject* value, int32_t& out) { return tq::exact_int32(value, out); };
    return tq::read_dict_row(row, cols, skipped, dst, cell) == tq::RowRead::read;
}

std::vector<PyObject*> borrowed_items(const py::list& list) {
    const Py_ssize_t n = PyList_GET_SIZE(list.ptr());
    std::vector<PyObject*> out(static_cast<size_t>(n));
    // No reference is taken, so the list must keep its items while the pointers are in use.
    for (Py_ssize_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = PyList_GET_ITEM(list.ptr(), i);
    return out;
}

}  // namespace bivalor
