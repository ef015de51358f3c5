#include "later.hpp"

#include <string>

namespace lentivo::later {

namespace {

[[noreturn]] void not_built(const char* name) {
    tq::raise(PyExc_NotImplementedError, std::string(name) + " is not implemented yet");
}

}  // namespace

#define TQ_ROOT_ "SparseIntegerDigraph."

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

}  // namespace lentivo::later
