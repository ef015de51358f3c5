#include "per_interpreter.hpp"

namespace tq {

namespace detail {
uint64_t current_generation = 0;
}  // namespace detail

bool enter_interpreter() {
    PyInterpreterState* interp = PyInterpreterState_Get();
    if (interp != PyInterpreterState_Main()) return false;
    // The interpreter's dict lives as long as the interpreter: the mark that
    // this copy has met it is the copy's own key there (the address of its
    // generation, which no other copy shares), cleared with the dict as the
    // interpreter ends.
    PyObject* dict = PyInterpreterState_GetDict(interp);  // borrowed; null: no room for it, no error set
    if (!dict) {
        PyErr_NoMemory();
        throw_error();
    }
    const py::object mark = steal(PyLong_FromVoidPtr(&detail::current_generation));
    const int met = PyDict_Contains(dict, mark.ptr());
    if (met < 0) throw_error();
    if (met) return false;
    if (PyDict_SetItem(dict, mark.ptr(), Py_True) < 0) throw_error();
    ++detail::current_generation;
    return true;
}

PyObject* PerInterpreter::make() const {
    const uint64_t generation = detail::current_generation;
    py::object made = make_ ? make_() : steal(interned(text_));
    if (object_ && made_in_ == generation) return object_;  // made meanwhile by another thread
    // The object of an older generation, if any, is its ended interpreter's:
    // left as it is.
    object_ = made.release().ptr();
    made_in_ = generation;
    return object_;
}

}  // namespace tq
