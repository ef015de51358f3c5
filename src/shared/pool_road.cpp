#include "pool_road.hpp"

#include "deferred_signals.hpp"
#include "exit_stage.hpp"
#include "failure_road.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"
#include "parent_death.hpp"
#include "pool_internals.hpp"
#include "process_watch.hpp"
#include "waits.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace tq::workers {

namespace {

// ---- Pool workers that leave Ctrl-C to the caller ---------------------------
//
// A SIGINT of the terminal reaches the whole process group: a pool worker
// would raise KeyboardInterrupt in the middle of multiprocessing's worker
// loop and print it with its traceback, while the caller, which gets the
// same KeyboardInterrupt, stops the workers anyway.  So no process of the
// pool acts on SIGINT: the thread that creates the pool blocks it meanwhile,
// and every process the pool forks inherits the mask, the workers that thread
// forks and the replacements that the pool's worker handler forks alike (the
// handler thread, started by the creation, inherits the mask too); each then
// ignores it and lets it through as its initializer begins, where a SIGINT
// that came meanwhile is dropped (those that the creating thread forks have
// done so right after their fork: parent_death.hpp, StartingWorker).

// The pool's initializer: (initializer, parent, thread).  In a child of
// `parent` SIGINT is ignored, then let through, and the caller's exit hooks
// are dropped (a replacement that the worker handler forked is no fork of a
// worker's start: parent_death.hpp); then initializer(parent, thread) runs
// (which makes sure that it runs in a worker of `parent`'s).
PyObject* start_pool_worker(PyObject*, PyObject* args) {
    PyObject *initializer, *parent, *thread;
    if (!PyArg_UnpackTuple(args, "_start_pool_worker", 3, 3, &initializer, &parent, &thread)) return nullptr;
    const long pid = PyLong_AsLong(parent);
    if (pid == -1 && PyErr_Occurred()) return nullptr;
    if (static_cast<long>(::getppid()) == pid) {
        ignore_interrupts();
        if (forget_callers_exit_hooks() < 0) return nullptr;
    }
    return PyObject_CallFunctionObjArgs(initializer, parent, thread, nullptr);
}

PyMethodDef start_pool_worker_def = {
    "_start_pool_worker", start_pool_worker, METH_VARARGS,
    "_start_pool_worker(initializer, parent, thread)\n--\n\nIn a pool worker forked by process `parent`: ignores "
    "SIGINT (Ctrl-C is the caller's), then runs initializer(parent, thread)."};

// ---- The pool's processes ---------------------------------------------------

// Reads made on a failure road: one cut short by an error of the code it
// runs (settled on the road) is made again.
template <class Read>
std::vector<py::object> read_quietly(Read&& read) {
    std::vector<py::object> got;
    again_if_cut_short([&] {
        try {
            got = read();
            return true;
        } catch (py::error_already_set& e) {
            e.restore();
            return false;
        }
    });
    return got;
}

// Every process of the pool for a stop: the workers watched and those of
// the pool's list now (the replacements the worker handler forked).  The
// children of other roads, another thread's, are none of the pool's.  A
// process met twice is stopped once (stop_processes).
std::vector<py::object> pool_processes_quietly(py::handle pool, const std::vector<py::object>& workers) {
    std::vector<py::object> all(workers);
    for (py::object& p : read_quietly([&] { return listed_workers(pool); })) all.push_back(std::move(p));
    return all;
}

bool is_one_of(py::handle p, const std::vector<py::object>& workers) {
    for (const py::object& w : workers)
        if (w.is(p)) return true;
    return false;
}

// ---- The pool's threads -----------------------------------------------------

// pool.<method>() on a helper thread, started.
py::object start_pool_thread(py::handle pool, const char* method) {
    py::object thread = call_with(get_attr(import("threading"), "Thread"), {},
                                  {{"target", get_attr(pool, method)}, {"daemon", Py_True}});
    start_unless_refused_at_exit([&] { call_method(thread, "start"); }, pool);
    return thread;
}

// Waits at most `seconds` for the thread; true when it has ended.
bool join_pool_thread(py::handle thread, double seconds) {
    call_method_with(thread, "join", {py::float_(seconds)});
    return !to_bool(call_method(thread, "is_alive"));
}

// ---- Stopping and closing ---------------------------------------------------
//
// The pool's terminate() drains its task queue once, holding the queue's read
// lock from then on (no worker takes a task any more), then terminates the
// workers and joins the task handler.  Two ways it never ends, each leaving
// its thread and the task handler's behind:
// * The task handler was pickling a task during that drain and writes it
//   afterwards: a task larger than the pipe (a bound method pickles its whole
//   object) blocks it for ever, once the workers are terminated.  So while
//   terminate() runs past its drain (it sets the result handler's state to
//   TERMINATE right after it) and the task handler still runs, the road reads
//   and drops what the queue holds, so that the task handler ends.
// * A worker killed while it held the read lock (waiting for a task, or
//   reading one) keeps terminate() waiting for the lock.  Once a worker has
//   ended and terminate() has waited for the lock a while, the road stops the
//   workers, drops what the queue holds until the task handler has ended
//   (terminate() still waits for the lock, and no worker is left: nothing
//   else reads the queue, whose next message may have been read in part by
//   the killed worker), then gives the lock back, and terminate() goes on
//   with an empty queue.

// Reads and drops what the pipe `fd` holds now (it is non-blocking), without
// waiting for more.
void drop_queued_now(int fd) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        return;  // empty (EAGAIN), closed, or failing
    }
}

