#include "exit_stage.hpp"

#include "objects.hpp"

#include <atomic>
#include <csignal>
#include <mutex>
#include <unordered_set>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

namespace tq::workers {

namespace {

// Set by the hook; the identifier of the thread that ran it.
std::atomic<bool> exiting{false};
std::atomic<unsigned long> exiting_thread{0};

// The pids of the workers of the roads under way (the lock held).
std::unordered_set<long>& running_workers() {
    static auto* pids = new std::unordered_set<long>;  // lives as long as the process
    return *pids;
}

PyObject* exit_hook(PyObject*, PyObject*) {
    exiting_thread.store(PyThread_get_thread_ident());
    exiting.store(true);
    for (long pid : running_workers()) ::kill(static_cast<pid_t>(pid), SIGKILL);
    Py_RETURN_NONE;
}

PyMethodDef exit_hook_def = {"_stop_worker_roads_at_exit", exit_hook, METH_NOARGS,
                             "Stops the worker roads of other threads as the interpreter exits."};

// A process forked meanwhile starts afresh: it is not exiting, and it has no
// workers of its own.
extern "C" void reset_in_child() {
    exiting.store(false);
    running_workers().clear();
}

}  // namespace

void watch_exit() {
    static PyObject* hook = nullptr;  // kept for the life of the process
    if (!hook) {
        hook = PyCFunction_New(&exit_hook_def, nullptr);
        if (!hook) throw_error();
        pthread_atfork(nullptr, nullptr, reset_in_child);
    }
    // multiprocessing registers its exit handler when multiprocessing.util is
    // first imported.
    import("multiprocessing.util");
    py::object atexit = import("atexit");
    call_method_with(atexit, "unregister", {hook});
    call_method_with(atexit, "register", {hook});
}

bool left_by_exit() {
    return exiting.load() && exiting_thread.load() != PyThread_get_thread_ident();
}

void park_if_left_by_exit() {
    if (!left_by_exit()) return;
    PyEval_SaveThread();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) ::pause();
}

void track_worker(long pid) { running_workers().insert(pid); }
void untrack_worker(long pid) { running_workers().erase(pid); }

}  // namespace tq::workers
