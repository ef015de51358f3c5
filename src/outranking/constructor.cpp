// IntegerBipolarOutrankingDigraph.__init__: takes over or copies the
// tableau's actions, criteria and evaluations, rewrites the weights as
// integers, sets the integer valuation domain and the method data, has the
// relation computed (in one process or by forked workers), asks the outside
// base class for the gamma sets and keeps the durations of the phases.
#include "digraph.hpp"

#include <Python.h>

namespace bivalor {
namespace {

using tq::set_attr;
using tq::try_attr;
using tq::try_call;
using tq::try_item;

double seconds(py::handle clock) { return tq::to_double(clock()); }

// {x: {"name": str(x)}} over the keys, in their order.
py::object minimal_actions(py::handle keys) {
    py::object actions = tq::steal(PyDict_New());
    py::object it = tq::steal(PyObject_GetIter(keys.ptr()));
    static PyObject* const name_key = tq::interned("name");
    while (PyObject* x = PyIter_Next(it.ptr())) {
        py::object key = py::reinterpret_steal<py::object>(x);
        py::object record = tq::steal(PyDict_New());
        py::object text = tq::steal(PyObject_Str(x));
        if (PyDict_SetItem(record.ptr(), name_key, text.ptr()) < 0) tq::throw_error();
        if (PyDict_SetItem(actions.ptr(), x, record.ptr()) < 0) tq::throw_error();
    }
    if (PyErr_Occurred()) tq::throw_error();
    return actions;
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

    // 1.
    py::object deepcopy = tq::import("copy").attr("deepcopy");
    py::object clock = tq::import("time").attr("time");
    const double t0 = seconds(clock);
    auto copied = [&](py::handle o) -> py::object {
        return copy ? py::object(deepcopy(o)) : py::reinterpret_borrow<py::object>(o);
    };

    // 2.
    if (argPerfTab.is_none()) {
        tq::print("Performance tableau required !");
        tq::raise_unbound("perfTab");
    }
    // 3.
    py::object perfTab;
    if (PyUnicode_Check(argPerfTab.ptr())) {
        perfTab = tq::lookup_global(a.module(), "PerformanceTableau")(argPerfTab);
    } else {
        perfTab = py::reinterpret_borrow<py::object>(argPerfTab);
    }
    // 4.
    set_attr(self, "name", tq::steal(PyNumber_Add(py::str("rel_").ptr(), perfTab.attr("name").ptr())));
    // 5.
    if (!actionsSubset.is_none()) {
        set_attr(self, "actions", minimal_actions(actionsSubset));
    } else {
        py::object actions = perfTab.attr("actions");
        if (PyList_Check(actions.ptr()))
            set_attr(self, "actions", minimal_actions(actions));
        else
            set_attr(self, "actions", copied(actions));
    }
    // 6. Objectives: any failure leaves the attribute unset.
    if (py::object objectives = try_attr(perfTab, "objectives")) {
        py::object value = copy ? try_call(deepcopy, objectives) : objectives;
        if (value) set_attr(self, "objectives", value);
    }
    // 7.
    py::object tabCriteria = perfTab.attr("criteria");
    py::object criteria = tq::import("collections").attr("OrderedDict")();
    {
        py::object keys = coalition.is_none() ? tabCriteria : py::reinterpret_borrow<py::object>(coalition);
        py::object it = tq::steal(PyObject_GetIter(keys.ptr()));
        while (PyObject* g = PyIter_Next(it.ptr())) {
            py::object key = py::reinterpret_steal<py::object>(g);
            py::object record = tq::steal(PyObject_GetItem(tabCriteria.ptr(), g));
            if (PyObject_SetItem(criteria.ptr(), g, copied(record).ptr()) < 0) tq::throw_error();
        }
        if (PyErr_Occurred()) tq::throw_error();
    }
    set_attr(self, "criteria", criteria);
    // 8. Integer weights; the running total is a 32-bit integer.
    int64_t total = 0;
    {
        static PyObject* const weight_key = tq::interned("weight");
        py::object records = tq::steal(PyObject_CallMethod(criteria.ptr(), "values", nullptr));
        py::object it = tq::steal(PyObject_GetIter(records.ptr()));
        while (PyObject* r = PyIter_Next(it.ptr())) {
            py::object record = py::reinterpret_steal<py::object>(r);
            py::object weight = tq::steal(PyObject_GetItem(r, weight_key));
            py::object integer = tq::steal(PyNumber_Long(weight.ptr()));
            if (PyObject_SetItem(r, weight_key, integer.ptr()) < 0) tq::throw_error();
            total += tq::to_int32(tq::steal(PyNumber_Absolute(integer.ptr())));
            if (total > INT32_MAX) tq::raise(PyExc_OverflowError, "value too large to convert to int");
        }
        if (PyErr_Occurred()) tq::throw_error();
    }
    py::int_ tw(total);
    set_attr(self, "totalWeight", tw);
    py::dict vd;
    vd["min"] = py::int_(-total);
    vd["med"] = py::int_(0);
    vd["max"] = tw;
    vd["hasIntegerValuation"] = py::bool_(true);
    set_attr(self, "valuationdomain", vd);
    // 9. Method data.
    py::object parameter = try_attr(perfTab, "parameter");
    py::object valuationType, variant;
    if (parameter) {
        valuationType = try_item(parameter, "valuationType");
        if (valuationType) variant = try_item(parameter, "variant");
    }
    if (!valuationType || !variant) {
        valuationType = py::str("bipolar");
        variant = py::str("standard");
    }
    py::dict inner;
    inner["valuationType"] = valuationType;
    inner["variant"] = variant;
    py::dict methodData;
    methodData["parameter"] = inner;
    py::object vetoType = parameter ? try_item(parameter, "vetoType") : py::object();
    if (!vetoType) vetoType = py::str("normal");
    inner["vetoType"] = vetoType;
    if (tq::to_bool(tq::steal(PyObject_RichCompare(vetoType.ptr(), py::str("bipolar").ptr(), Py_EQ))))
        hasBipolarVeto = true;
    set_attr(self, "methodData", methodData);
    // 10.
    set_attr(self, "NA", copied(perfTab.attr("NA")));
    set_attr(self, "evaluation", copied(perfTab.attr("evaluation")));
    // 11.
    if (!bigData) {
        if (py::object description = try_attr(perfTab, "description")) {
            py::object value = copy ? try_call(deepcopy, description) : description;
            if (value) set_attr(self, "description", value);
        }
    }
    // 12.
    py::object actions = self.attr("actions");
    const Py_ssize_t order = PyObject_Size(actions.ptr());
    if (order < 0) tq::throw_error();
    set_attr(self, "order", tq::steal(PyLong_FromSsize_t(order)));
    py::dict runTimes;
    runTimes["dataInput"] = py::float_(seconds(clock) - t0);
    set_attr(self, "runTimes", runTimes);
    // 13.
    const double t1 = seconds(clock);
    if (!PyDict_Check(actions.ptr()))
        tq::raise(PyExc_TypeError, std::string("Expected dict, got ") + Py_TYPE(actions.ptr())->tp_name);
    py::object keys = tq::steal(PySequence_List(actions.ptr()));
    py::object relation = self.attr("_constructRelationWithThreading")(
        criteria, self.attr("evaluation"), py::arg("initial") = keys, py::arg("terminal") = keys,
        py::arg("hasNoVeto") = py::bool_(hasNoVeto), py::arg("hasBipolarVeto") = py::bool_(hasBipolarVeto),
        py::arg("hasSymmetricThresholds") = py::bool_(true), py::arg("Threading") = py::bool_(threading),
        py::arg("tempDir") = tempDir, py::arg("nbrCores") = nbrCores, py::arg("Debug") = debug,
        py::arg("Comments") = comments);
    set_attr(self, "relation", relation);
    runTimes["computeRelation"] = py::float_(seconds(clock) - t1);
    // 14.
    const double t2 = seconds(clock);
    set_attr(self, "gamma", self.attr("gammaSets")());
    set_attr(self, "notGamma", self.attr("notGammaSets")());
    runTimes["gammaSets"] = py::float_(seconds(clock) - t2);
    // 15.
    runTimes["totalTime"] = py::float_(seconds(clock) - t0);
    // 16.
    if (tq::to_bool(comments)) tq::print_object(self);
    return py::none();
}

}  // namespace bivalor
