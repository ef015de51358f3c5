// Initialisation of morvane: takes over the public names of nodara and
// bivalor and creates IntegerQuantilesSortingDigraph on bivalor's integer
// outranking digraph, with its whole method table.
//
// The construction context (actions, criteria, evaluation, categories,
// profiles, valuationdomain) is bound as module variables by the first
// construction; the import creates none of them.
#include "relation_step.hpp"
#include "sorting.hpp"
#include "sorting_results.hpp"

namespace morvane {

static const char* const kModuleDoc =
    "Integer quantiles sorting digraphs: the actions of a performance tableau of the big-data form "
    "sorted into quantile categories by outranking against per-criterion limit profiles.";

static const char* const kClassDoc =
    "Integer quantiles sorting digraph of a performance tableau.\n\n"
    "Parameters:\n"
    "    argPerfTab=None, limitingQuantiles=4, LowerClosed=False, PrefThresholds=True,\n"
    "    hasNoVeto=False, outrankingType='bipolar', CompleteOutranking=False, StoreSorting=True,\n"
    "    CopyPerfTab=False, AddProfiles2Actions=False, Threading=False, tempDir=None,\n"
    "    nbrCores=None, Comments=False, Debug=False.\n\n"
    "A performance tableau of the big-data form is required.  Without given quantile limits\n"
    "the quartile limits are used on every criterion; the categories are upper-closed by default.\n\n"
    "Example:\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from morvane import IntegerQuantilesSortingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=50, seed=3)\n"
    "    >>> qs = IntegerQuantilesSortingDigraph(t, limitingQuantiles=10)\n"
    "    >>> print(qs)\n"
    "    >>> qs.showSorting()\n"
    "    >>> qs.showQuantileOrdering()\n";

void set_context(py::handle module, const char* name, py::handle value) {
    if (PyObject_SetAttrString(module.ptr(), name, value.ptr()) < 0) tq::throw_error();
}

py::object context(py::handle module, const char* name) {
    PyObject* d = PyModule_GetDict(module.ptr());  // borrowed
    PyObject* v = PyDict_GetItemString(d, name);
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(v);
}


namespace {

void exec_module(py::handle m) {
    tq::register_module(m);
    tq::take_over(m, "nodara");
    tq::take_over(m, "bivalor");
    remember_base_routine();
    tq::take_over(m, "morvane");
    tq::make_class(
        m, "IntegerQuantilesSortingDigraph", {"IntegerBipolarOutrankingDigraph"}, kClassDoc,
        {
            {"__init__", sorting_init},
            {"__repr__", sorting_repr, "Returns the description of the sorting digraph."},
            {"_constructRelationWithThreading", constructRelationWithThreading,
             "Computes the action versus profile relation, the sorting records and the category contents, "
             "in one process or by forked worker processes."},
            {"showActionCategories", showActionCategories,
             "Shows and returns the category interval of an action and its credibility."},
            {"showActionsSortingResult", showActionsSortingResult, "Shows the category interval of each action."},
            {"showWeakOrder", showWeakOrder, "Shows the weak order built from the category contents."},
            {"_computeQuantileOrdering", computeQuantileOrderingPrivate,
             "Orders the actions by their category intervals."},
            {"computeQuantileOrdering", computeQuantileOrdering, "Returns the quantile ordering of the actions."},
            {"showQuantileOrdering", showQuantileOrdering, "Shows the quantile ordering of the actions."},
            {"computeWeakOrder", computeWeakOrder, "Returns the weak order built from the category contents."},
            {"showOrderedRelationTable", showOrderedRelationTable, "Shows the relation table in quantile order."},
            {"_computeQuantiles", computeQuantiles, "renders the limiting quantiles"},
            {"_computeLimitingQuantiles", computeLimitingQuantiles,
             "Returns the performance limits of criterion g at the limiting quantiles."},
            {"getActionsKeys", getActionsKeys, "Returns the set of the decision action keys."},
            {"orderedCategoryKeys", orderedCategoryKeys,
             "Returns the list of the category keys in their order (reversed with Reverse)."},
            {"computeCategoryContents", computeCategoryContents, "Returns the actions that belong to each category."},
            {"computeSortingCharacteristics", computeSortingCharacteristics,
             "Returns the sorting record of the actions."},
            {"showSortingCharacteristics", showSortingCharacteristics, "Shows the sorting record of the actions."},
            {"showHTMLQuantileOrdering", showHTMLQuantileOrdering, "Shows the quantile ordering as an HTML page."},
            {"showHTMLSorting", showHTMLSorting, "Shows the sorting as an HTML page."},
            {"showSorting", showSorting, "Shows the category contents."},
            {"computeSortingRelation", computeSortingRelation,
             "Returns the bipolar sorting relation between the actions."},
        });
    if (PyObject_SetAttrString(m.ptr(), "__test__", tq::steal(PyDict_New()).ptr()) < 0) tq::throw_error();
}

}  // namespace

}  // namespace morvane

TQ_MODULE(morvane, morvane::kModuleDoc, morvane::exec_module)
