// Ctrl-C deferred over the short steps of the worker roads that must not be
// cut in two.
#pragma once

namespace tq::workers {

// While an object of this class lives, SIGINT is recorded instead of being
// handled; when the last one ends, the interpreter's handler gets the
// signal, so Ctrl-C raises KeyboardInterrupt right after the guarded step.
// Used for the short steps that must not be cut in two (a fork and the
// record of its process, the stopping of workers, a directory's creation or
// removal).  Nothing changes when SIGINT is ignored or left to the system's
// default action, and a SIGINT action set meanwhile (signal.signal in the
// main thread while a guard lives in another) is kept.  A process forked
// meanwhile gets the handling back at once.  The error of a signal handler
// that the first guard meets as it begins (a KeyboardInterrupt, a SIGTERM
// handler's SystemExit, any error of a handler of the program's) is raised
// after the last one (raise_after_guards), or, when the guard begins inside
// a failure road (failure_road.hpp), takes the place of the road's error as
// a fatal one does: either way it reaches the caller.
class DeferredInterrupts {
public:
    DeferredInterrupts();
    ~DeferredInterrupts();
    DeferredInterrupts(const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;
};

// For a thread parked for good (exit_stage.hpp) inside guards of its own:
// ends them as their destructors would, so that SIGINT goes back to the
// interpreter's handler for the threads that go on (a SIGINT recorded
// meanwhile is handed on).  With the interpreter lock held.
void end_guards_of_parked_thread();

// Hands the pending error (a fatal one, or a signal handler's, that no
// caller can be given now) to the interpreter, which raises it once no guard
// lives, at its next check of pending calls (Py_AddPendingCall), as it
// raises a signal handler's error;
// a KeyboardInterrupt under the default SIGINT handler is raised again as a
// SIGINT handled again (at the next check of signals).  An error held
// already for the same end stays, unless only the new one is fatal; the one
// left out is written as unraisable.
void raise_after_guards();

}  // namespace tq::workers
