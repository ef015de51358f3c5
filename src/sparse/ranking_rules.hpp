// The linear order rules of the sparse digraphs, one record each: the name a
// caller gives the rule, the fossane class that ranks a component digraph by
// it (the boosted rankings), and the attributes of the objects that hold the
// rule's results: the sorted score lists (ascending and descending) and the
// method that computes them (Copeland and net flows only), the ranking (best
// first) and the order (worst first).
#pragma once

namespace lentivo {

struct RankingRule {
    const char* name;
    const char* fossaneClass;
    const char* computation;  // the method that stores the four lists below
    const char* incScores;
    const char* decScores;
    const char* ranking;
    const char* order;
};

inline constexpr RankingRule kCopelandRule{"Copeland",          "CopelandOrder",     "_computeCopelandRanking",
                                           "incCopelandScores", "decCopelandScores", "copelandRanking",
                                           "copelandOrder"};
inline constexpr RankingRule kNetFlowsRule{"NetFlows",          "NetFlowsOrder",     "_computeNetFlowsRanking",
                                           "incNetFlowsScores", "decNetFlowsScores", "netFlowsRanking",
                                           "netFlowsOrder"};
inline constexpr RankingRule kKohlerRule{"Kohler", "KohlerOrder", nullptr, nullptr, nullptr, "kohlerRanking",
                                         "kohlerOrder"};

}  // namespace lentivo
