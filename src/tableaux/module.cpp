// Initialisation of quillet: takes over velmora's public names, binds
// OrderedDict, and creates the tableau classes in this order, each by the
// register function of its own file.
#include "objects.hpp"
#include "registrations.hpp"

namespace quillet {

static const char* const kModuleDoc =
    "Performance tableaux of the big-data form and random tableau generators.\n\n"
    "A big-data tableau has integer action keys, real performances and integer\n"
    "criteria weights.  The module loads and saves stored tableau files, converts\n"
    "tableaux to and from the standard decimal form of velmora, prints criteria\n"
    "and performance reports, shows an HTML heat map, builds partial and\n"
    "normalized tableaux, and generates random tableaux: standard, ranks, cost\n"
    "versus benefit, criteria coalitions and three objectives.  Every class\n"
    "derives from velmora.PerformanceTableau through cPerformanceTableau.";

static void exec_module(py::handle m) {
    tq::register_module(m);
    tq::set_attr(m, "__version__", py::str("1.0.0"));
    tq::take_over(m, "velmora");
    tq::set_attr(m, "OrderedDict", tq::get_attr(tq::import("collections"), "OrderedDict"));

    register_cPerformanceTableau(m);
    register_cPartialPerformanceTableau(m);
    // The random generators.
    register_cRandomPerformanceTableau(m);
    register_cRandomRankPerformanceTableau(m);
    register_cRandomCoalitionsPerformanceTableau(m);
    register_cRandom3ObjectivesPerformanceTableau(m);
    register_cRandomCBPerformanceTableau(m);
    register_cNormalizedPerformanceTableau(m);
}

}  // namespace quillet

TQ_MODULE(quillet, quillet::kModuleDoc, quillet::exec_module)