// Waits at most `slice` for the pipe `fd` to hold something, then drops what
// it holds, without the interpreter lock.
void drop_queued(int fd, std::chrono::milliseconds slice) {
    without_gil([&] {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, static_cast<int>(slice.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready > 0 && !(p.revents & (POLLERR | POLLNVAL))) drop_queued_now(fd);
    });
}

// Drops what the task queue holds until the task handler has ended, then
// what it left; `limit` at most.
void drain_until_task_handler_ends(py::handle pool, std::chrono::milliseconds limit) {
    int last = -1;
    wait_in_slices(limit, slices::pool_stop, [&](std::chrono::milliseconds slice) {
        const int fd = task_queue_to_drain(pool);
        if (fd < 0) return true;
        last = fd;
        drop_queued(fd, slice);
        return false;
    });
    if (last >= 0) without_gil([&] { drop_queued_now(last); });
}

bool any_ended(const std::vector<py::object>& workers) {
    for (const py::object& w : workers) {
        bool gone = false;
        succeeds([&] { gone = ended(w); });
        if (gone) return true;
    }
    return false;
}

// Waits at most `limit` for the thread running terminate(), draining the
// task queue meanwhile once terminate() has passed its own drain; true when
// the thread has ended.  With `workers`: false as soon as terminate() has
// waited 50 ms for the read lock while one of them has ended.
bool await_terminate(py::handle pool, py::handle terminating, std::chrono::milliseconds limit,
                     const std::vector<py::object>* workers = nullptr) {
    constexpr auto kLockWait = std::chrono::milliseconds(50);
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> waits_since;
    bool ended = false;
    wait_in_slices(limit, slices::pool_stop, [&](std::chrono::milliseconds slice) {
        ended = join_pool_thread(terminating, 0.0);
        if (ended || slice.count() == 0) return true;
        const auto now = Clock::now();
        if (past_task_queue_drain(pool)) {
            waits_since.reset();
            const int fd = task_queue_to_drain(pool);
            if (fd >= 0) {
                drop_queued(fd, slice);
                return false;
            }
        } else if (workers && terminate_waits_for_read_lock(terminating)) {
            if (!waits_since) waits_since = now;
            else if (now - *waits_since >= kLockWait && any_ended(*workers)) return true;
        } else {
            waits_since.reset();
        }
        join_pool_thread(terminating, std::chrono::duration<double>(slice).count());
        return false;
    });
    return ended;
}

// Stops the pool at once (an interruption, a worker that died): terminate()
// and join() of the pool, each on a helper thread and awaited a bounded time,
// since a worker killed while it held one of the pool's locks can leave them
// waiting for ever; the pool's processes are then stopped here, the locks
// they may have held given back, and terminate() has another chance.
// Whatever happens, every process of the pool (the workers watched, the
// replacements, what else the road started) ends stopped (SIGTERM, SIGKILL
// for one that outlives it) and joined.  The signals are deferred meanwhile, and
// the error being raised stays the one the caller gets, unless a fatal one
// comes meanwhile (the clean-up rule of tq::FirstError).
void stop_pool(py::handle pool, const std::vector<py::object>& workers) {
    on_failure_road([&] {
        bool terminated = false;
        // The timed waits add up to 2.6 s at most: 0.3 + 0.3 + 0.2 + 0.5,
        // then 0.5 (join) or 1.0 (the worker handler), and 0.3; besides
        // them, only the waits for processes that SIGKILL ends.
        on_failure_road([&] {
            py::object terminating = start_pool_thread(pool, "terminate");
            using std::chrono::milliseconds;
            if (!await_terminate(pool, terminating, milliseconds(300), &workers)) {
                stop_processes(pool_processes_quietly(pool, workers), 0.3);
                if (terminate_waits_for_read_lock(terminating)) drain_until_task_handler_ends(pool, milliseconds(200));
                succeeds([&] { release_queue_locks(pool); });
                await_terminate(pool, terminating, milliseconds(500));
            }
            terminated = join_pool_thread(terminating, 0.0);
            if (terminated) join_pool_thread(start_pool_thread(pool, "join"), 0.5);
        });
        // terminate() tells the worker handler to stop first; cut short
        // (its thread could not start) or not done, it may not have, and
        // the handler would replace the workers stopped next.
        if (!terminated)
            on_failure_road([&] {
                keep_pool_from_replacing_workers(pool);
                end_pool_handler(pool, PoolHandler::worker, 1.0);
            });
        stop_processes(pool_processes_quietly(pool, workers), 0.3);
    });
}

