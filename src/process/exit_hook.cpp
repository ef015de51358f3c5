// The worker roads of other threads as the interpreter exits, as the process
// keeps them (exit_stage.hpp says what the stage does): the exit hook, the
// roads, workers, pool creations and pools under way, and the parking of a
// thread.
#include "owner.hpp"

#include "exit_stage.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"
#include "pool_internals.hpp"
#include "waits.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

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
// their pool creations to end, while one is under way), looking every
// kRoadsSlice, and how long a pool's worker handler is given to end.
constexpr std::chrono::milliseconds kRoadsWait{2000};
constexpr std::chrono::milliseconds kPoolCreationWait{10000};
constexpr std::chrono::milliseconds kRoadsSlice{2};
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

// True once the main thread has begun to end the interpreter: threading's
// shutdown, which comes before the atexit handlers, has started (without
// threading loaded there is no such shutdown, nor a thread of its own).
bool shutting_down() {
    const py::object threading = loaded_module("threading");
    py::object flag = threading ? attr_if_present(threading, "_SHUTTING_DOWN") : py::object();
    return flag && to_bool(flag);
}

// Takes the pool out of multiprocessing's hands (exit_stage.hpp says how).
// The worker handler is kept from replacing workers first: the task handler,
// told to end, tells them to end.  It alone is woken and awaited.
void take_pool(py::handle pool) {
    workers::keep_pool_from_replacing_workers(pool);
    py::object terminate = get_attr(import("multiprocessing.pool"), "TERMINATE");
    for (const char* handler : {"_worker_handler", "_task_handler", "_result_handler"})
        if (py::object thread = attr_if_present(pool, handler)) set_attr(thread, "_state", terminate);
    auto kill_processes = [&] {
        for (const py::object& p : workers::listed_workers(pool))
            ::kill(static_cast<pid_t>(to_int64(get_attr(p, "pid"))), SIGKILL);
    };
    constexpr auto worker_handler = workers::PoolHandler::worker;
    const bool ended = workers::end_pool_handler(pool, worker_handler, kWorkerHandlerWait);
    if (py::object finalizer = attr_if_present(pool, "_terminate")) call_method(finalizer, "cancel");
    kill_processes();
    // Still running (a loaded machine): once it has ended, what it may have
    // forked before it met the placeholders goes too.
    if (!ended && workers::end_pool_handler(pool, worker_handler, kWorkerHandlerWait)) kill_processes();
}

PyObject* exit_hook(PyObject*, PyObject*) {
    if (exiting.load()) Py_RETURN_NONE;  // registered more than once
    try {
        // Only the end of the process: the main interpreter's atexit handlers
        // run after its threading shutdown, unlike a run of them by hand
        // (atexit._run_exitfuncs) or the end of a subinterpreter.
        if (PyInterpreterState_Get() != PyInterpreterState_Main() || !shutting_down()) Py_RETURN_NONE;
        exiting_thread.store(PyThread_get_thread_ident());
        exiting.store(true);
        for (long pid : running_workers()) ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The other threads' roads reach a step within a wait's slice (a
        // tenth of a second) unless a call of their own holds them up.
        // A pool creation under way ends first, for its pool to be stopped.
        without_gil([] {
            const auto start = std::chrono::steady_clock::now();
            wait_in_slices(kPoolCreationWait, kRoadsSlice, [&](std::chrono::milliseconds slice) {
                const bool done = pools_being_made.load() == 0 &&
                                  (roads_under_way.load() == 0 || std::chrono::steady_clock::now() - start >= kRoadsWait);
                if (!done) std::this_thread::sleep_for(slice);
                return done;
            });
        });
        for (const py::object& pool : std::vector<py::object>(pools_in_use())) take_pool(pool);
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef exit_hook_def = {"_stop_worker_roads_at_exit", exit_hook, METH_NOARGS,
                             "Stops the worker roads of other threads as the interpreter exits."};

bool left_here() {
    return exiting.load() && exiting_thread.load() != PyThread_get_thread_ident() &&
           workers::nothing_joins_this_thread();
}

}  // namespace

// A process forked meanwhile has no road, worker or pool of its own (the
// parent's references are the parent's to drop).  Nor has a main interpreter
// started after the end of another: those of its threads that did not park
// never run again, its pools are gone with it (their references are its
// objects), and the exit hook SIGKILLed the workers it knew of as it ended.
// Either way the references to the pools are forgotten, not dropped.
void exit_starts_afresh() noexcept {
    exiting.store(false);
    roads_under_way.store(0);
    roads_here = 0;
    pools_being_made.store(0);
    running_workers().clear();
    for (py::object& pool : pools_in_use()) pool.release();
    pools_in_use().clear();
}

int left_by_exit() noexcept {
    return guarded([] { return left_here() ? 1 : 0; });
}

int road_enter() noexcept {
    return guarded([] {
        if (left_here()) park(nullptr);
        // The hook registered with atexit (again) after multiprocessing's exit
        // handler, which multiprocessing.util registers as it is imported, so
        // that it runs before it (atexit runs its handlers in reverse order).
        // Once the atexit handlers may be running, the hook stays where it
        // is: none registered meanwhile runs, and one unregistered never would.
        import("multiprocessing.util");
        static const PerInterpreter hook([] { return steal(PyCFunction_New(&exit_hook_def, nullptr)); });
        if (!shutting_down()) {
            py::object atexit = import("atexit");
            call_method_with(atexit, "unregister", {hook.get()});
            call_method_with(atexit, "register", {hook.get()});
        }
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

void road_leave() noexcept {
    --roads_here;
    --roads_under_way;
}

// Counted before the question, as the hook sets the flag before it counts:
// either the road sees the exit, or the hook sees the creation.
int pool_creation_begin() noexcept {
    if (roads_here == 0) return 0;
    ++pools_being_made;
    const int leave = left_by_exit();
    if (leave != 0) --pools_being_made;
    if (leave > 0) park(nullptr);
    return leave < 0 ? -1 : 1;
}

void pool_creation_done() noexcept { --pools_being_made; }

// Only the workers and pools of the roads counted (roads_here) are the hook's.
int track_worker(long pid) noexcept {
    return guarded([&] {
        if (roads_here > 0) running_workers().insert(pid);
        return 0;
    });
}

void untrack_worker(long pid) noexcept { running_workers().erase(pid); }

int track_pool(PyObject* pool) noexcept {
    return guarded([&] {
        if (roads_here > 0) pools_in_use().push_back(borrow(pool));
        return 0;
    });
}

void untrack_pool(PyObject* pool) noexcept {
    auto& pools = pools_in_use();
    const auto it = std::find_if(pools.begin(), pools.end(), [&](const py::object& p) { return p.ptr() == pool; });
    if (it != pools.end()) pools.erase(it);
}

// Parks the calling thread for good as exit_stage.hpp says, `pool` (when
// given) first stopped as the hook stops the pools.
void park(PyObject* pool) noexcept {
    if (pool) {
        try {
            take_pool(pool);
            untrack_pool(pool);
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

}  // namespace tq::process::owner
