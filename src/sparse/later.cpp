/*
 * Every method body hands its qualified name to one shared helper that raises, so no argument is
 * read.
 */
#include "later.hpp"

#include <string>

namespace lentivo::later {

namespace {

// The noreturn mark lets the method bodies end without a return value.
[[noreturn]] void not_built(const char* name) {
    tq::raise(PyExc_NotImplementedError, std::string(name) + " is not implemented yet");
}

}  // namespace

// Must stay a literal: the compiler joins it to the name that follows.
#define TQ_ROOT_ "SparseIntegerDigraph."

TQ_METHOD(showBestChoiceRecommendation, (Comments, False), (ChoiceVector, False), (Debug, False)) {
    not_built(TQ_ROOT_ "showBestChoiceRecommendation");
}
TQ_METHOD(showRovazBestChoiceRecommendation, (g0, None), (Comments, False), (ChoiceVector, True), (Debug, False),
          (_OldCoca, False), (Cpp, False)) {
    // The message's name has a leading underscore, the C++ identifier none.
    not_built(TQ_ROOT_ "_showRovazBestChoiceRecommendation");
}
TQ_METHOD(showRovazWorstChoiceRecommendation, (g0, None), (Comments, False), (ChoiceVector, True), (Debug, False),
          (_OldCoca, False), (Cpp, False)) {
    not_built(TQ_ROOT_ "_showRovazWorstChoiceRecommendation");
}

}  // namespace lentivo::later
