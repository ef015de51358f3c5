#include "process_watch.hpp"

#include "exit_stage.hpp"
#include "failure_road.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/wait.h>

namespace tq::workers {

namespace {

// ended() on the stop road, where nothing may raise: a process whose state
// cannot be read counts as ended.
bool ended_quietly(py::handle process) {
    const py::object code = attr_quietly(process, "exitcode");
    return !code || !code.is_none();
}

// The process's sentinel descriptor, or -1.
int sentinel_of(py::handle process) {
    const py::object s = attr_quietly(process, "sentinel");
    if (!s) return -1;
    const int fd = static_cast<int>(PyLong_AsLong(s.ptr()));
    if (!PyErr_Occurred()) return fd;
    drop_on_road();
    return -1;
}

// True when the process's exit status has already been taken (waitpid would
// fail with ECHILD) by a call that an interruption cut short before it kept
// it: its exitcode then stays None although it has ended.  The status of a
// process that is waitable is left for the interpreter to take.
bool reaped_elsewhere(py::handle process) {
    const py::object pid = attr_quietly(process, "pid");
    long v = -1;
    if (pid && !pid.is_none()) v = PyLong_AsLong(pid.ptr());
    if (PyErr_Occurred()) drop_on_road();
    if (v <= 0) return false;
    siginfo_t info;
    info.si_pid = 0;
    return ::waitid(P_PID, static_cast<id_t>(v), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

// Waits until every process of `live` has ended or `seconds` have passed,
// without running the interpreter's signal handlers; `live` keeps those still
// running.
void wait_for_end(std::vector<py::object>& live, double seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::vector<py::object> still;
        std::vector<struct pollfd> fds;
        for (py::object& p : live)
            if (!ended_quietly(p) && !reaped_elsewhere(p)) {
                const int fd = sentinel_of(p);
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
                still.push_back(std::move(p));
            }
        live.swap(still);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (live.empty() || left <= 0) return;
        // The sentinel wakes the wait when its process ends; the slice also
        // catches an end that a descriptor left open elsewhere would hide.
        const int slice = static_cast<int>(left < 20 ? left : 20);
        without_gil([&] { ::poll(fds.data(), fds.size(), slice); });
    }
}

}  // namespace

std::string how_it_ended(py::handle process) { return how_it_ended_with(get_attr(process, "exitcode")); }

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

bool ended(py::handle process) { return !get_attr(process, "exitcode").is_none(); }

std::vector<size_t> wait_for_ends(const std::vector<py::object>& processes, double seconds) {
    py::object wait = get_attr(import("multiprocessing.connection"), "wait");
    py::list sentinels;
    for (const py::object& p : processes) sentinels.append(get_attr(p, "sentinel"));
    py::object ready = call_with(wait, {sentinels, py::float_(seconds)});  // Ctrl-C interrupts
    // Back from the wait once the interpreter has begun to exit, whatever
    // the workers did meanwhile (the exit hook killed them): the road goes
    // no further (exit_stage.hpp).
    park_if_left_by_exit();
    check_signals();
    std::vector<size_t> out;
    for (size_t k = 0; k < processes.size(); ++k) {
        const int in = PySequence_Contains(ready.ptr(), PyList_GET_ITEM(sentinels.ptr(), static_cast<Py_ssize_t>(k)));
        if (in < 0) throw_error();
        if (in) out.push_back(k);
    }
    return out;
}

void stop_processes(const std::vector<py::object>& processes, double grace) {
    on_failure_road([&] {
        std::vector<py::object> started, live;
        for (const py::object& p : processes) {
            const py::object pid = attr_quietly(p, "pid");
            if (pid && !pid.is_none()) started.push_back(p);  // never forked: nothing to stop
        }
        for (const py::object& p : started)
            if (!ended_quietly(p)) {
                call_quietly(p, "terminate");
                live.push_back(p);
            }
        wait_for_end(live, grace);
        // A worker that outlives SIGTERM (it ignores it, or cannot run on a
        // loaded machine) is killed; SIGKILL ends it as soon as it is scheduled.
        for (const py::object& p : live) call_quietly(p, "kill");
        wait_for_end(live, 10.0);
        // join(0) takes the ended processes off multiprocessing's list of children.
        for (const py::object& p : started) {
            PyObject* r = PyObject_CallMethod(p.ptr(), "join", "(d)", 0.0);
            if (!r) drop_on_road();
            Py_XDECREF(r);
        }
    });
}

}  // namespace tq::workers
