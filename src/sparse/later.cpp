#include "later.hpp"

#include <string>

namespace lentivo::later {

namespace {

[[noreturn]] void not_built(const char* name) {
    tq::raise(PyExc_NotImplementedError, std::string(name) + " is not implemented yet");
}

}  // namespace

#define TQ_ROOT_ "SparseIntegerDigraph."
#define TQ_SPARSE_ "SparseIntegerOutrankingDigraph."
#define TQ_QUANTILES_ "cQuantilesRankingDigraph."

TQ_METHOD(showBestChoiceRecommendation, (Comments, False), (ChoiceVector, False), (Debug, False)) {
    not_built(TQ_ROOT_ "showBestChoiceRecommendation");
}
TQ_METHOD(showRovazBestChoiceRecommendation, (g0, None), (Comments, False), (ChoiceVector, True), (Debug, False),
          (_OldCoca, False), (Cpp, False)) {
    not_built(TQ_ROOT_ "_showRovazBestChoiceRecommendation");
}
TQ_METHOD(showRovazWorstChoiceRecommendation, (g0, None), (Comments, False), (ChoiceVector, True), (Debug, False),
          (_OldCoca, False), (Cpp, False)) {
    not_built(TQ_ROOT_ "_showRovazWorstChoiceRecommendation");
}

TQ_METHOD(sparseCriterion2RankingCorrelation, (criterion), (Threading, False), (nbrOfCPUs, 1), (Debug, False),
          (Comments, False)) {
    not_built(TQ_SPARSE_ "computeCriterion2RankingCorrelation");
}
TQ_METHOD(sparseMarginalCorrelations, (Sorted, True), (ValuedCorrelation, False), (Threading, False),
          (nbrCores, None), (Comments, False)) {
    not_built(TQ_SPARSE_ "computeMarginalVersusGlobalOutrankingCorrelations");
}
TQ_METHOD(sparseShowMarginalCorrelation, (Sorted, True), (Threading, False), (nbrOfCPUs, 1), (Comments, True)) {
    not_built(TQ_SPARSE_ "showMarginalVersusGlobalOutrankingCorrelation");
}
TQ_METHOD(sparseShowActionsSortingResult, (actionsSubset, None)) { not_built(TQ_SPARSE_ "showActionsSortingResult"); }
TQ_METHOD(sparseShowActions) { not_built(TQ_SPARSE_ "showActions"); }
TQ_METHOD(sparseShowCriteria, (IntegerWeights, False), (Debug, False)) { not_built(TQ_SPARSE_ "showCriteria"); }
TQ_METHOD(sparseShowComponents, (direction, "increasing")) { not_built(TQ_SPARSE_ "showComponents"); }
TQ_METHOD(sparseShowDecomposition, (direction, "decreasing")) { not_built(TQ_SPARSE_ "showDecomposition"); }
TQ_METHOD(sparseShowRelationTable, (IntegerValues, True), (compKeys, None)) {
    not_built(TQ_SPARSE_ "showRelationTable");
}
TQ_METHOD(computeBoostedRanking, (rankingRule, "Copeland")) { not_built(TQ_SPARSE_ "computeBoostedRanking"); }
TQ_METHOD(computeBoostedOrdering, (orderingRule, "Copeland")) { not_built(TQ_SPARSE_ "computeBoostedOrdering"); }
TQ_METHOD(sparseDeterminateness, (InPercent, True)) { not_built(TQ_SPARSE_ "computeDeterminateness"); }

TQ_METHOD(quantilesCriterion2RankingCorrelation, (criterion), (Threading, False), (nbrOfCPUs, 1), (Debug, False),
          (Comments, False)) {
    not_built(TQ_QUANTILES_ "computeCriterion2RankingCorrelation");
}
TQ_METHOD(quantilesMarginalCorrelations, (Sorted, True), (ValuedCorrelation, False), (Threading, False),
          (nbrCores, None), (Comments, False)) {
    not_built(TQ_QUANTILES_ "computeMarginalVersusGlobalOutrankingCorrelations");
}
TQ_METHOD(quantilesShowMarginalCorrelation, (Sorted, True), (Threading, False), (nbrOfCPUs, 1), (Comments, True)) {
    not_built(TQ_QUANTILES_ "showMarginalVersusGlobalOutrankingCorrelation");
}
TQ_METHOD(quantilesShowActionsSortingResult, (actionsSubset, None)) {
    not_built(TQ_QUANTILES_ "showActionsSortingResult");
}
TQ_METHOD(quantilesShowCriteria, (IntegerWeights, False), (Debug, False)) { not_built(TQ_QUANTILES_ "showCriteria"); }
TQ_METHOD(quantilesDeterminateness, (InPercent, True)) { not_built(TQ_QUANTILES_ "computeDeterminateness"); }

}  // namespace lentivo::later