// Pool(...) raised after it may have forked its workers and started some of
// its handler threads (a thread that cannot start, say), which would go on
// without a pool to stop them, the worker handler replacing the workers that
// end.  The threads that started are ended first, then every process of the
// pool's list is stopped and joined, and so is every process the error's
// traceback tells was forked by a start it cut short (multiprocessing does
// not know it: forked_by_failed_starts).  The signals are deferred
// meanwhile, and the error of the creation stays the one the caller gets,
// unless a fatal one comes meanwhile (the clean-up rule of tq::FirstError).
void end_failed_pool(py::handle trace) {
    on_failure_road([&] {
        py::object pool;
        on_failure_road([&] {
            pool = pool_of_failed_creation(trace);
            if (pool) {
                // The worker handler, still busy, would replace the workers
                // stopped below.
                keep_pool_from_replacing_workers(pool);
                end_handler_threads(pool);
            }
        });
        std::vector<py::object> processes;
        if (pool) processes = read_quietly([&] { return listed_workers(pool); });
        std::vector<long> pids(processes.size(), 0);
        on_failure_road([&] {
            for (long pid : forked_by_failed_starts(trace)) {
                processes.emplace_back();
                pids.push_back(pid);
            }
        });
        stop_processes(processes, pids);
    });
}

// After the results (or an ordinary error of a task): the pool is closed, its
// workers (those watched and any replacement) end on their own and are
// joined.  Should one end abnormally or not end within a generous bound, the
// pool is stopped as after an interruption.
void close_pool(py::handle pool, const std::vector<py::object>& workers) {
    call_method(pool, "close");
    std::vector<py::object> all(workers);
    for (const py::object& p : listed_workers(pool))
        if (!is_one_of(p, all)) all.push_back(p);
    constexpr std::chrono::seconds kBound{30};
    const bool clean = wait_in_slices(kBound, slices::sentinels, [&](std::chrono::milliseconds slice) {
        std::vector<py::object> running;
        for (const py::object& w : all)
            if (!ended(w)) running.push_back(w);
        if (running.empty()) return true;
        if (slice.count() > 0) wait_for_ends(running, std::chrono::duration<double>(slice).count());
        return false;
    });
    // A worker whose status a reaper of the program's took has no exit code
    // to tell: it ended after the results had all arrived.
    bool zero = true;
    for (const py::object& w : all) {
        py::object code = get_attr(w, "exitcode");
        if (!code.is_none() && to_int64(code) != 0) zero = false;
    }
    if (!clean || !zero) return stop_pool(pool, workers);
    call_method(pool, "join");
}

// close_pool, or stop_pool when that fails (Ctrl-C while the workers end:
// that is what the caller gets).
void close_or_stop_pool(py::handle pool, const std::vector<py::object>& workers) {
    try {
        close_pool(pool, workers);
    } catch (py::error_already_set&) {
        stop_pool(pool, workers);
        throw;
    }
}

// ---- The wait for the results -----------------------------------------------

[[noreturn]] void raise_worker_ended(py::handle w) {
    tq::raise(PyExc_ChildProcessError, "worker " + text_of(get_attr(w, "name")) + " (pid " +
                                           text_of(get_attr(w, "pid")) + ") of the pool " + how_it_ended(w) +
                                           " before the results arrived");
}

[[noreturn]] void raise_worker_replaced(py::handle replacement) {
    tq::raise(PyExc_ChildProcessError,
              "a worker of the pool ended before the results arrived: the pool started worker " +
                  text_of(get_attr(replacement, "name")) + " (pid " + text_of(get_attr(replacement, "pid")) +
                  ") in its place, which " + how_it_ended(replacement));
}

