// IntegerQuantilesSortingDigraph, morvane's class: its class text and its
// method table with the help texts (the methods are declared in sorting.hpp
// and sorting_results.hpp).
#include "registrations.hpp"
#include "sorting.hpp"
#include "sorting_results.hpp"

namespace morvane {

namespace {

// Publishes the compiled sorting functions as one Python class, pairing each Python method name
// with its C++ function and the help text users read. Calling the class runs sorting_init, which
// fills the instance attributes; sorting_repr then reads them back, including the totalTime entry
// that the constructor writes near its end, so a description needs a finished construction. This
// class text is kept by hand: the defaults it lists repeat those in the parameter list of
// sorting_init, so a default changed there must be changed here and in the __init__ help as well.
// The adjacent literals join into one string, hence the explicit line ends.
const char* const kClassDoc =
    "Integer quantiles sorting digraph of a performance tableau.\n\n"
    "Parameters:\n"
    "    argPerfTab=None, limitingQuantiles=4, LowerClosed=False,\n"
    "    PrefThresholds=True, hasNoVeto=False, outrankingType='bipolar',\n"
    "    CompleteOutranking=False, StoreSorting=True, CopyPerfTab=False,\n"
    "    AddProfiles2Actions=False, Threading=False, tempDir=None, nbrCores=None,\n"
    "    Comments=False, Debug=False.\n\n"
    "A performance tableau of the big-data form is required.  Without given\n"
    "quantile limits the quartile limits are used on every criterion; the\n"
    "categories are upper-closed by default.\n\n"
    "Example:\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from morvane import IntegerQuantilesSortingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=50, seed=3)\n"
    "    >>> qs = IntegerQuantilesSortingDigraph(t, limitingQuantiles=10)\n"
    "    >>> print(qs)\n"
    "    >>> qs.showSorting()\n"
    "    >>> qs.showQuantileOrdering()\n";

}  // namespace

// Some table names are part of the constructor's control flow. It looks up _computeQuantiles,
// _computeLimitingQuantiles and _constructRelationWithThreading on the instance by these strings
// and passes most arguments by keyword, so renaming an entry or a parameter breaks construction,
// while a subclass that redefines one of them has its own version called. The
// _computeLimitingQuantiles entry must also stay bound to computeLimitingQuantiles: without Debug,
// the constructor compares the resolved method with that very function before it computes all
// criteria at once, and otherwise calls the method once per criterion.
void register_IntegerQuantilesSortingDigraph(py::handle m) {
    // The help texts state behaviour that must follow the constructor. k + 1 limits delimit k
    // categories: the list [0, 0.5, 1] gives categories '1' and '2', with profiles '1-M' and
    // '2-M', or '1-m' and '2-m' when LowerClosed is set. Weights are converted by Python's int(),
    // so a weight of 2.7 becomes 2 in the caller's own criteria, and CopyPerfTab does not prevent
    // this because it copies the actions alone. With integer weights 3, 2 and 1 the valuation
    // domain is -6 to 6 with median 0, the threshold that the membership texts call the median.
    tq::make_class(
        m, "IntegerQuantilesSortingDigraph", {"IntegerBipolarOutrankingDigraph"}, kClassDoc,
        {
            {"__init__", sorting_init,
             "Sorts the actions of a tableau into quantile categories.\n\n"
             "Parameters:\n"
             "    argPerfTab: a tableau of the big-data form; None prints an error line\n"
             "        and fails;\n"
             "    limitingQuantiles: the number of categories (4: quartiles), a name\n"
             "        ('bitiles', 'tritiles', 'quartiles', 'quintiles', 'sextiles',\n"
             "        'septiles', 'octiles', 'deciles', 'dodeciles', 'centiles' or\n"
             "        'automatic'), or an explicit list of quantile levels;\n"
             "    LowerClosed: lower-closed categories (False: upper-closed);\n"
             "    PrefThresholds: move the interior limits by the preference thresholds\n"
             "        (True);\n"
             "    hasNoVeto: leave vetoes out of the action versus profile relation\n"
             "        (False);\n"
             "    outrankingType, CompleteOutranking: accepted and ignored;\n"
             "    StoreSorting: keep the sorting records as sorting (True);\n"
             "    CopyPerfTab: deep-copy the tableau's actions (False); the tableau's\n"
             "        criteria and evaluation are used in place: the weights become\n"
             "        integers and the profiles' performances are added to the evaluation;\n"
             "    AddProfiles2Actions: also enter the limit profiles in actions (False);\n"
             "    Threading: compute by forked worker processes, on a machine of two CPUs\n"
             "        or more (False);\n"
             "    tempDir: directory in which the workers' temporary directory is made, a\n"
             "        str, bytes or path object (os.PathLike) (None: the system's);\n"
             "    nbrCores: number of worker processes (None: the CPU count);\n"
             "    Comments: print progress lines;\n"
             "    Debug: print intermediate values.\n\n"
             "Sets name, actions, criteria, totalWeight, evaluation, NA,\n"
             "limitingQuantiles, LowerClosed, categories (keys '1' to 'k', each with name,\n"
             "lowLimit and highLimit), criteriaCategoryLimits, profiles, profileLimits,\n"
             "valuationdomain, relation (actions versus profiles), nbrThreads,\n"
             "categoryContent, sorting (with StoreSorting), order and runTimes."},
            {"__repr__", sorting_repr,
             "Returns the multi-line description of the sorting digraph.\n\n"
             "Class, name, numbers of actions, criteria and profiles, the attribute names\n"
             "and the constructor's run times."},
            {"_constructRelationWithThreading", constructRelationWithThreading,
             "Computes the action-profile relation, the sorting and the category contents.\n\n"
             "Runs in one process, or by forked worker processes when Threading is set on\n"
             "a machine of two CPUs or more.  Returns the relation and sets nbrThreads,\n"
             "categoryContent and, with StoreSorting, sorting."},
            {"showActionCategories", showActionCategories,
             "Prints and returns the category interval of an action and its credibility.\n\n"
             "The interval runs from the lowest to the highest category whose membership\n"
             "credibility is at least the median.\n\n"
             "Parameters:\n"
             "    action: the (integer) action key;\n"
             "    Debug: print a trace line per qualifying category;\n"
             "    Comments: print the summary line 'low - high: action with credibility:\n"
             "        ...' (True);\n"
             "    Threading, nbrOfCPUs: handed to the computation of this action's sorting\n"
             "        when none is stored (it runs in one process).\n\n"
             "Returns (action, lowest category key, highest category key, credibility)."},
            {"showActionsSortingResult", showActionsSortingResult,
             "Prints the category interval and credibility of each action.\n\n"
             "Parameters:\n"
             "    actionSubset: a list of lists of action keys, reported in order, the\n"
             "        lists one after the other: [[3, 1], [2]] (None: every decision\n"
             "        action, in key order); a flat list of keys fails with TypeError\n"
             "        as it is flattened;\n"
             "    Debug: print the trace lines of showActionCategories.\n\n"
             "Returns None."},
            {"showWeakOrder", showWeakOrder,
             "Prints the weak order of the actions built from the category contents.\n\n"
             "The printing is plenvar's weak-order printer.\n\n"
             "Parameters:\n"
             "    Descending: best categories first (True).\n\n"
             "Returns None."},
            {"_computeQuantileOrdering", computeQuantileOrderingPrivate,
             "Returns the actions grouped and ordered by their category intervals.\n\n"
             "A list of [interval key, action keys] pairs, sorted by key ('optimistic',\n"
             "'pessimistic' or 'average' strategy, None: the one of sortingParameters),\n"
             "the largest key first when Descending.  Prints nothing."},
            {"computeQuantileOrdering", computeQuantileOrdering,
             "Returns the actions grouped and ordered by their category intervals.\n\n"
             "Actions sorted into the same interval of categories form one group; the\n"
             "groups are ordered by the interval under the strategy.\n\n"
             "Parameters:\n"
             "    strategy: 'optimistic' (by the upper category first), 'pessimistic' (by\n"
             "        the lower category first) or 'average' (by the sum of the two);\n"
             "        None: 'average';\n"
             "    Descending: best groups first (True);\n"
             "    HTML: return an HTML table instead of the list (False); it holds a row\n"
             "        per group only with Comments;\n"
             "    Comments: print one line per group, 'low-high : [actions]' (with HTML:\n"
             "        a row of the table instead);\n"
             "    Debug: print each action's category line.\n\n"
             "Returns the list of groups (lists of action keys), or the HTML text."},
            {"showQuantileOrdering", showQuantileOrdering,
             "Prints the quantile ordering of the actions, one line per group.\n\n"
             "Parameters:\n"
             "    strategy: 'optimistic', 'pessimistic' or 'average' (None: 'average').\n\n"
             "Returns None."},
            {"computeWeakOrder", computeWeakOrder,
             "Returns the weak order of the actions built from the category contents.\n\n"
             "The categories are paired from both ends of the category order and each\n"
             "action is placed at the first pairing that reaches one of its categories.\n\n"
             "Parameters:\n"
             "    Descending: best class first (True);\n"
             "    Debug: print intermediate values.\n\n"
             "Returns a list of lists of action keys."},
            {"showOrderedRelationTable", showOrderedRelationTable,
             "Prints the relation table with the actions in weak order.\n\n"
             "Inside each class of the weak order the actions come in key order; a warning\n"
             "names the actions that the weak order lacks.\n\n"
             "Parameters:\n"
             "    direction: 'decreasing' (default: best class first) or 'increasing'.\n\n"
             "Returns None."},
            {"_computeQuantiles", computeQuantiles, "renders the limiting quantiles"},
            {"_computeLimitingQuantiles", computeLimitingQuantiles,
             "Returns the performance limits of criterion g at the limiting quantiles.\n\n"
             "One value per quantile level, interpolated between order statistics of the\n"
             "non-missing performances and, with PrefThresholds, moved by the preference\n"
             "threshold."},
            {"getActionsKeys", getActionsKeys,
             "Returns the set of the decision action keys.\n\n"
             "Parameters:\n"
             "    action: one action key, returned alone as {action} (None: every action);\n"
             "    withoutProfiles: leave the limit profiles out (True); False adds their\n"
             "        keys.\n\n"
             "Returns a set."},
            {"orderedCategoryKeys", orderedCategoryKeys,
             "Returns the category keys in their order, lowest category first.\n\n"
             "Parameters:\n"
             "    Reverse: highest category first (False).\n\n"
             "Returns a new list of the keys '1' to 'k'."},
            {"computeCategoryContents", computeCategoryContents,
             "Returns the actions that belong to each category.\n\n"
             "An action belongs to every category whose membership credibility is at least\n"
             "the median, so to several categories or none.  The stored sorting is used,\n"
             "or computed when missing.\n\n"
             "Parameters:\n"
             "    Reverse: highest category first (False);\n"
             "    Comments, StoreSorting (True), Threading, nbrOfCPUs (None: 1): handed to\n"
             "        computeSortingCharacteristics when no sorting is stored.\n\n"
             "Returns a new dict category key -> ascending list of action keys, in the\n"
             "category order (lowest first, highest first with Reverse); categoryContent\n"
             "is left as it is."},
            {"computeSortingCharacteristics", computeSortingCharacteristics,
             "Returns the sorting record of the actions.\n\n"
             "For every action and category: lowLimit (credibility that the action reaches\n"
             "the category's low limit), notHighLimit (that it does not reach the high\n"
             "limit) and categoryMembership (the smaller of the two).  A stored sorting is\n"
             "returned whole, whatever the parameters.\n\n"
             "Parameters:\n"
             "    action: one action key (None: every decision action);\n"
             "    Comments, Debug: print the progress and values of the workers;\n"
             "    StoreSorting: store a record of every action as sorting (False);\n"
             "    Threading: compute every action's record by forked worker processes\n"
             "        (False);\n"
             "    nbrOfCPUs: number of worker processes (1).\n\n"
             "Returns a mapping action key -> category key -> record."},
            {"showSortingCharacteristics", showSortingCharacteristics,
             "Prints the sorting credibilities of the actions in every category.\n\n"
             "Parameters:\n"
             "    action: one action key (None: every decision action).\n\n"
             "Returns None."},
            {"showHTMLQuantileOrdering", showHTMLQuantileOrdering,
             "Shows the quantile ordering as an HTML page in the web browser.\n\n"
             "The page, the table of computeQuantileOrdering with HTML, is written to\n"
             "/tmp/preOrdering.html, replacing an earlier one; that name is the same for\n"
             "every user of the machine.  Prints nothing.\n\n"
             "Parameters:\n"
             "    Descending: best groups first (True);\n"
             "    strategy: 'optimistic', 'pessimistic' or 'average' (default).\n\n"
             "Returns None."},
            {"showHTMLSorting", showHTMLSorting,
             "Prints the category contents and shows them as an HTML page in the browser.\n\n"
             "The whole text report of showSorting is printed, and its HTML table is\n"
             "written to /tmp/sorting.html, replacing an earlier one; that name is the\n"
             "same for every user of the machine.\n\n"
             "Parameters:\n"
             "    Reverse: highest category first (True).\n\n"
             "Returns None."},
            {"showSorting", showSorting,
             "Prints the category contents: each category's name and its actions.\n\n"
             "Parameters:\n"
             "    Reverse: highest category first (True);\n"
             "    isReturningHTML: also build the result as an HTML table and return it\n"
             "        (False);\n"
             "    Debug: accepted; changes nothing.\n\n"
             "Returns the HTML table with isReturningHTML, otherwise None."},
            {"computeSortingRelation", computeSortingRelation,
             "Returns the bipolar sorting relation between the actions.\n\n"
             "An action sorted into a higher category outranks one of a lower category\n"
             "(max), the reverse is min, and actions sharing a category are indeterminate\n"
             "(med).\n\n"
             "Parameters:\n"
             "    categoryContents: category contents to use when none are stored (None:\n"
             "        computed);\n"
             "    Debug: print intermediate values;\n"
             "    StoreSorting (True), Threading, nbrOfCPUs, Comments: handed to\n"
             "        computeCategoryContents when it has to run.\n\n"
             "Returns a new mapping action key -> action key -> value; relation is\n"
             "unchanged."},
        });
}

}  // namespace morvane
