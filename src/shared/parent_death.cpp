#include "parent_death.hpp"

#include "objects.hpp"
#include "process_state.hpp"

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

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

void watch_parent(long parent) noexcept {
    if (static_cast<long>(::getppid()) != parent) ::_exit(1);
    try {
        std::thread([parent] {
            while (static_cast<long>(::getppid()) == parent) ::usleep(50000);
            ::_exit(1);
        }).detach();
    } catch (...) {
        // No thread to spare: the signal at the end of the forking thread
        // is the next best.
        die_with_parent(parent);
    }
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

std::vector<long> forked_by_failed_starts(py::handle trace) {
    std::vector<long> pids;
    py::object popen = get_attr(import("multiprocessing.popen_fork"), "Popen");
    py::object init = get_attr(get_attr(popen, "__init__"), "__code__");
    for (py::object tb = borrow_or_empty(trace.ptr()); tb && !tb.is_none(); tb = get_attr(tb, "tb_next")) {
        py::object frame = get_attr(tb, "tb_frame");
        if (!get_attr(frame, "f_code").is(init)) continue;
        py::object self = try_item(get_attr(frame, "f_locals"), py::str("self"));
        py::object pid = self ? attr_if_present(self, "pid") : py::object();
        if (pid && PyLong_Check(pid.ptr())) pids.push_back(static_cast<long>(to_int64(pid)));
    }
    return pids;
}

}  // namespace tq::workers

// ---- The owner's state ------------------------------------------------------

namespace tq::process::owner {

namespace {

// The pid of this process while this thread starts a worker, 0 otherwise.
// Per thread: the child handler runs in the forking thread of every process
// forked here (by any thread, of any module, for any purpose), and only a
// fork made by a thread that starts a worker is a worker.
thread_local long starting_worker_of = 0;

}  // namespace

void starting_worker(long parent) { starting_worker_of = parent; }

// In every child, right after the fork, before any code of the interpreter's.
void worker_after_fork_in_child() {
    const long parent = starting_worker_of;
    starting_worker_of = 0;
    if (parent == 0) return;
    workers::end_on_sigterm();
    workers::die_with_parent(parent);
}

}  // namespace tq::process::owner
