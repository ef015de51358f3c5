#include "worker_group.hpp"

#include "deferred_signals.hpp"
#include "exit_stage.hpp"
#include "failure_road.hpp"
#include "objects.hpp"
#include "parent_death.hpp"
#include "process_watch.hpp"
#include "result_files.hpp"
#include "waits.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <sys/stat.h>

namespace tq::workers {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void Group::untrack(Worker& w) {
    if (w.running) untrack_worker(w.running);
    w.running = 0;
}

Group::~Group() {
    // Runs while an error unwinds (or once every worker is joined, when it
    // has nothing to do); an ordinary error met here must not replace that
    // error (the clean-up rule of FirstError).
    stop_all();
    // The process objects go with the signals deferred: the interpreter
    // runs their weak-reference callbacks then, and a handler's error raised
    // in one would be printed and dropped.
    on_failure_road([&] { procs_.clear(); });
}

void Group::start(py::handle process, std::vector<std::string> results) {
    // A thread that comes back to its road once the interpreter has begun
    // to exit starts nothing more.
    park_if_left_by_exit();
    flush_stdout();
    {
        // The process is recorded before it is forked and Ctrl-C waits until
        // start() has returned, so a worker forked is always one this group
        // stops.
        DeferredSignals defer;
        procs_.push_back(Worker{borrow(process), std::move(results)});
        StartingWorker bound;  // the child dies with this process
        try {
            start_unless_refused_at_exit([&] { call_method(process, "start"); });
        } catch (...) {
            bound.end();
            // The error's traceback tells the fork of a start cut short.
            py::object trace;
            try {
                throw;
            } catch (py::error_already_set& e) {
                trace = e.trace();
            } catch (...) {
            }
            rethrow_after([&] {
                // A start cut short after its fork (an error raised in the
                // parent before the process object kept its Popen) leaves the
                // process object without its pid: the worker is then the
                // child whose fork the error went through, stopped by its pid.
                Worker& w = procs_.back();
                if (trace) {
                    const std::vector<long> forked = forked_by_failed_starts(trace);
                    if (!forked.empty()) w.running = forked.front();
                }
                py::object pid;
                try {
                    pid = get_attr(process, "pid");
                } catch (py::error_already_set&) {
                    if (w.running) track_worker(w.running);
                    else procs_.pop_back();  // no fork known: the record goes, the read's error is the step's
                    throw;
                }
                if (!pid.is_none()) w.running = static_cast<long>(to_int64(pid));
                if (w.running) track_worker(w.running);
                else procs_.pop_back();  // nothing was forked
            });
        }
        bound.end();
        Worker& w = procs_.back();
        w.running = static_cast<long>(to_int64(get_attr(process, "pid")));
        track_worker(w.running);
    }
    // The exit hook ran while the fork was under way: this worker too is
    // stopped, and the thread goes no further.
    if (left_by_exit()) {
        ::kill(static_cast<pid_t>(procs_.back().running), SIGKILL);
        park_if_left_by_exit();
    }
}

void Group::stop_all() {
    std::vector<py::object> live;
    std::vector<long> pids;  // as start() kept them: no read of the process decides
    for (Worker& w : procs_)
        if (!w.joined && w.process) {
            w.joined = true;
            live.push_back(w.process);
            pids.push_back(w.running);
        }
    if (!live.empty()) stop_processes(live, pids);
    for (Worker& w : procs_) untrack(w);
}

void Group::join(const std::vector<std::string>& shared) {
    // A worker failed when it ended without its result files or, for one
    // that writes into `shared`, with a non-zero exit code.  The first one
    // seen (the first in job order among those seen together) decides the
    // error: the others are stopped at once, their results are not needed.
    auto failed = [&](const Worker& w) {
        if (!w.results.empty()) {
            for (const std::string& r : w.results)
                if (!exists(r)) return true;
            return false;
        }
        if (shared.empty()) return false;
        py::object code = get_attr(w.process, "exitcode");
        return !code.is_none() && to_int64(code) != 0;
    };
    size_t failure = procs_.size();
    wait_in_slices(kNoLimit, slices::sentinels, [&](std::chrono::milliseconds slice) {
        std::vector<size_t> jobs;
        std::vector<py::object> pending;
        for (size_t i = 0; i < procs_.size(); ++i)
            if (!procs_[i].joined) {
                jobs.push_back(i);
                pending.push_back(procs_[i].process);
            }
        if (pending.empty()) return true;
        // The sentinels wake the wait; a worker whose sentinel another
        // process still holds open (one that another thread forked while the
        // pipe was open) is seen ended by its exit status.
        std::vector<size_t> seen = wait_for_ends(pending, std::chrono::duration<double>(slice).count());
        for (size_t k = 0; k < pending.size(); ++k)
            if (std::find(seen.begin(), seen.end(), k) == seen.end() && ended(pending[k])) seen.push_back(k);
        std::sort(seen.begin(), seen.end());
        for (size_t k : seen) {
            const size_t i = jobs[k];
            Worker& w = procs_[i];
            {
                // An interruption inside join() could take the exit status
                // and lose it (exitcode would stay None): it waits until after.
                DeferredSignals defer;
                call_method(w.process, "join");
            }
            w.joined = true;
            untrack(w);
            if (failure == procs_.size() && failed(w)) failure = i;
        }
        return failure < procs_.size();
    });
    if (failure == procs_.size()) return finish();
    stop_all();
    finish();
    // A Ctrl-C that also reached the workers is reported as such.
    if (PyErr_CheckSignals() < 0) throw_error();
    // The results are read in job order: the error is that of the first
    // missing file, which names the failed worker (and the stopped one whose
    // file it is, when that is another).
    if (procs_[failure].results.empty()) {
        for (const std::string& r : shared)
            if (!exists(r)) raise_missing(failure, r);
    } else {
        for (size_t j = 0; j < procs_.size(); ++j)
            for (const std::string& r : procs_[j].results)
                if (!exists(r)) raise_missing(j, r, failure);
    }
    // Every task's file is there (the failed worker had written its own):
    // the results are complete.
}

void Group::finish() {
    for (Worker& w : procs_) {
        if (!w.process) continue;
        w.pid = text_of(get_attr(w.process, "pid"));
        w.exitcode = get_attr(w.process, "exitcode");
    }
    release_deferred([&] {
        for (Worker& w : procs_) w.process = py::object();
    });
}

py::object Group::load(size_t job, const std::string& path, FilledAfterSettling* fills) const {
    const WriterText writer = [&] {
        return job < procs_.size() ? worker_text(job) : "worker " + std::to_string(job);
    };
    try {
        return fills ? workers::load(path, *fills, &writer) : workers::load(path, &writer);
    } catch (py::error_already_set& e) {
        if (!is_expected(e, PyExc_FileNotFoundError) || job >= procs_.size()) throw;
    }
    raise_missing(job, path);
}

std::string Group::pid_of(size_t job) const {
    const Worker& w = procs_[job];
    return w.process ? text_of(get_attr(w.process, "pid")) : w.pid;
}

std::string Group::worker_text(size_t job) const {
    const Worker& w = procs_[job];
    const std::string how = w.process ? how_it_ended(w.process) : how_it_ended_with(w.exitcode);
    return "worker " + std::to_string(job) + " (pid " + pid_of(job) + ") " + how;
}

std::string Group::pids() const {
    std::string out;
    for (size_t j = 0; j < procs_.size(); ++j) out += (j ? ", " : "") + pid_of(j);
    return out;
}

void Group::raise_missing(size_t job, const std::string& path, size_t failed) const {
    if (failed == static_cast<size_t>(-1)) failed = job;
    // Job's worker was stopped when the stop ended it (SIGTERM, or SIGKILL
    // after its grace time); one that had ended on its own meanwhile, with
    // an exit code of its own, failed too, and is named for its own file.
    if (failed != job) {
        const Worker& j = procs_[job];
        const py::object code = j.process ? get_attr(j.process, "exitcode") : j.exitcode;
        if (code && !code.is_none()) {
            const int64_t c = to_int64(code);
            if (c != -SIGTERM && c != -SIGKILL) failed = job;
        }
    }
    std::string message = std::string(std::strerror(ENOENT)) + ": ";
    if (failed != job) message += "worker " + std::to_string(job) + " (pid " + pid_of(job) + ") was stopped: ";
    message += worker_text(failed) + " without writing its result";
    py::object text = from_utf8_lossless(message);
    py::object filename = path_text(path);
    PyObject* exc = PyObject_CallFunction(PyExc_FileNotFoundError, "iOO", ENOENT, text.ptr(), filename.ptr());
    if (!exc) throw_error();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
    Py_DECREF(exc);
    throw_error();
}

}  // namespace tq::workers
