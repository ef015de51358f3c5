// Forked worker processes that hand their results back as files.
//
// How the pieces fit:
// * Signal handlers: only the main thread of the main interpreter runs
//   Python's signal handlers, at its checks of the signals (the
//   interpreter's loop, PyErr_CheckSignals in our waits and native loops).
//   A road on another thread never sees them; a road on the main thread
//   sees them at those checks, never inside a guarded step
//   (DeferredSignals: every signal whose action is the interpreter's own
//   handler waits while any guard lives, and its handler runs as the last
//   one ends; another library's handler is left to run when its signal
//   comes).
// * One copy of this layer per module: each module links its own, with its
//   own C++ runtime, so no C++ exception may leave the copy that threw it,
//   and what is the process's by nature (the table "State of the process, of
//   the interpreter, of a module" in docs/architecture.md lists it) lives
//   once, in the module _tarquell_process, reached through process_state.hpp's
//   table.
// * A road's steps, in order (the checklist of a new road):
//     1. its TempDir, first: it opens the road (its RoadUnderWay parks a
//        thread left by the exit) before the directory is made; the pool
//        road, which has no directory, opens its RoadUnderWay itself;
//     2. then its Group (or QueueWorkers), so that the directory goes
//        after the workers;
//     3. each start through Group::start (or the pool road), which defers
//        the signals, marks the fork as a worker's (StartingWorker) and
//        tracks its pid for the exit hook;
//     4. waits through the watching of process_watch.hpp (the workers'
//        ends, and a check of the signals between two slices);
//     5. the results read once every worker is joined, the objects of the
//        workers let go with release_deferred; the collector left as the
//        program has it (records of many dicts of dicts are read with
//        Group::load(j, path, &fills) and filled by fills.fill() once all
//        are read: plain_unpickling.hpp).
// * The clean-up rule: every step after a failure runs on a failure road
//   (on_failure_road), with the signals deferred; the error on its way out
//   stays the caller's, an ordinary error of a step is dropped, a fatal one
//   (or a signal handler's) takes its place with the first as its context,
//   as in a finally: block (tq::FirstError).  A step that reads a process
//   object settles a failed read by the road's rule and goes on by the pids
//   it kept.
//
// The pattern shared by the relation, sorting, correlation and sparse
// digraph steps:
//
//   tq::workers::TempDir dir(tempDir);            // private directory inside tempDir
//   tq::workers::dump(obj, dir.file("dumpX.py"));  // inputs the workers read (optional)
//   tq::workers::Group group;                      // the processes this call starts
//   for (j ...) group.start(WorkerClass(j, ..., dir.path_object()), {job_file(dir, "split-", j)});
//   group.join();                                  // waits for exactly these processes
//   for (j ...) merge(group.load(j, tq::workers::job_file(dir, "split-", j)));
//   dir.remove();                                  // or leave it to the destructor
//
// * Workers are instances of a subclass of the "fork" context's Process
//   (make_worker_class); starting one forks the calling process, so the worker
//   sees the parent's memory as it was at that moment.  Its run method is C++
//   and returns results only as files, pickled at the highest protocol, each
//   written under a temporary name and renamed into place, so that a worker
//   killed half-way leaves no truncated file behind.
// * A worker that fails leaves its file missing: the interpreter's
//   FileNotFoundError for that file (errno and filename as open() gives them)
//   then names the worker, its pid and its exit code or signal.  join()
//   raises it as soon as a worker is seen to have ended without its result
//   files; the other workers are then terminated and joined at once, since
//   their results are no longer needed.
// * Whenever the parent fails while workers run (an error, Ctrl-C), the
//   Group's destructor terminates and joins them, with a bounded wait and
//   SIGKILL for a worker that outlives SIGTERM; declare the TempDir before
//   the Group, so that the directory goes only after its workers.
// * Starting a worker, stopping workers and making or removing the
//   directory run with the signals deferred (DeferredSignals), so that an
//   interruption never falls between a fork and the record of its process,
//   nor leaves a directory half made or half removed: it is raised right
//   after.
// * sys.stdout is flushed before every fork, so text the parent printed but
//   had not written yet is neither printed again by the child nor lost.
// * Every worker dies with its caller (die_with_parent, right after the
//   fork): a caller killed without a chance to stop its workers (SIGKILL,
//   SIGTERM with no handler) leaves none running; its temporary directory
//   stays behind, though.  SIGTERM, by which workers are stopped, ends a
//   worker by the system's default action (end_on_sigterm, right after the
//   fork too): a stopped worker runs no handler of the caller's.
// * No worker acts on SIGINT: it is blocked across the fork and ignored in
//   the child before it is let through (ignore_interrupts, right after the
//   fork too), so that Ctrl-C on the terminal, which reaches the whole
//   process group, is the caller's KeyboardInterrupt alone, and the caller
//   stops the workers; a worker prints nothing.
// * The stop goes by the workers' pids and the system's word on them
//   (process_watch.hpp), so that an error that cuts a read of a process
//   object short (a MemoryError) never leaves a worker running; a start cut
//   short after its fork is stopped by the pid its Popen kept, found from
//   the traceback of the error that cut it short.  A worker whose exit
//   status a reaper of the program's took (a SIGCHLD handler that waits for
//   every child) has ended all the same once its sentinel has answered.
// * A worker's run ends without the caller's hooks of threading's exit
//   (parent_death.hpp: forget_callers_exit_hooks), so that a worker started
//   from a thread of an executor (concurrent.futures, asyncio.to_thread)
//   ends as one started from any other thread; a worker of Group::start
//   that wrote its result files has done its work whatever its exit code.
//
// Workers fed from one task queue (the sparse digraph steps):
//
//   tq::workers::TempDir dir(tempDir);
//   {
//       tq::workers::QueueWorkers pool;            // the fork context's Queue
//       for (task ...) pool.put(task);             // queued before the workers start
//       pool.start(get_attr(module, "_worker"), n); // n processes running _worker(queue)
//       pool.stop();                               // one "STOP" per worker started
//       pool.join(files);                          // waits for exactly these processes
//   }
//   for (i ...) merge(tq::workers::load(tq::workers::job_file(dir, "split-", i)));
//
// and in the worker, the body of _worker(input):
//
//   tq::workers::serve_queue(input, [&](py::handle task) { ... });
//
// * join(files) fails as soon as a worker ends with a non-zero exit code
//   (killed, or its task raised) and one of the files is missing: the
//   other workers are terminated at once and the FileNotFoundError of the
//   first missing file names the failed worker, as above.
// * On every failure road (an error in the parent before join() is done) the
//   pool first queues the sentinels still owed to the workers it started, then
//   releases the queue's feeder thread (cancel_join_thread, close) so the
//   interpreter can always exit; its Group then terminates and joins the
//   workers, and the TempDir declared before it is removed afterwards.
//
// A map over a process pool of the fork context (the criterion correlations),
// multiprocessing's Pool and its queues in place of files:
//
//   py::object Pool = get_attr(get_context("fork"), "Pool");
//   py::object results = tq::workers::map_in_pool(Pool, method, items, cores,
//                                                 lookup_global(module, "_die_with_parent"));
//
// * The workers watched are the pool's own (pool._pool right after its
//   creation), by their sentinels: one that ends before the results have all
//   arrived, or a replacement the pool forked for one that ended, fails the
//   call at once with ChildProcessError naming the worker and how it ended.
// * That and every other failure road (Ctrl-C, a signal handler's error)
//   stop the pool: terminate() a bounded time, the road draining the task
//   queue where terminate() would wait for ever, then its processes,
//   replacements included, stopped by their pids as above.
// * No pool worker acts on SIGINT either (blocked from its fork on, ignored
//   from its initializer on, the replacements too).
//
// * A road under way in another thread when the interpreter begins to exit
//   is stopped before the exit handlers of multiprocessing and tempfile tear
//   down its workers and its directory: its workers are killed and the
//   thread is parked (exit_stage.hpp).
//
// The parts, one file each: process_state.hpp (the table of the process's
// state, kept once), deferred_signals.hpp (the signals deferred),
// exit_stage.hpp (the roads of other threads at exit), failure_road.hpp
// (the clean-up of a failing road), parent_death.hpp (workers that die with
// their caller), temp_dir.hpp, result_files.hpp (the files' names, dump,
// load, int_array), process_watch.hpp (watching and stopping processes),
// worker_class.hpp (the classes, myThread, the working directory),
// cpu_count.hpp, worker_group.hpp (Group), queue_workers.hpp (QueueWorkers,
// serve_queue), pool_road.hpp (map_in_pool) and pool_internals.hpp (what
// the roads read of a pool beyond its interface).  The worker roads include
// this header for all of them; the roads that cut keys into chunks add
// job_chunks.hpp.
#pragma once

#include "cpu_count.hpp"
#include "deferred_signals.hpp"
#include "exit_stage.hpp"
#include "failure_road.hpp"
#include "parent_death.hpp"
#include "pool_road.hpp"
#include "process_watch.hpp"
#include "queue_workers.hpp"
#include "result_files.hpp"
#include "temp_dir.hpp"
#include "worker_class.hpp"
#include "worker_group.hpp"
