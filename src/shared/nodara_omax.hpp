// Whether the bipolar disjunction `omax` that bivalor's namespace holds is
// nodara's own function, which the relation kernel computes natively
// (kernel::bipolar_disjunction) instead of calling it once per pair.
#pragma once

#include "objects.hpp"

namespace tq {

// The `omax` of a module's namespace (borrowed), or null when it has none;
// an error of the look-up propagates.
inline PyObject* namespace_omax(py::handle module) { return dict_entry(PyModule_GetDict(module.ptr()), "omax"); }

// True when f is the omax of the loaded nodara module; false for a null f,
// when nodara is not loaded and when it has no omax (AttributeError); raises
// every other error of the look-ups.
inline bool is_nodara_omax(PyObject* f) {
    if (!f) return false;
    // Held while the look-ups below run (a module's __getattr__, say), which
    // may rebind the name that held it.
    const py::object held = borrow(f);
    const py::object nodara = loaded_module("nodara");
    if (!nodara) return false;
    const py::object own = attr_if_present(nodara, "omax");
    return own && own.ptr() == f;
}

// True when the omax of the loaded bivalor module (the module of that name
// in sys.modules) is nodara's own: the test of the native roads of lentivo
// and morvane, which compute bivalor's relation in its place.  Raises the
// errors of the look-ups themselves.
//
// bivalor not loaded (absent from sys.modules), or bound there to an object
// that is not a module (which has no module namespace to read), answers
// false; nothing is imported.  Both callers have imported bivalor
// themselves before they ask (at their module's import and at the start of
// each step), so the module is missing only where Python code that the step
// ran (an iterator or a property of the caller's) took it out of
// sys.modules meanwhile.  An
// import at this point would run bivalor's initialisation again as a side
// effect of a question, in a new module object whose namespace no road of
// this call reads (the classes it found keep their own module), and would
// raise the import's errors where the answer only chooses between two
// roads.  False sends the step to the Python road, which calls what the
// caller has and gives the same result.
inline bool bivalor_omax_is_nodaras() {
    const py::object bivalor = loaded_module("bivalor");
    if (!bivalor || !PyModule_Check(bivalor.ptr())) return false;
    return is_nodara_omax(namespace_omax(bivalor));
}

}  // namespace tq
