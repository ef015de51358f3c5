#include "result_files.hpp"

#include "atomic_file.hpp"
#include "gil_parallel.hpp"
#include "objects.hpp"
#include "per_interpreter.hpp"
#include "plain_unpickling.hpp"
#include "temp_dir.hpp"

#include <cerrno>
#include <string>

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

// The file that the unpickler reads a result from, and what is left of it.
struct Source {
    py::object file;
    Py_ssize_t left;
    bool handler_failed = false;  // a signal handler's error ended a read
};

Source& source_of(PyObject* capsule) { return *static_cast<Source*>(PyCapsule_GetPointer(capsule, nullptr)); }

// The read methods of the file, bound to its Source: each runs the handlers
// of the signals that arrived, then reads.  pickle.loads of one large result
// (a component digraph of a few thousand actions, 100 MB and more) runs for
// seconds without a check, so Ctrl-C would wait for its end; the unpickler
// takes its input a frame (64 KiB) at a time, so the handlers run between
// two frames.  A read never asks for more than what is left of the file: a
// frame or a length that claims more (a damaged file) gets what is left,
// and the unpickler finds the data truncated, as pickle.loads of the file's
// bytes does, without allocating the size claimed.
PyObject* read_checked(PyObject* self, PyObject* n) {
    Source& s = source_of(self);
    if (PyErr_CheckSignals() < 0) {
        s.handler_failed = true;
        return nullptr;
    }
    Py_ssize_t want = PyNumber_AsSsize_t(n, PyExc_OverflowError);
    if (want == -1 && PyErr_Occurred()) {
        if (!drop_error_if(PyExc_OverflowError)) return nullptr;
        want = s.left;
    }
    if (want < 0 || want > s.left) want = s.left;
    PyObject* data = PyObject_CallMethod(s.file.ptr(), "read", "n", want);
    if (data && PyBytes_Check(data)) s.left -= PyBytes_GET_SIZE(data);
    return data;
}
PyObject* readline_checked(PyObject* self, PyObject*) {
    Source& s = source_of(self);
    if (PyErr_CheckSignals() < 0) {
        s.handler_failed = true;
        return nullptr;
    }
    PyObject* line = PyObject_CallMethod(s.file.ptr(), "readline", "n", s.left);
    if (line && PyBytes_Check(line)) s.left -= PyBytes_GET_SIZE(line);
    return line;
}
PyMethodDef read_methods[] = {
    {"read", read_checked, METH_O, nullptr},
    {"readline", readline_checked, METH_NOARGS, nullptr},
};

// pickle.Unpickler(file).load(), the file read through the methods above:
// what pickle.loads of the file's `size` bytes gives.
py::object unpickle_checked(Source& source) {
    py::object capsule = steal(PyCapsule_New(&source, nullptr, nullptr));
    py::object reader = call_with(get_attr(import("types"), "SimpleNamespace"), {});
    for (PyMethodDef& def : read_methods) set_attr(reader, def.ml_name, steal(PyCFunction_New(&def, capsule.ptr())));
    return call_method(call_with(get_attr(import("pickle"), "Unpickler"), {reader}), "load");
}

