#include "process_watch.hpp"

#include "exit_stage.hpp"
#include "failure_road.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"
#include "waits.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/wait.h>

namespace tq::workers {

namespace {

// How a child of this process stands, as waitid tells it without taking its
// exit status.  `gone`: its status has been taken already (by
// multiprocessing's poll, maybe in a call that an interruption cut short
// before it kept it), or it is no child of this process: its pid may name
// another process by now, and the stop sends it nothing.
enum class Child { running, ended, gone };

Child child_state(long pid) {
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == 0 ? Child::running : Child::ended;
        if (errno != EINTR) return Child::gone;
    }
}

// The stop's reads of a process object (its pid, its join) are made again
// when cut short (again_if_cut_short): no such error decides what is stopped.

// The process's pid; 0 for one never started (or whose pid cannot be read).
long pid_of(py::handle process) {
    long pid = 0;
    const bool read = again_if_cut_short([&] {
        PyObject* v = PyObject_GetAttrString(process.ptr(), "pid");
        if (!v) return false;
        pid = v == Py_None ? 0 : PyLong_AsLong(v);
        Py_DECREF(v);
        return !PyErr_Occurred();
    });
    return read && pid > 0 ? pid : 0;
}

// The process's sentinel descriptor, or -1 (the wait then goes by slices).
int sentinel_of(py::handle process) {
    const py::object s = attr_quietly(process, "sentinel");
    if (!s) return -1;
    const int fd = static_cast<int>(PyLong_AsLong(s.ptr()));
    if (!PyErr_Occurred()) return fd;
    drop_on_road();
    return -1;
}

// A process being stopped: its object, its pid and its sentinel.
struct Stopped {
    py::handle process;
    long pid;
    int sentinel;
};

// Waits until every process of `live` has ended or `seconds` have passed,
// without running the interpreter's signal handlers; `live` keeps those still
// running.
void wait_for_end(std::vector<Stopped>& live, double seconds) {
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    wait_in_slices(limit, slices::process_end, [&](std::chrono::milliseconds slice) {
        std::vector<Stopped> still;
        std::vector<struct pollfd> fds;
        for (const Stopped& p : live)
            if (child_state(p.pid) == Child::running) {
                if (p.sentinel >= 0) fds.push_back({p.sentinel, POLLIN, 0});
                still.push_back(p);
            }
        live.swap(still);
        if (live.empty()) return true;
        // The sentinel wakes the wait when its process ends; the slice also
        // catches an end that a descriptor left open elsewhere would hide.
        if (slice.count() > 0) without_gil([&] { ::poll(fds.data(), fds.size(), static_cast<int>(slice.count())); });
        return false;
    });
}

// Sends `sig` to the process when it is still running: the check and the
// signal come together, with the interpreter lock held.
void signal_if_running(const Stopped& p, int sig) {
    if (child_state(p.pid) == Child::running) ::kill(static_cast<pid_t>(p.pid), sig);
}

// True for a started process that has ended while its exitcode still says
// None: its sentinel has answered (the process has closed its end of the
// pipe, as it does when it ends) and its status is no longer this process's
// to take.  Either another thread's poll of multiprocessing has just taken
// it (a pool's worker handler joins the workers that end) and stores it once
// it has the interpreter lock, which it is given here for a moment, or a
// reaper of the program's took it (a SIGCHLD handler that waits for every
// child), and the exitcode stays None for ever.
bool ended_unseen(py::handle process) {
    py::object pid = get_attr(process, "pid");
    if (pid.is_none()) return false;
    py::object sentinel = attr_if_present(process, "sentinel");
    if (!sentinel || !PyLong_Check(sentinel.ptr())) return false;
    pollfd p{to_int32(sentinel), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return false;
    if (child_state(static_cast<long>(to_int64(pid))) != Child::gone) return false;
    constexpr std::chrono::milliseconds kStoring{50};
    wait_in_slices(kStoring, slices::exit_status, [&](std::chrono::milliseconds slice) {
        without_gil([&] { std::this_thread::sleep_for(slice); });
        return !get_attr(process, "exitcode").is_none();
    });
    return true;
}

}  // namespace

std::string how_it_ended(py::handle process) {
    py::object code = get_attr(process, "exitcode");
    if (code.is_none() && ended_unseen(process)) {
        code = get_attr(process, "exitcode");
        if (code.is_none()) return "ended, its exit status taken by another wait of this process";
    }
    return how_it_ended_with(code);
}

std::string how_it_ended_with(py::handle code) {
    if (code.is_none()) return "has not ended";
    const int64_t c = to_int64(code);
    if (c >= 0) return "exited with code " + std::to_string(c);
    std::string how = "was killed by signal " + std::to_string(-c);
    PyObject* name = nullptr;
    if (PyObject* sig = PyImport_ImportModule("signal")) {
        name = PyObject_CallMethod(sig, "strsignal", "(L)", static_cast<long long>(-c));
        Py_DECREF(sig);
    }
    if (name && PyUnicode_Check(name)) how += " (" + utf8_lossless(name) + ")";
    // Without a name (signal not loaded, strsignal refusing the number) the
    // message goes without it; a fatal error propagates.
    if (!name && !drop_error_if(PyExc_ValueError) && !drop_error_if(PyExc_ImportError)) throw_error();
    Py_XDECREF(name);
    return how;
}

bool ended(py::handle process) {
    return !get_attr(process, "exitcode").is_none() || ended_unseen(process);
}

std::vector<size_t> wait_for_ends(const std::vector<py::object>& processes, double seconds) {
    py::object wait = get_attr(import("multiprocessing.connection"), "wait");
    // The sentinels, held apart from the list handed to the wait (a
    // program may have replaced it by a function that changes its argument).
    std::vector<py::object> held;
    py::list sentinels;
    for (const py::object& p : processes) {
        held.push_back(get_attr(p, "sentinel"));
        sentinels.append(held.back());
    }
    py::object ready = call_with(wait, {sentinels, py::float_(seconds)});  // Ctrl-C interrupts
    // Back from the wait once the interpreter has begun to exit, whatever
    // the workers did meanwhile (the exit hook killed them): the road goes
    // no further (exit_stage.hpp).
    park_if_left_by_exit();
    check_signals();
    std::vector<size_t> out;
    for (size_t k = 0; k < processes.size(); ++k) {
        const int in = PySequence_Contains(ready.ptr(), held[k].ptr());
        if (in < 0) throw_error();
        if (in) out.push_back(k);
    }
    return out;
}

void stop_processes(const std::vector<py::object>& processes, double grace) {
    stop_processes(processes, std::vector<long>(processes.size(), 0), grace);
}

void stop_processes(const std::vector<py::object>& processes, const std::vector<long>& pids, double grace) {
    on_failure_road([&] {
        // Which processes run, and the signals they get, go by their pids and
        // the system's word: no Python code (whose read an error could cut
        // short) decides.
        std::vector<Stopped> live;
        std::vector<py::handle> known;  // the objects that know their process: joined at the end
        std::vector<long> unknown;      // the processes that no object knows: reaped here
        std::vector<long> seen;
        for (size_t k = 0; k < processes.size(); ++k) {
            const py::handle p = processes[k];
            const long read = p ? pid_of(p) : 0;
            const long pid = k < pids.size() && pids[k] > 0 ? pids[k] : read;
            if (pid == 0 || std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;  // never forked
            seen.push_back(pid);
            const bool knows = read == pid;
            if (knows) known.push_back(p);
            else unknown.push_back(pid);
            if (child_state(pid) == Child::running)
                live.push_back({knows ? p : py::handle(), pid, knows ? sentinel_of(p) : -1});
        }
        // terminate() sends SIGTERM; cut short (by an error of the code it
        // runs), or with no object to call, the signal is sent here.
        for (const Stopped& p : live) {
            if (p.process) {
                PyObject* r = PyObject_CallMethod(p.process.ptr(), "terminate", nullptr);
                Py_XDECREF(r);
                if (r) continue;
                drop_on_road();
            }
            signal_if_running(p, SIGTERM);
        }
        wait_for_end(live, grace);
        // A worker that outlives SIGTERM (it ignores it, or cannot run on a
        // loaded machine) is killed; SIGKILL ends it as soon as it is scheduled.
        for (const Stopped& p : live) signal_if_running(p, SIGKILL);
        wait_for_end(live, 10.0);
        // join(0) takes the ended processes off multiprocessing's list of
        // children (and keeps their exit codes); multiprocessing never reaps
        // the others.  Their exitcode is read first, which reaps them: join
        // looks at the sentinel alone, which another process may still hold
        // open (one that another thread forked while the pipe was open, a
        // worker of a road of its own), and would leave the process a zombie.
        for (py::handle p : known)
            again_if_cut_short([&] {
                PyObject* code = PyObject_GetAttrString(p.ptr(), "exitcode");
                if (!code) return false;
                Py_DECREF(code);
                PyObject* r = PyObject_CallMethod(p.ptr(), "join", "(d)", 0.0);
                Py_XDECREF(r);
                return r != nullptr;
            });
        for (long pid : unknown)
            if (child_state(pid) == Child::ended) {
                int status = 0;
                ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
            }
    });
}

}  // namespace tq::workers
