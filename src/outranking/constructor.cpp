// IntegerBipolarOutrankingDigraph.__init__: takes over or copies the
// tableau's actions, criteria and evaluations, rewrites the weights as
// integers, sets the integer valuation domain and the method data, has the
// relation computed (in one process or by forked workers), asks the outside
// base class for the gamma sets and keeps the durations of the phases.
#include "digraph.hpp"

#include <Python.h>

namespace bivalor {
namespace {

double seconds(py::handle clock) { return tq::to_double(tq::call_with(clock, {})); }

// {x: {"name": str(x)}} over the keys, in their order.
py::object minimal_actions(py::handle keys) {
    py::object actions = tq::steal(PyDict_New());
    py::object it = tq::steal(PyObject_GetIter(keys.ptr()));
    static const tq::PerInterpreter name_key("name");
    while (PyObject* x = PyIter_Next(it.ptr())) {
        py::object key = tq::steal(x);
        py::object record = tq::steal(PyDict_New());
        py::object text = tq::steal(PyObject_Str(x));
        if (PyDict_SetItem(record.ptr(), name_key, text.ptr()) < 0) tq::throw_error();
        if (PyDict_SetItem(actions.ptr(), x, record.ptr()) < 0) tq::throw_error();
    }
    if (PyErr_Occurred()) tq::throw_error();
    return actions;
}

// What the construction reads and builds, handed from phase to phase.
struct DigraphConstruction {
    DigraphConstruction(py::handle self_, bool copy_) : self(self_), copy(copy_) {}
    py::handle self;
    const bool copy;  // CopyPerfTab
    py::object deepcopy, perfTab, criteria;

