// SparseIntegerOutrankingDigraph.__init__: sorts the actions of a big
// tableau into quantile classes with one quantiles sorting digraph, joins the
// classes into ordered components, builds and ranks one integer outranking
// digraph per component (in this process or by forked workers), joins the
// component rankings into `boostedRanking` and closes the record; no
// relation over all pairs of actions is ever computed.
#include "construction.hpp"

namespace lentivo::construction {

TQ_METHOD(sparseOutrankingInit, (argPerfTab), (quantiles, 4), (quantilesOrderingStrategy, "average"),
          (OptimalQuantileOrdering, False), (LowerClosed, False), (componentRankingRule, "Copeland"),
          (minimalComponentSize, 1), (Threading, False), (tempDir, None), (componentThreadingThreshold, 50),
          (nbrOfCPUs, 1), (save2File, None), (CopyPerfTab, False), (Comments, False), (Debug, False)) {
    // One construction of lentivo at a time in the process (its module
    // variables are its context), released on every road.
    tq::ConstructionLock::Hold hold(construction_lock());
    py::handle self = a[P::self], module = a.module();
    // The arguments, all converted and checked before anything is built.
    const int32_t q = tq::to_int32(a[P::quantiles]);
    py::handle strategy = a[P::quantilesOrderingStrategy];
    const bool optimal = tq::to_bool(a[P::OptimalQuantileOrdering]);
    const bool lowerClosed = tq::to_bool(a[P::LowerClosed]);
    py::handle rankingRule = a[P::componentRankingRule];
    const int32_t minimalSize = tq::to_int32(a[P::minimalComponentSize]);
    const bool threading = tq::to_bool(a[P::Threading]);
    py::handle tempDir = a[P::tempDir];
    tq::to_int32(a[P::componentThreadingThreshold]);  // checked, no other effect
    const int32_t cpus = tq::to_int32(a[P::nbrOfCPUs]);
    py::handle save2File = a[P::save2File];
    const bool copy = tq::to_bool(a[P::CopyPerfTab]);
    const bool comments = tq::to_bool(a[P::Comments]);
    const bool debug = tq::to_bool(a[P::Debug]);
    require_workers(threading, cpus);
    require_report_path(save2File);

    // The other modules' classes and functions, obtained first so that a
    // missing module fails before any attribute is set; then the banner.
    Bindings with;
    if (comments) tq::print("Compiled SparseIntegerOutrankingDigraph class");

    // The tableau taken over, the sorting parameters and the quantiles
    // sorting of the actions.
    Opening opening = open_construction(self, module, a[P::argPerfTab], strategy,
                                        {q, lowerClosed, copy, threading, tempDir, cpus, comments, debug}, true, with);
    DataInput& in = opening.in;

    // The quantile classes ordered best first and joined into components.
    py::list decomposition =
        run_preordering(self, module, minimalSize, py::bool_(optimal), threading, cpus, comments, debug, in.runTimes, with);

    // "decomposing" is timed from the component count to the closing
    // record's end.
    const double d0 = with.clock.now();
    const int32_t nc = count_components(self, decomposition);

    // One ranked outranking digraph per component, by forked workers when the
    // sorting parameters hold Threading, else in this process.
    Components step;
    if (tq::to_bool(get_item(get_attr(self, "sortingParameters"), "Threading"))) {
        step = components_by_workers(module, tq::lookup_global(module, "decomposition"), nc, cpus, tempDir, comments,
                                     debug, "_worker", [](py::handle compDict) {
                                         return get_attr(get_item(compDict, "subGraph"), "copelandRanking");
                                     });
    } else {
        step = component_digraphs_in_process(self, module, nc, with);
    }

    // The closing record: the fill rate and each action's component, from the
    // component digraphs' orders and actions.
    close_record(self, step.components, in.weightSum, [](py::handle record) {
        py::object digraph = get_item(record, "subGraph");
        return ComponentMembers{get_attr(digraph, "order"), get_attr(digraph, "actions")};
    });
    const double decomposing = with.clock.now() - d0;
    record_time(in.runTimes, "decomposing", decomposing);
    if (comments) print_formatted("decomposing time: %.4f", decomposing);

    // The global ranking joined from the component rankings, and the totals.
    close_ordering(self, rankingRule, step.boostedRanking, save2File, in, comments, with);
    return py::none();
}

}  // namespace lentivo::construction
