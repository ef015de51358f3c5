// Initialisation of bivalor: imports nodara, quillet and ostravel, in this
// order, and creates IntegerBipolarOutrankingDigraph by the register function
// of its own file.
#include "objects.hpp"
#include "registrations.hpp"

namespace bivalor {

static const char* const kModuleDoc =
    "Integer bipolar outranking digraphs of big-data performance tableaux.\n\n"
    "The speed-oriented counterpart of ostravel for tableaux of the big-data form\n"
    "(integer action keys and floating-point performances):\n"
    "IntegerBipolarOutrankingDigraph values every ordered pair of actions with an\n"
    "integer credibility between minus and plus the total criteria weight,\n"
    "computed in one process or by forked worker processes, and measures its\n"
    "size, determinateness and correlations with other relations and rankings.";

static void exec_module(py::handle m) {
    tq::register_module(m);
    tq::set_attr(m, "array", tq::import("array"));
    tq::set_attr(m, "__version__", py::str("rev-1.0"));
    tq::take_over(m, "nodara");
    tq::take_over(m, "bivalor");
    tq::take_over(m, "quillet");
    // from ostravel import BipolarOutrankingDigraph
    py::object bod = tq::attr_if_present(tq::import("ostravel"), "BipolarOutrankingDigraph");
    if (!bod) tq::raise(PyExc_ImportError, "cannot import name 'BipolarOutrankingDigraph' from 'ostravel'");
    tq::set_attr(m, "BipolarOutrankingDigraph", bod);

    register_IntegerBipolarOutrankingDigraph(m);
}

}  // namespace bivalor

TQ_MODULE(bivalor, bivalor::kModuleDoc, bivalor::exec_module)
