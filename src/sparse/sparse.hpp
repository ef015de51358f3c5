// Method implementations of the sparse digraph classes of lentivo, bound in
// the class tables of the <class>_class.cpp files; for a method the instance
// is a[0].
#pragma once

#include "binding.hpp"
#include "objects.hpp"

#include <cstdint>

namespace lentivo {

namespace py = pybind11;

// ---- The relation (relation.cpp) -------------------------------------------

extern const tq::Declared relation;
// True when `relation`, looked up on the object, is SparseIntegerDigraph's
// own and nothing can intervene in the look-up: no instance attribute of
// that name, the standard attribute access.
bool uses_own_relation(py::handle self);
// self.relation(x, y), looked up on the object at each request.
py::object call_relation(py::handle self, py::handle x, py::handle y);

// ---- Rankings (rankings.cpp) -----------------------------------------------

extern const tq::Declared computeCopelandScores;   // _computeCopelandRanking
extern const tq::Declared computeCopelandRanking;
extern const tq::Declared computeCopelandOrder;
extern const tq::Declared computeNetFlowsScores;   // _computeNetFlowsRanking
extern const tq::Declared computeNetFlowsRanking;
extern const tq::Declared computeNetFlowsOrder;
extern const tq::Declared ranking2Preorder;
extern const tq::Declared ordering2Preorder;

// ---- Correlations (correlation.cpp) ----------------------------------------

extern const tq::Declared computeOrdinalCorrelation;
extern const tq::Declared computeRankingCorrelation;

// ---- Criterion versus global correlations (criterion_correlations.cpp) -----

extern const tq::Declared computeCriterion2RankingCorrelation;
extern const tq::Declared computeMarginalVersusGlobalOutrankingCorrelations;
extern const tq::Declared showMarginalVersusGlobalOutrankingCorrelation;

// ---- Estimate (estimate.cpp) -----------------------------------------------

extern const tq::Declared estimateRankingCorrelation;

// ---- Statistics and recoding (statistics.cpp) -------------------------------

extern const tq::Declared computeDecompositionSummaryStatistics;
extern const tq::Declared recodeIntegerValuation;  // _recodeIntegerValuation
extern const tq::Declared computeFillRate;

// ---- Description (description.cpp) -----------------------------------------

extern const tq::Declared sparse_repr;
extern const tq::Declared showDecomposition;

// ---- Relation maps (relation_maps.cpp) ---------------------------------------

extern const tq::Declared showRelationMap;
extern const tq::Declared showHTMLRelationMap;
extern const tq::Declared htmlRelationMap;  // _htmlRelationMap

// ---- Shared argument checks ------------------------------------------------

// A list of the host, subclasses refused: TypeError
// "Argument 'name' has incorrect type (expected list, got T)"; None passes.
void require_list(py::handle value, const char* name);

}  // namespace lentivo
