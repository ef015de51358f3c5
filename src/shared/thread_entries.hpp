// Entries of the calling thread's state dict (PyThreadState_GetDict, one
// dict per thread for every extension of the process), through which one
// module's construction tells a construction of another module that it
// calls what it wants of it: every module links its own copy of this layer,
// so a thread-local of the layer would exist once per module.
//
// An entry lives for a scope and puts back, as the scope ends on any road,
// what an outer scope of the same thread had set under its key.
//
// Made and used with the interpreter lock held.
#pragma once

#include "binding.hpp"
#include "objects.hpp"

namespace tq {

class ThreadEntry {
public:
    ThreadEntry() = default;
    ~ThreadEntry() {
        if (!key_) return;
        // Put back what was there, keeping any error in flight; a failure of
        // this bookkeeping leaves the entry behind and its error is settled
        // as a clean-up's that cannot raise (a fatal one reaches the caller).
        FirstError first;
        if (PyObject* d = PyThreadState_GetDict()) {
            PyObject* key = PyUnicode_FromString(key_);
            const int r = !key ? -1 : previous_ ? PyDict_SetItem(d, key, previous_.ptr()) : PyDict_DelItem(d, key);
            Py_XDECREF(key);
            if (r < 0) first.absorb();
        }
        first.hand_on();
    }
    ThreadEntry(const ThreadEntry&) = delete;
    ThreadEntry& operator=(const ThreadEntry&) = delete;

    // Sets `key` (a literal) to `value` for this scope, once; false where the
    // thread has no state dict (nothing is set then).
    bool set(const char* key, py::handle value) {
        PyObject* d = PyThreadState_GetDict();
        if (!d) return false;
        const py::object k = steal(PyUnicode_FromString(key));
        PyObject* outer = PyDict_GetItemWithError(d, k.ptr());
        if (!outer && PyErr_Occurred()) throw_error();
        previous_ = borrow_or_empty(outer);
        if (PyDict_SetItem(d, k.ptr(), value.ptr()) < 0) throw_error();
        key_ = key;
        return true;
    }
    // What this thread holds under `key`, held; empty when nothing.
    static py::object find(const char* key) {
        PyObject* d = PyThreadState_GetDict();
        if (!d) return py::object();
        const py::object k = steal(PyUnicode_FromString(key));
        return held_item_if_dict_lookup(d, k.ptr());
    }

private:
    const char* key_ = nullptr;  // set: the entry to put back
    py::object previous_;
};

}  // namespace tq
