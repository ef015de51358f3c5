#include "nested_context.hpp"

#include "failure_road.hpp"
#include "objects.hpp"

#include <string>

namespace tq {

py::object context_bindings(py::handle module, const char* const* names, size_t count) {
    PyObject* d = PyModule_GetDict(module.ptr());  // borrowed
    py::object bindings = steal(PyDict_New());
    for (size_t i = 0; i < count; ++i)
        if (PyObject* value = dict_entry(d, names[i]))  // borrowed
            if (PyDict_SetItemString(bindings.ptr(), names[i], value) < 0) throw_error();
    return bindings;
}

void bind_context(py::handle module, const char* const* names, size_t count, py::handle bindings) {
    if (!PyDict_Check(bindings.ptr()))
        raise(PyExc_TypeError, std::string("context bindings must be a dict, not ") + Py_TYPE(bindings.ptr())->tp_name);
    PyObject* d = PyModule_GetDict(module.ptr());  // borrowed
    for (size_t i = 0; i < count; ++i) {
        py::object value = borrow_or_empty(dict_entry(bindings.ptr(), names[i]));
        if (value) {
            if (PyDict_SetItemString(d, names[i], value.ptr()) < 0) throw_error();
        } else if (dict_entry(d, names[i]) && PyDict_DelItemString(d, names[i]) < 0) {
            throw_error();
        }
    }
}

void NestedContext::keep_through(py::handle module) {
    kept_.push_back({borrow(module), nullptr, 0, call_method(module, "_context_bindings")});
}

void NestedContext::put_back() {
    // Each is dropped once put back, so that a failure leaves the rest to
    // the destructor.
    while (!kept_.empty()) {
        const Kept& k = kept_.back();
        if (k.names)
            bind_context(k.module, k.names, k.count, k.bindings);
        else
            call_method_with(k.module, "_bind_context", {k.bindings});
        kept_.pop_back();
    }
}

NestedContext::~NestedContext() {
    if (kept_.empty()) return;
    // An exception is unwinding (put_back() was not reached, or failed): its
    // error is held by the exception object, so the restore may call into
    // the interpreter; an error of the restore itself does not replace it.
    workers::on_failure_road([&] { put_back(); });
    kept_.clear();
}

}  // namespace tq
