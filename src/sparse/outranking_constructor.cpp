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
    // variables are its context), released on every road; nested in
    // another, it leaves that one's context as it found it.
    Turn turn(a.module());
    // The arguments, all converted and checked before anything is built.
    Construction call;
    call.banner = "Compiled SparseIntegerOutrankingDigraph class";
    call.quantiles = tq::to_int32(a[P::quantiles]);
    call.strategy = a[P::quantilesOrderingStrategy];
    call.optimal = py::bool_(tq::to_bool(a[P::OptimalQuantileOrdering]));
    call.lowerClosed = tq::to_bool(a[P::LowerClosed]);
    call.rankingRule = a[P::componentRankingRule];
    call.minimalSize = tq::to_int32(a[P::minimalComponentSize]);
    call.threading = tq::to_bool(a[P::Threading]);
    call.tempDir = a[P::tempDir];
    tq::to_int32(a[P::componentThreadingThreshold]);  // checked, no other effect
    call.nbrOfCPUs = tq::to_int32(a[P::nbrOfCPUs]);
    call.save2File = a[P::save2File];
    call.copyPerfTab = tq::to_bool(a[P::CopyPerfTab]);
    call.comments = tq::to_bool(a[P::Comments]);
    call.debug = tq::to_bool(a[P::Debug]);
    call.keepNA = true;

    // One ranked outranking digraph per component, by forked workers or in
    // this process; the closing record reads the fill rate and each action's
    // component from the component digraphs' orders and actions.
    ComponentStep step;
    step.byWorkers = [](const StepInput& s) {
        return components_by_workers(s.module, tq::lookup_global(s.module, "decomposition"), s.nc, s.call.nbrOfCPUs,
                                     s.call.tempDir, s.call.comments, s.call.debug, "_worker",
                                     [](py::handle compDict) {
                                         return tq::get_attr(tq::get_item(compDict, "subGraph"), "copelandRanking");
                                     });
    };
    step.inProcess = [](const StepInput& s) {
        return component_digraphs_in_process(s.self, s.module, s.nc, s.imports);
    };
    step.members = [](py::handle record) {
        py::object digraph = tq::get_item(record, "subGraph");
        return ComponentMembers{tq::get_attr(digraph, "order"), tq::get_attr(digraph, "actions")};
    };
    construct(a[P::self], a.module(), a[P::argPerfTab], call, step);
    turn.end();
    return py::none();
}

}  // namespace lentivo::construction
