// Initialisation of lentivo: imports array, bivalor and morvane (taking over
// their public names), binds time and Decimal, then creates the three sparse
// digraph classes, the four worker module functions and the initializer of
// the pool's workers, in this order, each by the register function of its own
// file.
#include "objects.hpp"
#include "ranking.hpp"
#include "registrations.hpp"

namespace lentivo {

namespace {

const char* const kModuleDoc =
    "Sparse pre-ranked outranking digraphs of very large performance tableaux.\n\n"
    "The compiled extension of the Tarquell collection for integer outranking\n"
    "digraph objects of very large order, a partial counterpart of the\n"
    "collection's pure sparse outranking module.  The actions are sorted into\n"
    "quantile classes, the classes are ordered and grouped into components, and\n"
    "each component is ranked on its own (in one process or by forked worker\n"
    "processes); the component rankings, joined best component first, give one\n"
    "global ranking, boostedRanking.  The relation between two actions is\n"
    "computed on demand.\n\n"
    "SparseIntegerOutrankingDigraph keeps every component's outranking digraph;\n"
    "cQuantilesRankingDigraph keeps only a ranking per component and suits\n"
    "tableaux of 100000 actions and more.";

void exec_module(py::handle m) {
    tq::register_module(m);
    tq::set_attr(m, "array", tq::import("array"));
    tq::take_over(m, "bivalor");
    tq::take_over(m, "morvane");
    tq::set_attr(m, "time", tq::get_attr(tq::import("time"), "time"));
    tq::set_attr(m, "Decimal", tq::get_attr(tq::import("decimal"), "Decimal"));
    tq::take_over(m, "lentivo");

    register_SparseIntegerDigraph(m);
    register_component_digraph_workers(m);
    // The second base of the sparse outranking digraph, bound again: the
    // take-over of bivalor brought the same class.
    tq::set_attr(m, "cPerformanceTableau", tq::get_attr(tq::import("quillet"), "cPerformanceTableau"));
    register_SparseIntegerOutrankingDigraph(m);
    register_component_ranking_workers(m);
    register_pool_initializer(m);
    register_cQuantilesRankingDigraph(m);
    // The classes and methods of the native ranking road, as loaded now.
    ranking::remember_loaded_road_classes();
    tq::set_attr(m, "__test__", tq::steal(PyDict_New()));
}

}  // namespace

}  // namespace lentivo

TQ_MODULE(lentivo, lentivo::kModuleDoc, lentivo::exec_module)
