// Method implementations of the sparse digraph classes of lentivo, bound in
// the class tables of module.cpp; for a method the instance is a[0].
#pragma once

#include "binding.hpp"
#include "objects.hpp"

#include <cstdint>

namespace lentivo {

using tq::Args;
namespace py = pybind11;

using tq::get_attr;
using tq::get_item;
using tq::text_of;
inline py::object host_int(int64_t v) { return tq::steal(PyLong_FromLongLong(v)); }

// ---- The relation (relation.cpp) -------------------------------------------

py::object relation(Args a);
// Remembers SparseIntegerDigraph.relation, the function the flat readers
// stand for (set once by the module initialisation).
void set_own_relation(py::handle function);
// True when `relation`, looked up on the object, is SparseIntegerDigraph's
// own and nothing can intervene in the look-up: no instance attribute of
// that name, the standard attribute access.
bool uses_own_relation(py::handle self);
// self.relation(x, y), looked up on the object at each request.
py::object call_relation(py::handle self, py::handle x, py::handle y);

// ---- Rankings (rankings.cpp) -----------------------------------------------

py::object computeCopelandScores(Args a);   // _computeCopelandRanking
py::object computeCopelandRanking(Args a);
py::object computeCopelandOrder(Args a);
py::object computeNetFlowsScores(Args a);   // _computeNetFlowsRanking
py::object computeNetFlowsRanking(Args a);
py::object computeNetFlowsOrder(Args a);
py::object ranking2Preorder(Args a);
py::object ordering2Preorder(Args a);

// ---- Correlations (correlation.cpp) ----------------------------------------

py::object computeOrdinalCorrelation(Args a);
py::object computeRankingCorrelation(Args a);

// ---- Estimate (estimate.cpp) -----------------------------------------------

py::object estimateRankingCorrelation(Args a);

// ---- Statistics and recoding (statistics.cpp) -------------------------------

py::object computeDecompositionSummaryStatistics(Args a);
py::object recodeIntegerValuation(Args a);  // _recodeIntegerValuation
py::object computeFillRate(Args a);

// ---- Description (description.cpp) -----------------------------------------

py::object sparse_repr(Args a);
py::object showDecomposition(Args a);

// ---- Shared argument checks ------------------------------------------------

// A list of the host, subclasses refused: TypeError
// "Argument 'name' has incorrect type (expected list, got T)"; None passes.
void require_list(py::handle value, const char* name);

}  // namespace lentivo
