// The four module functions of _digraph_scores with their help texts: each
// reads its arguments and hands them to its road (gamma_sets.cpp,
// rankings.cpp, coalition_correlation.cpp).
#include "registrations.hpp"
#include "scores.hpp"

namespace digraph_scores {
namespace {

// The module's `set_tables`: True when the check made at loading found the
// interpreter's set tables laid out as SetTables lays them out.
bool set_tables_of(py::handle m) {
    return tq::dict_entry(PyModule_GetDict(m.ptr()), "set_tables") == Py_True;  // borrowed
}

TQ_FUNCTION(gammaSetsOf, (relation), (actions), (med), (below)) {
    return gamma_sets(a[P::relation].ptr(), a[P::actions].ptr(), a[P::med].ptr(), tq::to_bool(a[P::below]),
                      set_tables_of(a.module()));
}

TQ_FUNCTION(copelandRankingOf, (relation), (actions), (med)) {
    return copeland_ranking(a[P::relation].ptr(), a[P::actions].ptr(), a[P::med].ptr());
}

TQ_FUNCTION(netFlowsRankingOf, (relation), (actions)) {
    return net_flows_ranking(a[P::relation].ptr(), a[P::actions].ptr());
}

TQ_FUNCTION(coalitionCorrelationOf, (criteria), (evaluation), (actions), (NA), (levels), (threads)) {
    return coalition_correlation(a[P::criteria].ptr(), a[P::evaluation].ptr(), a[P::actions].ptr(), a[P::NA].ptr(),
                                 a[P::levels].ptr(), tq::to_int64(a[P::threads]));
}

}  // namespace

void register_score_functions(py::handle m) {
    tq::add_function(m, {"gamma_sets", gammaSetsOf, "{x: (succ, pred)} of the actions beyond med, or None."});
    tq::add_function(m, {"copeland_ranking", copelandRankingOf, "The actions best first by Copeland score, or None."});
    tq::add_function(m, {"net_flows_ranking", netFlowsRankingOf, "The actions best first by net flow, or None."});
    tq::add_function(m, {"coalition_correlation", coalitionCorrelationOf,
                         "(correlation sum, determination sum, W) of a coalition against a preorder, or None."});
}

}  // namespace digraph_scores
