// The worker roads of other threads when the interpreter begins to exit.
//
// At exit the main thread runs the atexit handlers while the daemon threads
// still run, before the interpreter ends them (thread_end.cpp).  Among those
// handlers, multiprocessing's tears down what a worker road of a daemon
// thread is using: it terminates a pool's processes, and waits for every
// other child, our workers among them, which would hold the exit up for a
// road that will never read their results.  The road would see its workers
// end and raise an error that the thread prints on its way out.  So a hook
// of ours runs before that handler: it kills the workers of every road under
// way (with SIGKILL: nothing is printed), and from then on a thread other
// than the exiting one that comes back to its road (after a wait for its
// workers, or to start one) is parked for good instead of going on.  The
// exiting thread itself (an atexit handler of the program's that runs a
// worker road) goes on as before.  (A road's directory is never removed by
// tempfile's exit handler: temp_dir.cpp.)
#pragma once

#include "binding.hpp"

namespace tq::workers {

// At the start of each worker road (the lock held): the hook is registered
// (again) with atexit after multiprocessing's exit handler, so that it runs
// before it (atexit runs its handlers in reverse order).
void watch_exit();

// True once the hook has run, in a thread other than the one that ran it.
bool left_by_exit();

// When left_by_exit(): gives the interpreter lock up and parks the calling
// thread for good.  Otherwise does nothing.
void park_if_left_by_exit();

// The workers the hook kills: the roads under way keep the pids of their
// running workers here (the lock held).
void track_worker(long pid);
void untrack_worker(long pid);

}  // namespace tq::workers
