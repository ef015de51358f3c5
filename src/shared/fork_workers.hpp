// Forked worker processes that hand their results back as files.
//
// The pattern shared by the relation, sorting, correlation and sparse
// digraph steps:
//
//   tq::workers::TempDir dir(tempDir);            // private directory inside tempDir
//   tq::workers::dump(obj, dir.file("dumpX.py"));  // inputs the workers read (optional)
//   tq::workers::Group group;                      // the processes this call starts
//   for (j ...) group.start(WorkerClass(j, ..., dir.path_object()), {dir.file(numbered("split-", j))});
//   group.join();                                  // waits for exactly these processes
//   for (j ...) merge(group.load(j, dir.file(tq::workers::numbered("split-", j))));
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
//   directory run with Ctrl-C deferred (DeferredInterrupts), so that an
//   interruption never falls between a fork and the record of its process,
//   nor leaves a directory half made or half removed: it is raised right
//   after.
// * sys.stdout is flushed before every fork, so text the parent printed but
//   had not written yet is neither printed again by the child nor lost.
// * Every worker dies with its caller (die_with_parent, right after the
//   fork): a caller killed without a chance to stop its workers (SIGKILL,
//   SIGTERM with no handler) leaves none running; its temporary directory
//   stays behind, though.
//
// Workers fed from one task queue (the sparse digraph steps):
//
//   tq::workers::TempDir dir(tempDir);
//   {
//       tq::workers::QueueWorkers pool;            // the fork context's Queue
//       for (task ...) pool.put(task);             // queued before the workers start
//       pool.start(module.attr("_worker"), n);     // n processes running _worker(queue)
//       pool.stop();                               // one "STOP" per worker started
//       pool.join(files);                          // waits for exactly these processes
//   }
//   for (i ...) merge(tq::workers::load(dir.file(tq::workers::numbered("split-", i))));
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
#pragma once

#include "binding.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tq::workers {

// The machine's CPU count (os.cpu_count(); 1 when it cannot be determined).
int cpu_count();

