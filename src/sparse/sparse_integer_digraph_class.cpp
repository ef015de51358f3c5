// SparseIntegerDigraph, the root of lentivo's classes: its class text and its
// method table with the help texts (the methods are declared in sparse.hpp
// and choice_recommendation.hpp).
#include "choice_recommendation.hpp"
#include "registrations.hpp"
#include "sparse.hpp"

namespace lentivo {

namespace {

// Becomes the Python docstring of the class. Its central statement is that no relation table
// exists: a method here that needs r(x, y) has to obtain it through relation, at a cost for each
// pair. An override of relation in a subclass or on an instance changes what such a method should
// see, which is why sparse.hpp offers uses_own_relation to detect that case and call_relation to
// look the method up at each request.
const char* const kSparseIntegerDigraphDoc =
    "Abstract root class of linearly decomposed big digraph objects.\n\n"
    "For digraphs of order above 1000 that use multiprocessing resources.  The\n"
    "relation is not stored: relation(x, y) is computed on demand from the\n"
    "components; the rankings, correlations, relation maps and reports of the\n"
    "subclasses rest on it.";

}  // namespace

// Creates the Python class in module m. It has to run before
// register_SparseIntegerOutrankingDigraph, which names this class as a base, because Python needs
// a base class to exist when a subclass is created. Rows added here are inherited by that subclass
// unless its own table binds the same name, as it does for showDecomposition. The underscore names
// are bound to differently named objects: _computeCopelandRanking is computeCopelandScores, and
// _computeNetFlowsRanking is computeNetFlowsScores, so a search by Python name alone will miss
// their definitions.
void register_SparseIntegerDigraph(py::handle m) {
    // Each row joins a Python name, a declared method and its help text; the texts restate
    // defaults that are set elsewhere, so both must change together. Following the help texts,
    // components of 3 and 2 actions have a fill rate of (3*2 + 2*1) / (5*4) = 0.4. The two
    // preorder methods expect opposite directions: ranking2Preorder turns the best-first [3, 1, 2]
    // into [[2], [1], [3]], and ordering2Preorder gives the same result from the worst-first [2,
    // 1, 3]. Passing a list to the wrong one reverses the result without any error.
    tq::make_class(
        m, "SparseIntegerDigraph", {"object"}, kSparseIntegerDigraphDoc,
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
}

}  // namespace lentivo
