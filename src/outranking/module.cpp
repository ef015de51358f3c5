// Initialisation of bivalor: imports nodara, quillet and ostravel, in this
// order, and creates IntegerBipolarOutrankingDigraph with its method table.
#include "digraph.hpp"

namespace bivalor {

static const char* const kModuleDoc =
    "Integer bipolar outranking digraphs: the speed-oriented counterpart of ostravel for "
    "performance tableaux of the big-data form (integer action keys and floating-point "
    "performances).";

static const char* const kClassDoc =
    "Integer-valued bipolar outranking digraph of a performance tableau.\n\n"
    "Parameters:\n"
    "    argPerfTab: a performance tableau, or the name of a stored tableau to load;\n"
    "    coalition: a subset of criteria keys (all criteria when None);\n"
    "    hasNoVeto: ignore veto and counter-veto situations;\n"
    "    hasBipolarVeto: kept for compatibility, the veto is always bipolar;\n"
    "    Threading: compute the relation with forked worker processes;\n"
    "    nbrCores: number of worker processes (the CPU count when None).\n\n"
    "Example:\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from bivalor import IntegerBipolarOutrankingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=100, seed=1)\n"
    "    >>> g = IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=4)\n"
    "    >>> g.relation[1][2]\n";

static void exec_module(py::handle m) {
    tq::register_module(m);
    py::object array_module = tq::import("array");
    if (PyObject_SetAttrString(m.ptr(), "array", array_module.ptr()) < 0) tq::throw_error();
    if (PyObject_SetAttrString(m.ptr(), "__version__", py::str("rev-1.0").ptr()) < 0) tq::throw_error();
    tq::take_over(m, "nodara");
    tq::take_over(m, "bivalor");
    tq::take_over(m, "quillet");
    py::object ostravel = tq::import("ostravel");
    PyObject* bod = PyObject_GetAttrString(ostravel.ptr(), "BipolarOutrankingDigraph");
    if (!bod) {
        PyErr_Clear();
        tq::raise(PyExc_ImportError, "cannot import name 'BipolarOutrankingDigraph' from 'ostravel'");
    }
    py::object bod_obj = py::reinterpret_steal<py::object>(bod);
    if (PyObject_SetAttrString(m.ptr(), "BipolarOutrankingDigraph", bod) < 0) tq::throw_error();

    tq::make_class(
        m, "IntegerBipolarOutrankingDigraph", {"BipolarOutrankingDigraph", "cPerformanceTableau"}, kClassDoc,
        {
            {"__init__", digraph_init},
            {"__repr__", digraph_repr, "Returns the description of the digraph instance."},
            {"computeCriterionRelation", computeCriterionRelation,
             "Returns the characteristic of 'a outranks b' on criterion c, in the stored values' arithmetic."},
            {"computeSize", computeSize, "Returns the number of validated arcs."},
            {"_constructRelationWithThreading", constructRelationWithThreading,
             "Computes the relation in one process or by forked worker processes."},
            {"_constructRelationSimple", constructRelationSimple,
             "Computes the integer outranking relation of the initial over the terminal actions."},
            {"computeOrdinalCorrelation", computeOrdinalCorrelation,
             "Returns the ordinal correlation with the relation of another digraph."},
            {"computeOrderCorrelation", computeOrderCorrelation,
             "Returns the correlation with a linear order given worst first."},
            {"computeRankingCorrelation", computeRankingCorrelation,
             "Returns the correlation with a ranking given best first."},
            {"computeOrdinalCorrelationMP", computeOrdinalCorrelationMP,
             "Returns the ordinal correlation, computed by forked worker processes."},
            {"criterionCharacteristicFunction", criterionCharacteristicFunction,
             "Returns the characteristic of 'a outranks b' on criterion c, in single precision."},
            {"computeDeterminateness", computeDeterminateness,
             "Returns the determinateness of the relation as a percentage."},
            {"convertValuation2Decimal", convertValuation2Decimal},
            {"showActions", showActions, "Prints the decision actions."},
        });
}

}  // namespace bivalor

TQ_MODULE(bivalor, bivalor::kModuleDoc, bivalor::exec_module)
