// What the reader and the writer of the stored tableau file share.
#pragma once

#include "objects.hpp"
#include "path_like.hpp"

#include <string>

namespace quillet {

namespace py = pybind11;

// The name of a stored tableau as save and the reader take it, to which
// both append ".py": a text as it stands, a path object (os.PathLike) as its
// file system path (os.fspath, never its str(): a DirEntry's is its repr),
// which must be a text; anything else is handed back as it is.
inline py::object stored_tableau_name(py::handle file) {
    if (PyUnicode_Check(file.ptr()) || !tq::is_path_like(file.ptr())) return tq::borrow(file);
    py::object path = tq::steal(PyOS_FSPath(file.ptr()));
    if (!PyUnicode_Check(path.ptr()))
        tq::raise(PyExc_TypeError, std::string("a stored tableau's name must be a str or an os.PathLike of str, not "
                                               "a path of ") + Py_TYPE(path.ptr())->tp_name);
    return path;
}

// The one import statement of a stored tableau file: the writer puts it
// first, the reader accepts no other.
inline constexpr const char* kImportLine = "from collections import OrderedDict";

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace quillet
