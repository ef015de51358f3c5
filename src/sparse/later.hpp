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

}  // namespace lentivo::later
