// The worker roads of other threads when the interpreter begins to exit.
//
// At exit the main thread runs the atexit handlers while the daemon threads
// still run, before the interpreter ends them (thread_end.cpp).  Among those
// handlers, multiprocessing's tears down what a worker road of a daemon
// thread is using: it terminates a pool's processes (one may die holding the
// lock of the pool's task queue, which the pool's finalizer then waits for
// for ever) and waits for every other child, our workers among them, which
// would hold the exit up for a road that will never read their results; the
// road itself would see its workers end and raise an error that the thread
// prints on its way out.  So a hook of ours runs before that handler, once
// the main interpreter really ends (its threading shutdown has begun: not a
// run of the atexit handlers by hand, nor the end of a subinterpreter):
//   * it kills the workers of every road under way in a thread that may be
//     parked (with SIGKILL: nothing is printed);
//   * from then on such a thread that comes to a step of a road (its start,
//     the start of a worker, the return from a wait for its workers) is
//     parked for good instead of going on, after it has taken its pool, if
//     any, out of multiprocessing's hands (its worker handler kept from
//     replacing the workers that end, its handler threads told to end, the
//     worker handler awaited, its exit finalizer cancelled, its processes
//     killed);
//   * it waits (a bounded time, without the interpreter lock) for the roads
//     of the other threads to reach such a step, then stops the pools whose
//     road did not.
// Only a thread that nothing will join may be parked: a daemon thread, or a
// thread that threading did not start.  Any other thread (one that
// threading's shutdown joins, or that the program may join) goes on as
// without the hook, and so does the exiting thread itself (an atexit handler
// of the program's that runs a worker road).  A parked thread holds nothing
// that another thread waits for: it gives up its construction turns
// (construction_lock.hpp) and its guards over the signals
// (deferred_signals.hpp) and releases the interpreter lock.  A road's
// directory is never removed by tempfile's exit handler (temp_dir.cpp): a
// parked road leaves it behind.
#pragma once

#include "binding.hpp"

namespace tq::workers {

// True for a thread that nothing will join, the only kind that may be parked
// (above); one of _thread.start_new_thread, threading takes for a daemon.
bool nothing_joins_this_thread();

// True once the hook has run, in a thread other than the one that ran it
// and that nothing will join.
bool left_by_exit();

// A worker road under way in this thread, from its start (before its
// directory is made) to its end.  Made once the interpreter has begun to
// exit, in a thread that may be parked, it parks the thread.  Only the roads
// of such threads are the hook's to wait for, and their workers and pools
// (track_worker, track_pool) the hook's to stop.
class RoadUnderWay {
public:
    RoadUnderWay();
    ~RoadUnderWay();
    RoadUnderWay(const RoadUnderWay&) = delete;
    RoadUnderWay& operator=(const RoadUnderWay&) = delete;

private:
    bool counted_ = false;  // a road of a thread that may be parked
};

// A road's creation of a process pool, from before the pool is made to its
// record (track_pool), or to the clean-up of a creation that failed (done()
// or the destructor ends it).  The hook lets the creations under way end (a
// bounded time) before it stops the pools: a pool made unknown to it would
// be left running, its worker handler replacing the workers that
// multiprocessing's exit handler terminates.  Begun once the exit has begun,
// in a thread that may be parked, it parks the thread.
class PoolCreation {
public:
    PoolCreation();
    ~PoolCreation() { done(); }
    PoolCreation(const PoolCreation&) = delete;
    PoolCreation& operator=(const PoolCreation&) = delete;
    void done();

private:
    bool counted_ = false;
};

// When left_by_exit(): stops `pool` (when given) as the hook stops the pools,
// gives the interpreter lock up and parks the calling thread for good.
// Otherwise does nothing.
void park_if_left_by_exit(py::handle pool = py::handle());

// The interpreter may refuse a fork or a new thread once its exit has
// begun: CPython 3.12 from the start of its threading shutdown, before the
// atexit handlers run (RuntimeError, "... at interpreter shutdown"), 3.13
// once its finalization proper has begun (PythonFinalizationError; a fork
// during the threading shutdown runs there, as on 3.10 and 3.11): a road of a
// thread that nothing will join that meets that refusal (`e`) goes no
// further either, and parks as above, `pool` first stopped; the hook, still
// to come, kills its workers.  Any other thread gets the refusal as plain
// Python gives it, and so does any other error: it does nothing.
void park_if_refused_at_exit(const py::error_already_set& e, py::handle pool = py::handle());

// Runs `start` (a fork, or a call that starts a thread); its error passes
// on, unless it is that refusal, which parks the thread.
template <class F>
void start_unless_refused_at_exit(F&& start, py::handle pool = py::handle()) {
    try {
        start();
    } catch (py::error_already_set& e) {
        park_if_refused_at_exit(e, pool);
        throw;
    }
}

// The workers the hook kills: the roads under way in threads that may be
// parked keep the pids of their running workers here (the lock held).
void track_worker(long pid);
void untrack_worker(long pid);

// The process pools the hook stops when their road does not reach a step in
// time: a road of a thread that may be parked keeps its pool here while it
// uses it (the lock held).
void track_pool(py::handle pool);
void untrack_pool(py::handle pool);

}  // namespace tq::workers
