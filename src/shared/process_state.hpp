// What is the process's by nature, kept once per process: the table through
// which every module reaches it.
//
// Every extension module links its own copy of this shared layer (a static
// library, with its own copy of the C++ runtime), so a plain global of the
// layer exists once per module.  What belongs to the process whatever module
// touches it (the table "State of the process, of the interpreter, of a
// module" in docs/architecture.md lists it, and why each part is whose) lives
// in one module of its own, _tarquell_process (src/process/), compiled once:
// it publishes a table of its functions as its attribute `table`, a capsule,
// the way CPython's own C APIs are shared (datetime's PyDateTime_CAPI).  Every
// other module imports it first, as its initialisation begins, and calls the
// process's state through the table only.
//
// The table is versioned: a module built against another version of it, or
// given a smaller table of its version, refuses to import (ImportError,
// naming both modules); so does a module that finds anything but the table
// there, or a table that leaves a function empty (naming it).  Its functions
// are noexcept and plain C at heart: no C++ exception crosses from the
// owner's copy into another (each has its own runtime); a function that
// fails leaves a Python error pending and says so.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tq::process {

// The module that holds the process's state, and its table's attribute.
inline constexpr const char* kOwnerModule = "_tarquell_process";
inline constexpr const char* kTableAttribute = "table";
// The capsule's name: the module's dotted path to it (PyCapsule_Import's
// convention).
inline constexpr const char* kCapsuleName = "_tarquell_process.table";

struct Table {
    uint32_t version;
    uint32_t size;  // sizeof(Table) of the owner's build

    // The deferral of signals (deferred_signals.hpp).  begin and end: -1
    // with the error of a signal handler pending, run by the check of the
    // signals that a guard makes as it begins, or as the last one ends (the
    // handlers of the signals recorded meanwhile); 0 otherwise.
    int (*defer_begin)() noexcept;
    int (*defer_end)() noexcept;
    // Holds the pending error until the last guard has ended.
    void (*raise_after_guards)() noexcept;
    // 1 in the thread that runs the interpreter's signal handlers, 0
    // elsewhere (also when the question cannot be answered: its error is
    // reported as unraisable).
    int (*in_main_thread)() noexcept;

    // The exit stage (exit_stage.hpp).  Those answering int give -1 with a
    // Python error pending; park never returns.
    int (*left_by_exit)() noexcept;
    int (*road_enter)() noexcept;  // 1 when the road is counted
    void (*road_leave)() noexcept;
    int (*pool_creation_begin)() noexcept;  // 1 when counted (it may park)
    void (*pool_creation_done)() noexcept;
    int (*track_worker)(long pid) noexcept;
    void (*untrack_worker)(long pid) noexcept;
    int (*track_pool)(PyObject* pool) noexcept;
    void (*untrack_pool)(PyObject* pool) noexcept;
    void (*park)(PyObject* pool) noexcept;

    // Construction turns (construction_lock.hpp): each module lists the
    // function that gives up its own; a parked thread calls them all.
    int (*register_turns)(void (*leave)() noexcept) noexcept;

    // Workers that die with their caller (parent_death.hpp): while `parent`
    // is set for this thread, what it forks is a worker of that process.
    void (*starting_worker)(long parent) noexcept;
};

// Raised by a change of a function's meaning or of the table's layout.
inline constexpr uint32_t kTableVersion = 2;

// The table's functions by name and place, for attach's refusal of a table
// that leaves one empty: the build stops while a field of Table has no entry.
#define TQ_ENTRY(field) std::pair<const char*, size_t>(#field, offsetof(Table, field))
inline constexpr std::pair<const char*, size_t> kTableEntries[] = {
    TQ_ENTRY(defer_begin), TQ_ENTRY(defer_end), TQ_ENTRY(raise_after_guards), TQ_ENTRY(in_main_thread),
    TQ_ENTRY(left_by_exit), TQ_ENTRY(road_enter), TQ_ENTRY(road_leave), TQ_ENTRY(pool_creation_begin),
    TQ_ENTRY(pool_creation_done), TQ_ENTRY(track_worker), TQ_ENTRY(untrack_worker), TQ_ENTRY(track_pool),
    TQ_ENTRY(untrack_pool), TQ_ENTRY(park), TQ_ENTRY(register_turns), TQ_ENTRY(starting_worker)};
#undef TQ_ENTRY
static_assert(sizeof(Table) ==
              offsetof(Table, defer_begin) + sizeof kTableEntries / sizeof *kTableEntries * sizeof(void (*)()));

// Imports the module that holds the process's state and takes its table, as
// each module's initialisation begins (the owner's too, once it has published
// it): a subinterpreter and any table refused as above get ImportError, left
// pending.
void attach(PyObject* module);

// The process's table (after attach).
const Table& state();

}  // namespace tq::process
