// Initialisation of lentivo: imports array, bivalor and morvane (taking over
// their public names), binds time and Decimal, then creates the three sparse
// digraph classes and the four worker module functions, in this order.
#include "analysis_views.hpp"
#include "choice_recommendation.hpp"
#include "construction.hpp"
#include "ranking.hpp"
#include "sparse.hpp"

namespace lentivo {

namespace {

const char* const kModuleDoc =
    "Sparse pre-ranked outranking digraphs: the compiled extension of the Tarquell collection for "
    "integer outranking digraph objects of very large order, whose actions are sorted into quantile "
    "classes, grouped into ordered components and ranked component by component; a partial "
    "counterpart of the collection's pure sparse outranking module.";

const char* const kRootDoc =
    "Abstract root class of linearly decomposed big digraph objects (order above 1000) that use "
    "multiprocessing resources.\n\n"
    "The relation is not stored: relation(x, y) is computed on demand from the components.";

const char* const kSparseDoc =
    "Main class of the multiprocessing implementation of big outranking digraph objects decomposed "
    "by a quantiles sorting.\n\n"
    "Parameters:\n"
    "    argPerfTab: a performance tableau of the big-data form;\n"
    "    quantiles: number of quantile classes (4);\n"
    "    quantilesOrderingStrategy: 'average' (default), 'optimistic' or 'pessimistic';\n"
    "    OptimalQuantileOrdering, LowerClosed: flags (False);\n"
    "    componentRankingRule: 'Copeland' (default);\n"
    "    minimalComponentSize: least number of actions of a component (1);\n"
    "    Threading, tempDir, componentThreadingThreshold, nbrOfCPUs: worker processes;\n"
    "    save2File: file the short report is appended to;\n"
    "    CopyPerfTab, Comments, Debug: flags (False).\n\n"
    "Example:\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from lentivo import SparseIntegerOutrankingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=1000, seed=1)\n"
    "    >>> g = SparseIntegerOutrankingDigraph(t, quantiles=10, Threading=True, nbrOfCPUs=4)\n"
    "    >>> g.boostedRanking[:5]\n";

const char* const kQuantilesDoc =
    "Compiled counterpart of the collection's pre-ranked quantiles ranking digraph, for the "
    "multiprocessing implementation of the multiple-criteria quantiles ranking of very big "
    "performance tableaux (more than 100000 actions); only a ranking is kept per component.\n\n"
    "Parameters:\n"
    "    argPerfTab: a performance tableau of the big-data form;\n"
    "    quantiles: number of quantile classes (4);\n"
    "    quantilesOrderingStrategy: 'optimal' (default), 'average', 'optimistic' or 'pessimistic';\n"
    "    LowerClosed: flag (False);\n"
    "    componentRankingRule: 'Copeland' (default) or 'NetFlows';\n"
    "    minimalComponentSize: least number of actions of a component (1);\n"
    "    Threading, tempDir, nbrOfCPUs: worker processes;\n"
    "    save2File: file the short report is appended to;\n"
    "    CopyPerfTab, Comments, Debug: flags (False).\n\n"
    "Example:\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from lentivo import cQuantilesRankingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=100000, seed=1)\n"
    "    >>> g = cQuantilesRankingDigraph(t, quantiles=50, Threading=True, nbrOfCPUs=8)\n"
    "    >>> g.boostedRanking[:5]\n";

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
            {"__repr__", sparse_repr, "Returns the description of the sparse digraph object."},
            {"_computeCopelandRanking", computeCopelandScores, "Computes and stores the Copeland scores, ranking and order."},
            {"computeCopelandRanking", computeCopelandRanking, "Returns the Copeland ranking, best first."},
            {"computeCopelandOrder", computeCopelandOrder, "Returns the Copeland order, worst first."},
            {"_computeNetFlowsRanking", computeNetFlowsScores, "Computes and stores the net-flows scores, ranking and order."},
            {"computeNetFlowsRanking", computeNetFlowsRanking, "Returns the net-flows ranking, best first."},
            {"computeNetFlowsOrder", computeNetFlowsOrder, "Returns the net-flows order, worst first."},
            {"showBestChoiceRecommendation", showBestChoiceRecommendation,
             "Prints the best choice recommendation of the first component and the worst choice recommendation of the last one."},
            {"_showRovazBestChoiceRecommendation", showRovazBestChoiceRecommendation,
             "Prints the Rovaz best choice recommendation of a component digraph (the first by default) and stores bestChoice."},
            {"_showRovazWorstChoiceRecommendation", showRovazWorstChoiceRecommendation,
             "Prints the Rovaz worst choice recommendation of a component digraph (the last by default) and stores worstChoice."},
            {"relation", relation, "Returns the relation value of x over y, computed on demand."},
            {"showRelationMap", showRelationMap,
             "Prints the relation between the actions of a window of the boosted ranking as a map of symbols."},
            {"showHTMLRelationMap", showHTMLRelationMap,
             "Shows the relation map of a window of the boosted ranking as an HTML page in the browser."},
            {"_htmlRelationMap", htmlRelationMap,
             "Returns the HTML page of the relation map of a window of the boosted ranking."},
            {"computeOrdinalCorrelation", computeOrdinalCorrelation,
             "Returns the ordinal correlation with the relation of another digraph object."},
            {"computeRankingCorrelation", computeRankingCorrelation,
             "Returns the correlation with a ranking given best first."},
            {"showDecomposition", showDecomposition,
             "Prints the components with the sorted keys of their actions."},
            {"estimateRankingCorrelation", estimateRankingCorrelation,
             "Estimates the correlation of the boosted ranking with the outranking relation on a sample."},
            {"computeDecompositionSummaryStatistics", computeDecompositionSummaryStatistics,
             "Returns the summary statistics of the component orders."},
            {"_recodeIntegerValuation", recodeIntegerValuation,
             "Multiplies the integer valuation of the decomposed digraph."},
            {"ranking2Preorder", ranking2Preorder, "Returns the preorder, worst first, of a ranking."},
            {"ordering2Preorder", ordering2Preorder,
             "Returns the preorder, worst first, of an order."},
            {"computeFillRate", computeFillRate,
             "Returns the share of ordered pairs that lie inside one component."},
        });

    tq::add_function(m, {"_worker", construction::worker, "Worker process body of the component digraphs."});
    tq::add_function(m, {"_decompose", construction::decompose, "Builds, ranks and writes one component digraph."});
    tq::set_attr(m, "cPerformanceTableau", get_attr(tq::import("quillet"), "cPerformanceTableau"));

    tq::make_class(m, "SparseIntegerOutrankingDigraph", {"SparseIntegerDigraph", "cPerformanceTableau"}, kSparseDoc,
                   {
                       {"__init__", construction::sparseOutrankingInit},
                       {"_computeQuantileOrdering", construction::computeQuantileOrdering},
                       {"computeActionCategories", construction::computeActionCategories},
                       {"computeCriterion2RankingCorrelation", computeCriterion2RankingCorrelation,
                        "Returns the ordinal correlation of one criterion's outranking relation with the global ranking."},
                       {"computeMarginalVersusGlobalOutrankingCorrelations", computeMarginalVersusGlobalOutrankingCorrelations,
                        "Returns (correlation, criterion key) for every criterion, by default highest first."},
                       {"showMarginalVersusGlobalOutrankingCorrelation", showMarginalVersusGlobalOutrankingCorrelation,
                        "Prints the correlation and determination of every criterion with the global ranking."},
                       {"showActionsSortingResult", analysis::showActionsSortingResult, "Prints the quantile interval and credibility of each action."},
                       {"showShort", construction::showShort,
                        "Default presentation method for big outranking digraph instances; WithFileSize=False: with a fileName, also the size of the object in bytes."},
                       {"showActions", analysis::showActions, "Prints the actions of the components in key order."},
                       {"showCriteria", analysis::showCriteria, "Prints the criteria with their scales, weights and thresholds."},
                       {"showComponents", analysis::showComponents, "Prints the decomposition, worst component first by default."},
                       {"showDecomposition", analysis::showDecomposition, "Prints the components with their quantile limits and actions."},
                       {"showRelationTable", analysis::showRelationTable, "Prints the actions and relation table of each component."},
                       {"computeBoostedRanking", analysis::computeBoostedRanking, "Returns the component rankings by a fossane rule, joined best component first."},
                       {"computeBoostedOrdering", analysis::computeBoostedOrdering, "Returns the component orders (worst first) by a fossane rule, joined best component first."},
                       {"computeDeterminateness", analysis::sparseDeterminateness, "Returns the mean distance of the relation from the median, in percent by default."},
                   });

    tq::add_function(m, {"_worker1", ranking::worker1, "Worker process body of the component rankings."});
    tq::add_function(m, {"_decompose1", ranking::decompose1, "Builds, ranks and writes the ranking of one component."});

    tq::make_class(m, "cQuantilesRankingDigraph", {"SparseIntegerOutrankingDigraph"}, kQuantilesDoc,
                   {
                       {"__init__", ranking::quantilesInit},
                       {"_computeQuantileOrdering", ranking::quantilesQuantileOrdering},
                       {"computeActionCategories", construction::computeActionCategories},
                       {"computeCriterion2RankingCorrelation", computeCriterion2RankingCorrelation},
                       {"computeMarginalVersusGlobalOutrankingCorrelations", computeMarginalVersusGlobalOutrankingCorrelations},
                       {"relation", ranking::quantilesRelation},
                       {"showMarginalVersusGlobalOutrankingCorrelation", showMarginalVersusGlobalOutrankingCorrelation},
                       {"showActionsSortingResult", analysis::showActionsSortingResult, "Prints the quantile interval and credibility of each action."},
                       {"showShort", construction::showShort},
                       {"showActions", ranking::quantilesShowActions},
                       {"showCriteria", analysis::showCriteria, "Prints the criteria with their scales, weights and thresholds."},
                       {"showComponents", ranking::quantilesShowComponents},
                       {"showDecomposition", ranking::quantilesShowDecomposition},
                       {"showRelationTable", ranking::quantilesShowRelationTable},
                       {"computeDeterminateness", analysis::quantilesDeterminateness, "Returns the mean distance of the relation from the median, in percent by default."},
                   });
    ranking::remember_own_pieces();
    tq::set_attr(m, "__test__", tq::steal(PyDict_New()));
}

}  // namespace

}  // namespace lentivo

TQ_MODULE(lentivo, lentivo::kModuleDoc, lentivo::exec_module)
