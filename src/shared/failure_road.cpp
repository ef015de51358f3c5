#include "failure_road.hpp"

#include "deferred_signals.hpp"
#include "exit_stage.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"

#include <exception>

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
    {
        // Ends before the road does: the handlers of the signals recorded
        // meanwhile run as it ends, and their error is settled on this road.
        DeferredSignals defer;
        try {
            step();
        } catch (...) {
            set_error_from_exception(PyExc_RuntimeError);
            first.absorb();
        }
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

void release_deferred(const std::function<void()>& drop) {
    // An error of an earlier signal (KeyboardInterrupt) is what the caller
    // gets, over an ordinary error of the drop; a fatal one takes its place.
    if (PyErr_CheckSignals() < 0) {
        FirstError interruption;
        {
            DeferredSignals defer;
            try {
                drop();
            } catch (...) {
                set_error_from_exception(PyExc_RuntimeError);
                interruption.absorb();
            }
        }
        interruption.restore();
        throw_error();
    }
    DeferredSignals defer;
    drop();
}

}  // namespace tq::workers
