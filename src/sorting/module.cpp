// Initialisation of morvane: takes over the public names of nodara and
// bivalor and creates IntegerQuantilesSortingDigraph on bivalor's integer
// outranking digraph, with its whole method table.
//
// The construction context (actions, criteria, evaluation, categories,
// profiles, valuationdomain) is bound as module variables by the first
// construction; the import creates none of them.
#include "relation_step.hpp"
#include "sorting.hpp"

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
    "A performance tableau of the big-data form is required.  Without a quantile specification\n"
    "the quartile limits are used on every criterion; the categories are upper-closed by default.\n\n"
    "Example:\n"
    "    >>> from quillet import cRandomPerformanceTableau\n"
    "    >>> from morvane import IntegerQuantilesSortingDigraph\n"
    "    >>> t = cRandomPerformanceTableau(numberOfActions=50, seed=3)\n"
    "    >>> qs = IntegerQuantilesSortingDigraph(t, limitingQuantiles=10)\n"
    "    >>> print(qs)\n"
    "    >>> qs.showSorting()\n"
    "    >>> qs.showQuantileOrdering()\n";

PyObject* module_object() {
    PyObject* m = PyImport_AddModule("morvane");  // borrowed
    if (!m) tq::throw_error();
    return m;
}

void set_context(const char* name, py::handle value) {
    if (PyObject_SetAttrString(module_object(), name, value.ptr()) < 0) tq::throw_error();
}

py::object context(const char* name) {
    PyObject* d = PyModule_GetDict(module_object());  // borrowed
    PyObject* v = PyDict_GetItemString(d, name);
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(v);
}

void print_items(std::initializer_list<py::handle> items, std::string_view end) {
    std::string line;
    bool first = true;
    for (py::handle item : items) {
        if (!first) line += ' ';
        first = false;
        line += tq::text_of(item);
    }
    tq::print(line, end);
}

void raise_unbound_local(const char* name) {
#if PY_VERSION_HEX >= 0x030B0000
    PyErr_Format(PyExc_UnboundLocalError, "cannot access local variable '%s' where it is not associated with a value",
                 name);
#else
    PyErr_Format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment", name);
#endif
    throw py::error_already_set();
}

