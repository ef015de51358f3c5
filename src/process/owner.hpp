// The functions of the process's table (process_state.hpp), as the module
// that holds the process's state defines them, one file for each part of the
// state, and the owner's own functions that those files call among
// themselves.  Each is noexcept: what fails leaves a Python error pending (the
// functions answering int give -1) or is reported as unraisable, so that no
// C++ exception leaves this module's copy of the runtime.
//
// A function of the process's state that module code calls takes seven steps:
//   1. its field in Table, with its entry in kTableEntries (process_state.hpp,
//      whose build stops without the entry);
//   2. kTableVersion raised there, so that a module of another build refuses
//      the table instead of calling the wrong function;
//   3. its declaration below, among the table's functions;
//   4. its body, noexcept, in the file of src/process/ that holds its part;
//   5. its line in make_table (module.cpp: a module refuses a table that
//      leaves a function empty, naming it);
//   6. the forwarding half that module code calls, in process_table.cpp,
//      declared in its part's header (deferred_signals.hpp, exit_stage.hpp);
//   7. its row in the docs' table "State of the process, of the interpreter,
//      of a module".
// Its body holds what it reads of the program's objects by a strong
// reference, or copies it, across every point where Python code can run
// (docs/architecture.md, "What a loop holds while the program's code can run").
//
// The dialect of the owner's halves: the layer's C++ helpers (objects.hpp),
// inside guarded() where the function answers -1 with the error pending, or
// reported() where it cannot fail (the error is then the interpreter's to
// report as unraisable); raw C API only where no Python object may be made
// (a signal handler, a fork handler).
//
// A new piece of the process's state (a variable of a file of src/process/)
// is made right where a thread or a process takes over what another left:
//   1. a fork's child: reset in after_fork_in_child (worker_forks.cpp),
//      through an owner's function of its file, in the order given there;
//      it runs before any code of the interpreter's, so it drops what it
//      counts or holds for the threads gone in the child, clears (never
//      takes) a lock one of them held, and makes or releases no object;
//   2. a main interpreter started after another ended: reset in
//      exec_module's branch for it (module.cpp, `set_up_in != 0`); the ended
//      interpreter's objects are forgotten, never released;
//   3. a thread parked for good: what it holds is given up in park
//      (exit_hook.cpp) before it gives up the lock, so no thread waits for it;
// and its row in the docs' table "State of the process, of the interpreter,
// of a module" (a thread_local also adds to the module's static TLS, whose
// size the docs give).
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

// ---- The table's functions (make_table, module.cpp), by file.

// signal_deferral.cpp
int defer_begin() noexcept;
int defer_end() noexcept;
void raise_after_guards() noexcept;
int in_main_thread() noexcept;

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

// construction_turns.cpp
int register_turns(void (*leave)() noexcept) noexcept;

// worker_forks.cpp
void starting_worker(long parent) noexcept;

// ---- The owner's own, which the files of this folder call of each other.

// signal_deferral.cpp: the guards of a thread parked for good ended; the
// interpreter's own signal handler learnt (any pending error left as it was);
// the handling back in a fork's child; no guard, delivery or error kept in a
// main interpreter started after the end of another.
void end_guards_of_thread() noexcept;
void learn_signal_handling() noexcept;
void signals_after_fork_in_child() noexcept;
void signals_in_new_interpreter() noexcept;
// exit_hook.cpp: not exiting, no road, worker or pool (a fork's child, a main
// interpreter started after the end of another).
void exit_starts_afresh() noexcept;
// construction_turns.cpp: a thread parked for good gives up every module's
// turns.
void leave_all_turns() noexcept;
// worker_forks.cpp: the process's fork handlers, once, and the interpreter's
// fork hook, once in each main interpreter.  0, or -1 with the error pending.
int register_fork_handlers() noexcept;

}  // namespace tq::process::owner
