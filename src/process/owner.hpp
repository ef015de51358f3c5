// The functions of the process's table (process_state.hpp), as the module
// that holds the process's state defines them: one file for each part of the
// state.  Each is noexcept: what fails leaves a Python error pending (the
// functions answering int give -1) or is reported as unraisable, so that no
// C++ exception leaves this module's copy of the runtime.
//
// The dialect of the owner's halves: the layer's C++ helpers (objects.hpp),
// inside guarded() where the function answers -1 with the error pending, or
// reported() where it cannot fail (the error is then the interpreter's to
// report as unraisable); raw C API only where no Python object may be made
// (a signal handler, a fork handler).
#pragma once

#include "binding.hpp"

namespace tq::process::owner {

// Runs `step`, its C++ exception as the pending error: -1.
template <class F>
int guarded(F&& step) noexcept {
    try {
        return step();
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
        return -1;
    }
}

// Runs `step` with no error pending, for a function that cannot fail: its
// error is reported as unraisable, and the error pending before (if any) is
// left as it was.  False when it failed.
template <class F>
bool reported(F&& step) noexcept {
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    bool done = true;
    try {
        step();
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
        PyErr_WriteUnraisable(nullptr);
        done = false;
    }
    PyErr_Restore(type, value, trace);
    return done;
}

// signal_deferral.cpp
int defer_begin() noexcept;
int defer_end() noexcept;
void end_guards_of_thread() noexcept;
void raise_after_guards() noexcept;
int in_main_thread() noexcept;
// Learns the interpreter's own signal handler, which the deferral stands in
// for (in the main thread; elsewhere the first guard has the main thread
// learn it).  Leaves any pending error as it was.
void learn_signal_handling() noexcept;
void signals_after_fork_in_child() noexcept;
// In a main interpreter started after the end of another: no guard, no
// delivery kept, no error held, the main thread to be learnt again.
void signals_in_new_interpreter() noexcept;

// exit_hook.cpp
int left_by_exit() noexcept;
int road_enter() noexcept;
void road_leave() noexcept;
int pool_creation_begin() noexcept;
void pool_creation_done() noexcept;
int track_worker(long pid) noexcept;
void untrack_worker(long pid) noexcept;
int track_pool(PyObject* pool) noexcept;
void untrack_pool(PyObject* pool) noexcept;
[[noreturn]] void park(PyObject* pool) noexcept;
void exit_after_fork_in_child() noexcept;
// In a main interpreter started after the end of another: not exiting, no
// road, worker or pool.
void exit_in_new_interpreter() noexcept;

// construction_turns.cpp
int register_turns(void (*leave)() noexcept) noexcept;
void leave_all_turns() noexcept;

// worker_forks.cpp
void starting_worker(long parent) noexcept;
// Registers the fork handlers of the process, once (in the child, the
// signals' handling comes back first, then the exit stage starts afresh,
// then a worker just forked binds itself to its caller, which resets
// SIGTERM), and the interpreter's fork hook that ends the child's share of a
// worker's fork once the interpreter runs there (parent_death.hpp:
// forget_callers_exit_hooks), once in each main interpreter.  0, or -1 with
// the error pending.
int register_fork_handlers() noexcept;

}  // namespace tq::process::owner
