// The keys of the sorting records, {action: {category: {"lowLimit": ...,
// "notHighLimit": ..., "categoryMembership": ...}}}, which morvane writes and
// lentivo reads (lentivo's action categories also hold "highLimit"), as
// interned strs made once per interpreter.
#pragma once

#include "per_interpreter.hpp"

namespace tq::record_keys {

namespace detail {
// The interned str of `text`, one per Key type (a static of its own each).
template <class Key>
PyObject* key(const char* text) {
    static const PerInterpreter k(text);
    return k.get();
}
}  // namespace detail

inline PyObject* low_limit() { return detail::key<struct LowLimit>("lowLimit"); }
inline PyObject* not_high_limit() { return detail::key<struct NotHighLimit>("notHighLimit"); }
inline PyObject* high_limit() { return detail::key<struct HighLimit>("highLimit"); }
inline PyObject* category_membership() { return detail::key<struct CategoryMembership>("categoryMembership"); }

}  // namespace tq::record_keys