// Raises the reader's error `e` again, as an error of its own type whose
// message names the file and its writer (`writer()`, made only here), with
// `e` as its __cause__: "pickle data was truncated: worker 1 (pid 123)
// exited with code 0 and left a result file that cannot be read: '<path>'".
// The fatal errors, and an error of a type that takes no such message, go
// on as they came.
[[noreturn]] void raise_unreadable(py::error_already_set& e, const std::string& path, const WriterText& writer) {
    if (is_fatal(e)) throw e;
    py::object type = e.type(), value = e.value();
    PyObject* reader_text = PyObject_Str(value.ptr());
    if (!reader_text) {
        if (!drop_error_if(PyExc_Exception)) throw_error();
        throw e;
    }
    const std::string reader = utf8_lossless(steal(reader_text));
    const std::string tail = writer() + " and left a result file that cannot be read: " +
                             utf8_lossless(steal(PyObject_Repr(path_text(path).ptr())));
    PyObject* named = nullptr;
    if (Py_IS_TYPE(value.ptr(), reinterpret_cast<PyTypeObject*>(PyExc_UnicodeDecodeError))) {
        // Its message is made of its fields: the text goes after its reason.
        PyObject* reason = PyUnicodeDecodeError_GetReason(value.ptr());
        PyObject* object = reason ? PyUnicodeDecodeError_GetObject(value.ptr()) : nullptr;
        PyObject* encoding = object ? PyUnicodeDecodeError_GetEncoding(value.ptr()) : nullptr;
        Py_ssize_t start = 0, end = 0;
        const char* codec = encoding ? PyUnicode_AsUTF8(encoding) : nullptr;
        if (codec && PyUnicodeDecodeError_GetStart(value.ptr(), &start) == 0 &&
            PyUnicodeDecodeError_GetEnd(value.ptr(), &end) == 0) {
            const std::string full = utf8_lossless(borrow(reason)) + ": " + tail;
            named = PyUnicodeDecodeError_Create(codec, PyBytes_AS_STRING(object), PyBytes_GET_SIZE(object), start,
                                                end, full.c_str());
        }
        Py_XDECREF(reason);
        Py_XDECREF(object);
        Py_XDECREF(encoding);
    } else {
        py::object text = from_utf8_lossless(reader.empty() ? tail : reader + ": " + tail);
        PyObject* code = PyErr_GivenExceptionMatches(type.ptr(), PyExc_OSError)
                             ? PyObject_GetAttrString(value.ptr(), "errno")
                             : nullptr;
        if (code && PyLong_Check(code))
            named = PyObject_CallFunction(type.ptr(), "OOO", code, text.ptr(), path_text(path).ptr());
        else if (!code && PyErr_Occurred() && !drop_error_if(PyExc_AttributeError))
            throw_error();
        else
            named = PyObject_CallOneArg(type.ptr(), text.ptr());
        Py_XDECREF(code);
    }
    if (!named || !PyObject_TypeCheck(named, reinterpret_cast<PyTypeObject*>(type.ptr()))) {
        // A type of the program's that takes other arguments: its error as it came.
        Py_XDECREF(named);
        if (PyErr_Occurred() && !drop_error_if(PyExc_Exception)) throw_error();
        throw e;
    }
    PyException_SetCause(named, py::object(value).release().ptr());
    PyException_SetContext(named, value.release().ptr());
    PyErr_SetObject(type.ptr(), named);
    Py_DECREF(named);
    throw_error();
}

// Reads through `source`; a reader's error, with `writer`, names the file.
py::object unpickle_named(Source& source, const std::string& path, const WriterText* writer) {
    try {
        return unpickle_checked(source);
    } catch (py::error_already_set& e) {
        if (!writer || source.handler_failed) throw;
        raise_unreadable(e, path, *writer);
    }
}

}  // namespace

py::object load(const std::string& path, const WriterText* writer) {
    // The file itself is read by the unpickler, a frame at a time, with the
    // lock given up over each read (a missing file: open()'s
    // FileNotFoundError, with the file's name).
    Source source{call_with(get_attr(import("io"), "open"), {path_text(path), py::str("rb")}), 0};
    py::object result;
    try {
        struct stat st;
        const long fd = PyLong_AsLong(call_method(source.file, "fileno").ptr());
        if (fd == -1 && PyErr_Occurred()) throw_error();
        if (::fstat(static_cast<int>(fd), &st) != 0) {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path_text(path).ptr());
            throw_error();
        }
        source.left = static_cast<Py_ssize_t>(st.st_size);
        result = unpickle_named(source, path, writer);
    } catch (py::error_already_set&) {
        rethrow_after([&] { call_method(source.file, "close"); });
    }
    call_method(source.file, "close");
    return result;
}

py::object load(const std::string& path, FilledAfterSettling& fills, const WriterText* writer) {
    py::object bytes = read_whole(path);
    py::object records = unpickle_plain(PyBytes_AS_STRING(bytes.ptr()),
                                        static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())), fills);
    if (records) return records;
    Source source{call_with(get_attr(import("io"), "BytesIO"), {bytes}), PyBytes_GET_SIZE(bytes.ptr())};
    return unpickle_named(source, path, writer);
}

}  // namespace tq::workers
