// Path objects (os.PathLike), as the functions of os take them.
#pragma once

#include "private_functions.hpp"

namespace tq {

// Whether o is a path object: its type defines __fspath__, the test of
// os.fspath and open (an instance attribute of that name does not count).
inline bool is_path_like(PyObject* o) {
    static const PerInterpreter fspath("__fspath__");
    return type_lookup(Py_TYPE(o), fspath) != nullptr;
}

}  // namespace tq
