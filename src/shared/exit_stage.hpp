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
// prints on its way out.  So a hook of ours runs before that handler:
//   * it kills the workers of every road under way (with SIGKILL: nothing is
//     printed);
//   * from then on a thread other than the exiting one that comes to a step
//     of a road (its start, the start of a worker, the return from a wait for
//     its workers) is parked for good instead of going on, after it has taken
//     its pool, if any, out of multiprocessing's hands (its handler threads
//     told to end, its exit finalizer cancelled, its processes killed);
//   * it waits (a bounded time, without the interpreter lock) for the roads
//     of the other threads to reach such a step, then stops the pools whose
//     road did not.
// The exiting thread itself (an atexit handler of the program's that runs a
// worker road) goes on as before.  A road's directory is never removed by
// tempfile's exit handler (temp_dir.cpp): a parked road leaves it behind.
#pragma once

#include "binding.hpp"

namespace tq::workers {

// Registers the hook with atexit (again), after multiprocessing's exit
// handler, so that it runs before it (atexit runs its handlers in reverse
// order).  Each module with worker roads calls it as it is imported, and
// each road as it starts (once multiprocessing is imported for certain).
void watch_exit();

// True once the hook has run, in a thread other than the one that ran it.
bool left_by_exit();

// A worker road under way in this thread, from its start (before its
// directory is made) to its end.  Made once the interpreter has begun to
// exit, in another thread than the exiting one, it parks the thread.
class RoadUnderWay {
public:
    RoadUnderWay();
    ~RoadUnderWay();
    RoadUnderWay(const RoadUnderWay&) = delete;
    RoadUnderWay& operator=(const RoadUnderWay&) = delete;
};

// When left_by_exit(): stops `pool` (when given) as the hook stops the pools,
// gives the interpreter lock up and parks the calling thread for good.
// Otherwise does nothing.
void park_if_left_by_exit(py::handle pool = py::handle());

// From 3.12 on, the interpreter refuses a fork or a new thread once its
// exit has begun, before the atexit handlers run (RuntimeError, "... at
// interpreter shutdown"; PythonFinalizationError from 3.13): a road of a
// thread other than the main one that meets that refusal (`e`) goes no
// further either, and parks as above, `pool` first stopped; the hook, still
// to come, kills its workers.  Any other error: does nothing.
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

// The workers the hook kills: the roads under way keep the pids of their
// running workers here (the lock held).
void track_worker(long pid);
void untrack_worker(long pid);

// The process pools the hook stops when their road does not reach a step in
// time: a road keeps its pool here while it uses it (the lock held).
void track_pool(py::handle pool);
void untrack_pool(py::handle pool);

}  // namespace tq::workers
