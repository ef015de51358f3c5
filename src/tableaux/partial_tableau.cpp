// cPartialPerformanceTableau: a tableau restricted to given action,
// criterion or objective keys.  Every kept record and performance is a deep
// copy, so the source never changes; the new tableau takes the class of its
// source, so a restriction of a generated tableau keeps that generator's
// class and methods.
#include "objects.hpp"
#include "tableau.hpp"

namespace quillet {

namespace {

// `subset != None`, as the interpreter tests it.
bool given(py::handle subset) {
    py::object r = tq::steal(PyObject_RichCompare(subset.ptr(), Py_None, Py_NE));
    return tq::to_bool(r);
}

// The class of that name in quillet, or nothing when the module does not
// define it (then no source can be of that class).  Held by the caller: the
// source's attributes, read before the class is compared, may run code that
// replaces the module's attribute.
py::object quillet_class(py::handle module, const char* name) { return tq::attr_if_present(module, name); }

// deepcopy(v), without the call for the immutable scalars it returns as they
// are (performances are nearly always reals).
py::object deep(py::handle deepcopy, py::handle v) {
    PyTypeObject* t = Py_TYPE(v.ptr());
    if (t == &PyFloat_Type || t == &PyLong_Type || t == &PyUnicode_Type || t == &PyBool_Type || v.is_none())
        return tq::borrow(v);
    return tq::steal(PyObject_CallOneArg(deepcopy.ptr(), v.ptr()));
}

// What the construction reads of its source and hands from phase to phase.
struct PartialTableau {
    PartialTableau(py::handle self_, py::handle source_, py::object deepcopy_)
        : self(self_), source(source_), deepcopy(std::move(deepcopy_)) {}
    py::handle self, source;
    py::object deepcopy;
    py::object cls, source_actions;
    py::object actions, objectives, criteria;
    py::object source_criteria;  // read at its first use

