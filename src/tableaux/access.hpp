// Access to the tableau's attributes and nested mappings: the shared object
// helpers of objects.hpp, and the key listing of a mapping.
#pragma once

#include "objects.hpp"

#include <vector>

namespace quillet {

namespace py = pybind11;

// The shared object helpers, under the names this module's code uses.
using tq::call_method;
using tq::get_attr;
using tq::get_item;
using tq::new_ordered_dict;
using tq::repr_of;
using tq::set_attr;
using tq::set_item;
using tq::utf8;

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

}  // namespace quillet
