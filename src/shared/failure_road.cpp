#include "failure_road.hpp"

#include "deferred_signals.hpp"
#include "objects.hpp"
#include "per_thread.hpp"

#include <new>

namespace tq::workers {

namespace {

// The first error of the failure road being run (on_failure_road) on this
// thread, which the clean-up steps' errors are settled against; null outside
// a road.  A road gives the interpreter lock up as it waits (for a thread,
// a process), so roads of other threads run meanwhile: each thread's roads
// nest among themselves only.
NeverDestroyed<PerThread<FirstError*>> road_rows;
PerThread<FirstError*>& roads() noexcept { return road_rows.get(); }

FirstError* road_error() noexcept {
    FirstError** road = roads().find();
    return road ? *road : nullptr;
}

// Makes `first` the calling thread's road (null: none).  Without room for
// the row, the road runs unknown to its steps: their errors are then each
// settled alone, as outside a road.
void set_road_error(FirstError* first) noexcept {
    if (!first) return roads().drop();
    try {
        roads().make() = first;
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

bool handler_error_settled_on_road() {
    FirstError* road = road_error();
    if (!road) return false;
    road->absorb(true);
    return true;
}

void drop_on_road() {
    if (FirstError* road = road_error()) {
        road->absorb();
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
    FirstError* const outer = road_error();
    set_road_error(&first);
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
    set_road_error(outer);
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
