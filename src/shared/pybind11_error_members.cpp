// The members of pybind11's error type that <pybind11/pytypes.h> declares
// and only <pybind11/pybind11.h> (with the cast.h it includes) defines:
// error_already_set::what(), the deleter of the error it holds, the type's
// vtable, and the str conversion (handle::cast<std::string>) with which the
// error's message is formatted.  Every other file includes pytypes.h alone
// (binding.hpp): its objects refer to these members without defining them,
// and this file, in the library that every module links (tq_shared), holds
// their one definition.  A member missing at the link would show only when
// the module is imported (the interpreter loads modules with every symbol
// resolved); the link fails instead, on the hidden symbol, and each module's
// symbols are checked after the link too (cmake/check_module_symbols.cmake).
// The lock that the error's deleter and what() take is pybind11's simple one
// (PyGILState_Ensure and PyGILState_Release).  Its default one goes through
// pybind11's internals, which keep thread-local state (room in every thread's
// static TLS, CMakeLists.txt says why that is scarce) and call the
// interpreter's private functions (_PyThreadState_UncheckedGet, and
// _PyType_Lookup and _PyObject_GetDictPtr in the types they make), for
// nothing that these modules use: they register no pybind11 type.  No other
// file includes pybind11's lock (they include pytypes.h alone), so the
// choice is this file's.
#define PYBIND11_SIMPLE_GIL_MANAGEMENT
#include <pybind11/pybind11.h>

#include "binding.hpp"

#include <string>

// The str conversion, which the other files call out of line.
template std::string pybind11::handle::cast<std::string>() const;

namespace tq::detail {

// Nothing calls it: it constructs the error (whose constructor takes the
// deleter) and asks for its what(), which makes the compiler emit both, the
// vtable and what they call into this object.  It keeps external linkage, so
// that it is compiled although nothing calls it; no header declares it, since
// no other file has a use for it, so it is declared here.
const char* emit_error_members();

const char* emit_error_members() {
    py::error_already_set e;
    return e.what();
}

}  // namespace tq::detail
