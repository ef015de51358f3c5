#include "page_file.hpp"

namespace tq {

PageFile PageFile::fresh(Keywords open_keywords) {
    PageFile file;
    // Only the name is kept: the temporary-file object closes its handle as
    // it goes.
    file.name_ = get_attr(call_method_with(import("tempfile"), "NamedTemporaryFile", {},
                                           {{"suffix", py::str(".html")}, {"delete", Py_False}, {"dir", py::str(".")}}),
                          "name");
    // From here on the destructor removes the file should the page fail.
    file.remove_on_failure_ = true;
    file.text_ = call_with(get_attr(import("builtins"), "open"), {file.name_, py::str("w")}, open_keywords);
    return file;
}

PageFile PageFile::replacing(const char* path) {
    PageFile file;
    file.name_ = py::str(path);
    file.replacing_ = std::make_unique<ReplacingFile>(path, file.name_);
    return file;
}

PageFile::~PageFile() {
    // A private file goes with its ReplacingFile, and the fixed name is never
    // removed; an object moved from holds nothing.
    if (done_ || !remove_on_failure_ || !name_) return;
    // Runs while the page's error unwinds: that error stays the one raised
    // unless a fatal one comes here, and nothing here may throw (the
    // clean-up rule of FirstError).
    FirstError first;
    if (text_) {
        PyObject* r = PyObject_CallMethod(text_.ptr(), "close", nullptr);
        if (!r) first.absorb();
        Py_XDECREF(r);
    }
    text_ = py::object();
    if (PyObject* os = PyImport_ImportModule("os")) {
        PyObject* r = PyObject_CallMethod(os, "remove", "O", name_.ptr());
        Py_XDECREF(r);
        Py_DECREF(os);
    }
    first.absorb();
    first.hand_on();
}

void PageFile::write(py::handle page) {
    if (replacing_) {
        // What open(path, "w") writes: the platform's default encoding for
        // text files, strictly.
        if (!PyUnicode_Check(page.ptr())) {
            PyErr_Format(PyExc_TypeError, "write() argument must be str, not %s", Py_TYPE(page.ptr())->tp_name);
            throw_error();
        }
        py::object encoding = call_method_with(import("locale"), "getpreferredencoding", {Py_False});
        py::object bytes = steal(PyUnicode_AsEncodedString(page.ptr(), utf8_lossless(encoding).c_str(), "strict"));
        replacing_->commit(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    } else {
        try {
            call_method_with(text_, "write", {page});
        } catch (py::error_already_set&) {
            rethrow_after([&] { call_method(text_, "close"); });
        }
        call_method(text_, "close");
    }
    done_ = true;
}

}  // namespace tq
