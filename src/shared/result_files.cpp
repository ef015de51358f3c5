#include "result_files.hpp"

#include "atomic_file.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"
#include "per_interpreter.hpp"
#include "plain_unpickling.hpp"
#include "temp_dir.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::workers {

py::object path_text(const std::string& path) {
    return steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

std::string numbered(std::string_view prefix, long j) {
    std::string s(prefix);
    s += std::to_string(j);
    s += ".py";
    return s;
}

std::string job_file(const TempDir& dir, std::string_view prefix, int64_t j) {
    return dir.file(numbered(prefix, static_cast<long>(j)));
}

py::object int_array(const std::vector<py::object>& keys) {
    static const PerInterpreter array_type([] { return get_attr(import("array"), "array"); });
    py::object lst = steal(PyList_New(static_cast<Py_ssize_t>(keys.size())));
    for (size_t k = 0; k < keys.size(); ++k) {
        Py_INCREF(keys[k].ptr());
        PyList_SET_ITEM(lst.ptr(), static_cast<Py_ssize_t>(k), keys[k].ptr());
    }
    return steal(PyObject_CallFunction(array_type.get(), "sO", "i", lst.ptr()));
}

void dump(py::handle obj, const std::string& path) {
    py::object pickle = import("pickle");
    py::object data = call_method_with(pickle, "dumps", {obj, get_attr(pickle, "HIGHEST_PROTOCOL")});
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

// The read methods of the file that the unpickler reads a result from, bound
// to that file: each runs the handlers of the signals that arrived, then
// reads.  pickle.loads of one large result (a component digraph of a few
// thousand actions, 100 MB and more) runs for seconds without a check, so
// Ctrl-C would wait for its end; the unpickler takes its input a frame
// (64 KiB) at a time, so the handlers run between two frames.
PyObject* read_checked(PyObject* file, PyObject* n) {
    return PyErr_CheckSignals() < 0 ? nullptr : PyObject_CallMethod(file, "read", "O", n);
}
PyObject* readline_checked(PyObject* file, PyObject*) {
    return PyErr_CheckSignals() < 0 ? nullptr : PyObject_CallMethod(file, "readline", nullptr);
}
PyMethodDef read_methods[] = {
    {"read", read_checked, METH_O, nullptr},
    {"readline", readline_checked, METH_NOARGS, nullptr},
};

// pickle.Unpickler(file).load(), the file read through the methods above:
// what pickle.loads of the file's bytes gives.
py::object unpickle_checked(py::handle file) {
    py::object source = call_with(get_attr(import("types"), "SimpleNamespace"), {});
    for (PyMethodDef& def : read_methods) set_attr(source, def.ml_name, steal(PyCFunction_New(&def, file.ptr())));
    return call_method(call_with(get_attr(import("pickle"), "Unpickler"), {source}), "load");
}

}  // namespace

py::object load(const std::string& path) {
    // The file itself is read by the unpickler, a frame at a time, with the
    // lock given up over each read (a missing file: open()'s
    // FileNotFoundError, with the file's name).
    py::object file = call_with(get_attr(import("io"), "open"), {path_text(path), py::str("rb")});
    py::object result;
    try {
        result = unpickle_checked(file);
    } catch (py::error_already_set&) {
        rethrow_after([&] { call_method(file, "close"); });
    }
    call_method(file, "close");
    return result;
}

py::object load(const std::string& path, FilledAfterSettling& fills) {
    py::object bytes = read_whole(path);
    py::object records = unpickle_plain(PyBytes_AS_STRING(bytes.ptr()),
                                        static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())), fills);
    if (records) return records;
    return unpickle_checked(call_with(get_attr(import("io"), "BytesIO"), {bytes}));
}

}  // namespace tq::workers
