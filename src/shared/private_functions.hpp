// The interpreter's private functions that the modules call, each in one
// place beside a public fallback with the same result.  They serve hot paths
// (dicts made at their final size, lookups in a class and its bases, the
// instance dict read directly) on CPython 3.10 to 3.13, which export them;
// in a build with TQ_PUBLIC_API_ONLY (the CMake option of that name), and on
// any later version, the fallbacks take the interpreter's public functions
// only.  As object_layouts.hpp does for the layouts, this header is the one
// file that names them: the build with TQ_PUBLIC_API_ONLY then leaves no
// private function undefined in a module (cmake/check_module_symbols.cmake
// and tests/shared/test_linking.py check it).
#pragma once

#include "objects.hpp"

#if !defined(TQ_PUBLIC_API_ONLY) && PY_VERSION_HEX >= 0x030A0000 && PY_VERSION_HEX < 0x030E0000
#define TQ_PRIVATE_FUNCTIONS 1
#else
#define TQ_PRIVATE_FUNCTIONS 0
#endif

namespace tq {

// A new empty dict, made for n entries where the interpreter allows it (the
// fallback's dict grows as it is filled, with the same contents and order);
// a new reference, or null with the error set.
inline PyObject* new_presized_dict(Py_ssize_t n) {
#if TQ_PRIVATE_FUNCTIONS
    return _PyDict_NewPresized(n);
#else
    (void)n;
    return PyDict_New();
#endif
}

// What the attribute `name` (a str) of the class `type` is found as in the
// dicts of the class and its bases, in method resolution order, as the
// attribute lookup of its instances finds it: a borrowed reference, held by
// that dict, or null where none has it.  The private function drops any
// error of the dicts' lookups (a key's __eq__) as not found; the fallback
// raises it.
inline PyObject* type_lookup(PyTypeObject* type, PyObject* name) {
#if TQ_PRIVATE_FUNCTIONS
    return _PyType_Lookup(type, name);
#else
    // Held, as the interpreter's own lookup holds it: a dict's lookup may run
    // the __eq__ of a key, which may give the class another MRO.
    const py::object held = borrow_or_empty(type->tp_mro);  // null only before PyType_Ready
    PyObject* mro = held.ptr();
    if (!mro) return nullptr;
    const Py_ssize_t n = PyTuple_GET_SIZE(mro);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyTypeObject* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
#if PY_VERSION_HEX >= 0x030C0000
        // Since 3.12 the dict of a static builtin type is held by the
        // interpreter, not in tp_dict.
        const py::object held = steal(PyType_GetDict(base));
        PyObject* dict = held.ptr();
#else
        PyObject* dict = base->tp_dict;
#endif
        if (!dict) continue;
        PyObject* found = PyDict_GetItemWithError(dict, name);  // borrowed, held by the class
        if (found) return found;
        if (PyErr_Occurred()) throw_error();
    }
    return nullptr;
#endif
}

// The instance dict of obj (its __dict__, read from the object without
// calling code), or empty when it has none: its type has no room for one or,
// on the private road of 3.10, none was made yet (the fallback, as 3.11 on,
// makes it then).  A failure to make it (a MemoryError) raises.
inline py::object instance_dict(PyObject* obj) {
#if TQ_PRIVATE_FUNCTIONS
    PyObject** slot = _PyObject_GetDictPtr(obj);
    return borrow_or_empty(slot ? *slot : nullptr);
#else
    PyObject* dict = PyObject_GenericGetDict(obj, nullptr);  // AttributeError: no room for one
    if (!dict && !drop_error_if(PyExc_AttributeError)) throw_error();
    return steal_or_empty(dict);
#endif
}

}  // namespace tq
