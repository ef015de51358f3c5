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
// default action.  A process forked meanwhile gets the handling back at once.
// The error of another signal's handler that the first guard meets as it
// begins (a SIGTERM handler's SystemExit) is raised after the last one.
class DeferredInterrupts {
public:
    DeferredInterrupts();
    ~DeferredInterrupts();
    DeferredInterrupts(const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;
};

}  // namespace tq::workers
