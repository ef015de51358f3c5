// _digraph_scores: the native road of the gamma sets and of the Copeland and
// net-flows rankings of the collection's digraph classes, for relations that
// hold exact ints, and of the correlation of a coalition's outranking
// relation with a preorder.  A private module: the collection's digraph classes call
// it when it can be imported and keep their Python code otherwise.
//
//   gamma_sets(relation, actions, med, below)
//   copeland_ranking(relation, actions, med)
//   net_flows_ranking(relation, actions)
//   coalition_correlation(criteria, evaluation, actions, NA, levels, threads)
//   set_tables: True when gamma_sets lays the sets' tables out itself (the
//               check made at loading found the interpreter's rules), False
//               when it makes them by calls
//
// `actions` is the list of the action keys in the digraph's order.  Each
// function returns its result, or None when the relation is not one it reads
// (then the caller's Python road gives the result or the error).
#include "scores.hpp"
#include "set_tables.hpp"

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

const char* const kModuleDoc = "Gamma sets and Copeland and net-flows rankings of integer relations, and the correlation of a "
    "coalition of criteria with a preorder.";

void exec_module(py::handle m) {
    if (PyModule_AddObjectRef(m.ptr(), "set_tables", py::bool_(tables_agree()).ptr()) < 0) tq::throw_error();
    tq::add_function(m, {"gamma_sets", gammaSetsOf, "{x: (succ, pred)} of the actions beyond med, or None."});
    tq::add_function(m, {"copeland_ranking", copelandRankingOf, "The actions best first by Copeland score, or None."});
    tq::add_function(m, {"net_flows_ranking", netFlowsRankingOf, "The actions best first by net flow, or None."});
    tq::add_function(m, {"coalition_correlation", coalitionCorrelationOf,
                         "(correlation sum, determination sum, W) of a coalition against a preorder, or None."});
}

}  // namespace
}  // namespace digraph_scores

TQ_MODULE(_digraph_scores, digraph_scores::kModuleDoc, digraph_scores::exec_module)
