#include "fork_workers.hpp"

#include "atomic_file.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace tq::workers {

int cpu_count() {
    py::object n = import("os").attr("cpu_count")();
    if (n.is_none()) return 1;
    int64_t v = to_int64(n);
    return v < 1 ? 1 : static_cast<int>(v);
}

// ---- Ctrl-C deferred ----------------------------------------------------------

namespace {

// The guards alive (they are made and ended with the interpreter lock held)
// and the SIGINT action they replaced.  A SIGINT that comes meanwhile is
// `pending`; the signal may be handled on another thread at the very moment
// the last guard ends, so exactly one of the two hands it on: the guard's
// end, or the recorder once it sees no guard active (the exchange decides).
std::atomic<int> deferring{0};
struct sigaction replaced_action;
bool replaced = false;
std::atomic<bool> active{false};
std::atomic<int> pending{0};

extern "C" void record_interrupt(int sig) {
    pending.store(1);
    if (!active.load() && pending.exchange(0)) replaced_action.sa_handler(sig);
}

// In a process forked while a guard lives: the guard is the parent's, the
// child handles SIGINT as the parent did before it.
extern "C" void restore_in_child() {
    if (replaced) sigaction(SIGINT, &replaced_action, nullptr);
    replaced = false;
    active.store(false);
    pending.store(0);
    deferring.store(0);
}

}  // namespace

DeferredInterrupts::DeferredInterrupts() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, restore_in_child); });
    if (deferring.fetch_add(1) > 0) return;
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    // Only a plain handler (the interpreter's) is deferred; an ignored
    // signal, the default action and other handlers are left alone.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) return;
    struct sigaction recorder {};
    recorder.sa_handler = record_interrupt;
    sigemptyset(&recorder.sa_mask);
    recorder.sa_flags = SA_RESTART;
    replaced_action = current;
    active.store(true);
    if (sigaction(SIGINT, &recorder, nullptr) != 0) {
        active.store(false);
        return;
    }
    replaced = true;
    // A SIGINT handled just before (its KeyboardInterrupt not yet raised)
    // would be raised by the first code run in the guarded step, where the
    // step's clean-up might drop it: it is made pending again instead.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    if (PyErr_CheckSignals() < 0) {
        if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
            PyErr_Clear();
            pending.store(1);
        } else {
            PyErr_WriteUnraisable(nullptr);  // another signal handler's error
        }
    }
    PyErr_Restore(type, value, trace);
}

DeferredInterrupts::~DeferredInterrupts() {
    if (deferring.fetch_sub(1) > 1 || !replaced) return;
    active.store(false);
    sigaction(SIGINT, &replaced_action, nullptr);
    replaced = false;
    // The interpreter's handler: KeyboardInterrupt at its next check.
    if (pending.exchange(0)) ::raise(SIGINT);
}

// ---- Workers die with their caller --------------------------------------------

void die_with_parent(long parent) noexcept {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // A parent that died before the request leaves the worker to the
    // reaper: it would never get the signal.
    if (static_cast<long>(::getppid()) != parent) ::_exit(1);
}

TQ_FUNCTION(dieWithParent, (parent)) {
    const long pid = static_cast<long>(to_int64(a[P::parent]));
    // Only in a process of multiprocessing forked by `parent`: anywhere else
    // the check would end the calling process itself.
    py::object recorded = call_method(import("multiprocessing"), "parent_process");
    if (recorded.is_none() || to_int64(get_attr(recorded, "pid")) != pid)
        raise(PyExc_RuntimeError, "not a worker process started by process " + std::to_string(pid));
    die_with_parent(pid);
    return py::none();
}

namespace {

// The pid of this process while this thread starts a worker in
// Group::start, 0 otherwise.  Per thread: the child handler below runs in
// the forking thread of every process forked here (by any thread, for any
// purpose), and only a fork made by a thread inside Group::start is a worker.
thread_local long starting_worker_of = 0;

// In every child, right after the fork, before any code of the interpreter's.
extern "C" void bind_forked_worker() {
    const long parent = starting_worker_of;
    starting_worker_of = 0;
    if (parent != 0) die_with_parent(parent);
}

// While it lives, what this thread forks is a worker that dies with this process.
class StartingWorker {
public:
    StartingWorker() {
        static std::once_flag registered;
        std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, bind_forked_worker); });
        starting_worker_of = static_cast<long>(::getpid());
    }
    ~StartingWorker() { starting_worker_of = 0; }
    StartingWorker(const StartingWorker&) = delete;
    StartingWorker& operator=(const StartingWorker&) = delete;
};

}  // namespace

