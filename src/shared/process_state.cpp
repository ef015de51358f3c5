#include "process_state.hpp"

#include <string>

#include <pthread.h>

namespace tq::process {

namespace {

// Raised by a change of a function's meaning or of the table's layout.
constexpr uint32_t kTableVersion = 1;
constexpr const char* kKey = "tarquell.process";
constexpr const char* kCapsule = "tarquell.process.Table";

Table own_table = {
    kTableVersion,
    sizeof(Table),
    nullptr,
    owner::defer_begin,
    owner::defer_end,
    owner::end_guards_of_thread,
    owner::raise_after_guards,
    owner::watch_exit,
    owner::left_by_exit,
    owner::road_enter,
    owner::road_leave,
    owner::pool_creation_begin,
    owner::pool_creation_done,
    owner::track_worker,
    owner::untrack_worker,
    owner::track_pool,
    owner::untrack_pool,
    owner::park,
    owner::register_turns,
    owner::leave_all_turns,
    owner::starting_worker,
    owner::pool_forks,
    owner::pool_forker,
};

// The table this copy calls: the owner's, once attached.
const Table* found = nullptr;

extern "C" void after_fork_in_child() {
    owner::signals_after_fork_in_child();
    owner::exit_after_fork_in_child();
    owner::worker_after_fork_in_child();
}

extern "C" void before_fork() { owner::worker_before_fork(); }

}  // namespace

void owner::register_fork_handlers() { pthread_atfork(before_fork, nullptr, after_fork_in_child); }

const Table& state() { return *found; }

void attach(PyObject* module) {
    const char* name = PyModule_GetName(module);
    if (!name) return;
    PyInterpreterState* main = PyInterpreterState_Main();
    if (PyInterpreterState_Get() != main) {
        PyErr_Format(PyExc_ImportError, "module %s does not support loading in subinterpreters", name);
        return;
    }
    if (found) return;  // imported again (a new module object)
    PyObject* dict = PyInterpreterState_GetDict(main);
    if (!dict) {
        PyErr_SetString(PyExc_ImportError, "the interpreter keeps no dict for its extension modules");
        return;
    }
    PyObject* key = PyUnicode_InternFromString(kKey);
    if (!key) return;
    PyObject* capsule = PyDict_GetItemWithError(dict, key);
    if (!capsule) {
        if (PyErr_Occurred()) {
            Py_DECREF(key);
            return;
        }
        // The first module: its table is the process's, for good (the
        // module is never unloaded).
        if (owner::register_python_fork_hook() < 0) {
            Py_DECREF(key);
            return;
        }
        static const std::string owner_name = name;
        own_table.owner = owner_name.c_str();
        PyObject* made = PyCapsule_New(&own_table, kCapsule, nullptr);
        const int stored = made ? PyDict_SetItem(dict, key, made) : -1;
        Py_XDECREF(made);
        Py_DECREF(key);
        if (stored < 0) return;
        owner::register_fork_handlers();
        owner::learn_signal_handling();
        found = &own_table;
        return;
    }
    Py_DECREF(key);
    auto* table = static_cast<const Table*>(PyCapsule_GetPointer(capsule, kCapsule));
    if (!table) return;
    if (table->version != kTableVersion || table->size < sizeof(Table)) {
        PyErr_Format(PyExc_ImportError,
                     "module %s cannot share the process state of module %s: it was built for version %u of it, "
                     "and %s for version %u (build them together)",
                     name, table->owner, static_cast<unsigned>(kTableVersion), table->owner,
                     static_cast<unsigned>(table->version));
        return;
    }
    found = table;
}

}  // namespace tq::process
