// Workers that die with their caller: the parent-death request made in a
// worker right after its fork.
#pragma once

#include "binding.hpp"

namespace tq::workers {

// In a worker just forked: asks the system for SIGKILL when the thread that
// forked it ends (with its process: a caller killed without a chance to
// stop its workers), then checks that its parent is still `parent`, the pid
// of the process that forked it, and exits at once otherwise (the caller
// died before the request, which then never fires).  Group::start has every
// worker it forks run it first thing in the child; a pool of the fork
// context runs it as its initializer, with the caller's pid.  The thread that
// forks a worker must outlive it: Group's callers wait for their workers on
// that thread.  Without the system's parent-death signal (not Linux), only
// the check is made.
void die_with_parent(long parent) noexcept;
// For a worker forked by a thread that may end before it: the same check,
// then a thread of the worker's own polls its parent every 50 ms and exits
// the worker once the parent has gone.  A pool's worker handler forks the
// workers that replace those that ended, and ends at the start of the
// pool's shutdown: its signal would kill a replacement that may hold the
// lock of the pool's task queue (taken while it waits for a task), which the
// shutdown then waits for.
void watch_parent(long parent) noexcept;
// The initializer of a pool as a module function (parent, thread=None),
// bound by the module whose pool it starts, with the caller's pid and the
// identifier of the thread that creates the pool: a worker forked by that
// thread takes die_with_parent, one forked by another thread of the pool
// (or with thread None: die_with_parent) watch_parent.  Anywhere but in a
// process of multiprocessing started by `parent` it raises RuntimeError.
extern const Declared dieWithParent;

// While it lives, what this thread forks is a worker that dies with this
// process: the child runs die_with_parent(this process) right after the
// fork, before any code of the interpreter's.  Group::start holds one around
// the start of each worker.
class StartingWorker {
public:
    StartingWorker();
    ~StartingWorker();
    StartingWorker(const StartingWorker&) = delete;
    StartingWorker& operator=(const StartingWorker&) = delete;
};

}  // namespace tq::workers
