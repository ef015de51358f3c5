// The construction context of morvane (sorting.hpp): the module variables
// through which the constructor hands actions, criteria, evaluation,
// categories, profiles and valuationdomain to the relation step and its
// workers, and the lock that keeps two constructions from running at once.
#include "sorting.hpp"

namespace morvane {

void set_context(py::handle module, const char* name, py::handle value) {
    if (PyObject_SetAttrString(module.ptr(), name, value.ptr()) < 0) tq::throw_error();
}

py::object context(py::handle module, const char* name) {
    PyObject* d = PyModule_GetDict(module.ptr());  // borrowed
    PyObject* v = tq::dict_entry(d, name);
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return tq::borrow(v);
}

tq::ConstructionLock& construction_lock() {
    static tq::ConstructionLock lock;
    return lock;
}

}  // namespace morvane
