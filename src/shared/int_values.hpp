// Python ints to and from machine integers, shared by every module.
//
// The readers accept an exact int only (not a bool, not a subclass of int,
// whose comparisons and hashing may be user code) and answer false, having
// raised nothing, for any other object, a null pointer (an item that is
// missing) and a value out of range: they serve fast paths whose callers
// then take the road over the Python objects.  For an exact int they
// neither raise, allocate nor count references, so helper threads may call
// them while the calling thread holds the interpreter lock.
#pragma once

#include "binding.hpp"
#include "object_layouts.hpp"

#if TQ_KNOWN_OBJECT_LAYOUTS && PY_VERSION_HEX < 0x030B0000
#include <longintrepr.h>
#endif

#include <cstdint>
#include <vector>

namespace tq {

namespace detail {
// The value of o, an int of some int type, when it fits in 64 bits.
inline bool fits_int64(PyObject* o, int64_t& out) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow) return false;
    out = v;
    return true;
}
}  // namespace detail

// The value of an exact int that fits in 64 bits.
inline bool exact_int64(PyObject* o, int64_t& out) { return o && PyLong_CheckExact(o) && detail::fits_int64(o, out); }

// The value of an int of any int type (an exact int, a bool, an instance of
// a subclass of int: its value, whatever its methods) that fits in 64 bits.
inline bool any_int64(PyObject* o, int64_t& out) { return o && PyLong_Check(o) && detail::fits_int64(o, out); }

// The value of an exact int that fits in 32 bits.  Where the int layout is
// that of CPython 3.10 and 3.11 the digits are read directly (the relation
// readers call this once per cell); elsewhere the public conversion reads
// them.
inline bool exact_int32(PyObject* o, int32_t& out) {
    if (!o || !PyLong_CheckExact(o)) return false;
#if !TQ_KNOWN_OBJECT_LAYOUTS
    int64_t value;
    if (!detail::fits_int64(o, value) || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
#else
    const Py_ssize_t size = Py_SIZE(o);
    const digit* d = reinterpret_cast<PyLongObject*>(o)->ob_digit;
    if (static_cast<size_t>(size + 1) <= 2) {
        // -1, 0 or 1 digit: sign times the first digit, without branching on
        // the sign (an int always holds at least one digit, so zero reads too).
        out = static_cast<int32_t>(size * static_cast<int64_t>(d[0]));
        return true;
    }
    int64_t v;
    if (size == 2 || size == -2) {
        v = (static_cast<int64_t>(d[1]) << PyLong_SHIFT) | d[0];
        if (size < 0) v = -v;
    } else {
        if (PyLong_SHIFT * 2 >= 32) return false;  // three digits exceed 32 bits
        int overflow = 0;
        v = PyLong_AsLongAndOverflow(o, &overflow);
        if (overflow) return false;
    }
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
#endif
}

// int(v): a new int object.
inline py::object new_int(long long v) { return steal(PyLong_FromLongLong(v)); }

// The int objects of the values of [lo, hi], each made on its first use
// and then shared, when the range holds at most 2^16 values; any other
// value (or every value of a larger range) is made at each use.  For the
// many cells of a relation or of sorting records, which hold few distinct
// values.  `uses`, the number of objects the caller will ask for (its
// cells), bounds the table: a range much wider than the uses (a small
// relation of a tableau with large weights) would zero-fill and free a
// table far larger than the objects it saves, so its values are made at
// each use.
class IntObjects {
public:
    IntObjects(int64_t lo, int64_t hi, size_t uses) : lo_(lo) {
        const int64_t span = hi - lo + 1;
        const bool worth = span <= kAlwaysTabled || static_cast<uint64_t>(span) / kSlotsPerUse <= uses;
        if (span > 0 && span <= (1 << 16) && worth) cache_.resize(static_cast<size_t>(span));
    }
    IntObjects(const IntObjects&) = delete;
    IntObjects& operator=(const IntObjects&) = delete;

    // A new reference to the object of v.
    PyObject* get(int64_t v) {
        const int64_t at = v - lo_;
        if (at >= 0 && at < static_cast<int64_t>(cache_.size())) {
            py::object& slot = cache_[static_cast<size_t>(at)];
            if (!slot) slot = new_int(v);
            Py_INCREF(slot.ptr());
            return slot.ptr();
        }
        return new_int(v).release().ptr();
    }

private:
    // A table of up to this many slots (8 KiB) costs little whatever the
    // uses; a larger one is worth its zero-fill, its pages and its release
    // while the uses number at least one per kSlotsPerUse slots, about what
    // an int object made at a use costs against a slot.
    static constexpr int64_t kAlwaysTabled = 1024;
    static constexpr uint64_t kSlotsPerUse = 8;
    int64_t lo_;
    std::vector<py::object> cache_;
};

}  // namespace tq
