#include "fork_workers.hpp"

#include "atomic_file.hpp"
#include "objects.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::workers {

int cpu_count() {
    py::object n = import("os").attr("cpu_count")();
    if (n.is_none()) return 1;
    int64_t v = to_int64(n);
    return v < 1 ? 1 : static_cast<int>(v);
}

namespace {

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
    handle_ = factory(py::arg("dir") = parent);
    // The name has the type of the parent (bytes for bytes): it is kept both
    // as file system bytes and as text.
    py::object os = import("os");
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
    PyObject* r = PyObject_CallMethod(handle_.ptr(), "cleanup", nullptr);
    if (!r) PyErr_Clear();
    Py_XDECREF(r);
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
    h.attr("cleanup")();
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

// The whole content of a file, read with the interpreter's lock given up; a
// failure raises the OSError of its errno with the file's name, as open()
// and read() of the interpreter do.
static py::object read_whole(const std::string& path) {
    std::string data;
    int err = 0;
    Py_BEGIN_ALLOW_THREADS
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
    } else {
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
    }
    Py_END_ALLOW_THREADS
    if (err) {
        errno = err;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path_text(path).ptr());
        throw_error();
    }
    return steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
}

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

Group::~Group() {
    // Runs while an error unwinds (or once every worker is joined, when it
    // has nothing to do); errors met here must not replace that error.
    stop_from(0);
}

void Group::start(py::handle process, std::vector<std::string> results) {
    flush_stdout();
    process.attr("start")();
    procs_.push_back(Worker{py::reinterpret_borrow<py::object>(process), std::move(results)});
}

void Group::stop_from(size_t first) {
    for (size_t i = first; i < procs_.size(); ++i) {
        if (procs_[i].joined) continue;
        PyObject* r = PyObject_CallMethod(procs_[i].process.ptr(), "terminate", nullptr);
        if (!r) PyErr_Clear();
        Py_XDECREF(r);
    }
    for (size_t i = first; i < procs_.size(); ++i) {
        Worker& w = procs_[i];
        if (w.joined) continue;
        w.joined = true;
        // A worker that ignores the request is killed after a few seconds.
        PyObject* r = PyObject_CallMethod(w.process.ptr(), "join", "(d)", 5.0);
        if (!r) PyErr_Clear();
        Py_XDECREF(r);
        PyObject* code = PyObject_GetAttrString(w.process.ptr(), "exitcode");
        if (!code) PyErr_Clear();
        if (code == Py_None) {
            r = PyObject_CallMethod(w.process.ptr(), "kill", nullptr);
            if (!r) PyErr_Clear();
            Py_XDECREF(r);
            r = PyObject_CallMethod(w.process.ptr(), "join", nullptr);
            if (!r) PyErr_Clear();
            Py_XDECREF(r);
        }
        Py_XDECREF(code);
    }
}

void Group::join() {
    py::object wait = import("multiprocessing.connection").attr("wait");
    // The first job in job order that has ended without its result files:
    // the call fails with its missing file.  Later jobs cannot change that,
    // so they are stopped at once; earlier ones are still waited for, since
    // one of them may fail too and come first.
    size_t failed = procs_.size();
    for (;;) {
        py::list sentinels;
        for (size_t i = 0; i < failed; ++i)
            if (!procs_[i].joined) sentinels.append(procs_[i].process.attr("sentinel"));
        if (sentinels.empty()) break;
        py::object ready = wait(sentinels);  // at least one has ended; Ctrl-C interrupts
        for (size_t i = 0; i < failed; ++i) {
            Worker& w = procs_[i];
            if (w.joined) continue;
            py::object s = w.process.attr("sentinel");
            if (PySequence_Contains(ready.ptr(), s.ptr()) != 1) continue;
            w.process.attr("join")();
            w.joined = true;
            for (const std::string& r : w.results)
                if (!exists(r)) {
                    failed = i;
                    break;
                }
        }
        stop_from(failed);
    }
    if (failed == procs_.size()) return;
    for (const std::string& r : procs_[failed].results)
        if (!exists(r)) raise_missing(failed, r);
}

