// cQuantilesRankingDigraph, lentivo's quantiles ranking digraph: its class
// text and its method table with the help texts (the methods are declared in
// ranking.hpp, construction.hpp, analysis_views.hpp and sparse.hpp).
#include "analysis_views.hpp"
#include "ranking.hpp"
#include "registrations.hpp"
#include "sparse.hpp"

namespace lentivo {

namespace {

// Binds the Python class to its implementation: a table pairs each method name with a callable
// defined elsewhere and the help text Python shows for it. The constructor leaves one ranking per
// component, under componentRanking in the component's record, and their concatenation in
// component order as boostedRanking. No component digraph is kept, so relation answers from
// positions in boostedRanking, and inherited methods that look for subGraph fail as the class text
// says. The defaults and the componentRankingRule wording appear both in the class text and in the
// __init__ entry, so a change to quantilesInit's parameters or ranking choice has to reach both.
const char* const kQuantilesRankingDigraphDoc =
    "Quantiles ranking digraph of a very big tableau, one ranking per component.\n\n"
    "Compiled counterpart of the collection's pre-ranked quantiles ranking\n"
    "digraph, for the multiprocessing implementation of the multiple-criteria\n"
    "quantiles ranking of very big performance tableaux (more than 100000\n"
    "actions).  Its relation is the linear order of boostedRanking; the methods\n"
    "that need a component digraph (computeBoostedRanking,\n"
    "computeBoostedOrdering, computeFillRate,\n"
    "computeDecompositionSummaryStatistics, showBestChoiceRecommendation) fail on\n"
    "its objects with KeyError 'subGraph'.\n\n"
    "Parameters:\n"
    "    argPerfTab: a performance tableau of the big-data form;\n"
    "    quantiles: number of quantile classes (4);\n"
    "    quantilesOrderingStrategy: 'optimal' (default), 'average', 'optimistic'\n"
    "        or 'pessimistic';\n"
    "    LowerClosed: flag (False);\n"
    "    componentRankingRule: 'Copeland' (default) ranks each component by\n"
    "        Copeland; any other value ('NetFlows', but also 'copeland' or\n"
    "        'Kohler') ranks it by net flows, in one process; the worker road\n"
    "        (Threading=True, whatever nbrOfCPUs) ranks by Copeland whatever it\n"
    "        says, and the attribute componentRankingRule reads the value given;\n"
    "    minimalComponentSize: least number of actions of a component (1);\n"
    "    Threading, tempDir, nbrOfCPUs: worker processes;\n"
    "    save2File: file the short report is appended to;\n"
    "    CopyPerfTab, Comments, Debug: flags (False); CopyPerfTab=True keeps the\n"
    "        tableau's action records as they were, not its weights or evaluation.\n\n"
    "Example (the default road: one process, whose component rankings run on a\n"
    "thread per usable CPU, 8 at most, while the quantiles sorting, the\n"
    "pre-ordering and the making of the results, most of the time, run on one;\n"
    "Threading=True, nbrOfCPUs=n forks n workers, which is slower on one\n"
    "machine):\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from lentivo import cQuantilesRankingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=100000, seed=1)\n"
    "    >>> g = cQuantilesRankingDigraph(t, quantiles=50)\n"
    "    >>> g.boostedRanking[:5]\n";

}  // namespace

// The base class is given by name, and the entries here supply the methods that must work from
// componentRanking instead of subGraph. LENTIVO_CONSTRUCTOR_TAIL_DOC stands between adjacent
// string literals, so it must expand to string literals and takes no comma on either side; a comma
// would split the help text into two initialisers. The rule text follows the two roads: in one
// process the value is compared with exactly "Copeland", so 'copeland' compares unequal and
// selects computeNetFlowsRanking, while _decompose1 ranks by Copeland without receiving the rule.
// Shared k...Doc constants describe methods taken from the common code, so editing one can change
// other classes' help.
void register_cQuantilesRankingDigraph(py::handle m) {
    tq::make_class(m, "cQuantilesRankingDigraph", {"SparseIntegerOutrankingDigraph"}, kQuantilesRankingDigraphDoc,
                   {
                       {"__init__", ranking::quantilesInit,
                        "Builds the quantiles ranking digraph of a tableau.\n\n"
                        "Sorts the actions into quantile classes, orders the classes and joins them\n"
                        "into components, ranks each component and joins the rankings into\n"
                        "boostedRanking; only the ranking of each component is kept.\n\n"
                        "Parameters:\n"
                        "    argPerfTab: a performance tableau of the big-data form;\n"
                        "    quantiles: number of quantile classes of the sorting (4);\n"
                        "    quantilesOrderingStrategy: how the classes are ordered: 'optimal'\n"
                        "        (default), 'average', 'optimistic' or 'pessimistic';\n"
                        "    componentRankingRule: 'Copeland' (default) ranks each component by\n"
                        "        Copeland; any other value ('NetFlows', but also 'copeland' or\n"
                        "        'Kohler') ranks it by net flows, in one process; the worker road\n"
                        "        (Threading=True, whatever nbrOfCPUs) ranks by Copeland whatever it\n"
                        "        says, and the attribute componentRankingRule reads the value given;\n"
                        LENTIVO_CONSTRUCTOR_TAIL_DOC
                        "Sets the record of SparseIntegerOutrankingDigraph, without NA, with\n"
                        "components holding rank, lowQtileLimit, highQtileLimit and componentRanking\n"
                        "instead of subGraph."},
                       {"_computeQuantileOrdering", ranking::quantilesQuantileOrdering,
                        "Joins the actions' quantile classes, ordered by strategy, into components.\n\n"
                        "Returns the components, best first, each with its pair of bound labels and\n"
                        "its action keys; stores nothing."},
                       {"computeActionCategories", construction::computeActionCategories, kActionCategoriesDoc},
                       {"computeCriterion2RankingCorrelation", computeCriterion2RankingCorrelation,
                        kCriterion2RankingDoc},
                       {"computeMarginalVersusGlobalOutrankingCorrelations", computeMarginalVersusGlobalOutrankingCorrelations,
                        kMarginalCorrelationsDoc},
                       {"relation", ranking::quantilesRelation,
                        "Returns the relation value of x over y, read from the global ranking.\n\n"
                        "max when x stands before y in boostedRanking, min when it stands after, med\n"
                        "when x equals y.\n\n"
                        "Parameters:\n"
                        "    x, y: the two (integer) action keys.\n\n"
                        "Returns an integer of the valuation domain."},
                       {"showMarginalVersusGlobalOutrankingCorrelation", showMarginalVersusGlobalOutrankingCorrelation,
                        kShowMarginalDoc},
                       {"showActionsSortingResult", analysis::showActionsSortingResult, kShowActionsSortingResultDoc},
                       {"showShort", construction::showShort, kShowShortDoc},
                       {"showActions", ranking::quantilesShowActions,
                        "Prints every action with its name, in stored order.\n\n"
                        "Returns None."},
                       {"showCriteria", analysis::showCriteria, kShowCriteriaDoc},
                       {"showComponents", ranking::quantilesShowComponents, kShowComponentsDoc},
                       {"showDecomposition", ranking::quantilesShowDecomposition,
                        "Prints the components with their quantile limits and rankings.\n\n"
                        "Parameters:\n"
                        "    direction: 'decreasing' (default: best component first) or any other\n"
                        "        value for the reverse.\n\n"
                        "Returns None."},
                       {"showRelationTable", ranking::quantilesShowRelationTable,
                        "Prints the ranking of each component, best component first.\n\n"
                        "Parameters:\n"
                        "    IntegerValues: accepted; changes nothing (True);\n"
                        "    compKeys: the component keys to show (None: every component).\n\n"
                        "Returns None."},
                       {"computeDeterminateness", analysis::quantilesDeterminateness, kDeterminatenessDoc},
                   });
}

}  // namespace lentivo
