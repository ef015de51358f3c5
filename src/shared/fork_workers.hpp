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
//   then names the worker and its exit code or signal.  join() raises it for
//   the first failed job in job order; the workers after a failed one are
//   terminated and joined at once, since their results are no longer needed.
// * Whenever the parent fails while workers run (an error, Ctrl-C), the
//   Group's destructor terminates and joins them; declare the TempDir before
//   the Group, so that the directory goes only after its workers.
// * sys.stdout is flushed before every fork, so text the parent printed but
//   had not written yet is neither printed again by the child nor lost.
#pragma once

#include "binding.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tq::workers {

// The machine's CPU count (os.cpu_count(); 1 when it cannot be determined).
int cpu_count();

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
// Reads a pickled object back; a missing file raises FileNotFoundError.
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
    void start(py::handle process, std::vector<std::string> results = {});
    // Waits until every process started has ended.  A process that has ended
    // without one of its result files is a failed worker: the call fails
    // with the FileNotFoundError of the first failed worker in job order
    // (see load); the workers after it are terminated and joined as soon as
    // it is seen, since their results are no longer needed.
    void join();
    size_t size() const { return procs_.size(); }
    // The exit codes of the joined processes, in start order.
    std::vector<py::object> exit_codes() const;
    // Job j's result file read back (load); a missing file raises the
    // FileNotFoundError that names worker j and how it ended.
    py::object load(size_t job, const std::string& path) const;

private:
    struct Worker {
        py::object process;
        std::vector<std::string> results;
        bool joined = false;
    };
    [[noreturn]] void raise_missing(size_t job, const std::string& path) const;
    // Terminates and joins the processes from job `first` on.
    void stop_from(size_t first);
    std::vector<Worker> procs_;
};

}  // namespace tq::workers
