#include "exit_stage.hpp"

#include "gil_parallel.hpp"
#include "objects.hpp"
#include "process_state.hpp"
#include "waits.hpp"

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

// True once the main thread has begun to end the interpreter: threading's
// shutdown, which comes before the atexit handlers, has started.  Without
// threading loaded there is no such shutdown (nor a thread of its own).
bool shutting_down() {
    const py::object threading = loaded_module("threading");
    if (!threading) return false;
    py::object flag = attr_if_present(threading, "_SHUTTING_DOWN");
    return flag && to_bool(flag);
}

// True for a thread that nothing will join, the only kind that may be
// parked: a daemon thread, or one that threading did not start (a thread of
// _thread.start_new_thread, which threading takes for a daemon).  threading's
// shutdown joins every other one, and a program may join any of them.
bool nothing_joins_this_thread() {
    const py::object threading = loaded_module("threading");
    if (!threading) return true;  // not threading's: nothing of threading joins it
    return to_bool(get_attr(call_method(threading, "current_thread"), "daemon"));
}

// True for the interpreter's refusal of a start (a fork, a thread) once its
// exit has begun.
bool refused_at_exit(const py::error_already_set& e) {
#if PY_VERSION_HEX >= 0x030D0000
    return e.matches(PyExc_PythonFinalizationError);
#else
    if (!e.matches(PyExc_RuntimeError)) return false;
    const std::string what = text_of(e.value());
    static const std::string refusal = " at interpreter shutdown";
    return what.size() >= refusal.size() &&
           what.compare(what.size() - refusal.size(), refusal.size(), refusal) == 0;
#endif
}

// The table's answer: -1 with the error pending.
int answered(int r) {
    if (r < 0) throw_error();
    return r;
}

}  // namespace

void watch_exit() { answered(process::state().watch_exit()); }

bool left_by_exit() { return answered(process::state().left_by_exit()) != 0; }

RoadUnderWay::RoadUnderWay() { counted_ = answered(process::state().road_enter()) != 0; }

RoadUnderWay::~RoadUnderWay() {
    if (counted_) process::state().road_leave();
}

PoolCreation::PoolCreation() { counted_ = answered(process::state().pool_creation_begin()) != 0; }

void PoolCreation::done() {
    if (!counted_) return;
    counted_ = false;
    process::state().pool_creation_done();
}

void park_if_left_by_exit(py::handle pool) {
    if (left_by_exit()) process::state().park(pool.ptr());
}

void park_if_refused_at_exit(const py::error_already_set& e, py::handle pool) {
    if (refused_at_exit(e) && nothing_joins_this_thread()) process::state().park(pool.ptr());
}

void keep_pool_from_replacing_workers(py::handle pool) {
    py::object workers = attr_if_present(pool, "_pool");
    py::object count = attr_if_present(pool, "_processes");
    if (!workers || !count || !PyList_Check(workers.ptr())) return;
    // What the pool calls on its workers, each a no-op on a placeholder.
    py::object builtins = import("builtins");
    py::object nothing = get_attr(builtins, "int");  // int(), int(timeout): 0
    py::object never_alive = get_attr(builtins, "bool");  // bool(): False
    py::object placeholder_class = get_attr(import("types"), "SimpleNamespace");
    const int64_t n = to_int64(count);
    for (int64_t k = 0; k < n; ++k) {
        py::object placeholder =
            call_with(placeholder_class, {},
                      {{"exitcode", py::none()}, {"pid", py::none()}, {"terminate", nothing}, {"kill", nothing},
                       {"join", nothing}, {"close", nothing}, {"is_alive", never_alive}});
        if (PyList_Append(workers.ptr(), placeholder.ptr()) < 0) throw_error();
    }
}

bool end_pool_handler(py::handle pool, PoolHandler which, double seconds) {
    struct Handler {
        const char* thread;
        const char* wakes_it;  // the queue that wakes it
    };
    static constexpr Handler handlers[] = {
        {"_worker_handler", "_change_notifier"}, {"_task_handler", "_taskqueue"}, {"_result_handler", "_outqueue"}};
    const Handler& h = handlers[static_cast<int>(which)];
    py::object thread = attr_if_present(pool, h.thread);
    if (!thread || !to_bool(call_method(thread, "is_alive"))) return true;
    set_attr(thread, "_state", get_attr(import("multiprocessing.pool"), "TERMINATE"));
    call_method_with(get_attr(pool, h.wakes_it), "put", {py::none()});
    call_method_with(thread, "join", {py::float_(seconds)});
    return !to_bool(call_method(thread, "is_alive"));
}

