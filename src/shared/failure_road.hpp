// The clean-up of a worker road that is failing: its steps run with the
// signals deferred, and their ordinary errors never replace the error on its
// way out.
#pragma once

#include "binding.hpp"

#include <functional>

namespace tq::workers {

// Runs `step` on a failure road (a destructor, the clean-up after an error):
// with the signals deferred, the error on its way out (if any) kept as the one the
// caller gets, and the errors of the step itself settled by the clean-up rule
// of objects.hpp (tq::FirstError): an ordinary one dropped, a fatal one put
// in the place of the error on its way out, as a finally: block does.  It
// never throws: a fatal error of its own that it cannot raise is handed on,
// to replace the error of the C++ exception on its way out where that is
// caught (the binding of the call), or, with none, raised by the interpreter
// at its next check (a KeyboardInterrupt) or written as unraisable.
void on_failure_road(const std::function<void()>& step) noexcept;

// Runs `drop` (which lets objects go) with the signals deferred, after the
// handlers of the signals that came before have run: the interpreter runs
// the weak-reference callbacks and finalizers of process, thread and queue
// objects as they go, and a signal handler's error raised in one (a
// KeyboardInterrupt, a SIGTERM handler's SystemExit, a program's handler's
// own error) would be printed and dropped.  The error of an earlier signal
// is raised after the drop; a signal that comes during the drop is handled
// as it ends, its error the caller's.
void release_deferred(const std::function<void()>& drop);

// Settles the pending error of a clean-up step by the road's rule: dropped
// when ordinary, in the place of the road's error when fatal
// (tq::FirstError).  Outside a road the step's error is its own: dropped when
// ordinary, handed on when fatal.
void drop_on_road();

// For the steps of a clean-up: runs `attempt` (true once it has done its
// work, false with its error pending) again when it fails, at most three
// times in all, each error settled by drop_on_road.  No signal handler runs
// inside a clean-up step (the signals are deferred there), but the code it
// calls may still raise on its way (a MemoryError, a fatal error of a
// method of the program's): such an error never decides what the clean-up
// leaves behind.  True when an attempt did its work.
template <class F>
bool again_if_cut_short(F&& attempt) {
    for (int k = 0; k < 3; ++k) {
        if (attempt()) return true;
        drop_on_road();
    }
    return false;
}

// Inside a failure road: settles the pending error, a signal handler's (run
// as a guard over the signals begins or ends in the road), as one that
// reaches the caller, whatever its type: it takes the place of the road's
// error, as a fatal one does (tq::FirstError), and answers true.  Outside
// one, answers false and leaves the error pending.
bool handler_error_settled_on_road();

// o.name(), its error settled by the road's rule: for the clean-up of a
// failure road, where the error being raised must not be replaced.
void call_quietly(py::handle o, const char* name);

// getattr(o, name), or an empty object when the read fails, its error
// settled by the road's rule: for the steps of a clean-up that go on
// whatever one read gives.
py::object attr_quietly(py::handle o, const char* name);

}  // namespace tq::workers