namespace {

// The first error of the failure road being run (on_failure_road), which
// the clean-up steps' errors are settled against; null outside a road.
// Used with the interpreter lock held.
FirstError* road_error = nullptr;

// Settles the pending error of a clean-up step by the road's rule: dropped,
// unless it is fatal where the road's error is not (tq::FirstError).
void drop_on_road() {
    if (road_error) {
        road_error->absorb();
        return;
    }
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    FirstError alone;  // nothing pending: the step's error is its own
    PyErr_Restore(type, value, trace);
    alone.absorb();
    alone.hand_on();
}

// A file system path (bytes) as the text the interpreter's os functions take.
py::object path_text(const std::string& path) {
    return steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TempDir::TempDir(py::handle parent) {
    py::object factory = import("tempfile").attr("TemporaryDirectory");
    py::object os = import("os");
    // The parent's own code (__fspath__) runs before Ctrl-C is deferred.
    py::object where = parent.is_none() ? py::none() : os.attr("fspath")(parent);
    {
        DeferredInterrupts defer;  // no directory made without its owner
        handle_ = call_with(factory, {}, {{"dir", where}});
    }
    // The name has the type of the parent (bytes for bytes): it is kept both
    // as file system bytes and as text.
    py::object name = handle_.attr("name");
    path_text_ = os.attr("fsdecode")(name);
    py::object raw = os.attr("fsencode")(name);
    path_.assign(PyBytes_AS_STRING(raw.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(raw.ptr())));
}

TempDir::~TempDir() {
    if (!handle_) return;
    // Runs also while an exception unwinds: the pending error, if any, is
    // held by that exception object, so calling back into Python is safe; a
    // failure of the removal itself must not replace it.
    on_failure_road([&] {
        PyObject* r = PyObject_CallMethod(handle_.ptr(), "cleanup", nullptr);
        if (!r) drop_on_road();
        Py_XDECREF(r);
        handle_ = py::object();  // its finaliser runs here, not where Ctrl-C would be lost in it
    });
}

std::string TempDir::file(std::string_view name) const {
    std::string p = path_;
    p += '/';
    p.append(name);
    return p;
}

void TempDir::remove() {
    if (!handle_) return;
    py::object h = std::move(handle_);
    handle_ = py::object();
    // Never half removed by Ctrl-C; the object goes as the Group's processes do.
    release_deferred([&] {
        h.attr("cleanup")();
        h = py::object();
    });
}

std::string numbered(std::string_view prefix, long j) {
    std::string s(prefix);
    s += std::to_string(j);
    s += ".py";
    return s;
}

void dump(py::handle obj, const std::string& path) {
    py::object pickle = import("pickle");
    py::object data = pickle.attr("dumps")(obj, pickle.attr("HIGHEST_PROTOCOL"));
    if (!PyBytes_Check(data.ptr())) raise(PyExc_TypeError, "pickle.dumps did not return bytes");
    write_file_atomically(path, path_text(path), PyBytes_AS_STRING(data.ptr()),
                          static_cast<size_t>(PyBytes_GET_SIZE(data.ptr())), false);
}

namespace {

// The whole content of a file into `data`: 0 or an errno.
int read_contents(const std::string& path, std::string& data) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
            data.append(buf, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            err = errno;
            break;
        }
    }
    ::close(fd);
    return err;
}

// The whole content of a file, read with the interpreter's lock given up; a
// failure raises the OSError of its errno with the file's name, as open()
// and read() of the interpreter do.
py::object read_whole(const std::string& path) {
    std::string data;
    const int err = without_gil([&] { return read_contents(path, data); });
    if (err) {
        errno = err;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path_text(path).ptr());
        throw_error();
    }
    return steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
}

}  // namespace

py::object load(const std::string& path) {
    py::object bytes = read_whole(path);
    return steal(PyObject_CallOneArg(import("pickle").attr("loads").ptr(), bytes.ptr()));
}

py::object fork_process_class() {
    return import("multiprocessing").attr("get_context")("fork").attr("Process");
}

py::object make_worker_class(py::handle module, const char* name, const char* doc, const std::vector<Method>& methods) {
    py::tuple bases(1);
    bases[0] = fork_process_class();
    return make_class_from_bases(module, name, bases, doc, methods);
}

void init_process(py::handle self) { fork_process_class().attr("__init__")(self); }

// ---- Stopping processes --------------------------------------------------------

