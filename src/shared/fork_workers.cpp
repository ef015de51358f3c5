#include "fork_workers.hpp"

namespace tq::workers {

int cpu_count() {
    py::object n = import("os").attr("cpu_count")();
    if (n.is_none()) return 1;
    int64_t v = to_int64(n);
    return v < 1 ? 1 : static_cast<int>(v);
}

TempDir::TempDir(py::handle parent) {
    py::object factory = import("tempfile").attr("TemporaryDirectory");
    handle_ = factory(py::arg("dir") = parent);
    py::object name = handle_.attr("name");
    path_ = py::cast<std::string>(py::str(name));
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

py::str TempDir::path_object() const { return py::str(path_); }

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

// Opens `path` in binary `mode`, runs `use` on the file object and closes it;
// the file is closed also when `use` raises, and that error propagates.
template <class F>
static py::object with_file(const std::string& path, const char* mode, F&& use) {
    py::object fo = import("io").attr("open")(path, mode);
    py::object result;
    try {
        result = use(fo);
    } catch (...) {
        PyObject* r = PyObject_CallMethod(fo.ptr(), "close", nullptr);
        if (!r) PyErr_Clear();
        Py_XDECREF(r);
        throw;
    }
    fo.attr("close")();
    return result;
}

void dump(py::handle obj, const std::string& path) {
    with_file(path, "wb", [&](py::handle fo) {
        py::object pickle = import("pickle");
        return pickle.attr("dump")(obj, fo, pickle.attr("HIGHEST_PROTOCOL"));
    });
}

py::object load(const std::string& path) {
    return with_file(path, "rb", [](py::handle fo) { return import("pickle").attr("load")(fo); });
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
    for (; joined_ < procs_.size(); ++joined_) {
        PyObject* r = PyObject_CallMethod(procs_[joined_].ptr(), "join", nullptr);
        if (!r) PyErr_Clear();
        Py_XDECREF(r);
    }
}

void Group::start(py::handle process) {
    flush_stdout();
    process.attr("start")();
    procs_.push_back(py::reinterpret_borrow<py::object>(process));
}

void Group::join() {
    for (; joined_ < procs_.size(); ++joined_) procs_[joined_].attr("join")();
}

std::vector<py::object> Group::exit_codes() const {
    std::vector<py::object> codes;
    for (size_t i = 0; i < joined_; ++i) codes.push_back(procs_[i].attr("exitcode"));
    return codes;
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
    // process never waits for it at exit; then the workers are joined (the
    // Group's destructor).  The error on its way out stays the one raised.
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
