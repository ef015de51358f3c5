// The action records of a construction's `actions`, found once by its
// pre-ordering for the component step and the closing record.
//
// After its pre-ordering, the quantiles ranking reads every action's record
// twice: the component step checks that the records its partial tableaux
// would copy are plain, and the closing record writes each action's
// `component` into its record; each would look up every key in `actions`.
// Instead the construction asks for the records (an ActionRecords alive for
// its length), and its pre-ordering, which reads `actions` anyway, walks the
// mapping's entries once and has the helper threads look into every record
// while it holds the interpreter lock.  A later reader uses a record of the
// walk only while `actions` keeps the version tag it had then (so it maps the
// key to that very record, which it holds), and takes a record for plain only
// while the record keeps its own tag (so it holds what the walk saw):
// anything else is looked up and read again, as before.  Without the dicts'
// version tags (object_layouts.hpp) nothing is walked.
#pragma once

#include "sparse.hpp"

#include <cstdint>
#include <vector>

namespace lentivo::construction {

// None, a bool, an exact int, float or str: what a record may hold for the
// flat component road, which copies it as it is.
inline bool scalar_value(PyObject* o) {
    return o == Py_None || PyBool_Check(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyUnicode_CheckExact(o);
}

class ActionRecords {
public:
    // Asked for on behalf of the construction of `self`, for as long as this
    // lives; a construction nested in it asks for its own meanwhile.
    explicit ActionRecords(py::handle self);
    ~ActionRecords();
    ActionRecords(const ActionRecords&) = delete;
    ActionRecords& operator=(const ActionRecords&) = delete;

    // What the running construction of `self` asks for, or null.
    static ActionRecords* asked_for(py::handle self);

    // Walks `actions` when it is an exact dict or OrderedDict whose keys are
    // exact ints of a compact range (anything else leaves nothing walked):
    // the entries with the lock held, then every record on the helper
    // threads, which read without changing, counting or allocating.  A
    // signal handler that changes `actions` meanwhile leaves nothing walked.
    void walk(py::handle actions);

    // The walk is still that of `actions`: the same mapping, unchanged since.
    bool current(PyObject* actions) const;
    // The record walked for the key of value x (borrowed from the mapping
    // while current()), or null; `scalar` tells whether it is an exact dict
    // of scalar keys and values, unchanged since the walk.
    PyObject* record(int64_t x, bool& scalar) const;

private:
    PyObject* self_;         // the object under construction (identity only)
    ActionRecords* outer_;   // the request this one stands in for while it lives
    py::object actions_;     // the mapping walked, or empty
    uint64_t version_ = 0;   // its version tag at the walk
    int64_t lo_ = 0;         // the smallest key
    std::vector<int32_t> where_;      // key - lo_: the entry below, or -1
    std::vector<PyObject*> records_;  // per entry: the record (borrowed)
    std::vector<uint64_t> versions_;  // per entry: the record's tag, when a dict
    std::vector<char> scalar_;        // per entry: an exact dict of scalars
};

}  // namespace lentivo::construction
