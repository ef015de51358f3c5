// A map over a process pool of the fork context: the one worker road whose
// workers are multiprocessing's own (Pool), fed by the pool's queues and
// answering through them, instead of processes of ours that answer by files.
#pragma once

#include "binding.hpp"

namespace tq::workers {

// pool.map_async(method, items) in a pool `Pool(cores, ...)` forked from this
// process (`Pool`: the Pool class of the fork context; `cores` no more than
// the items, at least one, when it is an int), the list of results once they
// have all arrived.  Each worker runs `initializer(caller's pid, creating
// thread's identifier)` first (a module's _die_with_parent: parent_death.hpp),
// with SIGINT blocked from its fork on and ignored once its initializer
// begins: Ctrl-C is the caller's, which stops the workers.
//
// The workers watched are the pool's own, as they were right after its
// creation (pool._pool): one of them that ends before the results have all
// arrived, or a process of the pool that is not one of them (a replacement
// for one that ended), fails the call with ChildProcessError naming the
// worker and how it ended.  The wait sleeps without the interpreter lock on
// the workers' sentinels between looks at the result.  After the results
// (or an ordinary error of a task, which is the call's) the pool is closed
// and its workers joined; on any other road (a worker that ended, Ctrl-C, a
// signal handler's error) it is stopped: terminate() on a helper thread, a
// bounded wait (the road drains the task queue where terminate() would wait
// for ever: pool_road.cpp says when), then every process of the pool,
// replacements included, is stopped by the road (process_watch.hpp).  A
// creation that fails stops what it started, the processes forked meanwhile
// included.
py::object map_in_pool(py::handle Pool, py::handle method, py::handle items, py::handle cores,
                       py::handle initializer);

}  // namespace tq::workers
