// Initialisation of lentivo: imports array, bivalor and morvane (taking over
// their public names), binds time and Decimal, then creates the three sparse
// digraph classes and the four worker module functions, in this order.
#include "later.hpp"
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

// Names of the bodies still to be built.
#define TQ_LATER_NAME(id, text) constexpr char id[] = text;
TQ_LATER_NAME(kShowBestChoice, "SparseIntegerDigraph.showBestChoiceRecommendation")
TQ_LATER_NAME(kRovazBest, "SparseIntegerDigraph._showRovazBestChoiceRecommendation")
TQ_LATER_NAME(kRovazWorst, "SparseIntegerDigraph._showRovazWorstChoiceRecommendation")
TQ_LATER_NAME(kRelationMap, "SparseIntegerDigraph.showRelationMap")
TQ_LATER_NAME(kHtmlMapShow, "SparseIntegerDigraph.showHTMLRelationMap")
TQ_LATER_NAME(kHtmlMap, "SparseIntegerDigraph._htmlRelationMap")
TQ_LATER_NAME(kWorker, "_worker")
TQ_LATER_NAME(kDecompose, "_decompose")
TQ_LATER_NAME(kWorker1, "_worker1")
TQ_LATER_NAME(kDecompose1, "_decompose1")
#define TQ_S "SparseIntegerOutrankingDigraph."
TQ_LATER_NAME(kSInit, TQ_S "__init__")
TQ_LATER_NAME(kSQuantileOrdering, TQ_S "_computeQuantileOrdering")
TQ_LATER_NAME(kSActionCategories, TQ_S "computeActionCategories")
TQ_LATER_NAME(kSCriterion2Ranking, TQ_S "computeCriterion2RankingCorrelation")
TQ_LATER_NAME(kSMarginalCompute, TQ_S "computeMarginalVersusGlobalOutrankingCorrelations")
TQ_LATER_NAME(kSMarginalShow, TQ_S "showMarginalVersusGlobalOutrankingCorrelation")
TQ_LATER_NAME(kSSortingResult, TQ_S "showActionsSortingResult")
TQ_LATER_NAME(kSShort, TQ_S "showShort")
TQ_LATER_NAME(kSActions, TQ_S "showActions")
TQ_LATER_NAME(kSCriteria, TQ_S "showCriteria")
TQ_LATER_NAME(kSComponents, TQ_S "showComponents")
TQ_LATER_NAME(kSDecomposition, TQ_S "showDecomposition")
TQ_LATER_NAME(kSRelationTable, TQ_S "showRelationTable")
TQ_LATER_NAME(kSBoostedRanking, TQ_S "computeBoostedRanking")
TQ_LATER_NAME(kSBoostedOrdering, TQ_S "computeBoostedOrdering")
TQ_LATER_NAME(kSDeterminateness, TQ_S "computeDeterminateness")
#undef TQ_S
#define TQ_Q "cQuantilesRankingDigraph."
TQ_LATER_NAME(kQInit, TQ_Q "__init__")
TQ_LATER_NAME(kQQuantileOrdering, TQ_Q "_computeQuantileOrdering")
TQ_LATER_NAME(kQActionCategories, TQ_Q "computeActionCategories")
TQ_LATER_NAME(kQCriterion2Ranking, TQ_Q "computeCriterion2RankingCorrelation")
TQ_LATER_NAME(kQMarginalCompute, TQ_Q "computeMarginalVersusGlobalOutrankingCorrelations")
TQ_LATER_NAME(kQRelation, TQ_Q "relation")
TQ_LATER_NAME(kQMarginalShow, TQ_Q "showMarginalVersusGlobalOutrankingCorrelation")
TQ_LATER_NAME(kQSortingResult, TQ_Q "showActionsSortingResult")
TQ_LATER_NAME(kQShort, TQ_Q "showShort")
TQ_LATER_NAME(kQActions, TQ_Q "showActions")
TQ_LATER_NAME(kQCriteria, TQ_Q "showCriteria")
TQ_LATER_NAME(kQComponents, TQ_Q "showComponents")
TQ_LATER_NAME(kQDecomposition, TQ_Q "showDecomposition")
TQ_LATER_NAME(kQRelationTable, TQ_Q "showRelationTable")
TQ_LATER_NAME(kQDeterminateness, TQ_Q "computeDeterminateness")
#undef TQ_Q
#undef TQ_LATER_NAME

// The default symbol lists of the HTML relation maps: one list object each,
// built once and shared by every call that takes the default.
const char* const kHtmlShowSymbols = "['+', '&middot;', '&nbsp;', '&#150;', '&#151']";
const char* const kHtmlSymbols = "['+', '&middot;', '&nbsp;', '-', '_']";

