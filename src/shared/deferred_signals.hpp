// Signals deferred over the short steps of the worker roads that must not be
// cut in two.
#pragma once

namespace tq::workers {

// While an object of this class lives (in any thread, of any module: the
// deferral is the process's, process_state.hpp), every signal whose action is
// the interpreter's own handler (what signal.signal installs for a Python
// handler) is recorded instead of being handled, one entry for each delivery;
// when the last guard ends, the deliveries recorded go to the interpreter's
// handler in the order they came, so that a Ctrl-C raises KeyboardInterrupt,
// and a program's handler runs (and its wake-up fd gets its bytes), right
// after the guarded step, never inside it; a step that ends in another thread
// wakes the main thread's wait for them (a real-time signal of its own).  Used
// for the short steps that must not be cut in two (a fork and the record of
// its process, the stopping of workers, a directory's creation or removal, the
// clean-up of a failing road).  Every other action is left alone: the
// synchronous fault signals (SIGSEGV and the like), an ignored signal, the
// default action, and a handler of another library's (faulthandler's, a
// profiler's), which runs when its signal comes; one that chains to the
// recorder (set while a guard lived) has the signal handed straight on to the
// interpreter once no guard lives.  An action set meanwhile (signal.signal in
// the main thread while a guard lives in another) is kept.  A process forked
// meanwhile gets the handling back at once.  The interpreter's handler is
// learnt as the modules are imported (or by the main thread once a guard asks
// it to): until then, nothing is deferred.
//
// Each guard begins with a check of the signals that came before (in the
// main thread, the only one that runs Python's handlers): the error of a
// handler run there (a KeyboardInterrupt, a SIGTERM handler's SystemExit,
// any error of a handler of the program's) is no error of the guarded step.
// Inside a failure road (failure_road.hpp) it takes the place of the road's
// error, as a fatal one does; elsewhere it is raised after the last guard
// (raise_after_guards).  Either way it reaches the caller.  Errors of the
// handlers run as the last guard ends are chained in the order they came,
// each the __context__ of the next, and raised the same way.
class DeferredSignals {
public:
    DeferredSignals();
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;
};

// Hands the pending error (a fatal one, or a signal handler's, that no
// caller can be given now) to the interpreter, which raises it once no guard
// lives, at its next check of pending calls (Py_AddPendingCall), as it
// raises a signal handler's error; a KeyboardInterrupt under the default
// SIGINT handler is raised again as a SIGINT handled again (at the next
// check of signals).  An error held already becomes the __context__ of the
// new one.
void raise_after_guards();

}  // namespace tq::workers