void track_worker(long pid) { process::state().track_worker(pid); }
void untrack_worker(long pid) { process::state().untrack_worker(pid); }
void track_pool(py::handle pool) { answered(process::state().track_pool(pool.ptr())); }
void untrack_pool(py::handle pool) { process::state().untrack_pool(pool.ptr()); }

}  // namespace tq::workers

// ---- The owner's state ------------------------------------------------------

namespace tq::process::owner {

namespace {

// Set by the hook once the main interpreter really ends; the identifier of
// the thread that ran it.
std::atomic<bool> exiting{false};
std::atomic<unsigned long> exiting_thread{0};

// The roads under way in threads that may be parked (every thread), and this
// thread's share of them, whichever module's roads they are.
std::atomic<long> roads_under_way{0};
thread_local long roads_here = 0;
// The pool creations under way in those threads (PoolCreation).
std::atomic<long> pools_being_made{0};

// How long the hook waits for the roads of the other threads to park (for
// their pool creations to end, while one is under way), and how long a pool's
// worker handler is given to end once told to.
constexpr std::chrono::milliseconds kRoadsWait{2000};
constexpr std::chrono::milliseconds kPoolCreationWait{10000};
constexpr double kWorkerHandlerWait = 1.0;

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

// True when this interpreter's end is the end of the process: the main
// interpreter's atexit handlers run after its threading shutdown.  A run of
// the atexit handlers by hand (atexit._run_exitfuncs) and the end of a
// subinterpreter are no such end.
bool process_ends() { return PyInterpreterState_Get() == PyInterpreterState_Main() && workers::shutting_down(); }

// Takes the pool out of multiprocessing's hands: first its worker handler is
// kept from replacing the workers that end (keep_pool_from_replacing_workers:
// once the task handler is told to end, it tells the workers to end too);
// then its handler threads are told to end, the worker handler is woken and
// given a bounded time to end; its exit finalizer is cancelled, its
// processes are killed.
void stop_pool_at_exit(py::handle pool) {
    workers::keep_pool_from_replacing_workers(pool);
    // Every handler is told to end; the worker handler alone is woken and
    // awaited.
    py::object terminate = get_attr(import("multiprocessing.pool"), "TERMINATE");
    for (const char* handler : {"_worker_handler", "_task_handler", "_result_handler"})
        if (py::object thread = attr_if_present(pool, handler)) set_attr(thread, "_state", terminate);
    auto kill_processes = [&] {
        if (py::object processes = attr_if_present(pool, "_pool"))
            for (const py::object& p : key_list(processes)) {
                py::object pid = get_attr(p, "pid");
                if (!pid.is_none()) ::kill(static_cast<pid_t>(to_int64(pid)), SIGKILL);
            }
    };
    const bool ended = workers::end_pool_handler(pool, workers::PoolHandler::worker, kWorkerHandlerWait);
    if (py::object finalizer = attr_if_present(pool, "_terminate")) call_method(finalizer, "cancel");
    kill_processes();
    // Still running (a loaded machine): once it has ended, what it may have
    // forked before it met the placeholders goes too.
    if (!ended && workers::end_pool_handler(pool, workers::PoolHandler::worker, kWorkerHandlerWait)) kill_processes();
}

PyObject* exit_hook(PyObject*, PyObject*) {
    if (exiting.load()) Py_RETURN_NONE;  // registered more than once
    try {
        if (!process_ends()) Py_RETURN_NONE;
        exiting_thread.store(PyThread_get_thread_ident());
        exiting.store(true);
        for (long pid : running_workers()) ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The other threads' roads reach a step within a wait's slice (a
        // tenth of a second) unless a call of their own holds them up.
        // A pool creation under way ends first, for its pool to be stopped.
        without_gil([] {
            const auto start = std::chrono::steady_clock::now();
            wait_in_slices(kPoolCreationWait, slices::roads_at_exit, [&](std::chrono::milliseconds slice) {
                const bool done = pools_being_made.load() == 0 &&
                                  (roads_under_way.load() == 0 || std::chrono::steady_clock::now() - start >= kRoadsWait);
                if (!done) std::this_thread::sleep_for(slice);
                return done;
            });
        });
        for (const py::object& pool : std::vector<py::object>(pools_in_use())) stop_pool_at_exit(pool);
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef exit_hook_def = {"_stop_worker_roads_at_exit", exit_hook, METH_NOARGS,
                             "Stops the worker roads of other threads as the interpreter exits."};

// Parks the calling thread for good, `pool` (when given) first stopped as
// the hook stops the pools.  It holds nothing that another thread waits for:
// its construction turns are given up, of every module, and so are its
// guards over the signals.
[[noreturn]] void park_here(py::handle pool) {
    if (pool) {
        try {
            stop_pool_at_exit(pool);
            untrack_pool(pool.ptr());
        } catch (...) {
            // Nobody is left to take this thread's error; the hook stops the
            // pool, still tracked, when it comes after.
            set_error_from_exception(PyExc_RuntimeError);
            PyErr_WriteUnraisable(nullptr);
        }
    }
    leave_all_turns();
    end_guards_of_thread();
    roads_under_way -= roads_here;
    roads_here = 0;
    PyEval_SaveThread();
    park_forever();
}

bool left_here() {
    return exiting.load() && exiting_thread.load() != PyThread_get_thread_ident() &&
           workers::nothing_joins_this_thread();
}

// Runs `step`, its C++ exception as the pending error: -1.
template <class F>
int guarded(F&& step) {
    try {
        return step();
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
        return -1;
    }
}

}  // namespace

void exit_after_fork_in_child() {
    // A process forked meanwhile starts afresh: it is not exiting, and it has
    // no road, worker or pool of its own (the parent's references are the
    // parent's to drop).
    exiting.store(false);
    roads_under_way.store(0);
    roads_here = 0;
    pools_being_made.store(0);
    running_workers().clear();
    for (py::object& pool : pools_in_use()) pool.release();
    pools_in_use().clear();
}

int watch_exit() {
    return guarded([] {
        static PyObject* hook = nullptr;  // kept for the life of the process
        if (!hook) hook = check(PyCFunction_New(&exit_hook_def, nullptr));
        // Once the atexit handlers may be running, the hook stays where it
        // is: the interpreter runs none registered meanwhile, and one
        // unregistered then would never run.
        if (workers::shutting_down()) return 0;
        py::object atexit = import("atexit");
        call_method_with(atexit, "unregister", {hook});
        call_method_with(atexit, "register", {hook});
        return 0;
    });
}

int left_by_exit() {
    return guarded([] { return left_here() ? 1 : 0; });
}

int road_enter() {
    return guarded([] {
        if (left_here()) park_here(py::handle());
        // multiprocessing's exit handler is registered as multiprocessing.util
        // is imported, maybe after the hook.
        import("multiprocessing.util");
        if (watch_exit() < 0) throw_error();
        // Only the roads of the threads that may be parked are the hook's to
        // stop and to wait for; the others go on whatever the exit.
        if (roads_here > 0 || workers::nothing_joins_this_thread()) {
            ++roads_here;
            ++roads_under_way;
            return 1;
        }
        return 0;
    });
}

void road_leave() {
    --roads_here;
    --roads_under_way;
}

// Counted before the question, as the hook sets the flag before it counts:
// either the road sees the exit, or the hook sees the creation.
int pool_creation_begin() {
    if (roads_here == 0) return 0;
    ++pools_being_made;
    const int leave = guarded([] { return left_here() ? 1 : 0; });
    if (leave != 0) --pools_being_made;
    if (leave > 0) park_here(py::handle());
    return leave < 0 ? -1 : 1;
}

void pool_creation_done() { --pools_being_made; }

// Only the workers and pools of the roads counted (roads_here) are the hook's.
void track_worker(long pid) {
    if (roads_here > 0) running_workers().insert(pid);
}
void untrack_worker(long pid) { running_workers().erase(pid); }

int track_pool(PyObject* pool) {
    return guarded([&] {
        if (roads_here > 0) pools_in_use().push_back(borrow(pool));
        return 0;
    });
}

void untrack_pool(PyObject* pool) {
    auto& pools = pools_in_use();
    for (auto it = pools.begin(); it != pools.end(); ++it)
        if (it->ptr() == pool) {
            pools.erase(it);
            return;
        }
}

void park(PyObject* pool) { park_here(py::handle(pool)); }

}  // namespace tq::process::owner
