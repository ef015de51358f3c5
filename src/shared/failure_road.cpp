#include "failure_road.hpp"

#include "deferred_interrupts.hpp"
#include "exit_stage.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"

#include <exception>
#include <system_error>
#include <thread>

namespace tq::workers {

namespace {

// The first error of the failure road being run (on_failure_road) on this
// thread, which the clean-up steps' errors are settled against; null outside
// a road.  A road gives the interpreter lock up as it waits (for a thread,
// a process), so roads of other threads run meanwhile: each thread's roads
// nest among themselves only.
thread_local FirstError* road_error = nullptr;

}  // namespace

bool handler_error_settled_on_road() {
    if (!road_error) return false;
    road_error->absorb(true);
    return true;
}

void drop_on_road() {
    if (road_error) {
        road_error->absorb();
        return;
    }
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    FirstError alone;  // nothing pending: the step's error is its own
    PyErr_Restore(type, value, trace);
    alone.absorb();
    alone.hand_on();
}

void call_quietly(py::handle o, const char* name) {
    PyObject* r = PyObject_CallMethod(o.ptr(), name, nullptr);
    if (!r) drop_on_road();
    Py_XDECREF(r);
}

py::object attr_quietly(py::handle o, const char* name) {
    PyObject* v = PyObject_GetAttrString(o.ptr(), name);
    if (!v) drop_on_road();
    return steal_or_empty(v);
}

void on_failure_road(const std::function<void()>& step) noexcept {
    FirstError first;  // the error on its way out, when it is pending
    FirstError* const outer = road_error;
    road_error = &first;
    // Begun inside the road: the error of a signal handler that the deferral
    // meets as it begins (a SIGTERM handler's SystemExit, the error of a
    // SIGINT handler of the program's) is settled on this road, as one that
    // reaches the caller.
    DeferredInterrupts defer;
    try {
        step();
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
        first.absorb();
    }
    road_error = outer;
    // In a road within a road, an error of this one's own is the outer
    // road's to settle.
    if (outer) {
        const bool reaches = first.must_reach_caller();
        if (first.restore()) outer->absorb(reaches);
    } else {
        first.hand_on();
    }
}

namespace {

// threading's record of the calling thread, which is not one of threading's:
// it makes one (a _DummyThread, never removed before 3.13) when code run on
// the thread asks for threading.current_thread(), as a pool's finalizer does.
// The record goes with the thread.
void forget_foreign_thread() {
    py::object threading = loaded_module("threading");
    if (!threading) return;
    py::object active = attr_if_present(threading, "_active");
    py::object dummy = attr_if_present(threading, "_DummyThread");
    if (!active || !dummy || !PyDict_Check(active.ptr())) return;
    py::object ident = steal(PyLong_FromUnsignedLong(PyThread_get_thread_ident()));
    PyObject* entry = PyDict_GetItemWithError(active.ptr(), ident.ptr());
    if (!entry) {
        if (PyErr_Occurred()) throw_error();
        return;
    }
    const int foreign = PyObject_IsInstance(entry, dummy.ptr());
    if (foreign < 0) throw_error();
    if (foreign && PyDict_DelItem(active.ptr(), ident.ptr()) < 0) throw_error();
}

}  // namespace

void away_from_signal_handlers(const std::function<void()>& step) {
    // The main thread of the interpreter, not yet exiting: a thread that
    // takes the lock then is never ended for it.
    if (!in_main_thread() || interpreter_exiting()) return step();
    PyInterpreterState* interp = PyThreadState_Get()->interp;
    std::exception_ptr failure;
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    try {
        LockRelease lock;
        lock.release();
        std::thread away([&] {
            PyThreadState* state = PyThreadState_New(interp);
            if (!state) return;  // no memory for it: the step runs here below
            PyEval_RestoreThread(state);
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
            PyErr_Fetch(&type, &value, &trace);
            try {
                forget_foreign_thread();
            } catch (py::error_already_set& e) {
                // None is expected; the step's own error is the caller's.
                e.restore();
                PyErr_WriteUnraisable(nullptr);
            }
            PyThreadState_Clear(state);
            PyThreadState_DeleteCurrent();
            interp = nullptr;  // ran
        });
        away.join();
    } catch (const std::system_error&) {
        // No thread to spare: the step runs here.
    }
    if (interp) return step();
    if (type) PyErr_Restore(type, value, trace);
    if (failure) std::rethrow_exception(failure);
}

void release_deferred(const std::function<void()>& drop) {
    // An error of an earlier signal (KeyboardInterrupt) is what the caller
    // gets, over an ordinary error of the drop; a fatal one takes its place.
    if (PyErr_CheckSignals() < 0) {
        FirstError interruption;
        {
            DeferredInterrupts defer;
            try {
                away_from_signal_handlers(drop);
            } catch (...) {
                set_error_from_exception(PyExc_RuntimeError);
                interruption.absorb();
            }
        }
        interruption.restore();
        throw_error();
    }
    DeferredInterrupts defer;
    away_from_signal_handlers(drop);
}

}  // namespace tq::workers
