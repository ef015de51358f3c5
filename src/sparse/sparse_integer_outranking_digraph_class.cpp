// SparseIntegerOutrankingDigraph, lentivo's sparse outranking digraph: its
// class text and its method table with the help texts (the methods are
// declared in construction.hpp, analysis_views.hpp and sparse.hpp).
#include "analysis_views.hpp"
#include "construction.hpp"
#include "registrations.hpp"
#include "sparse.hpp"

namespace lentivo {

namespace {

// The memory statement can be put in numbers: 1000 actions in 100 components of 10 need 100 * 10 *
// 10 = 10,000 relation values, against 1,000,000 for a full table. One component holding all the
// actions would save nothing. The parameters are described again in the help of __init__ below, so
// a changed default or meaning has to be edited in both places.
const char* const kSparseIntegerOutrankingDigraphDoc =
    "Sparse outranking digraph of a big tableau, pre-ranked by quantiles.\n\n"
    "The main class of the multiprocessing implementation of big outranking\n"
    "digraph objects decomposed by a quantiles sorting: every component keeps its\n"
    "own integer outranking digraph, so the memory grows with the sum of the\n"
    "squared component sizes.\n\n"
    "Parameters:\n"
    "    argPerfTab: a performance tableau of the big-data form;\n"
    "    quantiles: number of quantile classes (4);\n"
    "    quantilesOrderingStrategy: 'average' (default), 'optimistic' or\n"
    "        'pessimistic';\n"
    "    OptimalQuantileOrdering, LowerClosed: flags (False);\n"
    "    componentRankingRule: recorded only ('Copeland'): the components are\n"
    "        ranked by Copeland on both roads;\n"
    "    minimalComponentSize: least number of actions of a component (1);\n"
    "    Threading, tempDir, componentThreadingThreshold, nbrOfCPUs: worker\n"
    "        processes;\n"
    "    save2File: file the short report is appended to;\n"
    "    CopyPerfTab, Comments, Debug: flags (False); CopyPerfTab=True keeps the\n"
    "        tableau's action records as they were, not its weights or evaluation.\n\n"
    "Example (the default road, one process; Threading=True, nbrOfCPUs=n forks n\n"
    "workers, which is slower on one machine):\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from lentivo import SparseIntegerOutrankingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=1000, seed=1)\n"
    "    >>> g = SparseIntegerOutrankingDigraph(t, quantiles=10)\n"
    "    >>> g.boostedRanking[:5]\n";

}  // namespace

// The help texts of the methods that cQuantilesRankingDigraph's table binds
// as well (registrations.hpp).
const char* const kActionCategoriesDoc =
    "Returns the quantile category interval of one action and its credibility.\n\n"
    "The interval runs from the lowest to the highest category whose membership\n"
    "credibility is at least the median; it is read from the stored sorting.\n\n"
    "Parameters:\n"
    "    action: the (integer) action key;\n"
    "    Show: print the interval as one line (False);\n"
    "    Debug: print a line per qualifying category;\n"
    "    Comments, Threading, nbrOfCPUs: unused when the sorting holds the\n"
    "        action.\n\n"
    "Returns (action, lowest category key, highest category key, credibility,\n"
    "lowLimit, notHighLimit), or None when no category qualifies.";

// A const object at namespace scope has internal linkage by default in C++. Sharing this text with
// the table of another source file therefore rests on an extern declaration being seen first,
// through registrations.hpp; without it the other table would not link. The initializer is a
// string literal, so the pointer is set before any dynamic initialization runs.
const char* const kCriterion2RankingDoc =
    "Returns the ordinal correlation of one criterion with the global ranking.\n\n"
    "The criterion's marginal outranking relation (an ostravel digraph on this\n"
    "object with a coalition of that criterion alone) is compared with the\n"
    "preorder of boostedRanking.\n\n"
    "Parameters:\n"
    "    criterion: the criterion key;\n"
    "    Threading, nbrOfCPUs, Comments: handed to the marginal digraph;\n"
    "    Debug: print the result.\n\n"
    "Returns {'correlation': c, 'determination': d}.";

// With ValuedCorrelation the two figures are multiplied: a correlation of 0.8 with a determination
// of 0.5 counts as 0.4, which can change the order of the criteria. The value comes first in each
// pair and the key second, so callers that unpack the pairs depend on that order.
const char* const kMarginalCorrelationsDoc =
    "Returns the correlation of every criterion with the global ranking.\n\n"
    "Parameters:\n"
    "    Sorted: highest correlation first (True), else in criteria order;\n"
    "    ValuedCorrelation: use correlation times determination as the value\n"
    "        (False);\n"
    "    Threading: compute the criteria in a pool of forked processes (False);\n"
    "    nbrCores: size of the pool (None: the CPU count);\n"
    "    Comments: accepted; changes nothing.\n\n"
    "Returns a list of (value, criterion key) pairs.";

// Threading has another meaning here than in the text above: it is handed on to the computation of
// each criterion, where the list-returning method uses it for a pool over the criteria. The
// process count is also named differently, nbrOfCPUs against nbrCores, and Comments does have an
// effect here.
const char* const kShowMarginalDoc =
    "Prints each criterion's correlation and determination with the ranking.\n\n"
    "Parameters:\n"
    "    Sorted: highest correlation first (True);\n"
    "    Threading, nbrOfCPUs: handed to computeCriterion2RankingCorrelation;\n"
    "    Comments: print the table (True).\n\n"
    "Returns None.";

// The subset is a flat sequence of keys, not a list of lists, and its order is kept: [3, 1, 2]
// reports action 3 first rather than sorting the keys.
const char* const kShowActionsSortingResultDoc =
    "Prints the quantile interval and credibility of each action.\n\n"
    "Parameters:\n"
    "    actionsSubset: a flat list (or other iterable) of action keys, reported\n"
    "        in order: [3, 1, 2] (None: every action, in stored order).\n\n"
    "Returns None.";

// Describes showShort of short_report.cpp, whose argument list holds the actual defaults, None and
// False. The three accepted kinds of fileName are those that require_report_path lets through; a
// further kind would need a change in both places.
const char* const kShowShortDoc =
    "Default presentation method for big outranking digraph instances.\n\n"
    "The short report gives the instance's name, size, sorting and ordering\n"
    "parameters, component statistics, fill rate and the constructor's run times.\n"
    "Without a file name it is printed; given fileName, it is appended to that\n"
    "file, which is created when absent.\n\n"
    "Parameters:\n"
    "    fileName: the file the report is appended to, a str, bytes or path object\n"
    "        (os.PathLike) (None: printed);\n"
    "    WithFileSize: add a line with the object's size in bytes (False); in the\n"
    "        file form only, the printed report never has it.\n\n"
    "Returns None.";

// IntegerWeights changes only how a weight is shown. With weights 2, 3 and 5 the first criterion
// appears as 2 when it is set, and as its share 2/10 of the total when it is not.
const char* const kShowCriteriaDoc =
    "Prints the criteria with their scales, weights and thresholds, in key order.\n\n"
    "Parameters:\n"
    "    IntegerWeights: show each weight as an integer (False: as its share of\n"
    "        the total);\n"
    "    Debug: also print the raw threshold pairs.\n\n"
    "Returns None.";

// The default direction is the opposite of the one in showDecomposition, although the output comes
// from that method. Called without arguments, the two list the same components in reverse order of
// each other, so neither default can be replaced by the other unnoticed.
const char* const kShowComponentsDoc =
    "Prints the decomposition, worst component first by default.\n\n"
    "Parameters:\n"
    "    direction: 'increasing' (default: worst component first) or\n"
    "        'decreasing'.\n\n"
    "Calls showDecomposition.  Returns None.";

// For a domain with med 0 and max 10, a mean distance of 4 is returned as 40.0 in percent and as
// 4.0 otherwise. Pairs of an action with itself are left out of the mean; they sit at the median
// and would only pull it down.
const char* const kDeterminatenessDoc =
    "Returns how far the global relation lies from the all-indeterminate one.\n\n"
    "The mean absolute distance of the relation values of the ordered pairs of\n"
    "different actions from the median.\n\n"
    "Parameters:\n"
    "    InPercent: as a percentage of the half range max - med (True), else in\n"
    "        relation units.\n\n"
    "Returns a float.";

// Both base classes must exist before this runs. SparseIntegerDigraph is listed first, so Python's
// method resolution prefers its methods over those of cPerformanceTableau when both have the name.
// The rankings, relation maps and relation itself are inherited; this table adds construction and
// the views that need the sorting or the criteria.
void register_SparseIntegerOutrankingDigraph(py::handle m) {
    // The analysis:: qualifier on showDecomposition matters: sparse.hpp declares the base class's
    // method under the same plain name, and dropping the qualifier would bind that one.
    // LENTIVO_CONSTRUCTOR_TAIL_DOC stands between string literals and must itself expand to
    // literals. By the help texts, best-first components ranked [4, 2] and [1, 3] join to [4, 2,
    // 1, 3] in computeBoostedRanking, while computeBoostedOrdering gives [2, 4, 3, 1]: only the
    // inside of each component is reversed, so it is not the reversed ranking.
    tq::make_class(m, "SparseIntegerOutrankingDigraph", {"SparseIntegerDigraph", "cPerformanceTableau"}, kSparseIntegerOutrankingDigraphDoc,
                   {
                       {"__init__", construction::sparseOutrankingInit,
                        "Builds the sparse pre-ranked outranking digraph of a tableau.\n\n"
                        "Sorts the actions into quantile classes, orders the classes and joins them\n"
                        "into components, builds and ranks (by Copeland) each component's outranking\n"
                        "digraph and joins the rankings into boostedRanking.\n\n"
                        "Parameters:\n"
                        "    argPerfTab: a performance tableau of the big-data form;\n"
                        "    quantiles: number of quantile classes of the sorting (4);\n"
                        "    quantilesOrderingStrategy: how the classes are ordered: 'average'\n"
                        "        (default), 'optimistic' or 'pessimistic';\n"
                        "    OptimalQuantileOrdering: break ties between classes by the strategy's\n"
                        "        further scores (False);\n"
                        "    componentRankingRule: recorded for the reports ('Copeland');\n"
                        "    componentThreadingThreshold: accepted (50);\n"
                        LENTIVO_CONSTRUCTOR_TAIL_DOC
                        "Sets name (the tableau's name + '_mp'), actions (each record gains its\n"
                        "'component'), criteria, evaluation, NA, order, valuationdomain, categories,\n"
                        "sorting, sortingParameters, decomposition, nbrComponents, components (key ->\n"
                        "rank, lowQtileLimit, highQtileLimit and subGraph), fillRate,\n"
                        "maximalComponentSize, boostedRanking and runTimes."},
                       {"_computeQuantileOrdering", construction::computeQuantileOrdering,
                        "Orders the quantile classes of the actions and joins them into components.\n\n"
                        "Returns the components, best first, each with its pair of bound labels and\n"
                        "its action keys; stores nothing."},
                       {"computeActionCategories", construction::computeActionCategories, kActionCategoriesDoc},
                       {"computeCriterion2RankingCorrelation", computeCriterion2RankingCorrelation,
                        kCriterion2RankingDoc},
                       {"computeMarginalVersusGlobalOutrankingCorrelations", computeMarginalVersusGlobalOutrankingCorrelations,
                        kMarginalCorrelationsDoc},
                       {"showMarginalVersusGlobalOutrankingCorrelation", showMarginalVersusGlobalOutrankingCorrelation,
                        kShowMarginalDoc},
                       {"showActionsSortingResult", analysis::showActionsSortingResult, kShowActionsSortingResultDoc},
                       {"showShort", construction::showShort, kShowShortDoc},
                       {"showActions", analysis::showActions,
                        "Prints every action of the components with its name, in key order.\n\n"
                        "Returns None."},
                       {"showCriteria", analysis::showCriteria, kShowCriteriaDoc},
                       {"showComponents", analysis::showComponents, kShowComponentsDoc},
                       {"showDecomposition", analysis::showDecomposition,
                        "Prints the components with their quantile limits and actions.\n\n"
                        "Parameters:\n"
                        "    direction: 'decreasing' (default: best component first) or 'increasing'.\n\n"
                        "Returns None."},
                       {"showRelationTable", analysis::showRelationTable,
                        "Prints the actions and the relation table of each component.\n\n"
                        "Parameters:\n"
                        "    IntegerValues: show the values as integers (True);\n"
                        "    compKeys: the component keys to show (None: every component, best\n"
                        "        first).\n\n"
                        "Returns None."},
                       {"computeBoostedRanking", analysis::computeBoostedRanking,
                        "Returns a global ranking by ranking every component with a fossane rule.\n\n"
                        "Parameters:\n"
                        "    rankingRule: 'Copeland' (default), 'NetFlows' or 'Kohler'; another value\n"
                        "        gives an empty list.\n\n"
                        "Returns the component rankings (best first) joined best component first;\n"
                        "nothing is stored."},
                       {"computeBoostedOrdering", analysis::computeBoostedOrdering,
                        "Returns the component orders by a fossane rule, joined best component first.\n\n"
                        "Parameters:\n"
                        "    orderingRule: 'Copeland' (default), 'NetFlows' or 'Kohler'; another\n"
                        "        value gives an empty list.\n\n"
                        "Each component's order is worst first; nothing is stored."},
                       {"computeDeterminateness", analysis::sparseDeterminateness, kDeterminatenessDoc},
                   });
}

}  // namespace lentivo
