// The construction context of morvane (sorting.hpp): the module variables
// through which the constructor hands actions, criteria, evaluation,
// categories, profiles and valuationdomain to the relation step and its
// workers (their names in nested_context.hpp), the lock that keeps two
// constructions from running at once, and the module functions by which a
// lentivo construction nested in another one keeps those variables and puts
// them back in morvane's turn.
#include "nested_context.hpp"
#include "sorting.hpp"

namespace morvane {

void set_context(py::handle module, const char* name, py::handle value) { tq::set_attr(module, name, value); }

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
    static tq::ConstructionLock& lock = tq::ConstructionLock::make();
    return lock;
}

TQ_FUNCTION(contextBindings) {
    tq::ConstructionLock::Hold hold(construction_lock());
    return tq::context_bindings(a.module(), tq::context_names::sorting);
}

TQ_FUNCTION(bindContext, (bindings)) {
    tq::ConstructionLock::Hold hold(construction_lock());
    tq::bind_context(a.module(), tq::context_names::sorting, a[P::bindings]);
    return py::none();
}

void register_context_functions(py::handle m) {
    tq::add_function(m, {"_context_bindings", contextBindings,
                         "The bindings of the construction context's module variables, {name: value} for those\n"
                         "bound, read in the module's turn: kept by a lentivo construction nested in another one."});
    tq::add_function(m, {"_bind_context", bindContext,
                         "Binds the construction context's module variables to the values of a mapping that\n"
                         "_context_bindings() gave (unbinding those it lacks), in the module's turn."});
}

}  // namespace morvane