std::vector<py::object> Group::exit_codes() const {
    std::vector<py::object> codes;
    for (const Worker& w : procs_)
        if (w.joined) codes.push_back(w.process.attr("exitcode"));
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

void Group::raise_missing(size_t job, const std::string& path) const {
    const Worker& w = procs_[job];
    std::string how;
    py::object code = w.process.attr("exitcode");
    if (code.is_none()) {
        how = "has not ended";
    } else {
        const int64_t c = to_int64(code);
        if (c >= 0) {
            how = "exited with code " + std::to_string(c);
        } else {
            how = "was killed by signal " + std::to_string(-c);
            PyObject* name = nullptr;
            if (PyObject* sig = PyImport_ImportModule("signal")) {
                name = PyObject_CallMethod(sig, "strsignal", "(L)", static_cast<long long>(-c));
                Py_DECREF(sig);
            }
            if (name && PyUnicode_Check(name)) how += " (" + to_utf8(name) + ")";
            if (!name) PyErr_Clear();
            Py_XDECREF(name);
        }
    }
    const std::string pid = text_of(w.process.attr("pid"));
    std::string message = std::string(std::strerror(ENOENT)) + ": worker " + std::to_string(job) + " (pid " + pid +
                          ") " + how + " without writing its result";
    py::object text = from_utf8(message);
    py::object filename = path_text(path);
    PyObject* exc = PyObject_CallFunction(PyExc_FileNotFoundError, "iOO", ENOENT, text.ptr(), filename.ptr());
    if (!exc) throw_error();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
    Py_DECREF(exc);
    throw_error();
}

namespace {

// o.name(), its error dropped: for the clean-up of a failure road, where the
// error being raised must not be replaced.
void call_quietly(py::handle o, const char* name) {
    PyObject* r = PyObject_CallMethod(o.ptr(), name, nullptr);
    if (!r) PyErr_Clear();
    Py_XDECREF(r);
}

py::object stop_sentinel() { return py::str("STOP"); }

}  // namespace

QueueWorkers::QueueWorkers() : queue_(import("multiprocessing").attr("get_context")("fork").attr("Queue")()) {}

QueueWorkers::~QueueWorkers() {
    if (done_) return;
    // Failure road.  The workers started still need their sentinel to end;
    // the queue's feeder thread writes it, then is released so that this
    // process never waits for it at exit; then the Group's destructor
    // terminates and joins the workers.  The error on its way out stays the one raised.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    py::object sentinel = stop_sentinel();
    for (; stopped_ < group_.size(); ++stopped_) {
        PyObject* r = PyObject_CallMethod(queue_.ptr(), "put", "O", sentinel.ptr());
        if (!r) PyErr_Clear();
        Py_XDECREF(r);
    }
    call_quietly(queue_, "cancel_join_thread");
    call_quietly(queue_, "close");
    PyErr_Restore(type, value, trace);
}

void QueueWorkers::put(py::handle item) { queue_.attr("put")(item); }

void QueueWorkers::start(py::handle target, long n) {
    py::object process = fork_process_class();
    for (long j = 0; j < n; ++j)
        group_.start(process(py::arg("target") = target, py::arg("args") = py::make_tuple(queue_)));
}

void QueueWorkers::stop() {
    py::object sentinel = stop_sentinel();
    for (; stopped_ < group_.size(); ++stopped_) put(sentinel);
}

void QueueWorkers::join() {
    group_.join();
    // Every worker has ended: what is left in the queue (the tasks and
    // sentinels of a worker that failed) will never be read, and a feeder
    // thread stuck on a full pipe must not hold up this process.
    queue_.attr("cancel_join_thread")();
    queue_.attr("close")();
    done_ = true;
}

}  // namespace tq::workers