namespace {

[[noreturn]] void not_built(const char* method) {
    tq::raise(PyExc_NotImplementedError,
              std::string("IntegerQuantilesSortingDigraph.") + method + " is not implemented yet");
}

// Methods whose bodies come with the sorting reports and the quantile
// ordering: their parameters are taken as their kinds say (so that a wrong
// argument fails as it will later), then they raise NotImplementedError.
py::object showActionCategories(Args a) {
    tq::to_int32(a[1]);
    tq::to_bool(a[2]), tq::to_bool(a[3]), tq::to_bool(a[4]);
    not_built("showActionCategories");
}
py::object showActionsSortingResult(Args a) {
    tq::to_bool(a[2]);
    not_built("showActionsSortingResult");
}
py::object showWeakOrder(Args) { not_built("showWeakOrder"); }
py::object computeQuantileOrderingPrivate(Args) { not_built("_computeQuantileOrdering"); }
py::object computeQuantileOrdering(Args) { not_built("computeQuantileOrdering"); }
py::object showQuantileOrdering(Args) { not_built("showQuantileOrdering"); }
py::object computeWeakOrder(Args) { not_built("computeWeakOrder"); }
py::object showOrderedRelationTable(Args) { not_built("showOrderedRelationTable"); }
py::object getActionsKeys(Args a) {
    tq::to_bool(a[2]);
    not_built("getActionsKeys");
}
py::object computeCategoryContents(Args a) {
    tq::to_bool(a[1]), tq::to_bool(a[2]), tq::to_bool(a[3]);
    not_built("computeCategoryContents");
}
py::object computeSortingCharacteristics(Args a) {
    tq::to_bool(a[2]), tq::to_bool(a[3]), tq::to_bool(a[4]), tq::to_bool(a[5]);
    tq::to_int32(a[6]);
    not_built("computeSortingCharacteristics");
}
py::object showSortingCharacteristics(Args) { not_built("showSortingCharacteristics"); }
py::object showHTMLQuantileOrdering(Args a) {
    tq::to_bool(a[1]);
    not_built("showHTMLQuantileOrdering");
}
py::object showHTMLSorting(Args a) {
    tq::to_bool(a[1]);
    not_built("showHTMLSorting");
}
py::object showSorting(Args a) {
    tq::to_bool(a[1]), tq::to_bool(a[2]), tq::to_bool(a[3]);
    not_built("showSorting");
}
py::object computeSortingRelation(Args a) {
    tq::to_bool(a[2]), tq::to_bool(a[3]), tq::to_bool(a[4]), tq::to_bool(a[6]);
    not_built("computeSortingRelation");
}

void exec_module(py::handle m) {
    tq::register_module(m);
    tq::take_over(m, "nodara");
    tq::take_over(m, "bivalor");
    remember_base_routine();
    tq::take_over(m, "morvane");
    tq::make_class(
        m, "IntegerQuantilesSortingDigraph", {"IntegerBipolarOutrankingDigraph"}, kClassDoc,
        {
            {"__init__", sorting_init,
             "self, argPerfTab=None, limitingQuantiles=4, LowerClosed=False, PrefThresholds=True, "
             "hasNoVeto=False, outrankingType='bipolar', CompleteOutranking=False, StoreSorting=True, "
             "CopyPerfTab=False, AddProfiles2Actions=False, Threading=False, tempDir=None, nbrCores=None, "
             "Comments=False, Debug=False"},
            {"__repr__", sorting_repr, "self", "Returns the description of the sorting digraph."},
            {"_constructRelationWithThreading", constructRelationWithThreading,
             "self, initial=None, terminal=None, hasNoVeto=False, hasBipolarVeto=True, Debug=False, "
             "hasSymmetricThresholds=True, Threading=False, tempDir=None, WithConcordanceRelation=False, "
             "WithVetoCounts=False, StoreSorting=True, nbrCores=None, Comments=False",
             "Computes the action versus profile relation, the sorting records and the category contents, "
             "in one process or by forked worker processes."},
            {"showActionCategories", showActionCategories,
             "self, action, Debug=False, Comments=True, Threading=False, nbrOfCPUs=None",
             "Shows and returns the category interval of an action and its credibility."},
            {"showActionsSortingResult", showActionsSortingResult, "self, actionSubset=None, Debug=False",
             "Shows the category interval of each action."},
            {"showWeakOrder", showWeakOrder, "self, Descending=True",
             "Shows the weak order built from the category contents."},
            {"_computeQuantileOrdering", computeQuantileOrderingPrivate,
             "self, strategy=None, Descending=True, Debug=False, Threading=False, nbrOfCPUs=None",
             "Orders the actions by their category intervals."},
            {"computeQuantileOrdering", computeQuantileOrdering,
             "self, strategy=None, Descending=True, HTML=False, Comments=False, Debug=False",
             "Returns the quantile ordering of the actions."},
            {"showQuantileOrdering", showQuantileOrdering, "self, strategy=None",
             "Shows the quantile ordering of the actions."},
            {"computeWeakOrder", computeWeakOrder, "self, Descending=True, Debug=False",
             "Returns the weak order built from the category contents."},
            {"showOrderedRelationTable", showOrderedRelationTable, "self, direction='decreasing'",
             "Shows the relation table in quantile order."},
            {"_computeQuantiles", computeQuantiles, "self, x, Debug=False", "renders the limiting quantiles"},
            {"_computeLimitingQuantiles", computeLimitingQuantiles, "self, g, Debug=False, PrefThresholds=True",
             "Returns the performance limits of criterion g at the limiting quantiles."},
            {"getActionsKeys", getActionsKeys, "self, action=None, withoutProfiles=True",
             "Returns the set of the decision action keys."},
            {"orderedCategoryKeys", orderedCategoryKeys, "self, Reverse=False",
             "Returns the list of the category keys in their order (reversed with Reverse)."},
            {"computeCategoryContents", computeCategoryContents,
             "self, Reverse=False, Comments=False, StoreSorting=True, Threading=False, nbrOfCPUs=None",
             "Returns the actions that belong to each category."},
            {"computeSortingCharacteristics", computeSortingCharacteristics,
             "self, action=None, Comments=False, StoreSorting=False, Debug=False, Threading=False, nbrOfCPUs=1",
             "Returns the sorting record of the actions."},
            {"showSortingCharacteristics", showSortingCharacteristics, "self, action=None",
             "Shows the sorting record of the actions."},
            {"showHTMLQuantileOrdering", showHTMLQuantileOrdering, "self, Descending=True, strategy='average'",
             "Shows the quantile ordering as an HTML page."},
            {"showHTMLSorting", showHTMLSorting, "self, Reverse=True", "Shows the sorting as an HTML page."},
            {"showSorting", showSorting, "self, Reverse=True, isReturningHTML=False, Debug=False",
             "Shows the category contents."},
            {"computeSortingRelation", computeSortingRelation,
             "self, categoryContents=None, Debug=False, StoreSorting=True, Threading=False, nbrOfCPUs=None, "
             "Comments=False",
             "Returns the bipolar sorting relation between the actions."},
        });
    if (PyObject_SetAttrString(m.ptr(), "__test__", tq::steal(PyDict_New()).ptr()) < 0) tq::throw_error();
}

}  // namespace

}  // namespace morvane

TQ_MODULE(morvane, morvane::kModuleDoc, morvane::exec_module)
