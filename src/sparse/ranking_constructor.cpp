// cQuantilesRankingDigraph.__init__: the phases of the sparse construction
// with the class's own pre-ordering and a component step that keeps only the
// ranking of each component; the object holds no component digraph and no
// NA, so its size grows with the number of actions only.
#include "ranking.hpp"

namespace lentivo::ranking {

TQ_METHOD(quantilesInit, (argPerfTab), (quantiles, 4), (quantilesOrderingStrategy, "optimal"), (LowerClosed, False),
          (componentRankingRule, "Copeland"), (minimalComponentSize, 1), (Threading, False), (tempDir, None),
          (nbrOfCPUs, 1), (save2File, None), (CopyPerfTab, False), (Comments, False), (Debug, False)) {
    // The sparse construction's steps and records by their own names, in this
    // body only: at namespace scope the directive would reach the files after
    // this one in a unity batch.
    using namespace construction;

    // One construction of lentivo at a time in the process (its module
    // variables are its context), released on every road; nested in
    // another, it leaves that one's context as it found it.
    Turn turn(a.module());
    // The arguments, all converted and checked before anything is built.
    Construction call;
    call.banner = "Compiled cQuantilesRankingDigraph class";
    call.quantiles = tq::to_int32(a[P::quantiles]);
    call.strategy = a[P::quantilesOrderingStrategy];
    call.lowerClosed = tq::to_bool(a[P::LowerClosed]);
    call.rankingRule = a[P::componentRankingRule];
    call.minimalSize = tq::to_int32(a[P::minimalComponentSize]);
    call.threading = tq::to_bool(a[P::Threading]);
    call.tempDir = a[P::tempDir];
    call.nbrOfCPUs = tq::to_int32(a[P::nbrOfCPUs]);
    call.save2File = a[P::save2File];
    call.copyPerfTab = tq::to_bool(a[P::CopyPerfTab]);
    call.comments = tq::to_bool(a[P::Comments]);
    call.debug = tq::to_bool(a[P::Debug]);
    // The tableau's NA is read and checked, not kept; the sorting digraph's
    // description is printed under Comments; the pre-ordering is the
    // class's own, without OptimalQuantileOrdering.
    call.keepNA = false;
    call.printSorter = true;

    // One ranking per component and no digraph, by forked workers or in this
    // process, each road giving the size of the largest component; the
    // closing record reads the fill rate and each action's component from the
    // component rankings, whose keys are used as they are.
    ComponentStep step;
    step.byWorkers = [](const StepInput& s) {
        int32_t largest = 0;
        WorkerRoadOptions options;
        options.maximalSize = &largest;
        options.debugIndex = true;
        // The workers inherit the components' performances read here.
        py::object decomposition = tq::lookup_global(s.module, "decomposition");
        InheritedInputs inputs(s.perfTab, s.imports.IntegerBipolarOutrankingDigraph, key_lists_of(decomposition, s.nc),
                               s.sortingTable);
        Components built = components_by_workers(
            s.module, tq::lookup_global(s.module, "decomposition"), s.nc, s.call.nbrOfCPUs, s.call.tempDir,
            s.call.comments, s.call.debug, "_worker1",
            [](py::handle compDict) { return tq::get_item(compDict, "componentRanking"); }, options);
        built.maximalSize = largest;
        return built;
    };
    step.inProcess = [](const StepInput& s) {
        int32_t largest = 0;
        Components built = component_rankings_in_process(s.self, s.module, s.nc, s.call.rankingRule, s.imports,
                                                         s.sortingTable, s.actionRecords, largest);
        built.maximalSize = largest;
        return built;
    };
    step.reusesSortingTable = true;
    step.readsActionRecords = true;
    step.members = [](py::handle record) {
        py::object ranking = tq::get_item(record, "componentRanking");
        const Py_ssize_t n = PyObject_Size(ranking.ptr());
        if (n < 0) tq::throw_error();
        return ComponentMembers{tq::new_int(n), ranking, /*asInt32=*/false};
    };
    construct(a[P::self], a.module(), a[P::argPerfTab], call, step);
    turn.end();
    return py::none();
}

}  // namespace lentivo::ranking