void exec_module(py::handle m) {
    tq::register_module(m);
    py::object array_module = tq::import("array");
    tq::set_attr(m, "array", array_module);
    tq::take_over(m, "bivalor");
    tq::take_over(m, "morvane");
    tq::set_attr(m, "time", get_attr(tq::import("time"), "time"));
    tq::set_attr(m, "Decimal", get_attr(tq::import("decimal"), "Decimal"));
    tq::take_over(m, "lentivo");

    const std::string showSig = std::string("self, fromIndex=0, toIndex=0, Colored=True, tableTitle='Sparse Relation Map', "
                                            "relationName='r(x S y)', symbols=") + kHtmlShowSymbols;
    const std::string htmlSig = std::string("self, fromIndex=0, toIndex=0, tableTitle='Sparse Relation Map', "
                                            "relationName='r(x R y)', symbols=") + kHtmlSymbols +
                                ", Colored=True, ContentCentered=True";
    const char* rovaz = "self, g0=None, Comments=False, ChoiceVector=True, Debug=False, _OldCoca=False, Cpp=False";
    py::object root = tq::make_class(
        m, "SparseIntegerDigraph", {"object"}, kRootDoc,
        {
            {"__repr__", sparse_repr, "self", "Returns the description of the sparse digraph object."},
            {"_computeCopelandRanking", computeCopelandScores, "self",
             "Computes and stores the Copeland scores, ranking and order."},
            {"computeCopelandRanking", computeCopelandRanking, "self", "Returns the Copeland ranking, best first."},
            {"computeCopelandOrder", computeCopelandOrder, "self", "Returns the Copeland order, worst first."},
            {"_computeNetFlowsRanking", computeNetFlowsScores, "self",
             "Computes and stores the net-flows scores, ranking and order."},
            {"computeNetFlowsRanking", computeNetFlowsRanking, "self", "Returns the net-flows ranking, best first."},
            {"computeNetFlowsOrder", computeNetFlowsOrder, "self", "Returns the net-flows order, worst first."},
            {"showBestChoiceRecommendation", later<kShowBestChoice>, "self, Comments=False, ChoiceVector=False, Debug=False"},
            {"_showRovazBestChoiceRecommendation", later<kRovazBest>, rovaz},
            {"_showRovazWorstChoiceRecommendation", later<kRovazWorst>, rovaz},
            {"relation", relation, "self, x, y", "Returns the relation value of x over y, computed on demand."},
            {"showRelationMap", later<kRelationMap>, "self, fromIndex=0, toIndex=0, symbols=None"},
            {"showHTMLRelationMap", later<kHtmlMapShow>, showSig.c_str()},
            {"_htmlRelationMap", later<kHtmlMap>, htmlSig.c_str()},
            {"computeOrdinalCorrelation", computeOrdinalCorrelation, "self, other, Debug=False",
             "Returns the ordinal correlation with the relation of another digraph object."},
            {"computeRankingCorrelation", computeRankingCorrelation, "self, ranking, Debug=False",
             "Returns the correlation with a ranking given best first."},
            {"showDecomposition", showDecomposition, "self, direction='decreasing'",
             "Prints the components with the sorted keys of their actions."},
            {"estimateRankingCorrelation", estimateRankingCorrelation,
             "self, sampleSize=100, seed=None, Threading=False, nbrCores=1, Debug=False",
             "Estimates the correlation of the boosted ranking with the outranking relation on a sample."},
            {"computeDecompositionSummaryStatistics", computeDecompositionSummaryStatistics, "self",
             "Returns the summary statistics of the component orders."},
            {"_recodeIntegerValuation", recodeIntegerValuation, "self, multiplier=1",
             "Multiplies the integer valuation of the decomposed digraph."},
            {"ranking2Preorder", ranking2Preorder, "self, ranking", "Returns the preorder, worst first, of a ranking."},
            {"ordering2Preorder", ordering2Preorder, "self, ordering",
             "Returns the preorder, worst first, of an order."},
            {"computeFillRate", computeFillRate, "self, Debug=False",
             "Returns the share of ordered pairs that lie inside one component."},
        });
    set_own_relation(get_item(get_attr(root, "__dict__"), "relation"));

    tq::add_function(m, {"_worker", later<kWorker>, "input", "Worker process body of the component digraphs."});
    tq::add_function(m, {"_decompose", later<kDecompose>, "i, nc, tempDirName",
                         "Builds, ranks and writes one component digraph."});
    tq::set_attr(m, "cPerformanceTableau", get_attr(tq::import("quillet"), "cPerformanceTableau"));

    const char* qOrdering8 = "self, strategy=None, Optimal=False, Descending=True, Threading=False, nbrOfCPUs=1, "
                             "Debug=False, Comments=False";
    const char* actionCategories = "self, action, Show=False, Debug=False, Comments=False, Threading=False, nbrOfCPUs=1";
    const char* criterion2Ranking = "self, criterion, Threading=False, nbrOfCPUs=1, Debug=False, Comments=False";
    const char* marginalCompute = "self, Sorted=True, ValuedCorrelation=False, Threading=False, nbrCores=None, Comments=False";
    const char* marginalShow = "self, Sorted=True, Threading=False, nbrOfCPUs=1, Comments=True";
    tq::make_class(
        m, "SparseIntegerOutrankingDigraph", {"SparseIntegerDigraph", "cPerformanceTableau"}, kSparseDoc,
        {
            {"__init__", later<kSInit>,
             "self, argPerfTab, quantiles=4, quantilesOrderingStrategy='average', OptimalQuantileOrdering=False, "
             "LowerClosed=False, componentRankingRule='Copeland', minimalComponentSize=1, Threading=False, "
             "tempDir=None, componentThreadingThreshold=50, nbrOfCPUs=1, save2File=None, CopyPerfTab=False, "
             "Comments=False, Debug=False"},
            {"_computeQuantileOrdering", later<kSQuantileOrdering>, qOrdering8},
            {"computeActionCategories", later<kSActionCategories>, actionCategories},
            {"computeCriterion2RankingCorrelation", later<kSCriterion2Ranking>, criterion2Ranking},
            {"computeMarginalVersusGlobalOutrankingCorrelations", later<kSMarginalCompute>, marginalCompute},
            {"showMarginalVersusGlobalOutrankingCorrelation", later<kSMarginalShow>, marginalShow},
            {"showActionsSortingResult", later<kSSortingResult>, "self, actionsSubset=None"},
            {"showShort", later<kSShort>, "self, fileName=None, WithFileSize=False"},
            {"showActions", later<kSActions>, "self"},
            {"showCriteria", later<kSCriteria>, "self, IntegerWeights=False, Debug=False"},
            {"showComponents", later<kSComponents>, "self, direction='increasing'"},
            {"showDecomposition", later<kSDecomposition>, "self, direction='decreasing'"},
            {"showRelationTable", later<kSRelationTable>, "self, IntegerValues=True, compKeys=None"},
            {"computeBoostedRanking", later<kSBoostedRanking>, "self, rankingRule='Copeland'"},
            {"computeBoostedOrdering", later<kSBoostedOrdering>, "self, orderingRule='Copeland'"},
            {"computeDeterminateness", later<kSDeterminateness>, "self, InPercent=True"},
        });

    tq::add_function(m, {"_worker1", later<kWorker1>, "input", "Worker process body of the component rankings."});
    tq::add_function(m, {"_decompose1", later<kDecompose1>, "i, nc, tempDirName",
                         "Builds, ranks and writes the ranking of one component."});

    tq::make_class(
        m, "cQuantilesRankingDigraph", {"SparseIntegerOutrankingDigraph"}, kQuantilesDoc,
        {
            {"__init__", later<kQInit>,
             "self, argPerfTab, quantiles=4, quantilesOrderingStrategy='optimal', LowerClosed=False, "
             "componentRankingRule='Copeland', minimalComponentSize=1, Threading=False, tempDir=None, "
             "nbrOfCPUs=1, save2File=None, CopyPerfTab=False, Comments=False, Debug=False"},
            {"_computeQuantileOrdering", later<kQQuantileOrdering>,
             "self, strategy=None, Descending=True, Threading=False, nbrOfCPUs=1, Debug=False, Comments=False"},
            {"computeActionCategories", later<kQActionCategories>, actionCategories},
            {"computeCriterion2RankingCorrelation", later<kQCriterion2Ranking>, criterion2Ranking},
            {"computeMarginalVersusGlobalOutrankingCorrelations", later<kQMarginalCompute>, marginalCompute},
            {"relation", later<kQRelation>, "self, x, y"},
            {"showMarginalVersusGlobalOutrankingCorrelation", later<kQMarginalShow>, marginalShow},
            {"showActionsSortingResult", later<kQSortingResult>, "self, actionsSubset=None"},
            {"showShort", later<kQShort>, "self, fileName=None, WithFileSize=False"},
            {"showActions", later<kQActions>, "self"},
            {"showCriteria", later<kQCriteria>, "self, IntegerWeights=False, Debug=False"},
            {"showComponents", later<kQComponents>, "self, direction='increasing'"},
            {"showDecomposition", later<kQDecomposition>, "self, direction='decreasing'"},
            {"showRelationTable", later<kQRelationTable>, "self, IntegerValues=True, compKeys=None"},
            {"computeDeterminateness", later<kQDeterminateness>, "self, InPercent=True"},
        });
    tq::set_attr(m, "__test__", tq::steal(PyDict_New()));
}

}  // namespace

}  // namespace lentivo

TQ_MODULE(lentivo, lentivo::kModuleDoc, lentivo::exec_module)
