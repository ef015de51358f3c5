// The relation between the actions of a window of the boosted ranking, read
// flat where the object answers `relation` with one of the classes' own
// methods.
//
// A WindowRelation reads, once per window, what those methods would read at
// every request: for SparseIntegerDigraph's relation each key's component
// rank and its component digraph's relation row; for the quantiles ranking
// digraph's relation each key's first position in `boostedRanking`.  A cell
// it cannot answer from plain data (a record that is not a dict, a value
// that is not an int within 32 bits, a missing entry...) is left to the
// caller, who then asks `relation` itself for that cell and gets its value
// or the interpreter's error at that cell.  Irregular data (a missing
// attribute or entry among them) only leave more cells to `relation`; an
// error of a read itself (an attribute that raises, a key's __eq__) is the
// call's and propagates.
#pragma once

#include "component_view.hpp"
#include "sparse.hpp"

#include <vector>

namespace lentivo {

class WindowRelation {
public:
    // `keys` is an exact list (held by the caller while the view is used).
    // Answers false when the object's `relation` is none of the classes'
    // own or its valuation domain is not plain: every cell then goes to
    // `relation`.
    bool build(py::handle self, py::handle keys);

    // relation(keys[i], keys[j]) into `out`; false when the caller must ask
    // `relation`.
    bool value(size_t i, size_t j, int32_t& out) {
        Key& a = key_[i];
        const Key& b = key_[j];
        if (!a.plain || !b.plain) return false;
        if (a.value == b.value) {
            out = med_;
            return true;
        }
        if (kind_ == Kind::Positions || a.rank != b.rank) {
            out = a.rank < b.rank ? max_ : min_;
            return true;
        }
        if (!a.rowRead) read_row(i);
        return a.row && tq::exact_int32(plain_item(a.row, PyList_GET_ITEM(keys_, static_cast<Py_ssize_t>(j))), out);
    }

private:
    enum class Kind { Components, Positions };
    struct Key {
        bool plain = false;   // value, rank / position read
        int32_t value = 0;    // the key's int value
        int32_t rank = 0;     // component rank, or first position
        PyObject* table = nullptr;  // component digraph's relation (held)
        PyObject* row = nullptr;    // table[key] once looked up (held)
        bool rowRead = false;
    };
    bool build_components(py::handle self);
    void read_row(size_t i);  // key i's row of its component's table
    // getattr(o, name), held; nullptr when o has no such attribute
    // (AttributeError); any other error of the read propagates.
    PyObject* held_attr(py::handle o, const char* name);
    bool build_positions(py::handle self);

    Kind kind_ = Kind::Components;
    PyObject* keys_ = nullptr;
    std::vector<Key> key_;
    std::vector<py::object> held_;  // records, tables and rows read
    int32_t min_ = 0, med_ = 0, max_ = 0;
};

}  // namespace lentivo
