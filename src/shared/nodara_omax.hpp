// Whether the bipolar disjunction `omax` that bivalor's namespace holds is
// nodara's own function, which the relation kernel computes natively
// (kernel::bipolar_disjunction) instead of calling it once per pair.
#pragma once

#include "objects.hpp"

namespace tq {

// The `omax` of a module's namespace (borrowed), or null when it has none;
// an error of the look-up propagates.
inline PyObject* namespace_omax(py::handle module) { return dict_entry(PyModule_GetDict(module.ptr()), "omax"); }

// True when f is the omax of the loaded nodara module; false for a null f,
// when nodara is not loaded and when it has no omax (AttributeError); raises
// every other error of the look-ups.
inline bool is_nodara_omax(PyObject* f) {
    if (!f) return false;
    PyObject* nodara = PyImport_GetModule(py::str("nodara").ptr());
    if (!nodara) {
        if (PyErr_Occurred()) throw_error();
        return false;
    }
    PyObject* own = PyObject_GetAttrString(nodara, "omax");
    Py_DECREF(nodara);
    if (!own) {
        if (!drop_error_if(PyExc_AttributeError)) throw_error();
        return false;
    }
    Py_DECREF(own);
    return own == f;
}

}  // namespace tq