namespace {

// o.name(...), its error settled by the road's rule: for the clean-up of a
// failure road, where the error being raised must not be replaced.
void call_quietly(py::handle o, const char* name) {
    PyObject* r = PyObject_CallMethod(o.ptr(), name, nullptr);
    if (!r) drop_on_road();
    Py_XDECREF(r);
}

// ended() on the stop road, where nothing may raise: a process whose state
// cannot be read counts as ended.
bool ended_quietly(py::handle process) {
    PyObject* code = PyObject_GetAttrString(process.ptr(), "exitcode");
    if (!code) {
        drop_on_road();
        return true;
    }
    const bool ended = code != Py_None;
    Py_DECREF(code);
    return ended;
}

// The process's sentinel descriptor, or -1.
int sentinel_of(py::handle process) {
    PyObject* s = PyObject_GetAttrString(process.ptr(), "sentinel");
    int fd = -1;
    if (s) {
        fd = static_cast<int>(PyLong_AsLong(s));
        Py_DECREF(s);
    }
    if (PyErr_Occurred()) {
        drop_on_road();
        fd = -1;
    }
    return fd;
}

// True when the process's exit status has already been taken (waitpid would
// fail with ECHILD) by a call that an interruption cut short before it kept
// it: its exitcode then stays None although it has ended.  The status of a
// process that is waitable is left for the interpreter to take.
bool reaped_elsewhere(py::handle process) {
    PyObject* pid = PyObject_GetAttrString(process.ptr(), "pid");
    long v = -1;
    if (pid && pid != Py_None) v = PyLong_AsLong(pid);
    Py_XDECREF(pid);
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

void on_failure_road(const std::function<void()>& step) noexcept {
    DeferredInterrupts defer;
    FirstError first;  // the error on its way out, when it is pending
    FirstError* const outer = road_error;
    road_error = &first;
    try {
        step();
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
        first.absorb();
    }
    road_error = outer;
    // In a road within a road, an error of this one's own is the outer
    // road's to settle.
    if (outer) {
        if (first.restore()) outer->absorb();
    } else {
        first.hand_on();
    }
}

void release_deferred(const std::function<void()>& drop) {
    // An error of an earlier signal (KeyboardInterrupt) is what the caller
    // gets, over an error of the drop that is not fatal where it is.
    if (PyErr_CheckSignals() < 0) {
        FirstError interruption;
        {
            DeferredInterrupts defer;
            try {
                drop();
            } catch (...) {
                set_error_from_exception(PyExc_RuntimeError);
                interruption.absorb();
            }
        }
        interruption.restore();
        throw_error();
    }
    DeferredInterrupts defer;
    drop();
}

std::string how_it_ended(py::handle process) { return how_it_ended_with(process.attr("exitcode")); }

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
    if (name && PyUnicode_Check(name)) how += " (" + to_utf8(name) + ")";
    // Without a name (signal not loaded, strsignal refusing the number) the
    // message goes without it; a fatal error propagates.
    if (!name && !drop_error_if(PyExc_ValueError) && !drop_error_if(PyExc_ImportError)) throw_error();
    Py_XDECREF(name);
    return how;
}

bool ended(py::handle process) { return !get_attr(process, "exitcode").is_none(); }

std::vector<size_t> wait_for_ends(const std::vector<py::object>& processes, double seconds) {
    py::object wait = import("multiprocessing.connection").attr("wait");
    py::list sentinels;
    for (const py::object& p : processes) sentinels.append(get_attr(p, "sentinel"));
    py::object ready = call_with(wait, {sentinels, py::float_(seconds)});  // Ctrl-C interrupts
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
            PyObject* pid = PyObject_GetAttrString(p.ptr(), "pid");
            if (!pid) drop_on_road();
            if (pid && pid != Py_None) started.push_back(p);  // never forked: nothing to stop
            Py_XDECREF(pid);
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

// ---- Group ---------------------------------------------------------------------

Group::~Group() {
    // Runs while an error unwinds (or once every worker is joined, when it
    // has nothing to do); errors met here must not replace that error.
    stop_all();
    // The process objects go with Ctrl-C deferred: the interpreter runs
    // their weak-reference callbacks then, and a KeyboardInterrupt raised in
    // one would be printed and dropped.
    on_failure_road([&] { procs_.clear(); });
}

void Group::start(py::handle process, std::vector<std::string> results) {
    flush_stdout();
    // The process is recorded before it is forked and Ctrl-C waits until
    // start() has returned, so a worker forked is always one this group stops.
    DeferredInterrupts defer;
    procs_.push_back(Worker{borrow(process), std::move(results)});
    try {
        StartingWorker bound;  // the child dies with this process
        process.attr("start")();
    } catch (...) {
        rethrow_after([&] {
            PyObject* pid = PyObject_GetAttrString(process.ptr(), "pid");
            if (!pid || pid == Py_None) procs_.pop_back();  // nothing was forked
            if (!pid) throw_error();
            Py_DECREF(pid);
        });
    }
}

void Group::stop_all() {
    std::vector<py::object> live;
    for (Worker& w : procs_)
        if (!w.joined && w.process) {
            w.joined = true;
            live.push_back(w.process);
        }
    if (!live.empty()) stop_processes(live);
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
        py::object code = w.process.attr("exitcode");
        return !code.is_none() && to_int64(code) != 0;
    };
    size_t failure = procs_.size();
    for (;;) {
        std::vector<size_t> jobs;
        std::vector<py::object> pending;
        for (size_t i = 0; i < procs_.size(); ++i)
            if (!procs_[i].joined) {
                jobs.push_back(i);
                pending.push_back(procs_[i].process);
            }
        if (pending.empty()) break;
        for (size_t k : wait_for_ends(pending, 0.1)) {
            const size_t i = jobs[k];
            Worker& w = procs_[i];
            {
                // An interruption inside join() could take the exit status
                // and lose it (exitcode would stay None): it waits until after.
                DeferredInterrupts defer;
                w.process.attr("join")();
            }
            w.joined = true;
            if (failure == procs_.size() && failed(w)) failure = i;
        }
        if (failure < procs_.size()) break;
    }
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
        w.pid = text_of(w.process.attr("pid"));
        w.exitcode = w.process.attr("exitcode");
    }
    release_deferred([&] {
        for (Worker& w : procs_) w.process = py::object();
    });
}