    py::object& src_criteria() {
        if (!source_criteria) source_criteria = tq::get_attr(source, "criteria");
        return source_criteria;
    }
};

// The kept actions: deep copies of the subset's records, keyed by the keys
// as integers, or a deep copy of all of them.
void kept_actions(PartialTableau& p, py::handle actionsSubset) {
    p.source_actions = tq::get_attr(p.source, "actions");
    if (given(actionsSubset)) {
        p.actions = tq::new_ordered_dict();
        py::object it = tq::steal(PyObject_GetIter(actionsSubset.ptr()));
        while (PyObject* item = PyIter_Next(it.ptr())) {
            py::object x = tq::steal(item);
            py::object key = tq::steal(PyNumber_Long(x.ptr()));
            tq::set_item(p.actions, key, tq::call_with(p.deepcopy, {tq::get_item(p.source_actions, x)}));
        }
        if (PyErr_Occurred()) tq::throw_error();
    } else {
        p.actions = tq::call_with(p.deepcopy, {p.source_actions});
    }
    tq::set_attr(p.self, "actions", p.actions);
}

// Counts of the source's actions (all of them) by type for cost-benefit
// tableaux, by objective profile ("Soc+Eco~Env-") for three-objectives
// tableaux, else all under "NA".
void action_type_statistics(PartialTableau& p, py::handle cost_benefit, py::handle three_objectives) {
    py::dict statistics;
    const int kind = p.cls.ptr() == cost_benefit.ptr() ? 1 : p.cls.ptr() == three_objectives.ptr() ? 2 : 0;
    py::str type_key("type"), profile_key("profile");
    py::str na_text("NA");
    static const char* const parts[] = {"Soc", "Eco", "Env"};
    for (const py::object& x : tq::key_list(p.source_actions)) {
        py::object key;
        if (kind == 1) {
            key = tq::get_item(tq::get_item(p.source_actions, x), type_key);
        } else if (kind == 2) {
            py::object profile = tq::get_item(tq::get_item(p.source_actions, x), profile_key);
            key = py::str("");
            for (const char* o : parts) {
                key = tq::steal(PyNumber_Add(key.ptr(), py::str(o).ptr()));
                key = tq::steal(PyNumber_Add(key.ptr(), tq::get_item(profile, o).ptr()));
            }
        } else {
            key = na_text;
        }
        PyObject* count = PyDict_GetItemWithError(statistics.ptr(), key.ptr());
        if (!count && PyErr_Occurred()) tq::throw_error();
        py::object next = count ? tq::steal(PyNumber_Add(count, tq::new_int(1).ptr())) : tq::new_int(1);
        tq::set_item(statistics, key, next);
    }
    tq::set_attr(p.self, "actionsTypeStatistics", statistics);
}

// Without an objectives subset: a deep copy of the source's objectives (an
// empty mapping when it has none) and the criteria of criteriaSubset, each
// appended to its objective's criteria list where it has one, or a deep
// copy of all criteria.
void criteria_without_objectives_subset(PartialTableau& p, py::handle criteriaSubset) {
    py::str criteria_key("criteria"), objective_key("objective");
    bool has_objectives =
        tq::succeeds([&] { p.objectives = tq::call_with(p.deepcopy, {tq::get_attr(p.source, "objectives")}); });
    if (!has_objectives) p.objectives = tq::new_ordered_dict();
    if (!given(criteriaSubset)) {
        p.criteria = tq::call_with(p.deepcopy, {p.src_criteria()});
        return;
    }
    p.criteria = tq::new_ordered_dict();
    if (has_objectives)
        for (const py::object& o : tq::key_list(p.objectives))
            tq::set_item(tq::get_item(p.objectives, o), criteria_key, py::list());
    py::object it = tq::steal(PyObject_GetIter(criteriaSubset.ptr()));
    while (PyObject* item = PyIter_Next(it.ptr())) {
        py::object g = tq::steal(item);
        py::object record = tq::get_item(p.src_criteria(), g);
        tq::set_item(p.criteria, g, tq::call_with(p.deepcopy, {record}));
        tq::succeeds([&] {
            py::object objective = tq::get_item(p.objectives, tq::get_item(record, objective_key));
            py::object list = tq::get_item(objective, criteria_key);
            tq::steal(PyObject_CallMethod(list.ptr(), "append", "O", g.ptr()));
        });
    }
    if (PyErr_Occurred()) tq::throw_error();
}

// With an objectives subset: the subset's objectives, each keeping those of
// its criteria that the criteria subset (all criteria without one) holds.
void criteria_of_objectives_subset(PartialTableau& p, py::handle criteriaSubset, py::handle objectivesSubset) {
    py::str criteria_key("criteria");
    p.objectives = tq::new_ordered_dict();
    p.criteria = tq::new_ordered_dict();
    py::object kept = given(criteriaSubset) ? tq::borrow(criteriaSubset)
                                            : tq::steal(PySequence_List(p.src_criteria().ptr()));
    py::object source_objectives = tq::get_attr(p.source, "objectives");
    py::object it = tq::steal(PyObject_GetIter(objectivesSubset.ptr()));
    while (PyObject* item = PyIter_Next(it.ptr())) {
        py::object o = tq::steal(item);
        py::object source_record = tq::get_item(source_objectives, o);
        py::object record = tq::call_with(p.deepcopy, {source_record});
        tq::set_item(p.objectives, o, record);
        py::list members;
        tq::set_item(record, criteria_key, members);
        for (const py::object& g : tq::key_list(tq::get_item(source_record, criteria_key))) {
            int in = PySequence_Contains(kept.ptr(), g.ptr());
            if (in < 0) tq::throw_error();
            if (!in) continue;
            tq::set_item(p.criteria, g, tq::call_with(p.deepcopy, {tq::get_item(p.src_criteria(), g)}));
            members.append(g);
        }
    }
    if (PyErr_Occurred()) tq::throw_error();
}

// Deep copies of the kept performances, read under the new keys.
void kept_evaluation(PartialTableau& p) {
    py::object source_evaluation = tq::get_attr(p.source, "evaluation");
    std::vector<py::object> keys = tq::key_list(p.actions);
    py::dict evaluation;
    for (const py::object& g : tq::key_list(p.criteria)) {
        py::dict row;
        tq::set_item(evaluation, g, row);
        py::object source_row = tq::get_item(source_evaluation, g);
        for (const py::object& x : keys) tq::set_item(row, x, deep(p.deepcopy, tq::get_item(source_row, x)));
    }
    tq::set_attr(p.self, "evaluation", evaluation);
}

}  // namespace

TQ_METHOD(partial_init, (inPerfTab), (actionsSubset, None), (criteriaSubset, None),
          (objectivesSubset, None)) {
    py::handle self = a[P::self], source = a[P::inPerfTab], actionsSubset = a[P::actionsSubset],
               criteriaSubset = a[P::criteriaSubset], objectivesSubset = a[P::objectivesSubset];
    PartialTableau p(self, source, tq::get_attr(tq::import("copy"), "deepcopy"));
    const py::object cost_benefit = quillet_class(a.module(), "cRandomCBPerformanceTableau");
    const py::object three_objectives = quillet_class(a.module(), "cRandom3ObjectivesPerformanceTableau");

    // The source's class, so that the restriction keeps its methods, and
    // the name.
    p.cls = tq::get_attr(source, "__class__");
    tq::set_attr(self, "__class__", p.cls);
    py::object source_name = tq::get_attr(source, "name");
    tq::set_attr(self, "name", tq::steal(PyNumber_Add(py::str("partial-").ptr(), source_name.ptr())));

    kept_actions(p, actionsSubset);
    action_type_statistics(p, cost_benefit, three_objectives);
    if (!given(objectivesSubset))
        criteria_without_objectives_subset(p, criteriaSubset);
    else
        criteria_of_objectives_subset(p, criteriaSubset, objectivesSubset);
    tq::set_attr(self, "objectives", p.objectives);

    // Attributes shared with the source (the same objects), when present.
    for (const char* name : {"commonScale", "OrdinalScales", "BigData", "missingDataProbability"})
        tq::succeeds([&] { tq::set_attr(self, name, tq::get_attr(source, name)); });

    // The criteria, the weight preorder they give, and NA and valueDigits
    // from the source or by default.
    tq::set_attr(self, "criteria", p.criteria);
    tq::set_attr(self, "weightPreorder", tq::call_method(self, "computeWeightPreorder"));
    if (!tq::succeeds([&] { tq::set_attr(self, "NA", tq::get_attr(source, "NA")); }))
        tq::set_attr(self, "NA", tq::new_int(-999));
    if (!tq::succeeds([&] { tq::set_attr(self, "valueDigits", tq::get_attr(source, "valueDigits")); }))
        tq::set_attr(self, "valueDigits", tq::new_int(2));

    kept_evaluation(p);
    return py::none();
}

}  // namespace quillet
