// Flat views of integer relations for the analysis methods.
//
// A relation built by this module is a dict of dicts of small ints.  The
// analysis loops read it once into a row-major int32 array and then run on
// the array with the interpreter released.  Every reader here is a fast path
// only: it never raises, and answers false whenever the relation is not plain
// (a row that is not a dict, a key or value that is not an int within 32
// bits, a missing cell).  The caller then takes the generic path over the
// host objects, which produces the same result or the host's error.
#pragma once

#include "binding.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bivalor {

namespace py = pybind11;

// True for the mapping types whose item lookup is the dict's own: dict and
// collections.OrderedDict (walking their storage gives every item).
bool is_plain_dict(PyObject* o);

// The value of an exact int that fits in 32 bits.
inline bool exact_int32(PyObject* o, int32_t& out) {
    if (!PyLong_CheckExact(o)) return false;
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(o, &overflow);
    if (overflow || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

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

private:
    std::vector<PyObject*> keys_;   // borrowed
    std::vector<int32_t> values_;
    bool dense_ = true;
    int64_t lo_ = 0;
    std::vector<int32_t> table_;
    std::unordered_map<int64_t, int32_t> map_;
};

// The keys of a mapping (list(mapping)), borrowed pointers kept alive by the
// returned list.
py::list key_list(py::handle mapping);
std::vector<PyObject*> borrowed_items(const py::list& list);

// Reads relation[r][c] for every row key r of `rows` and column key c of
// `cols` into out[i * cols.size() + j].  With `diagonal` false the cell whose
// column key equals the row key is neither needed nor read (it is left 0).
bool read_int_matrix(PyObject* relation, const KeyIndex& rows, const KeyIndex& cols, bool diagonal,
                     std::vector<int32_t>& out);

// ---- Host access, raising the host's errors ------------------------------

inline py::object get_attr(py::handle o, const char* name) { return tq::steal(PyObject_GetAttrString(o.ptr(), name)); }
inline py::object get_item(py::handle o, py::handle key) { return tq::steal(PyObject_GetItem(o.ptr(), key.ptr())); }
inline py::object get_item(py::handle o, const char* key) { return get_item(o, py::str(key)); }
inline py::object host_int(int64_t v) { return tq::steal(PyLong_FromLongLong(v)); }
inline py::object host_float(double v) { return tq::steal(PyFloat_FromDouble(v)); }
// str(o) as UTF-8.
std::string text_of(py::handle o);

// Runs `body` with the interpreter released.
template <class F>
void without_gil(F&& body) {
    py::gil_scoped_release release;
    body();
}

}  // namespace bivalor
