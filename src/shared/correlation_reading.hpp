// The host side of the bipolar ordinal correlation (the arithmetic is in
// kernel/correlation_sums.hpp): the maxima and the values read from the
// interpreter's objects, and the result mapping.
#pragma once

#include "objects.hpp"
#include "kernel/correlation_sums.hpp"

#include <cstdint>

namespace tq::corr {

// Reads the object's and the other's valuationdomain["max"] (the other's
// through int() when `otherThroughInt`) and sets the multiples; under `debug`
// prints the maxima and the multiples.
Scale scale_of(py::handle self, py::handle other, bool otherThroughInt, bool debug);

// value * multiple in host arithmetic, as a 32-bit integer.
int32_t scaled(py::handle value, int32_t multiple);

// Calls pair(x, px, y, py) for every ordered pair of the keys (a list),
// each converted to a 32-bit integer (x as a row begins, y at each pair) and
// handed over as that integer and a new host int; pairs with x equal to y
// are skipped.  Signals are checked as every row begins.
template <class F>
void for_each_pair(const py::list& keys, F&& pair) {
    const Py_ssize_t n = PyList_GET_SIZE(keys.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        check_signals();
        const int32_t x = to_int32(PyList_GET_ITEM(keys.ptr(), i));
        py::object px = new_int(x);
        for (Py_ssize_t j = 0; j < n; ++j) {
            const int32_t y = to_int32(PyList_GET_ITEM(keys.ptr(), j));
            if (y == x) continue;
            py::object py_ = new_int(y);
            pair(x, px, y, py_);
        }
    }
}

// Another digraph's relation has two forms: a nested mapping, read as
// relation[x][y], and an operation, called as relation(x, y).  True when the
// object has the form: a mapping or sequence protocol (or a class, which
// __class_getitem__ may serve), or a call.
bool has_mapping_form(py::handle relation);
inline bool has_operation_form(py::handle relation) { return PyCallable_Check(relation.ptr()) != 0; }

// One value of the other relation, read in the form each module tries first
// and, when that reading fails in any ordinary way, in the other form, as
//     try: v = first()
//     except Exception: v = second()
// reads it: an error of the second reading has the first one's as its
// __context__ (the action a mapping lacks, say, shown before the TypeError
// of calling that mapping).  A relation without the first form
// (`hasFirst` false) goes to the second at once: the first could only fail
// with the form's refusal, which would be dropped.
template <class First, class Second>
int32_t value_in_either_form(bool hasFirst, First&& first, Second&& second) {
    if (!hasFirst) return second();
    py::object firstError;
    try {
        return first();
    } catch (py::error_already_set& e) {
        if (!is_expected(e, PyExc_Exception)) throw;
        firstError = e.value();
    }
    try {
        return second();
    } catch (py::error_already_set& e) {
        chain_after(e.value().ptr(), firstError.release().ptr());
        throw;
    }
}

// A new {"correlation": c, "determination": d} mapping.
py::object result(double correlation, double determination);

// order * order - order in host arithmetic.
py::object pair_count(py::handle order);

// The correlation result from the sums: 0.0 and 0.0 without a positive
// determination; otherwise correlation / determination and
// determination / (order * order - order) / commonMax, a zero divisor failing
// with ZeroDivisionError "float division".
py::object result_of(const Sums& sums, py::handle order, int64_t commonMax);

}  // namespace tq::corr
