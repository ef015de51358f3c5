// Initialisation of morvane: takes over the public names of nodara and
// bivalor and creates IntegerQuantilesSortingDigraph on bivalor's integer
// outranking digraph, by the register function of its own file.
//
// The construction context (actions, criteria, evaluation, categories,
// profiles, valuationdomain; construction_context.cpp) is bound as module
// variables by the first construction; the import creates none of them.
#include "exit_stage.hpp"
#include "objects.hpp"
#include "registrations.hpp"
#include "relation_step.hpp"
#include "sorting.hpp"

namespace morvane {

namespace {

const char* const kModuleDoc =
    "Integer quantiles sorting digraphs of big-data performance tableaux.\n\n"
    "IntegerQuantilesSortingDigraph sorts the actions of a tableau of the\n"
    "big-data form into quantile categories by outranking against per-criterion\n"
    "limit profiles, in one process or by forked worker processes, and offers the\n"
    "sorting credibilities, the category contents, a quantile ordering and a weak\n"
    "order of the actions, with text and HTML reports.";

void exec_module(py::handle m) {
    tq::register_module(m);
    tq::take_over(m, "nodara");
    tq::take_over(m, "bivalor");
    // bivalor's own _constructRelationSimple, kept as the import finds it.
    remember_base_routine();
    tq::take_over(m, "morvane");

    register_IntegerQuantilesSortingDigraph(m);
    register_context_functions(m);
    tq::set_attr(m, "__test__", tq::steal(PyDict_New()));
}

}  // namespace

}  // namespace morvane

TQ_MODULE(morvane, morvane::kModuleDoc, morvane::exec_module)
