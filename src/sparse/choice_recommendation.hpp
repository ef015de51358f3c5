// The best and worst choice recommendations of the sparse digraph objects
// (choice_recommendation.cpp), bound in SparseIntegerDigraph's method table.
#pragma once

#include "sparse.hpp"

namespace lentivo {

extern const tq::Declared showBestChoiceRecommendation;
extern const tq::Declared showRovazBestChoiceRecommendation;   // _showRovazBestChoiceRecommendation
extern const tq::Declared showRovazWorstChoiceRecommendation;  // _showRovazWorstChoiceRecommendation

}  // namespace lentivo
