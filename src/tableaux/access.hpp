// Small helpers for reading and writing the tableau's attributes and nested
// mappings through the C API, with fast paths for plain dicts.  Every helper
// raises the interpreter's own error (AttributeError, KeyError, ...) as a C++
// exception, so the callers read like the Python they stand for.
#pragma once

#include "binding.hpp"

#include <vector>

namespace quillet {

namespace py = pybind11;

inline py::object get_attr(py::handle o, const char* name) { return tq::steal(PyObject_GetAttrString(o.ptr(), name)); }

inline void set_attr(py::handle o, const char* name, py::handle v) {
    if (PyObject_SetAttrString(o.ptr(), name, v.ptr()) < 0) tq::throw_error();
}

// o[k], raising KeyError(k) like the interpreter.
inline py::object getitem(py::handle m, py::handle k) {
    if (PyDict_CheckExact(m.ptr())) {
        PyObject* v = PyDict_GetItemWithError(m.ptr(), k.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (!PyErr_Occurred()) {
            PyObject* t = PyTuple_Pack(1, k.ptr());
            if (t) {
                PyErr_SetObject(PyExc_KeyError, t);
                Py_DECREF(t);
            }
        }
        tq::throw_error();
    }
    return tq::steal(PyObject_GetItem(m.ptr(), k.ptr()));
}

inline py::object getitem(py::handle m, const char* k) { return getitem(m, py::str(k)); }

inline void setitem(py::handle m, py::handle k, py::handle v) {
    int r = PyDict_CheckExact(m.ptr()) ? PyDict_SetItem(m.ptr(), k.ptr(), v.ptr())
                                       : PyObject_SetItem(m.ptr(), k.ptr(), v.ptr());
    if (r < 0) tq::throw_error();
}

// The keys of a mapping (or the items of any iterable), in iteration order.
inline std::vector<py::object> keys_of(py::handle m) {
    std::vector<py::object> out;
    if (PyDict_CheckExact(m.ptr())) {
        out.reserve(static_cast<size_t>(PyDict_GET_SIZE(m.ptr())));
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(m.ptr(), &pos, &k, &v)) out.push_back(py::reinterpret_borrow<py::object>(k));
        return out;
    }
    py::object it = tq::steal(PyObject_GetIter(m.ptr()));
    while (PyObject* k = PyIter_Next(it.ptr())) out.push_back(py::reinterpret_steal<py::object>(k));
    if (PyErr_Occurred()) tq::throw_error();
    return out;
}

// obj.name() with no argument, looked up on the instance.
inline py::object call_method(py::handle o, const char* name) {
    return tq::steal(PyObject_CallMethod(o.ptr(), name, nullptr));
}

inline py::object repr_of(py::handle o) { return tq::steal(PyObject_Repr(o.ptr())); }

inline std::string_view utf8(py::handle s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p) tq::throw_error();
    return std::string_view(p, static_cast<size_t>(n));
}

// collections.OrderedDict (the type is immutable, so one lookup serves).
inline py::handle ordered_dict_type() {
    static PyObject* t = py::object(tq::import("collections").attr("OrderedDict")).release().ptr();
    return t;
}

inline py::object new_ordered_dict() { return tq::steal(PyObject_CallNoArgs(ordered_dict_type().ptr())); }

}  // namespace quillet
