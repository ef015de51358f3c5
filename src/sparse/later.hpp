// Methods and module functions whose bodies belong to the construction,
// analysis, report and recommendation steps not built yet: each raises
// NotImplementedError naming itself.  Their parameter lists are final.
#pragma once

#include "sparse.hpp"

namespace lentivo::later {

// SparseIntegerDigraph: recommendations.
extern const tq::Declared showBestChoiceRecommendation;
extern const tq::Declared showRovazBestChoiceRecommendation;
extern const tq::Declared showRovazWorstChoiceRecommendation;

// SparseIntegerOutrankingDigraph.
extern const tq::Declared sparseCriterion2RankingCorrelation;
extern const tq::Declared sparseMarginalCorrelations;
extern const tq::Declared sparseShowMarginalCorrelation;
extern const tq::Declared sparseShowActionsSortingResult;
extern const tq::Declared sparseShowActions;
extern const tq::Declared sparseShowCriteria;
extern const tq::Declared sparseShowComponents;
extern const tq::Declared sparseShowDecomposition;
extern const tq::Declared sparseShowRelationTable;
extern const tq::Declared computeBoostedRanking;
extern const tq::Declared computeBoostedOrdering;
extern const tq::Declared sparseDeterminateness;

// cQuantilesRankingDigraph.
extern const tq::Declared quantilesCriterion2RankingCorrelation;
extern const tq::Declared quantilesMarginalCorrelations;
extern const tq::Declared quantilesShowMarginalCorrelation;
extern const tq::Declared quantilesShowActionsSortingResult;
extern const tq::Declared quantilesShowCriteria;
extern const tq::Declared quantilesDeterminateness;

}  // namespace lentivo::later
