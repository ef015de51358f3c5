// Workers that die with their caller: the parent-death request made in a
// worker right after its fork, and the stop by SIGTERM that runs nothing of
// the caller's.
#pragma once

#include "binding.hpp"

#include <vector>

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
// In a worker just forked: SIGTERM, by which its caller stops it
// (terminate(), a pool's terminate()), gets the system's default action
// back, so that it ends the worker at once and silently.  The handler it
// replaces is the caller's, inherited with its memory: a handler of the
// interpreter's would run the caller's Python handler in the worker (its
// prints, its logs, a SystemExit's traceback), or keep the worker alive.
// An ignored SIGTERM stays ignored (the caller's choice: the stop then
// takes SIGKILL after its grace time).  die_with_parent's callers make it
// too: every worker that Group::start forks, and the pool's workers.
void end_on_sigterm() noexcept;
// In a worker (every one, right after its fork; a pool's replacements in
// their initializer): SIGINT ignored, then let through (one held back is
// dropped), so that a terminal's Ctrl-C (sent to the whole process group) is
// the caller's alone, which stops its workers: no worker prints.
void ignore_interrupts() noexcept;
// SIGINT blocked (or let through) in this thread: true when it was before.
bool block_interrupts(bool block) noexcept;
// In a worker just forked, before its run: the caller's hooks of threading's
// exit (threading._register_atexit: concurrent.futures' join of its executor
// threads, among others) are dropped from the worker's copy of the list, so
// that none runs as the worker ends.  multiprocessing runs them as a process
// it started ends; in the child of a fork they are the caller's, made for the
// caller's threads, and concurrent.futures' would join the forking thread,
// which in the child is the worker itself, and end the worker with exit
// code 1 after its work.  The workers of Group::start and QueueWorkers drop
// them from the fork on (the process's fork handlers), a pool's from its
// initializer.  0, or -1 with a Python error pending.
int forget_callers_exit_hooks() noexcept;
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
// (or with thread None: die_with_parent) watch_parent; each takes
// end_on_sigterm first.  Anywhere but in a process of multiprocessing
// started by `parent` it raises RuntimeError.
extern const Declared dieWithParent;

// While it lives, what this thread forks is a worker that dies with this
// process: SIGINT is blocked across the fork, and the child runs
// end_on_sigterm(), ignore_interrupts() and die_with_parent(this process)
// right after it, before any code of the interpreter's.  Group::start holds
// one around the start of each worker, the pool road around the creation of
// its pool (whose first workers this thread forks).
class StartingWorker {
public:
    StartingWorker();
    ~StartingWorker() { end(); }
    StartingWorker(const StartingWorker&) = delete;
    StartingWorker& operator=(const StartingWorker&) = delete;

    // What this thread forks from now on is no worker.
    void end();
};

// The pids of the processes forked by the starts that the error of
// traceback `trace` cut short after their fork (an error raised in the
// parent before the process object kept its Popen): the `pid` of each frame
// of the fork context's Popen.__init__ it went through, in their order.  The
// worker runs, and only its pid is left to stop it by.
std::vector<long> forked_by_failed_starts(py::handle trace);

// The `self` of each frame of code `code` that the error of traceback
// `trace` went through, in their order (a frame whose `self` cannot be read
// is passed over).
std::vector<py::object> selves_in_trace(py::handle trace, py::handle code);

}  // namespace tq::workers
