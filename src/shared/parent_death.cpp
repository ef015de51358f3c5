#include "parent_death.hpp"

#include "objects.hpp"
#include "process_state.hpp"
#include "waits.hpp"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace tq::workers {

void die_with_parent(long parent) noexcept {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // A parent that died before the request leaves the worker to the
    // reaper: it would never get the signal.
    if (static_cast<long>(::getppid()) != parent) ::_exit(1);
}

void end_on_sigterm() noexcept {
    struct sigaction current;
    if (::sigaction(SIGTERM, nullptr, &current) != 0) return;
    if (!(current.sa_flags & SA_SIGINFO) && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) return;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(SIGTERM, &plain, nullptr);
}

void ignore_interrupts() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, nullptr);
    block_interrupts(false);
}

bool block_interrupts(bool block) noexcept {
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &interrupt, &before);
    return sigismember(&before, SIGINT) == 1;
}

void watch_parent(long parent) noexcept {
    if (static_cast<long>(::getppid()) != parent) ::_exit(1);
    try {
        std::thread([parent] {
            wait_in_slices(kNoLimit, slices::parent_watch, [parent](std::chrono::milliseconds slice) {
                if (static_cast<long>(::getppid()) != parent) return true;
                std::this_thread::sleep_for(slice);
                return false;
            });
            ::_exit(1);
        }).detach();
    } catch (...) {
        // No thread to spare: the signal at the end of the forking thread
        // is the next best.
        die_with_parent(parent);
    }
}

int forget_callers_exit_hooks() noexcept {
    PyObject* name = PyUnicode_InternFromString("threading");
    PyObject* threading = name ? PyImport_GetModule(name) : nullptr;
    Py_XDECREF(name);
    if (!threading) return PyErr_Occurred() ? -1 : 0;  // not loaded: no hook
    PyObject* hooks = PyObject_GetAttrString(threading, "_threading_atexits");
    Py_DECREF(threading);
    if (!hooks) {
        // A threading without the list registers no such hook.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    const int dropped = PyList_Check(hooks) ? PyList_SetSlice(hooks, 0, PyList_GET_SIZE(hooks), nullptr) : 0;
    Py_DECREF(hooks);
    return dropped;
}

TQ_FUNCTION(dieWithParent, (parent), (thread, None)) {
    const long pid = static_cast<long>(to_int64(a[P::parent]));
    // Only in a process of multiprocessing forked by `parent`: anywhere else
    // the check would end the calling process itself.
    py::object recorded = call_method(import("multiprocessing"), "parent_process");
    if (recorded.is_none() || to_int64(get_attr(recorded, "pid")) != pid)
        raise(PyExc_RuntimeError, "not a worker process started by process " + std::to_string(pid));
    end_on_sigterm();
    // The forking thread survives the fork as this process's only thread,
    // with its identifier.
    if (a[P::thread].is_none() || compare(a[P::thread], call_method(import("threading"), "get_ident"), Py_EQ))
        die_with_parent(pid);
    else
        watch_parent(pid);
    return py::none();
}

StartingWorker::StartingWorker() { process::state().starting_worker(static_cast<long>(::getpid())); }

void StartingWorker::end() { process::state().starting_worker(0); }

std::vector<py::object> selves_in_trace(py::handle trace, py::handle code) {
    std::vector<py::object> selves;
    for (py::object tb = borrow_or_empty(trace.ptr()); tb && !tb.is_none(); tb = get_attr(tb, "tb_next")) {
        py::object frame = get_attr(tb, "tb_frame");
        if (!get_attr(frame, "f_code").is(code)) continue;
        if (py::object self = try_item(get_attr(frame, "f_locals"), py::str("self"))) selves.push_back(self);
    }
    return selves;
}

std::vector<long> forked_by_failed_starts(py::handle trace) {
    py::object popen = get_attr(import("multiprocessing.popen_fork"), "Popen");
    std::vector<long> pids;
    for (const py::object& self : selves_in_trace(trace, get_attr(get_attr(popen, "__init__"), "__code__"))) {
        py::object pid = attr_if_present(self, "pid");
        if (pid && PyLong_Check(pid.ptr())) pids.push_back(static_cast<long>(to_int64(pid)));
    }
    return pids;
}

}  // namespace tq::workers