// Waits for the map's results while watching the pool's workers: a worker
// that ends before the results have all arrived (killed, or gone on its own)
// has lost its task, which the pool would wait for without end; the call
// fails with an error that names it.  So does a process of the pool's list
// that is not one of `workers`: the worker handler forked it in place of one
// that ended (before the watch began, when none of `workers` has).
//
// The wait is poll(2) on the workers' sentinels (a pipe whose other end the
// worker holds until it ends), without the interpreter lock, for at most a
// slice, between looks at the result (ready() reads a flag): a worker that
// ends wakes it at once.  The result's own wait() would run the handlers of
// the signals that come meanwhile inside threading's condition, where a
// second handler's error right after a first one (Ctrl-C, then a SIGTERM
// handler's SystemExit) leaves the condition's lock given up, and the wait
// ends with threading's RuntimeError in place of the handlers' errors.  Here
// the handlers run at the check of the signals, and their error is the
// call's.  A worker whose sentinel answers is looked at at once; one that
// still runs then (it is ending, or a descendant of the worker's holds the
// pipe) is left out of the next poll and looked at again after it, and after
// ten such answers its sentinel is polled no more.  Every worker's exit code
// is read at least every 50 ms anyway.  `failed_task` is set when the error
// that get() raises is the map's own (a task's, or its pickling's): only
// that error lets the other tasks end on their own.
py::object wait_for_results(py::handle pool, py::handle result, const std::vector<py::object>& workers,
                            bool& failed_task) {
    constexpr auto kWatch = std::chrono::milliseconds(50);
    std::vector<int> sentinels;
    for (const py::object& w : workers) sentinels.push_back(to_int32(get_attr(w, "sentinel")));
    constexpr int kAnswersWhileRunning = 10;
    std::vector<int> answers(workers.size(), 0);  // answers while the worker ran
    std::vector<bool> resting(workers.size(), false);
    auto next_watch = std::chrono::steady_clock::now() + kWatch;
    std::vector<pollfd> polled;
    std::vector<size_t> polled_worker;
    py::object results;
    // A look at the result after each slice: the poll of the sentinels is
    // the wait itself.
    wait_in_slices(kNoLimit, slices::pool_results, [&](std::chrono::milliseconds slice) {
        polled.clear();
        polled_worker.clear();
        for (size_t k = 0; k < workers.size(); ++k) {
            if (resting[k] || answers[k] >= kAnswersWhileRunning) {
                resting[k] = false;
                continue;
            }
            polled.push_back({sentinels[k], POLLIN, 0});
            polled_worker.push_back(k);
        }
        int answered = 0;
        without_gil([&] { answered = ::poll(polled.data(), polled.size(), static_cast<int>(slice.count())); });
        // The pool's processes end with the interpreter's exit: the road
        // goes no further (exit_stage.hpp).
        park_if_left_by_exit(pool);
        if (PyErr_CheckSignals() < 0) throw_error();  // Ctrl-C interrupts
        if (to_bool(call_method(result, "ready"))) {
            failed_task = !to_bool(call_method(result, "successful"));
            results = call_method(result, "get");
            return true;
        }
        std::vector<bool> look(workers.size(), false);
        if (answered > 0)
            for (size_t j = 0; j < polled.size(); ++j)
                if (polled[j].revents != 0) look[polled_worker[j]] = true;
        const auto now = std::chrono::steady_clock::now();
        const bool watch_all = now >= next_watch;
        if (watch_all) next_watch = now + kWatch;
        for (size_t k = 0; k < workers.size(); ++k) {
            if (!look[k] && !watch_all) continue;
            if (!ended(workers[k])) {
                if (look[k]) {
                    ++answers[k];
                    resting[k] = true;
                }
                continue;
            }
            // A Ctrl-C that also reached the workers is reported as such.
            if (PyErr_CheckSignals() < 0) throw_error();
            raise_worker_ended(workers[k]);
        }
        for (const py::object& p : listed_workers(pool))
            if (!is_one_of(p, workers)) {
                if (PyErr_CheckSignals() < 0) throw_error();
                // The worker handler has joined the one it replaced: a
                // worker watched, when it is one of them.
                for (const py::object& w : workers)
                    if (ended(w)) raise_worker_ended(w);
                // One that ended before the watch began, and is gone with
                // its exit code: the replacement is named instead, once it
                // has ended too when it ends at once (as its predecessor
                // did: a fault of every fork of this process's, say).
                // Its sentinel answers as it ends (ended() waits for the
                // exit code that the worker handler may be storing).
                wait_for_ends({p}, 0.5);
                if (ended(p)) raise_worker_ended(p);
                raise_worker_replaced(p);
            }
        return false;
    });
    return results;
}

