// _digraph_scores: the native road of the gamma sets and of the Copeland and
// net-flows rankings of the collection's digraph classes, for relations that
// hold exact ints.  A private module: the collection's digraph classes call
// it when it can be imported and keep their Python code otherwise.
//
//   gamma_sets(relation, actions, med, below)
//   copeland_ranking(relation, actions, med)
//   net_flows_ranking(relation, actions)
//
// `actions` is the list of the action keys in the digraph's order.  Each
// function returns its result, or None when the relation is not one it reads
// (then the caller's Python road gives the result or the error).
#include "scores.hpp"

#include <new>

namespace digraph_scores {
namespace {

// Runs the body, turning C++ exceptions into the pending Python error.
template <class F>
PyObject* guarded(F&& body) {
    try {
        return body().release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

bool arity(const char* name, Py_ssize_t nargs, Py_ssize_t want) {
    if (nargs == want) return true;
    PyErr_Format(PyExc_TypeError, "%s() takes exactly %zd arguments (%zd given)", name, want, nargs);
    return false;
}

PyObject* py_gamma_sets(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (!arity("gamma_sets", nargs, 4)) return nullptr;
    const int below = PyObject_IsTrue(args[3]);
    if (below < 0) return nullptr;
    return guarded([&] { return gamma_sets(args[0], args[1], args[2], below != 0); });
}

PyObject* py_copeland_ranking(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (!arity("copeland_ranking", nargs, 3)) return nullptr;
    return guarded([&] { return copeland_ranking(args[0], args[1], args[2]); });
}

PyObject* py_net_flows_ranking(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (!arity("net_flows_ranking", nargs, 2)) return nullptr;
    return guarded([&] { return net_flows_ranking(args[0], args[1]); });
}

PyMethodDef kFunctions[] = {
    {"gamma_sets", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_gamma_sets)), METH_FASTCALL,
     "gamma_sets(relation, actions, med, below): {x: (succ, pred)} of the actions beyond med, or None."},
    {"copeland_ranking", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_copeland_ranking)),
     METH_FASTCALL, "copeland_ranking(relation, actions, med): the actions best first by Copeland score, or None."},
    {"net_flows_ranking", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_net_flows_ranking)),
     METH_FASTCALL, "net_flows_ranking(relation, actions): the actions best first by net flow, or None."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef_Slot kSlots[] = {{0, nullptr}};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT,
                       "_digraph_scores",
                       "Gamma sets and Copeland and net-flows rankings of integer relations.",
                       0,
                       kFunctions,
                       kSlots,
                       nullptr,
                       nullptr,
                       nullptr};

}  // namespace
}  // namespace digraph_scores

extern "C" PYBIND11_EXPORT PyObject* PyInit__digraph_scores() { return PyModuleDef_Init(&digraph_scores::kModule); }
