// cQuantilesRankingDigraph.__init__: the phases of the sparse construction
// with the class's own pre-ordering and a component step that keeps only the
// ranking of each component; the object holds no component digraph and no
// NA, so its size grows with the number of actions only.
#include "ranking.hpp"

namespace lentivo::ranking {

using namespace construction;

TQ_METHOD(quantilesInit, (argPerfTab), (quantiles, 4), (quantilesOrderingStrategy, "optimal"), (LowerClosed, False),
          (componentRankingRule, "Copeland"), (minimalComponentSize, 1), (Threading, False), (tempDir, None),
          (nbrOfCPUs, 1), (save2File, None), (CopyPerfTab, False), (Comments, False), (Debug, False)) {
    // One construction of lentivo at a time in the process (its module
    // variables are its context), released on every road.
    tq::ConstructionLock::Hold hold(construction_lock());
    py::handle self = a[P::self], module = a.module();
    // The arguments, all converted and checked before anything is built.
    const int32_t q = tq::to_int32(a[P::quantiles]);
    py::handle strategy = a[P::quantilesOrderingStrategy];
    const bool lowerClosed = tq::to_bool(a[P::LowerClosed]);
    py::handle rankingRule = a[P::componentRankingRule];
    const int32_t minimalSize = tq::to_int32(a[P::minimalComponentSize]);
    const bool threading = tq::to_bool(a[P::Threading]);
    py::handle tempDir = a[P::tempDir];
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
    if (comments) tq::print("Compiled cQuantilesRankingDigraph class");

    // The tableau taken over (its NA is read and checked, not kept), the
    // sorting parameters and the quantiles sorting of the actions, whose
    // description is printed under Comments.
    SortingCall call{q, lowerClosed, copy, threading, tempDir, cpus, comments, debug};
    call.printSorter = true;
    Opening opening = open_construction(self, module, a[P::argPerfTab], strategy, call, false, with);
    DataInput& in = opening.in;

    // The quantile classes ordered best first and joined into components.
    py::list decomposition =
        run_preordering(self, module, minimalSize, py::handle(), threading, cpus, comments, debug, in.runTimes, with);

    // "decomposing" is timed from the component count to the closing
    // record's end.
    const double d0 = with.clock.now();
    const int32_t nc = count_components(self, decomposition);

    // One ranking per component and no digraph, by forked workers when the
    // sorting parameters hold Threading, else in this process.
    Components step;
    int32_t largest = 0;
    if (tq::to_bool(get_item(get_attr(self, "sortingParameters"), "Threading"))) {
        WorkerRoadOptions options;
        options.maximalSize = &largest;
        options.debugIndex = true;
        // The workers inherit the components' performances read here.
        py::object decomposition = tq::lookup_global(module, "decomposition");
        InheritedInputs inputs(in.perfTab, with.IntegerBipolarOutrankingDigraph, key_lists_of(decomposition, nc));
        step = components_by_workers(
            module, tq::lookup_global(module, "decomposition"), nc, cpus, tempDir, comments, debug, "_worker1",
            [](py::handle compDict) { return get_item(compDict, "componentRanking"); }, options);
    } else {
        step = component_rankings_in_process(self, module, nc, rankingRule, with, largest);
    }

    // The closing record: the fill rate and each action's component from the
    // component rankings, whose keys are used as they are.
    close_record(self, step.components, in.weightSum, [](py::handle record) {
        py::object ranking = get_item(record, "componentRanking");
        const Py_ssize_t n = PyObject_Size(ranking.ptr());
        if (n < 0) tq::throw_error();
        return ComponentMembers{tq::new_int(n), ranking, /*asInt32=*/false};
    });
    tq::set_attr(self, "maximalComponentSize", tq::new_int(largest));
    const double decomposing = with.clock.now() - d0;
    record_time(in.runTimes, "decomposing", decomposing);
    if (comments) print_formatted("decomposing time: %.4f", decomposing);

    // The global ranking joined from the component rankings, and the totals.
    close_ordering(self, rankingRule, step.boostedRanking, save2File, in, comments, with);
    return py::none();
}

}  // namespace lentivo::ranking