// Pool(...) asks for a chunk size by the length of its list of workers,
// which is empty for a moment when the workers have all died at their start
// and the worker handler has not replaced them yet: the size is given here
// as the pool would compute it from its count of workers.
py::object chunk_size(py::handle pool, Py_ssize_t tasks) {
    const int64_t processes = pool_size(pool);
    const int64_t per = 4 * (processes > 1 ? processes : 1);
    const int64_t size = tasks / per + (tasks % per != 0 ? 1 : 0);
    return new_int(static_cast<long>(size));
}

}  // namespace

py::object map_in_pool(py::handle Pool, py::handle method, py::handle itemsArg, py::handle coresArg,
                       py::handle moduleInitializer) {
    py::object items = PyList_Check(itemsArg.ptr()) ? borrow(itemsArg) : py::object(list_of(itemsArg));
    py::object cores = borrow(coresArg);
    const Py_ssize_t tasks = PyList_GET_SIZE(items.ptr());
    if (PyLong_Check(cores.ptr())) {
        py::object most = new_int(tasks > 1 ? static_cast<long>(tasks) : 1L);
        if (compare(cores, most, Py_GT)) cores = most;
    }
    const RoadUnderWay road;
    // Every worker dies with this process, should it be killed without a
    // chance to stop them: those this thread forks by the end of this thread,
    // the worker handler's later ones by a watch of their own (parent_death.hpp).
    static const PerInterpreter start_worker([] { return steal(PyCFunction_New(&start_pool_worker_def, nullptr)); });
    py::object initializer = borrow(start_worker.get());
    py::object initargs = tuple_of(
        {moduleInitializer, call_method(import("os"), "getpid"), call_method(import("threading"), "get_ident")});
    py::object pool;
    std::vector<py::object> workers;
    // The pool is the exit hook's to stop while this road uses it
    // (exit_stage.hpp).
    struct TrackedPool {
        py::handle pool;
        ~TrackedPool() {
            if (pool) untrack_pool(pool);
        }
    } tracked;
    {
        // Ctrl-C waits until the pool and its workers are known, so they
        // are always stopped (an integer count runs no code of the caller's);
        // the workers this thread forks then are ours from their first
        // instruction on (parent_death.hpp: StartingWorker), the others from
        // the initializer on.  SIGINT stays blocked meanwhile.
        std::optional<DeferredSignals> defer;
        std::optional<StartingWorker> bound;
        if (PyLong_CheckExact(cores.ptr())) {
            defer.emplace();
            bound.emplace();
        }
        SignalsBlocked blocked(SIGINT);
        // The exit hook lets this creation end before it stops the pools.
        PoolCreation creation;
        try {
            pool = call_with(Pool, {cores}, {{"initializer", initializer}, {"initargs", initargs}});
            blocked.end();
            bound.reset();
        } catch (py::error_already_set& e) {
            blocked.end();
            bound.reset();
            end_failed_pool(e.trace());
            creation.done();
            // Its processes or threads refused as the interpreter exits.
            park_if_refused_at_exit(e);
            throw;
        }
        track_pool(pool);
        tracked.pool = pool;
        creation.done();
        // Made while the interpreter began to exit: the pool goes no further.
        park_if_left_by_exit(pool);
        try {
            // The workers to watch: the pool's own, as they are now.
            workers = listed_workers(pool);
        } catch (py::error_already_set&) {
            stop_pool(pool, workers);
            throw;
        }
    }
    py::object results;
    bool failed_task = false;
    try {
        py::object result = call_method_with(pool, "map_async", {method, items, chunk_size(pool, tasks)});
        results = wait_for_results(pool, result, workers, failed_task);
    } catch (py::error_already_set& e) {
        // A task's ordinary error: the other tasks end on their own and the
        // pool is closed.  Any other error (a signal handler's, whatever its
        // type, a lost worker's, a fatal one) stops the pool at once.
        if (failed_task && e.matches(PyExc_Exception) && !e.matches(PyExc_ChildProcessError))
            close_or_stop_pool(pool, workers);
        else
            stop_pool(pool, workers);
        throw;
    }
    close_or_stop_pool(pool, workers);
    // The pool and its process objects are let go with the signals deferred: a
    // KeyboardInterrupt raised in their weak-reference callbacks would be
    // printed and dropped.
    release_deferred([&] {
        workers.clear();
        pool = py::object();
    });
    return results;
}

}  // namespace tq::workers
