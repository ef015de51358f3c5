// What is the process's by nature, kept once per process.
//
// Every extension module links its own copy of this shared layer (a static
// library, with its own copy of the C++ runtime), so a plain global of the
// layer exists once per module.  For most of the layer that is right: a
// module's own objects, its own C++ exceptions.  But some state belongs to
// the process whatever module touches it:
//   * the signal dispositions that the deferral of signals swaps
//     (deferred_signals.hpp), its count of guards and the error it holds;
//   * the exit hook (exit_stage.hpp), its flag, and the registries of the
//     roads, workers, pool creations and pools under way that it stops;
//   * the registry of every module's construction turns, which a parked
//     thread gives up (construction_lock.hpp);
//   * the fork handlers that act on that state, registered once.
// Two copies of such state disagree as soon as roads of two modules run at
// once: two recorders of SIGINT, each saving the other as "the interpreter's
// handler", hand the signal to each other for ever.
//
// So that state lives in one copy, the owner: the first module imported
// publishes a table of C functions, in a capsule kept in the main
// interpreter's dict under "tarquell.process" (the way CPython's own modules
// share a C API); every module, the owner included, calls that state through
// the table only.  The table is versioned: a module built against another
// version of it refuses to import (ImportError) rather than call a function
// whose meaning changed.  Its functions are plain C: no C++ exception
// crosses from one copy into another (each copy has its own runtime); a
// function that fails leaves a Python error pending and says so.
//
// What stays a module's own, and why: the function type of its methods (its
// call slot turns the copy's C++ exceptions into Python errors); its
// construction locks (the module's constructions share module-level
// context); the clean-up state of a failing road and the fatal error waiting
// for an exception on its way out (they follow that copy's C++ exceptions);
// the wrapper that parks a thread being ended (it sits in the copy's
// unwinder).  The Python objects that the layer caches in statics (imported
// classes, interned names) belong to the main interpreter: the modules load
// in the main interpreter only and refuse a subinterpreter.
#pragma once

#include <Python.h>

#include <cstdint>

namespace tq::process {

struct Table {
    uint32_t version;
    uint32_t size;  // sizeof(Table) of the owner's build
    const char* owner;  // the module that published it

    // The deferral of signals (deferred_signals.cpp).  begin and end: -1
    // with the error of a signal handler pending, run by the check of the
    // signals that a guard makes as it begins, or as the last one ends (the
    // handlers of the signals recorded meanwhile); 0 otherwise.
    int (*defer_begin)();
    int (*defer_end)();
    void (*end_guards_of_thread)();
    // Holds the pending error until the last guard has ended.
    void (*raise_after_guards)();

    // The exit stage (exit_stage.cpp).  Those answering int give -1 with a
    // Python error pending; park never returns.
    int (*watch_exit)();
    int (*left_by_exit)();
    int (*road_enter)();  // 1 when the road is counted
    void (*road_leave)();
    int (*pool_creation_begin)();  // 1 when counted (it may park)
    void (*pool_creation_done)();
    void (*track_worker)(long pid);
    void (*untrack_worker)(long pid);
    int (*track_pool)(PyObject* pool);
    void (*untrack_pool)(PyObject* pool);
    void (*park)(PyObject* pool);

    // Construction turns (construction_lock.cpp): each module lists the
    // function that gives up its own; a parked thread calls them all.
    int (*register_turns)(void (*leave)());
    void (*leave_all_turns)();

    // Workers that die with their caller (parent_death.cpp): while `parent`
    // is set for this thread, what it forks is a worker of that process.
    void (*starting_worker)(long parent);
    // Pool workers that leave SIGINT to their caller (parent_death.cpp):
    // while set for this thread, what it forks ignores SIGINT from its fork
    // on; a pool's worker handler thread (its system identifier) named the
    // same way while a road uses the pool (add: 1, 0 to take it back; 1 when
    // named, 0 when no room is left).
    void (*pool_forks)(int on);
    int (*pool_forker)(long thread, int add);
};

// Finds the process's table, or publishes this copy's as it: called by each
// module as its initialisation begins, before anything else.  Refuses a
// subinterpreter, and a table of another version (ImportError).
void attach(PyObject* module);

// The process's table (after attach).
const Table& state();

// This copy's implementation of the table's functions: what the owner
// publishes.  Each file of the state defines its share.
namespace owner {
int defer_begin();
int defer_end();
void end_guards_of_thread();
void raise_after_guards();
int watch_exit();
int left_by_exit();
int road_enter();
void road_leave();
int pool_creation_begin();
void pool_creation_done();
void track_worker(long pid);
void untrack_worker(long pid);
int track_pool(PyObject* pool);
void untrack_pool(PyObject* pool);
[[noreturn]] void park(PyObject* pool);
int register_turns(void (*leave)());
void leave_all_turns();
void starting_worker(long parent);
void pool_forks(int on);
int pool_forker(long thread, int add);
// Runs in the parent, in the forking thread, before each fork.
void worker_before_fork();
// Registers the owner's fork handlers, once: in the child, the signals'
// handling comes back first, then the exit stage starts afresh, then a
// worker just forked binds itself to its caller (which resets SIGTERM).
void register_fork_handlers();
void signals_after_fork_in_child();
// Learns the interpreter's own signal handler, which the deferral stands in
// for (in the main thread; elsewhere the first guard has the main thread
// learn it).  Leaves any pending error as it was.
void learn_signal_handling();
void exit_after_fork_in_child();
void worker_after_fork_in_child();
// Registers, once, the interpreter's fork hook that ends the child's share
// of a worker's fork once the interpreter runs there (parent_death.hpp:
// forget_callers_exit_hooks).  0, or -1 with the error pending.
int register_python_fork_hook();
}  // namespace owner

}  // namespace tq::process