    // The tableau's object itself, or a deep copy of it with CopyPerfTab.
    py::object copied(py::handle o) const {
        return copy ? tq::call_with(deepcopy, {o}) : tq::borrow(o);
    }
};

// The tableau: the argument itself, or, given a name, the stored tableau of
// that name as loaded by the module's PerformanceTableau.
py::object tableau_of(py::handle module, py::handle argPerfTab) {
    if (PyUnicode_Check(argPerfTab.ptr())) return tq::call_with(tq::lookup_global(module, "PerformanceTableau"), {argPerfTab});
    return tq::borrow(argPerfTab);
}

// The actions: minimal records of actionsSubset or of a plain list of keys,
// else the tableau's mapping (copied with CopyPerfTab).
void take_over_actions(DigraphConstruction& d, py::handle actionsSubset) {
    if (!actionsSubset.is_none()) {
        tq::set_attr(d.self, "actions", minimal_actions(actionsSubset));
        return;
    }
    py::object actions = tq::get_attr(d.perfTab, "actions");
    if (PyList_Check(actions.ptr()))
        tq::set_attr(d.self, "actions", minimal_actions(actions));
    else
        tq::set_attr(d.self, "actions", d.copied(actions));
}

// An attribute the tableau may lack (objectives, description): taken over
// when present; any failure to read or copy it leaves it unset.
void take_over_optional(DigraphConstruction& d, const char* name) {
    if (py::object value = tq::try_attr(d.perfTab, name)) {
        py::object kept = d.copy ? tq::try_call(d.deepcopy, value) : value;
        if (kept) tq::set_attr(d.self, name, kept);
    }
}

// The criteria of the coalition (all the tableau's criteria without one), in
// its order, each record copied with CopyPerfTab.
void coalition_criteria(DigraphConstruction& d, py::handle coalition) {
    py::object tabCriteria = tq::get_attr(d.perfTab, "criteria");
    d.criteria = tq::call_method(tq::import("collections"), "OrderedDict");
    py::object keys = coalition.is_none() ? tabCriteria : tq::borrow(coalition);
    py::object it = tq::steal(PyObject_GetIter(keys.ptr()));
    while (PyObject* g = PyIter_Next(it.ptr())) {
        py::object key = tq::steal(g);
        py::object record = tq::steal(PyObject_GetItem(tabCriteria.ptr(), g));
        if (PyObject_SetItem(d.criteria.ptr(), g, d.copied(record).ptr()) < 0) tq::throw_error();
    }
    if (PyErr_Occurred()) tq::throw_error();
    tq::set_attr(d.self, "criteria", d.criteria);
}

// Every weight rewritten in place as an integer; the total of their
// magnitudes must stay a 32-bit integer, as the relation's values are.
int64_t integer_weights(const DigraphConstruction& d) {
    int64_t total = 0;
    static const tq::PerInterpreter weight_key("weight");
    py::object records = tq::steal(PyObject_CallMethod(d.criteria.ptr(), "values", nullptr));
    py::object it = tq::steal(PyObject_GetIter(records.ptr()));
    while (PyObject* r = PyIter_Next(it.ptr())) {
        py::object record = tq::steal(r);
        py::object weight = tq::steal(PyObject_GetItem(r, weight_key));
        py::object integer = tq::steal(PyNumber_Long(weight.ptr()));
        if (PyObject_SetItem(r, weight_key, integer.ptr()) < 0) tq::throw_error();
        total += tq::to_int32(tq::steal(PyNumber_Absolute(integer.ptr())));
        if (total > INT32_MAX) tq::raise(PyExc_OverflowError, "value too large to convert to int");
    }
    if (PyErr_Occurred()) tq::throw_error();
    return total;
}

// totalWeight and the integer valuation domain [-total, total].
void integer_valuation_domain(py::handle self, int64_t total) {
    const py::object tw = tq::new_int(total);
    tq::set_attr(self, "totalWeight", tw);
    py::dict vd;
    tq::set_item(vd, "min", tq::new_int(-total));
    tq::set_item(vd, "med", tq::new_int(0));
    tq::set_item(vd, "max", tw);
    tq::set_item(vd, "hasIntegerValuation", py::bool_(true));
    tq::set_attr(self, "valuationdomain", vd);
}

// The method data: the tableau's valuation type and variant (bipolar and
// standard unless it gives both) and veto type (normal unless given).
// Returns whether the veto type is "bipolar", which imposes bipolar vetoes.
bool method_data(const DigraphConstruction& d) {
    py::object parameter = tq::try_attr(d.perfTab, "parameter");
    py::object valuationType, variant;
    if (parameter) {
        valuationType = tq::try_item(parameter, "valuationType");
        if (valuationType) variant = tq::try_item(parameter, "variant");
    }
    if (!valuationType || !variant) {
        valuationType = py::str("bipolar");
        variant = py::str("standard");
    }
    py::dict inner;
    tq::set_item(inner, "valuationType", valuationType);
    tq::set_item(inner, "variant", variant);
    py::dict methodData;
    tq::set_item(methodData, "parameter", inner);
    py::object vetoType = parameter ? tq::try_item(parameter, "vetoType") : py::object();
    if (!vetoType) vetoType = py::str("normal");
    tq::set_item(inner, "vetoType", vetoType);
    const bool bipolar = tq::to_bool(tq::steal(PyObject_RichCompare(vetoType.ptr(), py::str("bipolar").ptr(), Py_EQ)));
    tq::set_attr(d.self, "methodData", methodData);
    return bipolar;
}

}  // namespace

TQ_METHOD(digraph_init, (argPerfTab, None), (coalition, None), (actionsSubset, None), (hasNoVeto, False),
          (hasBipolarVeto, True), (CopyPerfTab, True), (BigData, False), (Threading, False), (tempDir, None),
          (WithConcordanceRelation, False), (WithVetoCounts, False), (nbrCores, None), (Debug, False),
          (Comments, False)) {
    py::handle self = a[P::self], argPerfTab = a[P::argPerfTab], coalition = a[P::coalition],
               actionsSubset = a[P::actionsSubset];
    bool hasNoVeto = tq::to_bool(a[P::hasNoVeto]);
    bool hasBipolarVeto = tq::to_bool(a[P::hasBipolarVeto]);
    const bool copy = tq::to_bool(a[P::CopyPerfTab]);
    const bool bigData = tq::to_bool(a[P::BigData]);
    const bool threading = tq::to_bool(a[P::Threading]);
    py::handle tempDir = a[P::tempDir];
    tq::to_bool(a[P::WithConcordanceRelation]);  // WithConcordanceRelation: accepted, no effect
    tq::to_bool(a[P::WithVetoCounts]);  // WithVetoCounts: accepted, no effect
    py::handle nbrCores = a[P::nbrCores], debug = a[P::Debug], comments = a[P::Comments];

    DigraphConstruction d(self, copy);
    d.deepcopy = tq::get_attr(tq::import("copy"), "deepcopy");
    py::object clock = tq::get_attr(tq::import("time"), "time");
    const double t0 = seconds(clock);
    if (argPerfTab.is_none()) {
        tq::print("Performance tableau required !");
        tq::raise_unbound("perfTab");
    }

    // The tableau taken over: "dataInput".  The description is left out
    // with BigData.
    d.perfTab = tableau_of(a.module(), argPerfTab);
    tq::set_attr(self, "name", tq::steal(PyNumber_Add(py::str("rel_").ptr(), tq::get_attr(d.perfTab, "name").ptr())));
    take_over_actions(d, actionsSubset);
    take_over_optional(d, "objectives");
    coalition_criteria(d, coalition);
    integer_valuation_domain(self, integer_weights(d));
    if (method_data(d)) hasBipolarVeto = true;
    tq::set_attr(self, "NA", d.copied(tq::get_attr(d.perfTab, "NA")));
    tq::set_attr(self, "evaluation", d.copied(tq::get_attr(d.perfTab, "evaluation")));
    if (!bigData) take_over_optional(d, "description");
    py::object actions = tq::get_attr(self, "actions");
    const Py_ssize_t order = PyObject_Size(actions.ptr());
    if (order < 0) tq::throw_error();
    tq::set_attr(self, "order", tq::new_int(order));
    py::dict runTimes;
    tq::set_item(runTimes, "dataInput", py::float_(seconds(clock) - t0));
    tq::set_attr(self, "runTimes", runTimes);

    // The relation over all ordered pairs of actions: "computeRelation".
    const double t1 = seconds(clock);
    if (!PyDict_Check(actions.ptr()))
        tq::raise(PyExc_TypeError, std::string("Expected dict, got ") + Py_TYPE(actions.ptr())->tp_name);
    py::object keys = tq::steal(PySequence_List(actions.ptr()));
    py::object evaluation = tq::get_attr(self, "evaluation");
    py::object relation = tq::call_method_with(
        self, "_constructRelationWithThreading", {d.criteria, evaluation},
        {{"initial", keys}, {"terminal", keys}, {"hasNoVeto", py::bool_(hasNoVeto)},
         {"hasBipolarVeto", py::bool_(hasBipolarVeto)}, {"hasSymmetricThresholds", py::bool_(true)},
         {"Threading", py::bool_(threading)}, {"tempDir", tempDir}, {"nbrCores", nbrCores}, {"Debug", debug},
         {"Comments", comments}});
    tq::set_attr(self, "relation", relation);
    tq::set_item(runTimes, "computeRelation", py::float_(seconds(clock) - t1));

    // The gamma sets of the outside base class: "gammaSets".
    const double t2 = seconds(clock);
    tq::set_attr(self, "gamma", tq::call_method(self, "gammaSets"));
    tq::set_attr(self, "notGamma", tq::call_method(self, "notGammaSets"));
    tq::set_item(runTimes, "gammaSets", py::float_(seconds(clock) - t2));
    tq::set_item(runTimes, "totalTime", py::float_(seconds(clock) - t0));
    if (tq::to_bool(comments)) tq::print_object(self);
    return py::none();
}

}  // namespace bivalor