std::vector<py::object> Group::exit_codes() const {
    std::vector<py::object> codes;
    for (const Worker& w : procs_)
        if (w.joined) codes.push_back(w.process ? w.process.attr("exitcode") : w.exitcode);
    return codes;
}

py::object Group::load(size_t job, const std::string& path) const {
    try {
        return workers::load(path);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_FileNotFoundError) || job >= procs_.size()) throw;
    }
    raise_missing(job, path);
}

void Group::raise_missing(size_t job, const std::string& path, size_t failed) const {
    if (failed == static_cast<size_t>(-1)) failed = job;
    auto pid_of = [&](const Worker& w) { return w.process ? text_of(w.process.attr("pid")) : w.pid; };
    const Worker& w = procs_[failed];
    const std::string how = w.process ? how_it_ended(w.process) : how_it_ended_with(w.exitcode);
    std::string message = std::string(std::strerror(ENOENT)) + ": ";
    if (failed != job)
        message += "worker " + std::to_string(job) + " (pid " + pid_of(procs_[job]) + ") was stopped: ";
    message += "worker " + std::to_string(failed) + " (pid " + pid_of(w) + ") " + how + " without writing its result";
    py::object text = from_utf8(message);
    py::object filename = path_text(path);
    PyObject* exc = PyObject_CallFunction(PyExc_FileNotFoundError, "iOO", ENOENT, text.ptr(), filename.ptr());
    if (!exc) throw_error();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
    Py_DECREF(exc);
    throw_error();
}

namespace {

py::object stop_sentinel() { return py::str("STOP"); }

}  // namespace

QueueWorkers::QueueWorkers() : queue_(import("multiprocessing").attr("get_context")("fork").attr("Queue")()) {}

QueueWorkers::~QueueWorkers() {
    if (done_) return;
    // Failure road.  The workers started still need their sentinel to end;
    // the queue's feeder thread writes it, then is released so that this
    // process never waits for it at exit; then the Group's destructor
    // terminates and joins the workers.  The error on its way out stays the one raised.
    on_failure_road([&] {
        py::object sentinel = stop_sentinel();
        for (; stopped_ < group_.size(); ++stopped_) {
            PyObject* r = PyObject_CallMethod(queue_.ptr(), "put", "O", sentinel.ptr());
            if (!r) drop_on_road();
            Py_XDECREF(r);
        }
        call_quietly(queue_, "cancel_join_thread");
        call_quietly(queue_, "close");
        queue_ = py::object();
    });
}

// The queue's put() runs with Ctrl-C deferred: a KeyboardInterrupt raised
// between its taking the queue's lock and the block that gives it back would
// leave the lock taken, and the queue's next use (the sentinels, close())
// waiting for ever.
void QueueWorkers::put(py::handle item) {
    DeferredInterrupts defer;
    queue_.attr("put")(item);
}

void QueueWorkers::start(py::handle target, long n) {
    py::object process = fork_process_class();
    for (long j = 0; j < n; ++j)
        group_.start(call_with(process, {}, {{"target", target}, {"args", py::make_tuple(queue_)}}));
}

void QueueWorkers::stop() {
    py::object sentinel = stop_sentinel();
    for (; stopped_ < group_.size(); ++stopped_) put(sentinel);
}

void QueueWorkers::join(const std::vector<std::string>& results) {
    group_.join(results);
    // Every worker has ended: what is left in the queue (the tasks and
    // sentinels of a worker that failed) will never be read, and a feeder
    // thread stuck on a full pipe must not hold up this process.
    {
        DeferredInterrupts defer;  // close() takes the queue's lock too
        queue_.attr("cancel_join_thread")();
        queue_.attr("close")();
    }
    done_ = true;
    release_deferred([&] { queue_ = py::object(); });
}

}  // namespace tq::workers
