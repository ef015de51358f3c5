#include "parent_death.hpp"

#include "objects.hpp"
#include "process_state.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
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

// ---- The owner's state ------------------------------------------------------

namespace tq::process::owner {

namespace {

// The pid of this process while this thread starts a worker, 0 otherwise.
// Per thread: the child handler runs in the forking thread of every process
// forked here (by any thread, of any module, for any purpose), and only a
// fork made by a thread that starts a worker is a worker.
thread_local long starting_worker_of = 0;

// Set while this thread creates a pool: what it forks is a pool worker.
thread_local bool forking_pool_workers = false;
// The system's identifiers of the worker handler threads of the pools in
// use by roads; 0: a free slot.  Lock-free, since the prepare handler reads
// it while another thread may be changing it.
constexpr size_t kPoolForkers = 16;
std::atomic<long> pool_forkers[kPoolForkers];
// Set by the prepare handler in the forking thread (the value goes into the
// child's memory), for the child handler to read.
thread_local bool fork_is_pool_worker = false;

// Set in the child of a worker's fork, for the interpreter's fork hook
// (worker_after_fork_hook) to read once the interpreter runs again there.
bool forked_as_worker = false;

PyObject* after_worker_fork(PyObject*, PyObject*) {
    if (!forked_as_worker) Py_RETURN_NONE;
    forked_as_worker = false;
    if (workers::forget_callers_exit_hooks() < 0) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef after_worker_fork_def = {"_after_worker_fork", after_worker_fork, METH_NOARGS,
                                     "In the child of a worker's fork: drops the caller's hooks of threading's exit."};

long this_thread_id() noexcept { return static_cast<long>(::syscall(SYS_gettid)); }

}  // namespace

int register_python_fork_hook() {
    PyObject* hook = PyCFunction_New(&after_worker_fork_def, nullptr);
    PyObject* os = hook ? PyImport_ImportModule("os") : nullptr;
    PyObject* registered = nullptr;
    if (os) {
        PyObject* args = PyTuple_New(0);
        PyObject* kwargs = args ? Py_BuildValue("{sO}", "after_in_child", hook) : nullptr;
        PyObject* at_fork = kwargs ? PyObject_GetAttrString(os, "register_at_fork") : nullptr;
        registered = at_fork ? PyObject_Call(at_fork, args, kwargs) : nullptr;
        Py_XDECREF(at_fork);
        Py_XDECREF(kwargs);
        Py_XDECREF(args);
    }
    Py_XDECREF(os);
    Py_XDECREF(hook);
    Py_XDECREF(registered);
    return registered ? 0 : -1;
}

void starting_worker(long parent) { starting_worker_of = parent; }

void pool_forks(int on) { forking_pool_workers = on != 0; }

int pool_forker(long thread, int add) {
    for (std::atomic<long>& slot : pool_forkers) {
        long expected = add ? 0 : thread;
        if (slot.compare_exchange_strong(expected, add ? thread : 0)) return 1;
    }
    return 0;
}

void worker_before_fork() {
    bool pool = forking_pool_workers;
    if (!pool) {
        const long self = this_thread_id();
        for (std::atomic<long>& slot : pool_forkers)
            if (slot.load(std::memory_order_relaxed) == self) pool = true;
    }
    fork_is_pool_worker = pool;
}

// In every child, right after the fork, before any code of the interpreter's
// (after the signals' handling has come back: signals_after_fork_in_child).
// The child's own memory holds no road: the marks are cleared for it.
void worker_after_fork_in_child() {
    const long parent = starting_worker_of;
    const bool pool = fork_is_pool_worker;
    forked_as_worker = parent != 0 || pool;
    starting_worker_of = 0;
    fork_is_pool_worker = false;
    forking_pool_workers = false;
    for (std::atomic<long>& slot : pool_forkers) slot.store(0, std::memory_order_relaxed);
    if (pool) workers::ignore_interrupts();
    if (parent == 0) return;
    workers::end_on_sigterm();
    workers::die_with_parent(parent);
}

}  // namespace tq::process::owner