// While an object of this class lives, SIGINT is recorded instead of being
// handled; when the last one ends, the interpreter's handler gets the
// signal, so Ctrl-C raises KeyboardInterrupt right after the guarded step.
// Used for the short steps that must not be cut in two (a fork and the
// record of its process, the stopping of workers, a directory's creation or
// removal).  Nothing changes when SIGINT is ignored or left to the system's
// default action.  A process forked meanwhile gets the handling back at once.
class DeferredInterrupts {
public:
    DeferredInterrupts();
    ~DeferredInterrupts();
    DeferredInterrupts(const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;
};

// Runs `step` on a failure road (a destructor, the clean-up after an error):
// with Ctrl-C deferred, the error on its way out (if any) kept as the one the
// caller gets, and the errors of the step itself settled by the clean-up rule
// of objects.hpp (tq::FirstError): dropped, unless fatal where the error on
// its way out is not.  It never throws: a fatal error of its own that it
// cannot raise is handed on (Ctrl-C raised again at the next signal check).
void on_failure_road(const std::function<void()>& step) noexcept;

// Runs `drop` (which lets objects go) with Ctrl-C deferred, after the
// interpreter has handled the signals that came before: the interpreter runs
// the weak-reference callbacks of process, thread and queue objects as they
// go, and a KeyboardInterrupt raised in one would be printed and dropped.  The
// error of an earlier signal (KeyboardInterrupt) is raised after the drop.
void release_deferred(const std::function<void()>& drop);

// In a worker just forked: asks the system for SIGKILL when the thread that
// forked it ends (with its process: a caller killed without a chance to
// stop its workers), then checks that its parent is still `parent`, the pid
// of the process that forked it, and exits at once otherwise (the caller
// died before the request, which then never fires).  Group::start has every
// worker it forks run it first thing in the child; a pool of the fork
// context runs it as its initializer, with the caller's pid.  The thread that
// forks a worker must outlive it: Group's callers wait for their workers on
// that thread, and the threads of a pool end with the pool.  Without the
// system's parent-death signal (not Linux), only the check is made.
void die_with_parent(long parent) noexcept;
// The same as a module function (parent): the initializer of a pool, bound
// by the module whose pool it starts.  Anywhere but in a process of
// multiprocessing started by `parent` it raises RuntimeError.
extern const Declared dieWithParent;

// How a process object of multiprocessing ended, for an error message: "exited
// with code N", "was killed by signal N (name)" or "has not ended"; the same
// from its exit code (None: not ended).
std::string how_it_ended(py::handle process);
std::string how_it_ended_with(py::handle exitcode);

// ---- Watching processes ---------------------------------------------------------
//
// The process objects of multiprocessing, as Group starts them or as a pool
// of the fork context has them.

// True when the process has ended: process.exitcode is not None (reading it
// reaps the process).
bool ended(py::handle process);

// One wait of at most `seconds` for the end of any of `processes`, on their
// sentinels (multiprocessing.connection.wait): Ctrl-C interrupts it, and the
// signals that came meanwhile are handled on waking (a SIGINT that another
// thread took leaves this one asleep), so KeyboardInterrupt is raised here.
// Callers wait in slices (0.1 s) for that reason.  The positions of the
// processes seen ended, in order.
std::vector<size_t> wait_for_ends(const std::vector<py::object>& processes, double seconds);

// Stops the given started processes: SIGTERM to those still running, a wait
// of at most `grace` seconds for all of them together, SIGKILL to those still
// running then, and a bounded wait for these.  Ctrl-C is deferred meanwhile;
// it never raises and leaves any pending error as it was.
void stop_processes(const std::vector<py::object>& processes, double grace = 1.0);

// A fresh directory made by tempfile.TemporaryDirectory(dir=parent); parent
// is what tempfile takes: None (the system's temporary area), a text, bytes
// or a path-like object.  It is removed with its files by remove() or, at
// the latest, by the destructor, also when an exception unwinds through the
// owner's frame.
class TempDir {
public:
    explicit TempDir(py::handle parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path as the file system takes it (bytes, os.fsencode).
    const std::string& path() const { return path_; }
    // The path as text (os.fsdecode), for the workers and printed lines.
    py::str path_object() const { return path_text_; }
    // path() + "/" + name
    std::string file(std::string_view name) const;
    // Removes the directory now; errors of the removal propagate.
    void remove();

private:
    py::object handle_;  // the TemporaryDirectory object
    std::string path_;
    py::str path_text_;
};

// "prefix" + j + ".py", the name of job j's file.
std::string numbered(std::string_view prefix, long j);

// Writes obj, pickled at the highest protocol, to path (a file system path,
// as TempDir::file gives it; relative to the working directory in a worker)
// under a temporary name renamed into place.
void dump(py::handle obj, const std::string& path);
// Reads a pickled object back: the whole file, then pickle.loads; a
// missing file raises FileNotFoundError.
py::object load(const std::string& path);

// The Process class of multiprocessing.get_context("fork").
py::object fork_process_class();

// Creates (once per call of this function; callers keep the result) a class
// deriving from the fork context's Process, with the given methods (typically
// __init__ and run).  The class belongs to `module` (its __module__) but is not
// bound in the module namespace.
py::object make_worker_class(py::handle module, const char* name, const char* doc, const std::vector<Method>& methods);

// To be called first by a worker class's __init__: runs Process.__init__(self)
// of the fork context with no arguments.
void init_process(py::handle self);

// The processes started by one call.  join() waits for each of them (and only
// for them: children started elsewhere in the process are not waited for);
// the destructor terminates and joins the ones not yet joined, so a failing
// parent never leaves its workers running while it removes their directory.
class Group {
public:
    Group() = default;
    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Flushes sys.stdout, then starts (forks) the process and keeps it with
    // the result files it is to write (paths as TempDir::file gives them).
    // The child runs die_with_parent(this process) right after the fork.
    void start(py::handle process, std::vector<std::string> results = {});
    // Waits until every process started has ended.  A process that has ended
    // without one of its result files is a failed worker, and so is one
    // given no result files of its own that ended with a non-zero exit code
    // while one of `shared` (the files the workers write together) is
    // missing.  As soon as one is seen, the others are terminated and joined
    // and the call fails with the FileNotFoundError of the first missing
    // result file in job order (of `shared`), which names the failed worker
    // (see load); among workers seen failed together, the first in job order.
    void join(const std::vector<std::string>& shared = {});
    size_t size() const { return procs_.size(); }
    // The exit codes of the joined processes, in start order.
    std::vector<py::object> exit_codes() const;
    // Job j's result file read back (load); a missing file raises the
    // FileNotFoundError that names worker j and how it ended.
    py::object load(size_t job, const std::string& path) const;

private:
    struct Worker {
        py::object process;  // let go once the group is joined (finish)
        std::vector<std::string> results;
        bool joined = false;
        std::string pid;       // kept by finish()
        py::object exitcode;   // kept by finish()
    };
    // Keeps each process's pid and exit code, then lets the process objects go.
    void finish();
    // The FileNotFoundError of job `job`'s missing file `path`, naming the
    // worker that failed (`failed`, job itself by default).
    [[noreturn]] void raise_missing(size_t job, const std::string& path, size_t failed = static_cast<size_t>(-1)) const;
    // Terminates and joins the processes not yet joined.
    void stop_all();
    std::vector<Worker> procs_;
};

// Worker processes of the fork context fed from one task queue.
class QueueWorkers {
public:
    QueueWorkers();
    ~QueueWorkers();
    QueueWorkers(const QueueWorkers&) = delete;
    QueueWorkers& operator=(const QueueWorkers&) = delete;

    // The queue object (a Queue of the fork context), as the workers get it.
    py::handle queue() const { return queue_; }
    // queue.put(item)
    void put(py::handle item);
    // Starts n processes of the fork context, one after the other, each with
    // the target and the queue as its single argument; n below 1 starts none.
    void start(py::handle target, long n);
    // Puts the sentinel "STOP" once for every worker started.
    void stop();
    // Waits for every process started (and only for them), then releases
    // the queue's feeder thread and closes the queue; a worker that fails
    // while one of `results` (the files of all the tasks) is missing ends
    // the wait at once (Group::join).
    void join(const std::vector<std::string>& results = {});
    size_t size() const { return group_.size(); }

private:
    py::object queue_;
    Group group_;
    size_t stopped_ = 0;
    bool done_ = false;
};

// The worker loop: takes items from `input` with a blocking get() until one
// equals the text "STOP" (it takes exactly one) and hands every other item
// to `run`, whose errors pass through and end the worker.
template <class F>
void serve_queue(py::handle input, F&& run) {
    static PyObject* const stop = interned("STOP");
    for (;;) {
        py::object item = steal(PyObject_CallMethod(input.ptr(), "get", nullptr));
        const int is_stop = PyObject_RichCompareBool(item.ptr(), stop, Py_EQ);
        if (is_stop < 0) throw_error();
        if (is_stop) return;
        run(item);
    }
}

}  // namespace tq::workers
