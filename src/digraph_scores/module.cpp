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
#include "registrations.hpp"
#include "set_tables.hpp"

namespace digraph_scores {
namespace {

const char* const kModuleDoc = "Gamma sets and Copeland and net-flows rankings of integer relations, and the correlation of a "
    "coalition of criteria with a preorder.";

void exec_module(py::handle m) {
    if (PyModule_AddObjectRef(m.ptr(), "set_tables", py::bool_(tables_agree()).ptr()) < 0) tq::throw_error();
    register_score_functions(m);
}

}  // namespace
}  // namespace digraph_scores

TQ_MODULE(_digraph_scores, digraph_scores::kModuleDoc, digraph_scores::exec_module)
