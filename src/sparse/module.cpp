// Initialisation of lentivo: imports array, bivalor and morvane (taking over
// their public names), binds time and Decimal, then creates the three sparse
// digraph classes, the four worker module functions and the initializer of
// the pool's workers, in this order.
#include "analysis_views.hpp"
#include "choice_recommendation.hpp"
#include "construction.hpp"
#include "fork_workers.hpp"
#include "ranking.hpp"
#include "sparse.hpp"

namespace lentivo {

namespace {

const char* const kModuleDoc =
    "Sparse pre-ranked outranking digraphs of very large performance tableaux.\n\n"
    "The compiled extension of the Tarquell collection for integer outranking\n"
    "digraph objects of very large order, a partial counterpart of the\n"
    "collection's pure sparse outranking module.  The actions are sorted into\n"
    "quantile classes, the classes are ordered and grouped into components, and\n"
    "each component is ranked on its own (in one process or by forked worker\n"
    "processes); the component rankings, joined best component first, give one\n"
    "global ranking, boostedRanking.  The relation between two actions is\n"
    "computed on demand.\n\n"
    "SparseIntegerOutrankingDigraph keeps every component's outranking digraph;\n"
    "cQuantilesRankingDigraph keeps only a ranking per component and suits\n"
    "tableaux of 100000 actions and more.";

const char* const kRootDoc =
    "Abstract root class of linearly decomposed big digraph objects.\n\n"
    "For digraphs of order above 1000 that use multiprocessing resources.  The\n"
    "relation is not stored: relation(x, y) is computed on demand from the\n"
    "components; the rankings, correlations, relation maps and reports of the\n"
    "subclasses rest on it.";

const char* const kSparseDoc =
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

const char* const kQuantilesDoc =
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
    "    componentRankingRule: 'Copeland' (default) or 'NetFlows'; the workers of\n"
    "        Threading=True rank by Copeland whatever it says;\n"
    "    minimalComponentSize: least number of actions of a component (1);\n"
    "    Threading, tempDir, nbrOfCPUs: worker processes;\n"
    "    save2File: file the short report is appended to;\n"
    "    CopyPerfTab, Comments, Debug: flags (False); CopyPerfTab=True keeps the\n"
    "        tableau's action records as they were, not its weights or evaluation.\n\n"
    "Example (the default road: one process, its heavy loops on a thread per\n"
    "core; Threading=True, nbrOfCPUs=n forks n workers, which is slower on one\n"
    "machine):\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from lentivo import cQuantilesRankingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=100000, seed=1)\n"
    "    >>> g = cQuantilesRankingDigraph(t, quantiles=50)\n"
    "    >>> g.boostedRanking[:5]\n";

// The parameters that the two sparse constructors share, after the first ones.
#define LENTIVO_CONSTRUCTOR_TAIL_DOC                                                 \
    "    LowerClosed: lower-closed quantile classes (False: upper-closed);\n"        \
    "    minimalComponentSize: least number of actions of a component (1):\n"        \
    "        consecutive classes are joined until a component is that large;\n"      \
    "    Threading: sort and build the components by forked worker processes\n"      \
    "        (False);\n"                                                             \
    "    tempDir: directory in which the workers' temporary directories are made\n"  \
    "        (None: the system's);\n"                                                \
    "    nbrOfCPUs: number of worker processes (1);\n"                               \
    "    save2File: name of a file to which the short report is appended at the\n"   \
    "        end (None);\n"                                                          \
    "    CopyPerfTab: work on deep copies of the tableau's records, so that its\n"   \
    "        action records gain no 'component' entry (False: the tableau's own\n"   \
    "        records are used and changed); either way the sorting makes the\n"      \
    "        tableau's weights integers and adds the limit profiles' performances\n" \
    "        to its evaluation: pass a copy.deepcopy to keep it;\n"                  \
    "    Comments: print progress lines and run times;\n"                            \
    "    Debug: print the decomposition and intermediate values.\n\n"

// Help texts of the methods that both sparse classes bind.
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

const char* const kShowMarginalDoc =
    "Prints each criterion's correlation and determination with the ranking.\n\n"
    "Parameters:\n"
    "    Sorted: highest correlation first (True);\n"
    "    Threading, nbrOfCPUs: handed to computeCriterion2RankingCorrelation;\n"
    "    Comments: print the table (True).\n\n"
    "Returns None.";

const char* const kShowActionsSortingResultDoc =
    "Prints the quantile interval and credibility of each action.\n\n"
    "Parameters:\n"
    "    actionsSubset: the action keys to report (None: every action, in stored\n"
    "        order).\n\n"
    "Returns None.";

const char* const kShowShortDoc =
    "Default presentation method for big outranking digraph instances.\n\n"
    "The short report gives the instance's name, size, sorting and ordering\n"
    "parameters, component statistics, fill rate and the constructor's run times.\n"
    "Without a file name it is printed; given fileName, it is appended to that\n"
    "file, which is created when absent.\n\n"
    "Parameters:\n"
    "    fileName: the file the report is appended to (None: printed);\n"
    "    WithFileSize: add a line with the object's size in bytes (False); in the\n"
    "        file form only, the printed report never has it.\n\n"
    "Returns None.";

const char* const kShowCriteriaDoc =
    "Prints the criteria with their scales, weights and thresholds, in key order.\n\n"
    "Parameters:\n"
    "    IntegerWeights: show each weight as an integer (False: as its share of\n"
    "        the total);\n"
    "    Debug: also print the raw threshold pairs.\n\n"
    "Returns None.";

const char* const kShowComponentsDoc =
    "Prints the decomposition, worst component first by default.\n\n"
    "Parameters:\n"
    "    direction: 'increasing' (default: worst component first) or\n"
    "        'decreasing'.\n\n"
    "Calls showDecomposition.  Returns None.";

const char* const kDeterminatenessDoc =
    "Returns how far the global relation lies from the all-indeterminate one.\n\n"
    "The mean absolute distance of the relation values of the ordered pairs of\n"
    "different actions from the median.\n\n"
    "Parameters:\n"
    "    InPercent: as a percentage of the half range max - med (True), else in\n"
    "        relation units.\n\n"
    "Returns a float.";

void exec_module(py::handle m) {
    tq::register_module(m);
    py::object array_module = tq::import("array");
    tq::set_attr(m, "array", array_module);
    tq::take_over(m, "bivalor");
    tq::take_over(m, "morvane");
    tq::set_attr(m, "time", get_attr(tq::import("time"), "time"));
    tq::set_attr(m, "Decimal", get_attr(tq::import("decimal"), "Decimal"));
    tq::take_over(m, "lentivo");

    py::object root = tq::make_class(
        m, "SparseIntegerDigraph", {"object"}, kRootDoc,
        {
            {"__repr__", sparse_repr,
             "Returns the multi-line description of the sparse digraph object.\n\n"
             "Class, name, size, the sorting and decomposition parameters, component\n"
             "statistics, the fill rate, the constructor's run times and the attribute\n"
             "names."},
            {"_computeCopelandRanking", computeCopelandScores, "Computes and stores the Copeland scores, ranking and order."},
            {"computeCopelandRanking", computeCopelandRanking,
             "Returns the Copeland ranking of the actions, best first.\n\n"
             "The score of x is the sum of sign(r(x, y)) - sign(r(y, x)) over the other\n"
             "actions y, each sign taken against the median, on the relation computed on\n"
             "demand; equal scores keep the smaller key first.  The result is kept as\n"
             "copelandRanking and returned from there on later calls."},
            {"computeCopelandOrder", computeCopelandOrder,
             "Returns the Copeland order of the actions, worst first.\n\n"
             "Kept as copelandOrder, and computed with the ranking when missing."},
            {"_computeNetFlowsRanking", computeNetFlowsScores, "Computes and stores the net-flows scores, ranking and order."},
            {"computeNetFlowsRanking", computeNetFlowsRanking,
             "Returns the net-flows ranking of the actions, best first.\n\n"
             "The score of x is the sum of r(x, y) - r(y, x) over the other actions y;\n"
             "equal scores keep the smaller key first.  The result is kept as\n"
             "netFlowsRanking and returned from there on later calls."},
            {"computeNetFlowsOrder", computeNetFlowsOrder,
             "Returns the net-flows order of the actions, worst first.\n\n"
             "Kept as netFlowsOrder, and computed with the ranking when missing."},
            {"showBestChoiceRecommendation", showBestChoiceRecommendation,
             "Prints the best and the worst choice recommendations.\n\n"
             "The best choice is sought in the first component and the worst choice in the\n"
             "last one, on the component's own digraph; a component of one action is its\n"
             "own choice, a larger one stores its choice as bestChoice or worstChoice.\n\n"
             "Parameters:\n"
             "    Comments: print the details of the choice computations;\n"
             "    ChoiceVector: accepted; changes nothing;\n"
             "    Debug: print intermediate values (implies Comments).\n\n"
             "Returns None."},
            {"_showRovazBestChoiceRecommendation", showRovazBestChoiceRecommendation,
             "Prints the Rovaz best choice recommendation of a component digraph (the first by default) and stores bestChoice."},
            {"_showRovazWorstChoiceRecommendation", showRovazWorstChoiceRecommendation,
             "Prints the Rovaz worst choice recommendation of a component digraph (the last by default) and stores worstChoice."},
            {"relation", relation,
             "Returns the relation value of x over y, computed on demand.\n\n"
             "Two actions of one component are valued by that component's digraph; across\n"
             "components the action of the better component gets max and the other min; x\n"
             "equal to y gives med.\n\n"
             "Parameters:\n"
             "    x, y: the two (integer) action keys.\n\n"
             "Returns an integer of the valuation domain."},
            {"showRelationMap", showRelationMap,
             "Prints the relation of a window of the boosted ranking as a map of symbols.\n\n"
             "Rows and columns follow boostedRanking, so the components appear as blocks\n"
             "along the diagonal; a last line names the component ranking rule.\n\n"
             "Parameters:\n"
             "    fromIndex: first position of the window (0);\n"
             "    toIndex: position after its last action (0: the end of the ranking);\n"
             "    symbols: mapping of 'max', 'positive', 'median', 'negative' and 'min' to\n"
             "        the symbols of the cells (None: box-drawing signs for max and min,\n"
             "        '+', ' ' and '-').\n\n"
             "Returns None."},
            {"showHTMLRelationMap", showHTMLRelationMap,
             "Shows the relation map of a window of the boosted ranking in the browser.\n\n"
             "The page is written to a new tmp*.html file in the current directory, which\n"
             "is kept, and opened in the browser.\n\n"
             "Parameters:\n"
             "    fromIndex, toIndex: the window of boostedRanking (0, 0: the whole\n"
             "        ranking);\n"
             "    Colored: colour the cells by value band (True);\n"
             "    tableTitle: heading of the page ('Sparse Relation Map');\n"
             "    relationName: label of the corner cell ('r(x S y)');\n"
             "    symbols: the HTML of the five bands: certainly valid, valid,\n"
             "        indeterminate, invalid, certainly invalid.\n\n"
             "Returns None."},
            {"_htmlRelationMap", htmlRelationMap,
             "Returns the HTML page of the relation map of a window of the boosted ranking."},
            {"computeOrdinalCorrelation", computeOrdinalCorrelation,
             "Returns the ordinal correlation with the relation of another digraph object.\n\n"
             "Parameters:\n"
             "    other: a digraph on the same actions: a sparse digraph, or a digraph\n"
             "        whose relation is a nested mapping;\n"
             "    Debug: accepted; changes nothing.\n\n"
             "Returns {'correlation': c, 'determination': d} over the ordered pairs of\n"
             "different actions (both 0.0 when no pair is determined)."},
            {"computeRankingCorrelation", computeRankingCorrelation,
             "Returns the correlation of the relation with a ranking given best first.\n\n"
             "Parameters:\n"
             "    ranking: a list of action keys, best first (it may hold fewer actions);\n"
             "    Debug: accepted; changes nothing.\n\n"
             "Returns {'correlation': c, 'determination': d}."},
            {"showDecomposition", showDecomposition,
             "Prints the components with the sorted keys of their actions.\n\n"
             "Parameters:\n"
             "    direction: 'decreasing' (default: best component first) or any other\n"
             "        value for the reverse.\n\n"
             "Returns None."},
            {"estimateRankingCorrelation", estimateRankingCorrelation,
             "Estimates the boosted ranking's correlation with the outranking relation.\n\n"
             "Draws a random sample of actions, builds the integer outranking digraph of\n"
             "the sample and returns its correlation with the sample in boostedRanking\n"
             "order.  Reseeds the process-wide random generator.\n\n"
             "Parameters:\n"
             "    sampleSize: number of actions drawn (100);\n"
             "    seed: seed of the draw (None: not reproducible);\n"
             "    Threading, nbrCores: handed to the sample's digraph (False, 1);\n"
             "    Debug: print the sample.\n\n"
             "Returns {'correlation': c, 'determination': d}, or None after printing a\n"
             "message when the sample's digraph cannot be built."},
            {"computeDecompositionSummaryStatistics", computeDecompositionSummaryStatistics,
             "Returns the summary statistics of the component sizes.\n\n"
             "Returns {'min': minimalComponentSize, 'max': maximalComponentSize, 'median',\n"
             "'mean' and 'stdev' of the component orders, 'fillrate': fillRate}, or None\n"
             "after printing a message when the statistics module cannot be imported."},
            {"_recodeIntegerValuation", recodeIntegerValuation,
             "Multiplies the integer valuation of the decomposed digraph."},
            {"ranking2Preorder", ranking2Preorder,
             "Returns the preorder, worst first, of a ranking.\n\n"
             "Parameters:\n"
             "    ranking: a list of action keys, best first.\n\n"
             "Returns a list of one-action lists, worst first."},
            {"ordering2Preorder", ordering2Preorder,
             "Returns the preorder, worst first, of an order.\n\n"
             "Parameters:\n"
             "    ordering: a list of action keys, worst first.\n\n"
             "Returns a list of one-action lists, in the given order."},
            {"computeFillRate", computeFillRate,
             "Returns the share of ordered pairs of actions that lie inside one component.\n\n"
             "The sum of n(n - 1) over the components' digraphs of order n, over N(N - 1)\n"
             "for the N actions: 1.0 when one component holds every action, 0.0 when every\n"
             "component holds one.\n\n"
             "Parameters:\n"
             "    Debug: accepted; changes nothing.\n\n"
             "Returns a float."},
        });

    tq::add_function(m, {"_worker", construction::worker, "Worker process body of the component digraphs."});
    tq::add_function(m, {"_decompose", construction::decompose, "Builds, ranks and writes one component digraph."});
    tq::set_attr(m, "cPerformanceTableau", get_attr(tq::import("quillet"), "cPerformanceTableau"));

    tq::make_class(m, "SparseIntegerOutrankingDigraph", {"SparseIntegerDigraph", "cPerformanceTableau"}, kSparseDoc,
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

    tq::add_function(m, {"_worker1", ranking::worker1, "Worker process body of the component rankings."});
    tq::add_function(m, {"_decompose1", ranking::decompose1, "Builds, ranks and writes the ranking of one component."});
    tq::add_function(m, {"_die_with_parent", tq::workers::dieWithParent,
                         "Initializer of the pool's workers: each dies with its caller, the process parent."});

    tq::make_class(m, "cQuantilesRankingDigraph", {"SparseIntegerOutrankingDigraph"}, kQuantilesDoc,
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
                        "    componentRankingRule: 'Copeland' (default) or 'NetFlows', used in one\n"
                        "        process; the workers of Threading=True rank by Copeland, and the\n"
                        "        attribute componentRankingRule still reads the given rule;\n"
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
    ranking::remember_loaded_road_classes();
    tq::set_attr(m, "__test__", tq::steal(PyDict_New()));
}

}  // namespace

}  // namespace lentivo

TQ_MODULE(lentivo, lentivo::kModuleDoc, lentivo::exec_module)
