// The component step of cQuantilesRankingDigraph: each component's integer
// outranking digraph is built, ranked and dropped at once, in this process
// (by the constructor's ranking rule) or by forked workers fed from a task
// queue (Copeland rule), which return the component records as worker files.
#include "gil_parallel.hpp"
#include "ranking.hpp"

namespace lentivo::ranking {

construction::Components component_rankings_in_process(py::handle self, py::handle module, int32_t nc,
                                                       py::handle rankingRule, const construction::Imports& imports,
                                                       tq::handover::Request* sortingTable,
                                                       const construction::ActionRecords* walked, int32_t& largest) {
    tq::set_attr(self, "nbrOfCPUs", tq::new_int(1));
    construction::Components out{tq::new_ordered_dict(), py::list()};
    largest = 0;
    const bool copeland = tq::equals(rankingRule, py::str("Copeland"));
    const char* rankingMethod = copeland ? "computeCopelandRanking" : "computeNetFlowsRanking";
    py::object partial = tq::lookup_global(module, "PartialPerformanceTableau");

    py::object flatTableau = tq::lookup_global(module, "perfTab");
    py::object decomposition = tq::lookup_global(module, "decomposition");
    const std::vector<py::object> flatActions = key_lists_of(decomposition, nc);

    // The records and the boosted ranking are made here and handed out at the
    // end; each component's entry, the module's tableau and the object's
    // `nd` are read again for each one: the other threads may have their
    // turn between two components.
    py::bool_ no(false);
    tq::LockTurns turns;
    auto component = [&](long k, py::object flatRanking) {
        turns.pass();
        py::object entry = tq::get_index(tq::lookup_global(module, "decomposition"), k - 1);
        const long nd = static_cast<long>(tq::to_int32(tq::get_attr(self, "nd")));
        py::str key(construction::component_key(k, nd));
        py::dict record;
        tq::set_item(record, "rank", tq::new_int(k));
        tq::set_item(out.components, key, record);
        py::object compActions = tq::get_index(entry, 1);
        const Py_ssize_t size = PyObject_Size(compActions.ptr());
        if (size < 0) tq::throw_error();
        if (size > largest) largest = static_cast<int32_t>(size);
        py::object ranking;
        const size_t at = static_cast<size_t>(k - 1);
        if (flatRanking && flatActions[at].ptr() == compActions.ptr() &&
            tq::lookup_global(module, "perfTab").ptr() == flatTableau.ptr()) {
            py::object bounds = tq::get_index(entry, 0);
            tq::set_item(record, "lowQtileLimit", tq::get_index(bounds, 1));
            tq::set_item(record, "highQtileLimit", tq::get_index(bounds, 0));
            ranking = std::move(flatRanking);
        } else {
            py::object part = tq::call_with(partial, {tq::lookup_global(module, "perfTab")}, {{"actionsSubset", compActions}});
            py::object bounds = tq::get_index(entry, 0);
            tq::set_item(record, "lowQtileLimit", tq::get_index(bounds, 1));
            tq::set_item(record, "highQtileLimit", tq::get_index(bounds, 0));
            // The digraph lives only for its ranking.
            py::object digraph = tq::call_with(imports.IntegerBipolarOutrankingDigraph, {part},
                                           {{"WithConcordanceRelation", no}, {"WithVetoCounts", no}, {"CopyPerfTab", no}});
            ranking = tq::call_method(digraph, rankingMethod);
        }
        tq::set_item(record, "componentRanking", ranking);
        tq::extend_list(out.boostedRanking, ranking);
        if (PyErr_CheckSignals() < 0) tq::throw_error();
    };

    // The rankings that need none of the road's objects are computed on
    // helper threads while this thread makes the records of the components
    // finished, in order (a component whose ranking is missing takes the
    // Python road here, in its turn); a pass uses a ranking only while it
    // reads the same tableau and key list as the ranking was computed from.
    // The action records found for the rankings go with the components to
    // the closing record.
    FlatRanker ranker(flatTableau, partial, imports.IntegerBipolarOutrankingDigraph, copeland);
    ranker.reuse(sortingTable);
    ranker.reuse(walked);
    if (ranker.usable() && static_cast<long>(flatActions.size()) == nc) {
        out.ranked = std::make_shared<construction::RankedRecords>();
        ranker.rank(
            flatActions, [&](size_t c, py::object ranking) { component(static_cast<long>(c) + 1, std::move(ranking)); },
            out.ranked.get());
    } else {
        for (long k = 1; k <= nc; ++k) component(k, py::object());
    }
    return out;
}

TQ_FUNCTION(worker1, (input)) {
    construction::serve_component_tasks(a.module(), a[P::input], "_decompose1");
    return py::none();
}

TQ_FUNCTION(decompose1, (i), (nc), (tempDirName)) {
    return construction::run_component_task(
        a.module(), a[P::i], a[P::nc], a[P::tempDirName],
        [](py::dict& record, py::handle digraph) {
            tq::set_item(record, "componentRanking", tq::call_method(digraph, "computeCopelandRanking"));
        },
        [&a](py::handle perfTab, py::handle compActions, py::dict& record) -> py::object {
            py::object digraphClass = tq::get_attr(tq::import("bivalor"), "IntegerBipolarOutrankingDigraph");
            py::object ranking = rank_inherited(tq::to_int32(a[P::i]), perfTab, compActions, digraphClass);
            if (!ranking) {
                FlatRanker ranker(perfTab, py::handle(), digraphClass, true);
                if (ranker.usable())
                    ranking = std::move(ranker.rank({tq::borrow(compActions)})[0]);
            }
            if (!ranking) return py::object();
            tq::set_item(record, "componentRanking", ranking);
            return tq::new_int(PyList_GET_SIZE(ranking.ptr()));
        });
}

}  // namespace lentivo::ranking
