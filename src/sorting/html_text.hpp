// Texts placed in the module's HTML pages.
#pragma once

#include "atomic_file.hpp"
#include "html_escape.hpp"
#include "objects.hpp"

namespace morvane {

using tq::html_escaped;

// Writes the page text to the file and renames it over its name, encoded as
// open(path, "w") would encode it (the platform's default for text files);
// a page that is no str fails as a text file's write() fails.
inline void commit_page(tq::ReplacingFile& file, pybind11::handle page) {
    if (!PyUnicode_Check(page.ptr())) {
        PyErr_Format(PyExc_TypeError, "write() argument must be str, not %s", Py_TYPE(page.ptr())->tp_name);
        throw pybind11::error_already_set();
    }
    pybind11::object encoding = tq::import("locale").attr("getpreferredencoding")(pybind11::bool_(false));
    pybind11::object bytes =
        tq::steal(PyUnicode_AsEncodedString(page.ptr(), tq::to_utf8(encoding).c_str(), "strict"));
    file.commit(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

}  // namespace morvane
