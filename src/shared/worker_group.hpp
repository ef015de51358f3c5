// The worker processes started by one call of a worker road, each with the
// result files it is to write.
#pragma once

#include "binding.hpp"

#include <string>
#include <vector>

namespace tq { class FilledAfterSettling; }

namespace tq::workers {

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
    // Job j's result file read back (load; with `fills`, a file of records,
    // its dicts of dicts filled by fills->fill()); a missing file raises
    // the FileNotFoundError that names worker j and how it ended, a file
    // that cannot be read the reader's error naming them and the file.
    py::object load(size_t job, const std::string& path, FilledAfterSettling* fills = nullptr) const;
    // "worker j (pid P) exited with code 0" (or how else it ended).
    std::string worker_text(size_t job) const;
    // The pids of the processes started, in order: "123, 124".
    std::string pids() const;

private:
    struct Worker {
        py::object process;  // let go once the group is joined (finish)
        std::vector<std::string> results;
        bool joined = false;
        std::string pid;       // kept by finish()
        py::object exitcode;   // kept by finish()
        long running = 0;      // its pid while it may have to be stopped (stop_all, the exit hook: exit_stage.hpp)
    };
    // The worker is no longer one the exit hook kills.
    static void untrack(Worker& w);
    // Keeps each process's pid and exit code, then lets the process objects go.
    void finish();
    // The FileNotFoundError of job `job`'s missing file `path`, naming the
    // worker that failed (`failed`, job itself by default).
    [[noreturn]] void raise_missing(size_t job, const std::string& path, size_t failed = static_cast<size_t>(-1)) const;
    std::string pid_of(size_t job) const;
    // Terminates and joins the processes not yet joined.
    void stop_all();
    std::vector<Worker> procs_;
};

}  // namespace tq::workers
