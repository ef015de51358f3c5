// The keys of the sorting records, {action: {category: {"lowLimit": ...,
// "notHighLimit": ..., "categoryMembership": ...}}}, which morvane writes and
// lentivo reads (lentivo's action categories also hold "highLimit"), as
// interned strs made once per process.
#pragma once

#include "binding.hpp"

namespace tq::record_keys {

inline PyObject* low_limit() {
    static PyObject* const k = interned("lowLimit");
    return k;
}
inline PyObject* not_high_limit() {
    static PyObject* const k = interned("notHighLimit");
    return k;
}
inline PyObject* high_limit() {
    static PyObject* const k = interned("highLimit");
    return k;
}
inline PyObject* category_membership() {
    static PyObject* const k = interned("categoryMembership");
    return k;
}

}  // namespace tq::record_keys
