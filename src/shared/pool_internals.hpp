// What the worker roads read and change of a process pool of multiprocessing
// beyond its public interface: its list of workers, its handler threads and
// their states, its task queue, the frames of its terminate() and of its
// creation.  The pool road (pool_road.hpp) takes the pool in hand through
// these alone, so that what the standard library must have for it stands in
// one place (tests/shared/test_pool_road.py checks each version has it); the
// exit hook (src/process/exit_hook.cpp) stops a pool with them too.
#pragma once

#include "binding.hpp"

#include <vector>

namespace tq::workers {

// The processes of the pool's list of workers (pool._pool): the placeholders
// of keep_pool_from_replacing_workers, which have no pid, are left out.
std::vector<py::object> listed_workers(py::handle pool);

// The pool's count of workers (pool._processes).
int64_t pool_size(py::handle pool);

// Keeps the pool's worker handler from replacing the workers that end from
// now on: it forks as many workers as its list of workers lacks of the
// pool's count, and the list is given that many placeholders, which never
// end (their exitcode stays None; terminate, join and the rest do nothing,
// is_alive answers False, and they have neither pid nor sentinel).  For a
// pool that is being stopped while its handler may still run: a replacement
// would outlive the stop, or, once the interpreter has begun to exit (3.12
// on), be refused, the handler printing its traceback.
void keep_pool_from_replacing_workers(py::handle pool);

// A process pool's handler threads, in the order the pool starts them: the
// worker handler (which replaces the workers that end), the task handler,
// the result handler.
enum class PoolHandler { worker, task, result };

// Tells the pool's handler thread to stop (its state TERMINATE, what the
// pool's terminate() sets), wakes it (the worker handler by the change
// notifier, the task and result handlers by the sentinel None of their
// queue) and awaits it `seconds` at most.  True once it has ended, or when
// it never ran.
bool end_pool_handler(py::handle pool, PoolHandler which, double seconds);

// Ends the handler threads of a pool that did start, in the order the pool
// starts them.  The worker handler goes first: it would replace the workers
// stopped afterwards.
void end_handler_threads(py::handle pool);

// True once the pool's terminate() has passed its drain of the task queue
// (it sets the result handler's state to TERMINATE right after it).
bool past_task_queue_drain(py::handle pool);

// True while the thread `terminating`, which runs the pool's terminate(),
// waits for the task queue's read lock (the call of acquire() at the head of
// the pool's _help_stuff_finish): told by the position of that frame in the
// compiled code, which needs no source file.
bool terminate_waits_for_read_lock(py::handle terminating);

// The task queue's read end while the task handler still runs (-1
// otherwise), made non-blocking: the road reads it only where no one else
// does.
int task_queue_to_drain(py::handle pool);

// Gives back the locks of the pool's queues that a killed worker may have
// held when it died (only once no process of the pool is left): the task
// queue's read lock and the result queue's write lock.
void release_queue_locks(py::handle pool);

// The pool whose creation raised the error of traceback `trace`: the `self`
// of the frame of multiprocessing's Pool.__init__ the error went through;
// empty when it went through none.
py::object pool_of_failed_creation(py::handle trace);

}  // namespace tq::workers
