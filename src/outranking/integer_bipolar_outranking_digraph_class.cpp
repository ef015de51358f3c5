// IntegerBipolarOutrankingDigraph, bivalor's class: its class text and its
// method table with the help texts (the methods are declared in digraph.hpp).
#include "digraph.hpp"
#include "registrations.hpp"

namespace bivalor {

namespace {

// Shared by the two criterion characteristic methods.
#define BIVALOR_CRITERION_PARAMETERS_DOC                                         \
    "Parameters:\n"                                                              \
    "    c: the criterion key;\n"                                                \
    "    a, b: the two action keys;\n"                                           \
    "    hasSymmetricThresholds: take the thresholds at the larger of the two\n" \
    "        absolute performances (True), else at the performance of a.\n\n"

// The help text users see on the class, handed to make_class below. It is one string made of
// adjacent literals, so each line needs its own "\n" and a missing one silently joins two lines.
// It states behaviour that is set elsewhere, such as the two decimal places of
// convertValuation2Decimal, which come from the "%.2f" in description.cpp; a change there has to
// be repeated here and in that method's own help text.
const char* const kClassDoc =
    "Integer-valued bipolar outranking digraph of a performance tableau.\n\n"
    "Calling the class builds the digraph.\n\n"
    "Parameters:\n"
    "    argPerfTab: a tableau (big-data or standard form), or the name (a str)\n"
    "        of a stored tableau to load; None prints an error line and fails;\n"
    "    coalition: the criterion keys to use, in that order (None: all\n"
    "        criteria);\n"
    "    actionsSubset: the action keys to use, in that order (None: all\n"
    "        actions);\n"
    "    hasNoVeto: leave vetoes out, so that the relation is the concordance\n"
    "        alone (False);\n"
    "    hasBipolarVeto: accepted for compatibility; the veto is always bipolar;\n"
    "    CopyPerfTab: work on deep copies of the tableau's records (True); False\n"
    "        shares them, and the tableau's weights then become integers;\n"
    "    BigData: leave the tableau's description out (False);\n"
    "    Threading: compute the relation with forked worker processes, on a\n"
    "        machine of two CPUs or more (False); the action keys must then be\n"
    "        integers;\n"
    "    tempDir: directory in which the workers' temporary directory is made, a\n"
    "        str, bytes or path object (os.PathLike) (None: the system's);\n"
    "    WithConcordanceRelation, WithVetoCounts: accepted and ignored;\n"
    "    nbrCores: number of worker processes (None: the CPU count);\n"
    "    Comments: print the progress of the workers and the finished digraph;\n"
    "    Debug: print the intermediate values of the relation.\n\n"
    "Sets name ('rel_' + the tableau's name), actions, criteria (integer\n"
    "weights), totalWeight, valuationdomain {'min': -totalWeight, 'med': 0,\n"
    "'max': totalWeight}, NA, evaluation, order, relation (action key -> action\n"
    "key -> integer), gamma, notGamma, nbrThreads and runTimes (seconds per\n"
    "construction phase).\n\n"
    "convertValuation2Decimal() turns the digraph in place into ostravel's\n"
    "decimal-valued BipolarOutrankingDigraph (two decimal places).\n\n"
    "Example (the default road, one process; Threading=True, nbrCores=n forks n\n"
    "workers, which is slower on one machine):\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from bivalor import IntegerBipolarOutrankingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=100, seed=1)\n"
    "    >>> g = IntegerBipolarOutrankingDigraph(t)\n"
    "    >>> g.relation[1][2]\n";

}  // namespace

// Creates the Python class in module `m`, with its two bases given by name. Each table row ties a
// Python name to a declared implementation and, except for __init__, a help text. The Python name
// is what counts at run time: __repr__ calls computeSize and computeDeterminateness by name on the
// object, so renaming either row breaks printing. The two construction methods carry a leading
// underscore here that their C++ names lack. A new method needs its extern declaration in
// digraph.hpp as well as a row here. The shared parameter text is a macro because only literals
// can be joined this way.
void register_IntegerBipolarOutrankingDigraph(py::handle m) {
    tq::make_class(
        m, "IntegerBipolarOutrankingDigraph", {"BipolarOutrankingDigraph", "cPerformanceTableau"}, kClassDoc,
        {
            {"__init__", digraph_init},
            {"__repr__", digraph_repr,
             "Returns the multi-line description of the digraph.\n\n"
             "Class, name, numbers of actions and criteria, size, determinateness,\n"
             "valuation domain, the constructor's run times and the number of worker\n"
             "processes."},
            {"computeCriterionRelation", computeCriterionRelation,
             "Returns the characteristic of 'a outranks b' on c in the stored arithmetic.\n\n"
             "The thresholds and the difference are computed in the arithmetic of the\n"
             "stored values (reals, integers or decimals), with an integer symmetric base.\n\n"
             BIVALOR_CRITERION_PARAMETERS_DOC
             "Returns 1 when a equals b, 0 when a performance is missing, otherwise the\n"
             "local concordance of the difference with the indifference, weak-preference\n"
             "and preference thresholds (-1.0 for an absent threshold)."},
            {"computeSize", computeSize,
             "Returns the number of validated arcs of the relation.\n\n"
             "Counts the ordered pairs of different actions whose relation value lies\n"
             "strictly above the median of the valuation domain."},
            {"_constructRelationWithThreading", constructRelationWithThreading,
             "Computes the relation in one process or by forked worker processes.\n\n"
             "Returns the relation of the initial over the terminal keys (None: all\n"
             "actions) and sets nbrThreads; the workers run when Threading is set on a\n"
             "machine of two CPUs or more, nbrCores of them (None: the CPU count)."},
            {"_constructRelationSimple", constructRelationSimple,
             "Computes the integer outranking relation of initial over terminal keys.\n\n"
             "Returns a new mapping row key -> column key -> integer credibility (med on\n"
             "equal keys), from the weighted concordance of the given criteria and\n"
             "evaluation and, unless hasNoVeto, the vetoes; None stands for the keys of\n"
             "actions."},
            {"computeOrdinalCorrelation", computeOrdinalCorrelation,
             "Returns the ordinal correlation with the relation of another digraph.\n\n"
             "Parameters:\n"
             "    other: a digraph on the same actions: an integer or decimal outranking\n"
             "        digraph, or a sparse digraph of lentivo;\n"
             "    Debug: print the two values of every compared pair.\n\n"
             "Returns {'correlation': c, 'determination': d}: c in [-1, 1] is the bipolar\n"
             "ordinal correlation over the ordered pairs of different actions, d in [0, 1]\n"
             "how determined the two relations are together (both 0.0 when no pair is\n"
             "determined)."},
            {"computeOrderCorrelation", computeOrderCorrelation,
             "Returns the correlation with a linear order given worst first.\n\n"
             "Parameters:\n"
             "    order: a list of action keys, worst first;\n"
             "    Debug: accepted; changes nothing.\n\n"
             "Returns computeRankingCorrelation of the reversed order."},
            {"computeRankingCorrelation", computeRankingCorrelation,
             "Returns the correlation with a linear ranking given best first.\n\n"
             "Parameters:\n"
             "    ranking: a list of action keys, best first;\n"
             "    Debug: accepted; changes nothing.\n\n"
             "Returns {'correlation': c, 'determination': d} between the relation and the\n"
             "linear order that the ranking implies."},
            {"computeOrdinalCorrelationMP", computeOrdinalCorrelationMP,
             "Returns the ordinal correlation with another digraph, by forked workers.\n\n"
             "Gives the result of computeOrdinalCorrelation; the pairs are spread over\n"
             "forked worker processes when Threading is set and the machine has more than\n"
             "4 CPUs, otherwise they are summed in the calling process.\n\n"
             "Parameters:\n"
             "    other: a digraph on the same actions whose relation is a nested mapping;\n"
             "    Threading: allow the worker processes (True);\n"
             "    nbrOfCPUs: number of workers (0: the CPU count);\n"
             "    Comments: print progress lines;\n"
             "    Debug: print intermediate values.\n\n"
             "Returns {'correlation': c, 'determination': d}."},
            {"criterionCharacteristicFunction", criterionCharacteristicFunction,
             "Returns the characteristic of 'a outranks b' on c in single precision.\n\n"
             "The performances, the difference and the indifference and weak-preference\n"
             "thresholds are taken in single precision, and the difference is reversed on\n"
             "a criterion whose weight is not positive.\n\n"
             BIVALOR_CRITERION_PARAMETERS_DOC
             "Returns 0 when a performance is missing, otherwise the local concordance of\n"
             "the difference with the three thresholds (-1.0 for an absent threshold)."},
            {"computeDeterminateness", computeDeterminateness,
             "Returns the determinateness of the relation as a percentage.\n\n"
             "The mean distance of the values of the ordered pairs of different actions\n"
             "from the median, relative to the half range max - med: 0.0 when every pair\n"
             "is indeterminate, 100.0 when every pair is at the minimum or the maximum."},
            {"convertValuation2Decimal", convertValuation2Decimal,
             "Turns the digraph in place into a decimal-valued BipolarOutrankingDigraph.\n\n"
             "The valuation domain's 'min', 'med' and 'max' and every relation value become\n"
             "decimals with two places (Decimal('%.2f' % value): 7 gives Decimal('7.00')),\n"
             "and the object's class becomes ostravel's BipolarOutrankingDigraph, whose\n"
             "methods it then has (this class's are gone).  The other attributes are left\n"
             "as they are.\n\n"
             "Returns None."},
            {"showActions", showActions,
             "Prints the decision actions with their short name, name and comment.\n\n"
             "Parameters:\n"
             "    Alphabetic: list the actions in sorted key order (False: stored order).\n\n"
             "Returns None."},
        });
}

}  // namespace bivalor
