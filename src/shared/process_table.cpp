// The process's table as a module reaches it (process_state.hpp): found as
// the module is imported, then called through the halves that module code
// calls, of the deferral of signals (deferred_signals.hpp) and of the exit
// stage (exit_stage.hpp), each forwarding to the owner's function.
#include "process_state.hpp"

#include "deferred_signals.hpp"
#include "exit_stage.hpp"
#include "failure_road.hpp"
#include "objects.hpp"

#include <cstring>

namespace tq::process {

namespace {

// The table this copy calls: the owner's, once attached.
const Table* found = nullptr;

}  // namespace

const Table& state() { return *found; }

void attach(PyObject* module) {
    const char* name = PyModule_GetName(module);
    if (!name) return;
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_Format(PyExc_ImportError, "module %s does not support loading in subinterpreters", name);
        return;
    }
    if (found) return;  // imported again (a new module object)
    PyObject* owner = PyImport_ImportModule(kOwnerModule);
    if (!owner) return;
    PyObject* capsule = PyObject_GetAttrString(owner, kTableAttribute);
    Py_DECREF(owner);
    if (!capsule) {
        // The attribute missing (an AttributeError, named here) is the
        // owner's fault, which the import reports.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "module %s cannot share the process state: module %s has no attribute %s",
                     name, kOwnerModule, kTableAttribute);
        return;
    }
    if (!PyCapsule_IsValid(capsule, kCapsuleName)) {
        const char* given = PyCapsule_CheckExact(capsule) ? PyCapsule_GetName(capsule) : nullptr;
        if (PyErr_Occurred()) {
            Py_DECREF(capsule);
            return;
        }
        if (given)
            PyErr_Format(PyExc_ImportError,
                         "module %s cannot share the process state: %s.%s is a capsule named \"%s\", not \"%s\"", name,
                         kOwnerModule, kTableAttribute, given, kCapsuleName);
        else
            PyErr_Format(PyExc_ImportError,
                         "module %s cannot share the process state: %s.%s is an object of type %.200s, not the "
                         "capsule \"%s\"",
                         name, kOwnerModule, kTableAttribute, Py_TYPE(capsule)->tp_name, kCapsuleName);
        Py_DECREF(capsule);
        return;
    }
    auto* table = static_cast<const Table*>(PyCapsule_GetPointer(capsule, kCapsuleName));
    Py_DECREF(capsule);  // the owner's module keeps it, and the module is never unloaded
    if (!table) return;
    if (table->version != kTableVersion) {
        PyErr_Format(PyExc_ImportError,
                     "module %s cannot share the process state of module %s: it was built for version %u of its "
                     "table, and %s holds version %u (build them together)",
                     name, kOwnerModule, static_cast<unsigned>(kTableVersion), kOwnerModule,
                     static_cast<unsigned>(table->version));
        return;
    }
    if (table->size < sizeof(Table)) {
        PyErr_Format(PyExc_ImportError,
                     "module %s cannot share the process state of module %s: its table of version %u has %u bytes, "
                     "and this build needs %u (build them together)",
                     name, kOwnerModule, static_cast<unsigned>(table->version), static_cast<unsigned>(table->size),
                     static_cast<unsigned>(sizeof(Table)));
        return;
    }
    // A function that the owner did not set (a field without its line in
    // the owner's make_table) would crash its first call.
    for (const auto& [entry, offset] : kTableEntries) {
        void (*f)();
        std::memcpy(&f, reinterpret_cast<const char*>(table) + offset, sizeof f);
        if (!f) {
            PyErr_Format(PyExc_ImportError,
                         "module %s cannot share the process state of module %s: its table of version %u has no "
                         "function %s",
                         name, kOwnerModule, static_cast<unsigned>(table->version), entry);
            return;
        }
    }
    found = table;
}

}  // namespace tq::process

namespace tq::workers {

namespace {

// True for the interpreter's refusal of a start (a fork, a thread) once its
// exit has begun.
bool refused_at_exit(const py::error_already_set& e) {
#if PY_VERSION_HEX >= 0x030D0000
    return e.matches(PyExc_PythonFinalizationError);
#else
    if (!e.matches(PyExc_RuntimeError)) return false;
    const std::string what = text_of(e.value());
    static const std::string refusal = " at interpreter shutdown";
    return what.size() >= refusal.size() &&
           what.compare(what.size() - refusal.size(), refusal.size(), refusal) == 0;
#endif
}

// The table's answer: -1 with the error pending.
int answered(int r) {
    if (r < 0) throw_error();
    return r;
}

// The error of the handlers run as a guard begins (-1), settled on the
// failure road or raised after the guards; so is that of the handlers of the
// signals recorded, run as the last guard ends.
void settle_handlers(int answer) {
    if (answer < 0 && !handler_error_settled_on_road()) process::state().raise_after_guards();
}

}  // namespace

DeferredSignals::DeferredSignals() {
    // The check of the signals that came before runs the program's
    // handlers; the error pending here (if any) is not theirs to see.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    settle_handlers(process::state().defer_begin());
    PyErr_Restore(type, value, trace);
}

DeferredSignals::~DeferredSignals() { settle_handlers(process::state().defer_end()); }

void raise_after_guards() { process::state().raise_after_guards(); }

bool nothing_joins_this_thread() {
    const py::object threading = loaded_module("threading");
    if (!threading) return true;  // not threading's: nothing of threading joins it
    return to_bool(get_attr(call_method(threading, "current_thread"), "daemon"));
}

bool left_by_exit() { return answered(process::state().left_by_exit()) != 0; }

RoadUnderWay::RoadUnderWay() { counted_ = answered(process::state().road_enter()) != 0; }

RoadUnderWay::~RoadUnderWay() {
    if (counted_) process::state().road_leave();
}

PoolCreation::PoolCreation() { counted_ = answered(process::state().pool_creation_begin()) != 0; }

void PoolCreation::done() {
    if (!counted_) return;
    counted_ = false;
    process::state().pool_creation_done();
}

void park_if_left_by_exit(py::handle pool) {
    if (left_by_exit()) process::state().park(pool.ptr());
}

void park_if_refused_at_exit(const py::error_already_set& e, py::handle pool) {
    if (refused_at_exit(e) && nothing_joins_this_thread()) process::state().park(pool.ptr());
}

void track_worker(long pid) { answered(process::state().track_worker(pid)); }
void untrack_worker(long pid) { process::state().untrack_worker(pid); }
void track_pool(py::handle pool) { answered(process::state().track_pool(pool.ptr())); }
void untrack_pool(py::handle pool) { process::state().untrack_pool(pool.ptr()); }

}  // namespace tq::workers
