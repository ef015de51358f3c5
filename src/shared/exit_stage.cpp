#include "exit_stage.hpp"

#include "objects.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unordered_set>
#include <vector>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

namespace tq::workers {

namespace {

// Set by the hook; the identifier of the thread that ran it.
std::atomic<bool> exiting{false};
std::atomic<unsigned long> exiting_thread{0};

// The roads under way (in every thread), and this thread's share of them.
std::atomic<long> roads_under_way{0};
thread_local long roads_here = 0;

// How long the hook waits for the roads of the other threads to park.
constexpr std::chrono::milliseconds kRoadsWait{2000};

// The pids of the workers of the roads under way, and their pools (the lock
// held; both live as long as the process).
std::unordered_set<long>& running_workers() {
    static auto* pids = new std::unordered_set<long>;
    return *pids;
}
std::vector<py::object>& pools_in_use() {
    static auto* pools = new std::vector<py::object>;
    return *pools;
}

// Takes the pool out of multiprocessing's hands: its handler threads end
// (the worker handler would replace the workers killed), its exit finalizer
// is cancelled, its processes are killed.
void stop_pool_at_exit(py::handle pool) {
    py::object terminate = get_attr(import("multiprocessing.pool"), "TERMINATE");
    for (const char* handler : {"_worker_handler", "_task_handler", "_result_handler"})
        if (py::object thread = attr_if_present(pool, handler)) set_attr(thread, "_state", terminate);
    if (py::object finalizer = attr_if_present(pool, "_terminate")) call_method(finalizer, "cancel");
    if (py::object processes = attr_if_present(pool, "_pool"))
        for (const py::object& p : key_list(processes)) {
            py::object pid = get_attr(p, "pid");
            if (!pid.is_none()) ::kill(static_cast<pid_t>(to_int64(pid)), SIGKILL);
        }
}

PyObject* exit_hook(PyObject*, PyObject*) {
    if (exiting.load()) Py_RETURN_NONE;  // registered more than once
    exiting_thread.store(PyThread_get_thread_ident());
    exiting.store(true);
    try {
        for (long pid : running_workers()) ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The other threads' roads reach a step within a wait's slice (a
        // tenth of a second) unless a call of their own holds them up.
        Py_BEGIN_ALLOW_THREADS
        const auto deadline = std::chrono::steady_clock::now() + kRoadsWait;
        while (roads_under_way.load() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Py_END_ALLOW_THREADS
        for (const py::object& pool : std::vector<py::object>(pools_in_use())) stop_pool_at_exit(pool);
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef exit_hook_def = {"_stop_worker_roads_at_exit", exit_hook, METH_NOARGS,
                             "Stops the worker roads of other threads as the interpreter exits."};

// A process forked meanwhile starts afresh: it is not exiting, and it has no
// road, worker or pool of its own (the parent's references are the parent's
// to drop).
extern "C" void reset_in_child() {
    exiting.store(false);
    roads_under_way.store(0);
    roads_here = 0;
    running_workers().clear();
    for (py::object& pool : pools_in_use()) pool.release();
    pools_in_use().clear();
}

// True once the main thread has begun to end the interpreter: threading's
// shutdown, which comes before the atexit handlers, has started.  Without
// threading loaded there is no such shutdown (nor a thread of its own), and
// it is not imported for the question.
bool shutting_down() {
    static PyObject* const name = interned("threading");
    const py::object threading = steal_or_empty(PyImport_GetModule(name));
    if (!threading) {
        if (PyErr_Occurred()) throw_error();
        return false;
    }
    py::object flag = attr_if_present(threading, "_SHUTTING_DOWN");
    return flag && to_bool(flag);
}

// Parks the calling thread for good, `pool` (when given) first stopped as
// the hook stops the pools.
[[noreturn]] void park(py::handle pool) {
    if (pool) {
        try {
            stop_pool_at_exit(pool);
        } catch (py::error_already_set&) {
            // The error of a thread that goes no further: the hook stops
            // the pool still tracked.
        }
        untrack_pool(pool);
    }
    roads_under_way -= roads_here;
    roads_here = 0;
    PyEval_SaveThread();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) ::pause();
}

}  // namespace

void watch_exit() {
    static PyObject* hook = nullptr;  // kept for the life of the process
    if (!hook) {
        hook = PyCFunction_New(&exit_hook_def, nullptr);
        if (!hook) throw_error();
        pthread_atfork(nullptr, nullptr, reset_in_child);
    }
    // Once the atexit handlers may be running, the hook stays where it is:
    // the interpreter runs none registered meanwhile, and one unregistered
    // then would never run.
    if (shutting_down()) return;
    py::object atexit = import("atexit");
    call_method_with(atexit, "unregister", {hook});
    call_method_with(atexit, "register", {hook});
}

bool left_by_exit() { return exiting.load() && exiting_thread.load() != PyThread_get_thread_ident(); }

RoadUnderWay::RoadUnderWay() {
    park_if_left_by_exit();
    // multiprocessing's exit handler is registered as multiprocessing.util
    // is imported, maybe after this module's hook.
    import("multiprocessing.util");
    watch_exit();
    ++roads_here;
    ++roads_under_way;
}

RoadUnderWay::~RoadUnderWay() {
    --roads_here;
    --roads_under_way;
}

void park_if_left_by_exit(py::handle pool) {
    if (left_by_exit()) park(pool);
}

void park_if_refused_at_exit(const py::error_already_set& e, py::handle pool) {
    if (!e.matches(PyExc_RuntimeError)) return;
    const std::string what = text_of(e.value());
    static const std::string refusal = " at interpreter shutdown";
    if (what.size() < refusal.size() || what.compare(what.size() - refusal.size(), refusal.size(), refusal) != 0)
        return;
    py::object main = call_method(import("threading"), "main_thread");
    if (to_int64(get_attr(main, "ident")) == static_cast<long long>(PyThread_get_thread_ident())) return;
    park(pool);
}

void track_worker(long pid) { running_workers().insert(pid); }
void untrack_worker(long pid) { running_workers().erase(pid); }

void track_pool(py::handle pool) { pools_in_use().push_back(borrow(pool)); }

void untrack_pool(py::handle pool) {
    auto& pools = pools_in_use();
    for (auto it = pools.begin(); it != pools.end(); ++it)
        if (it->is(pool)) {
            pools.erase(it);
            return;
        }
}

}  // namespace tq::workers
