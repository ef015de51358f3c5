// cQuantilesRankingDigraph: the sparse pre-ranked digraph that keeps only a
// ranking per component and reads its relation from the global ranking.
#pragma once

#include "construction.hpp"

namespace lentivo::ranking {

// __init__ and the class's own pre-ordering.
extern const tq::Declared quantilesInit;
extern const tq::Declared quantilesQuantileOrdering;  // _computeQuantileOrdering

// The component step in this process: `nbrOfCPUs` set to 1, then per
// component of lentivo.decomposition the partial tableau, its integer
// outranking digraph and its ranking (Copeland when rankingRule equals
// "Copeland", net flows otherwise); only the ranking is kept.  `largest`
// receives the size of the largest component (0 without components).
construction::Components component_rankings_in_process(py::handle self, py::handle module, int32_t nc,
                                                       py::handle rankingRule, const construction::Bindings& with,
                                                       int32_t& largest);

// Module functions of the worker road: _worker1(input) serves the task
// queue with _decompose1(i, nc, tempDirName), which ranks component i by
// the Copeland rule and writes its record.
extern const tq::Declared worker1;
extern const tq::Declared decompose1;

// relation(x, y) from the positions in boostedRanking, and the views.
extern const tq::Declared quantilesRelation;
extern const tq::Declared quantilesShowDecomposition;
extern const tq::Declared quantilesShowComponents;
extern const tq::Declared quantilesShowActions;
extern const tq::Declared quantilesShowRelationTable;

}  // namespace lentivo::ranking
