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
TQ_METHOD(showRelationMap, (fromIndex, 0), (toIndex, 0), (symbols, None)) { not_built(TQ_ROOT_ "showRelationMap"); }
// The default symbol lists are built once, one list object per method.
TQ_METHOD(showHTMLRelationMap, (fromIndex, 0), (toIndex, 0), (Colored, True), (tableTitle, "Sparse Relation Map"),
          (relationName, "r(x S y)"), (symbols, ["+", "&middot;", "&nbsp;", "&#150;", "&#151"])) {
    not_built(TQ_ROOT_ "showHTMLRelationMap");
}
TQ_METHOD(htmlRelationMap, (fromIndex, 0), (toIndex, 0), (tableTitle, "Sparse Relation Map"),
          (relationName, "r(x R y)"), (symbols, ["+", "&middot;", "&nbsp;", "-", "_"]), (Colored, True),
          (ContentCentered, True)) {
    not_built(TQ_ROOT_ "_htmlRelationMap");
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

}  // namespace lentivo::later
