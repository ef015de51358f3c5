// The forks of the process: which of them are workers of a road, bound to
// their caller from their first instruction on, and the process's fork
// handlers, registered once.
#include "owner.hpp"

#include "objects.hpp"
#include "parent_death.hpp"

#include <cerrno>

#include <pthread.h>
#include <sys/types.h>

namespace tq::process::owner {

namespace {

// Per thread: the fork handlers run in the forking thread of every process
// forked here (by any thread, of any module, for any purpose), and only a
// fork made by a thread that starts a worker is a worker.
thread_local struct {
    // The pid of this process while this thread starts a worker, 0 otherwise.
    pid_t parent = 0;
    // Set while a worker's fork holds back SIGINT that this thread let
    // through before: from the fork's start to its end.
    bool holding_interrupts = false;
} this_thread;

// Set in the child of a worker's fork, for the interpreter's fork hook
// (after_worker_fork) to read once the interpreter runs again there.
bool forked_as_worker = false;

PyObject* after_worker_fork(PyObject*, PyObject*) {
    if (!forked_as_worker) Py_RETURN_NONE;
    forked_as_worker = false;
    if (workers::forget_callers_exit_hooks() < 0) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef after_worker_fork_def = {"_after_worker_fork", after_worker_fork, METH_NOARGS,
                                     "In the child of a worker's fork: drops the caller's hooks of threading's exit."};

// A worker's fork blocks SIGINT in the forking thread, so that its child
// starts with it blocked until it ignores it (after_fork_in_child); the
// parent's comes back as the fork ends (also when it fails).
extern "C" void before_fork() {
    if (this_thread.parent != 0) this_thread.holding_interrupts = !workers::block_interrupts(true);
}

extern "C" void after_fork_in_parent() {
    if (this_thread.holding_interrupts) workers::block_interrupts(false);
    this_thread.holding_interrupts = false;
}

// In every child, right after the fork, before any code of the interpreter's:
// the signals' handling comes back first, then the exit stage starts afresh,
// then a worker just forked binds itself to its caller (resetting SIGTERM) and
// leaves Ctrl-C to it (SIGINT ignored, then let through).  The child's own
// memory holds no road: the mark is cleared for it.
extern "C" void after_fork_in_child() {
    signals_after_fork_in_child();
    exit_starts_afresh();
    const long parent = this_thread.parent;
    this_thread = {};
    forked_as_worker = parent != 0;
    if (parent == 0) return;
    workers::end_on_sigterm();
    workers::ignore_interrupts();
    workers::die_with_parent(parent);
}

}  // namespace

void starting_worker(long parent) noexcept { this_thread.parent = static_cast<pid_t>(parent); }

int register_fork_handlers() noexcept {
    return guarded([] {
        static bool registered = false;  // the process's handlers
        if (!registered) {
            if (const int err = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child)) {
                errno = err;
                PyErr_SetFromErrno(PyExc_OSError);
                throw_error();
            }
            registered = true;
        }
        // os.register_at_fork(after_in_child=after_worker_fork), in each
        // main interpreter.
        py::object hook = steal(PyCFunction_New(&after_worker_fork_def, nullptr));
        call_with(get_attr(import("os"), "register_at_fork"), {}, {{"after_in_child", hook}});
        return 0;
    });
}

}  // namespace tq::process::owner
