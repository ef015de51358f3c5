// _tarquell_process: the one copy of what is the process's by nature, which
// every other module of the core reaches through the table this module
// publishes as its attribute `table` (process_state.hpp).  It has no Python
// interface of its own.
#include "owner.hpp"

#include "per_interpreter.hpp"
#include "process_state.hpp"

namespace tq::process::owner {
namespace {

const char* const kModuleDoc =
    "The process's state shared by the modules of the core: the deferral of signals, the exit stage, the "
    "construction turns and the workers' forks. The attribute `table` is a capsule for the modules' own use.";

// Filled by name: a field that a function of the wrong meaning (but the
// same type) went into is no longer a matter of position.
Table make_table() {
    Table t{};
    t.version = kTableVersion;
    t.size = sizeof(Table);
    t.defer_begin = defer_begin;
    t.defer_end = defer_end;
    t.raise_after_guards = raise_after_guards;
    t.in_main_thread = in_main_thread;
    t.left_by_exit = left_by_exit;
    t.road_enter = road_enter;
    t.road_leave = road_leave;
    t.pool_creation_begin = pool_creation_begin;
    t.pool_creation_done = pool_creation_done;
    t.track_worker = track_worker;
    t.untrack_worker = untrack_worker;
    t.track_pool = track_pool;
    t.untrack_pool = untrack_pool;
    t.park = park;
    t.register_turns = register_turns;
    t.starting_worker = starting_worker;
    return t;
}

const Table table = make_table();

int exec_module(PyObject* module) {
    // What this copy keeps of an interpreter is made again in a new main
    // interpreter (per_interpreter.hpp): marked before anything is looked up.
    if (guarded([] {
            enter_interpreter();
            return 0;
        }) < 0)
        return -1;
    PyObject* capsule = PyCapsule_New(const_cast<Table*>(&table), kCapsuleName, nullptr);
    if (!capsule) return -1;
    const int added = PyModule_AddObjectRef(module, kTableAttribute, capsule);
    Py_DECREF(capsule);
    if (added < 0) return -1;
    // This module's copy of the shared layer takes the table as every
    // module's does, from this module (in sys.modules as it runs), under the
    // same checks.
    attach(module);
    if (PyErr_Occurred()) return -1;
    // Set up once in each main interpreter (a program that embeds Python
    // may end one and start another).  In one started after the end of
    // another, the exit stage and the deferral of signals start afresh: what
    // they held was the ended interpreter's.  Imported again into the same
    // interpreter (a new module object of the same copy), the state is the
    // one made the first time, and so are its handlers.
    static uint64_t set_up_in = 0;  // the generation of the interpreter set up last
    if (set_up_in != interpreter_generation()) {
        if (set_up_in != 0) {
            exit_starts_afresh();
            signals_in_new_interpreter();
        }
        if (register_fork_handlers() < 0) return -1;
        learn_signal_handling();
        set_up_in = interpreter_generation();
    }
    return 0;
}

PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void*>(exec_module)}, TQ_MODULE_SLOTS_{0, nullptr}};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, kOwnerModule, kModuleDoc, 0, nullptr, slots, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace tq::process::owner

extern "C" PYBIND11_EXPORT PyObject* PyInit__tarquell_process();
extern "C" PYBIND11_EXPORT PyObject* PyInit__tarquell_process() {
    return PyModuleDef_Init(&tq::process::owner::definition);
}
