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
// Its body, as every loop of the modules, holds what it reads of the
// program's objects by a strong reference (or copies it into C++ values)
// across every point where Python code can run: a check for signals, a turn
// of LockTurns, a release of the lock, a call into Python (a key's __eq__ or
// __hash__, a non-dict's __getitem__, an iterator) and an allocation that can
// start a collection; a borrowed pointer serves up to the next such point
// (docs/architecture.md, "What a loop holds while the program's code can
// run").
//
// The dialect of the owner's halves: the layer's C++ helpers (objects.hpp),
// inside guarded() where the function answers -1 with the error pending, or
// reported() where it cannot fail (the error is then the interpreter's to
// report as unraisable); raw C API only where no Python object may be made
// (a signal handler, a fork handler).
//
// A new piece of the process's state (a variable of a file of src/process/)
// is made right for the three ways in which a thread or a process comes to
// hold what another one left:
//   1. a fork's child: its reset in after_fork_in_child (worker_forks.cpp),
//      through an owner's function of its file declared below (as
//      exit_starts_afresh and signals_after_fork_in_child are), in the
//      order that the comment there gives.  It runs in the forking thread
//      alone, before any code of the interpreter's: what the state counts
//      or holds for the other threads, gone in the child, is dropped (the
//      forking thread's thread_local copy is the only one left), a lock
//      that another thread held is cleared, not taken (as the signals'
//      queue lock is), and no Python object is made or released (the
//      parent's references are forgotten);
//   2. a main interpreter started after the end of another: its reset in
//      exec_module's branch for it (module.cpp, `set_up_in != 0`), beside
//      exit_starts_afresh and signals_in_new_interpreter: what it held was
//      the ended interpreter's, whose objects are forgotten, never released,
//      and whose threads that did not park never run again;
//   3. a thread parked for good: what that thread holds of it is given up
//      in park (exit_hook.cpp), before the thread gives up the interpreter
//      lock and sleeps (as its construction turns, its guards and its share
//      of the roads are), so that no other thread waits for it;
// and its row in the docs' table "State of the process, of the interpreter,
// of a module".  Kept per thread (thread_local), it also adds to the
// module's block of static thread-local storage, whose size the docs give
// ("Static thread-local storage").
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
