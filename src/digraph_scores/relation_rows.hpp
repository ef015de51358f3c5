// Reader of integer relations for the gamma sets and the rankings.
//
// A relation built by the outranking constructor is a dict of dicts of small
// ints, every row holding the action keys (or equal ints) in the order of the
// actions.  The reader copies it into an n x n int32 matrix.  It is a fast
// path only: whenever the relation is not plain it gives up, having run no
// Python code and changed nothing, and the caller takes the Python road, which
// gives the result or the error the interpreter gives.
//
// Plain means: action keys that are exact ints (within 64 bits) or exact
// strs, all distinct; a relation and rows that are dicts or OrderedDicts whose
// own keys are exact ints or strs (so that no lookup can run a user-defined
// __eq__); and, off the diagonal, a cell for every pair holding an exact int
// within 32 bits.  Diagonal cells are never read, as the Python road never
// reads them.
//
// Large relations are read by helper threads while the calling thread holds
// the interpreter lock and waits: they only read dicts and ints (no reference
// counts, no allocation, no call that can raise), so no Python code can run,
// let alone change the relation, while they read; signals are handled while
// every helper is parked between two rows.
#pragma once

#include "dict_row_reader.hpp"
#include "int_values.hpp"
#include "objects.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace digraph_scores {

namespace py = pybind11;

// The action keys, held by a tuple of our own so that a change of the caller's
// list (by another thread while the lock is released) cannot free them.
class ActionKeys {
public:
    // False unless `actions` is a list of distinct plain keys.
    bool take(PyObject* actions);
    size_t size() const { return keys_.size(); }
    PyObject* operator[](size_t i) const { return keys_[i]; }
    Py_hash_t hash(size_t i) const { return hashes_[i]; }
    // True when k, a key of a row, is the i-th action key or equal to it.
    bool matches(size_t i, PyObject* k) const {
        if (k == keys_[i]) return true;
        int64_t v;
        if (isInt_[i]) return tq::exact_int64(k, v) && v == values_[i];
        return PyUnicode_CheckExact(k) && PyUnicode_Compare(k, keys_[i]) == 0;
    }
    // The columns of tq::read_dict_row for the constructor's rows: the action
    // keys (or equal ints or strs) in their order; a row holding any other
    // key in any place is given up, to be looked up key by key.
    bool in_order(size_t i, PyObject* k) const { return matches(i, k); }
    std::ptrdiff_t place(PyObject*) const { return tq::kGiveUpRow; }

private:
    py::object hold_;
    std::vector<PyObject*> keys_;  // borrowed from hold_
    std::vector<Py_hash_t> hashes_;
    std::vector<char> isInt_;
    std::vector<int64_t> values_;  // of the int keys
};

// Reads the relation row by row: sink(i, row) gets row[j] = r(keys[i],
// keys[j]) for every j but i (row[i] is 0), on helper threads for some rows,
// each row once, rows in no particular order.  False when the relation is not
// plain (the sink may have seen some rows); raises the error of a failing
// signal handler.
using RowSink = std::function<void(size_t, const int32_t*)>;
bool read_rows(PyObject* relation, const ActionKeys& keys, const RowSink& sink);

// The relation as an n x n matrix: m[i * n + j] = r(keys[i], keys[j]).
bool read_matrix(PyObject* relation, const ActionKeys& keys, std::vector<int32_t>& m);

}  // namespace digraph_scores
