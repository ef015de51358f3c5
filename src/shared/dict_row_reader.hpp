// One row of an integer relation held as a dict of dicts, read into an int32
// buffer by column position: the reader of the outranking digraph's analysis
// methods and of the digraph scores.
//
// A relation built by the outranking constructor holds, in every row, the
// action keys in the order of the actions, so the row's keys are matched to
// the columns in order, entry by entry; a key met out of order is placed by
// the caller's columns, which find its column, pass it over or give the row
// up.  The reader walks the row with PyDict_Next and calls nothing else but
// what the columns and the cell reader call: with columns and a cell reader
// that only read dicts and ints, it is safe on helper threads while the
// calling thread holds the interpreter lock.
#pragma once

#include "objects.hpp"

#include <cstddef>
#include <cstdint>

namespace tq {

// How a row read ends.
enum class RowRead {
    read,        // every column but the skipped one filled
    incomplete,  // given up, or a column without its cell
    notPlain,    // a key or a cell the reader does not take
};

// What Columns::place answers for a key met out of order, other than a column.
constexpr std::ptrdiff_t kOtherKey = -1;     // a key of no column: passed over
constexpr std::ptrdiff_t kGiveUpRow = -2;    // the row is given up: incomplete
constexpr std::ptrdiff_t kNotPlainKey = -3;  // notPlain

// Reads row[c] for every column c but `skip` (a column, or -1 for none) into
// dst[c].  Columns gives size(), in_order(entry, key): true when the key of
// the row's entry-th item is column entry's, and place(key) for any other key:
// its column, or one of the answers above.  cell(value, int32_t& out) reads a
// cell, false when it is not plain.  A skipped column's cell is not read.
// Distinct dict keys are distinct columns, so a full count is a full row.
template <class Columns, class Cell>
inline RowRead read_dict_row(PyObject* row, const Columns& cols, std::ptrdiff_t skip, int32_t* dst, Cell&& cell) {
    const size_t n = cols.size();
    const size_t needed = n - (skip >= 0 ? 1 : 0);
    size_t filled = 0, entry = 0;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(row, &pos, &key, &value)) {
        std::ptrdiff_t j;
        if (entry < n && cols.in_order(entry, key)) {
            j = static_cast<std::ptrdiff_t>(entry);
        } else {
            j = cols.place(key);
            if (j == kGiveUpRow) return RowRead::incomplete;
            if (j == kNotPlainKey) return RowRead::notPlain;
        }
        ++entry;
        if (j < 0 || j == skip) continue;
        if (!cell(value, dst[j])) return RowRead::notPlain;
        ++filled;
    }
    return filled == needed ? RowRead::read : RowRead::incomplete;
}

}  // namespace tq
