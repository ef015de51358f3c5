// IntegerQuantilesSortingDigraph.__init__: takes over the tableau's actions,
// criteria and evaluations (rewriting the weights as integers), fixes the
// quantile limits and the categories they delimit, computes each criterion's
// limit values, makes one limit profile per category and writes its
// performances into the evaluation table, sets the valuation domain, and has
// the relation step compute the action versus profile relation with the
// sorting records and the category contents.  The construction context is
// bound as morvane's module variables for the relation step and its workers.
#include "flat_tableau.hpp"
#include "sorting.hpp"

namespace morvane {
namespace {

double now(py::handle clock) { return tq::to_double(clock()); }

py::object percent(const char* literal, py::handle value) {
    return tq::percent(py::str(literal), tq::steal(PyTuple_Pack(1, value.ptr())));
}

py::object concat(std::initializer_list<py::handle> parts) {
    py::list l;
    for (py::handle p : parts) l.append(p);
    return tq::steal(PyUnicode_Join(py::str("").ptr(), l.ptr()));
}

// {x: {"name": str(x)}} for the integer keys of a plain list.
py::object actions_of_list(py::handle list) {
    py::object actions = tq::new_ordered_dict();
    py::object it = tq::steal(PyObject_GetIter(list.ptr()));
    while (PyObject* item = PyIter_Next(it.ptr())) {
        py::object x = py::reinterpret_steal<py::object>(item);
        py::object key = tq::steal(PyLong_FromLong(tq::to_int32(x)));
        py::dict record;
        record["name"] = tq::steal(PyObject_Str(key.ptr()));
        tq::set_item(actions, key, record);
    }
    if (PyErr_Occurred()) tq::throw_error();
    return actions;
}

// The category record of category c (1..k) over the limits q.
py::object category_record(const std::vector<py::object>& q, size_t c, size_t k, bool lowerClosed) {
    py::object lo = percent("%.2f", q[c - 1]), hi = percent("%.2f", q[c]);
    py::dict r;
    if (lowerClosed) {
        if (c < k) {
            r["name"] = concat({py::str("["), lo, py::str(" - "), hi, py::str("[")});
            r["order"] = py::int_(c);
            r["lowLimit"] = percent("[%.2f", q[c - 1]);
            r["highLimit"] = percent("%.2f[", q[c]);
        } else {
            r["name"] = percent("[%.2f - <[", q[c - 1]);
            r["order"] = py::int_(c);
            r["lowLimit"] = percent("[%.2f", q[c - 1]);
            r["highLimit"] = py::str("<[");
        }
    } else {
        if (c == 1) {
            r["name"] = percent("]< - %.2f]", q[c]);
            r["order"] = py::int_(c);
            r["lowLimit"] = py::str("]<");
            r["highLimit"] = percent("%.2f]", q[c]);
        } else {
            r["name"] = concat({py::str("]"), lo, py::str(" - "), hi, py::str("]")});
            r["order"] = py::int_(c);
            r["lowLimit"] = percent("]%.2f", q[c - 1]);
            r["highLimit"] = percent("%.2f]", q[c]);
        }
    }
    r["lowLimitValue"] = lo;
    r["highLimitValue"] = hi;
    return r;
}

}  // namespace

TQ_METHOD(sorting_init, (argPerfTab, None), (limitingQuantiles, 4), (LowerClosed, False), (PrefThresholds, True),
          (hasNoVeto, False), (outrankingType, "bipolar"), (CompleteOutranking, False), (StoreSorting, True),
          (CopyPerfTab, False), (AddProfiles2Actions, False), (Threading, False), (tempDir, None), (nbrCores, None),
          (Comments, False), (Debug, False)) {
    py::handle self = a[P::self], argPerfTab = a[P::argPerfTab], limitingQuantiles = a[P::limitingQuantiles];
    const bool lowerClosed = tq::to_bool(a[P::LowerClosed]);
    const bool prefThresholds = tq::to_bool(a[P::PrefThresholds]);
    const bool hasNoVeto = tq::to_bool(a[P::hasNoVeto]);
    // outrankingType: accepted, not used
    tq::to_bool(a[P::CompleteOutranking]);  // accepted, not used
    const bool storeSorting = tq::to_bool(a[P::StoreSorting]);
    const bool copyPerfTab = tq::to_bool(a[P::CopyPerfTab]);
    const bool addProfiles = tq::to_bool(a[P::AddProfiles2Actions]);
    const bool threading = tq::to_bool(a[P::Threading]);
    py::handle tempDir = a[P::tempDir], nbrCores = a[P::nbrCores];
    const bool comments = tq::to_bool(a[P::Comments]);
    const bool debug = tq::to_bool(a[P::Debug]);
    py::handle module = a.module();

    // 1.
    py::object clock = tq::import("time").attr("time");
    py::object deepcopy = tq::import("copy").attr("deepcopy");
    const double tt = now(clock);
    // 2.
    if (argPerfTab.is_none()) {
        tq::print("Error: a valid performance tableau is required!");
        tq::raise_unbound("perfTab");
    }
    py::handle perfTab = argPerfTab;
    // 3. Actions.
    py::object tabActions = tq::get_attr(perfTab, "actions");
    py::object actions;
    if (PyList_Check(tabActions.ptr()))
        actions = actions_of_list(tabActions);
    else if (copyPerfTab)
        actions = deepcopy(tabActions);
    else
        actions = tabActions;
    set_context(module, "actions", actions);
    tq::set_attr(self, "actions", actions);
    // 4. Criteria and integer weights.
    py::object criteria = tq::get_attr(perfTab, "criteria");
    set_context(module, "criteria", criteria);
    int64_t total = 0;
    {
        static PyObject* const weight_key = tq::interned("weight");
        py::object it = tq::steal(PyObject_GetIter(criteria.ptr()));
        while (PyObject* gk = PyIter_Next(it.ptr())) {
            py::object g = py::reinterpret_steal<py::object>(gk);
            py::object record = tq::get_item(criteria, g);
            py::object weight = tq::steal(PyNumber_Long(tq::get_item(record, py::handle(weight_key)).ptr()));
            tq::set_item(record, py::handle(weight_key), weight);
            total += tq::to_int32(weight);
            if (total > INT32_MAX || total < INT32_MIN)
                tq::raise(PyExc_OverflowError, "value too large to convert to int");
        }
        if (PyErr_Occurred()) tq::throw_error();
    }
    tq::set_attr(self, "criteria", criteria);
    py::object totalWeight = tq::steal(PyLong_FromLongLong(total));
    tq::set_attr(self, "totalWeight", totalWeight);
    // 5. Evaluations and the missing-value marker.
    py::object evaluation = tq::get_attr(perfTab, "evaluation");
    set_context(module, "evaluation", evaluation);
    tq::set_attr(self, "evaluation", evaluation);
    tq::set_attr(self, "NA", tq::steal(PyLong_FromLong(tq::to_int32(tq::get_attr(perfTab, "NA")))));
    // 6.
    py::dict runTimes;
    runTimes["dataInput"] = py::float_(now(clock) - tt);
    tq::set_attr(self, "runTimes", runTimes);
    double t0 = now(clock);

    // 7. Quantile limits.
    py::object limits;
    if (PyList_Check(limitingQuantiles.ptr())) {
        tq::set_attr(self, "name", py::str("sorting_with_given_quantiles"));
        py::list given;
        py::object it = tq::steal(PyObject_GetIter(limitingQuantiles.ptr()));
        while (PyObject* q = PyIter_Next(it.ptr())) {
            py::object item = py::reinterpret_steal<py::object>(q);
            given.append(py::float_(static_cast<double>(tq::to_float(item))));
        }
        if (PyErr_Occurred()) tq::throw_error();
        if (debug) print_items({py::str("convert to decimal!"), given});
        limits = given;
    } else {
        limits = tq::call_method_with(self, "_computeQuantiles", {limitingQuantiles}, {{"Debug", py::bool_(debug)}});
    }
    tq::set_attr(self, "limitingQuantiles", limits);
    if (debug) print_items({py::str("limitingQuantiles"), limits});
    std::vector<py::object> q = tq::flat::key_list(limits);
    if (q.size() < 2)
        tq::raise(PyExc_ValueError, "limitingQuantiles must give at least two quantile limits, not " +
                                        std::to_string(q.size()));
    const size_t k = q.size() - 1;
    if (k > static_cast<size_t>(INT32_MAX)) tq::raise(PyExc_OverflowError, "value too large to convert to int");
    runTimes["computeLimits"] = py::float_(now(clock) - t0);
    t0 = now(clock);

    // 8.
    tq::set_attr(self, "LowerClosed", py::bool_(lowerClosed));
    // 9. Categories "1" .. "k".
    py::object categories = tq::new_ordered_dict();
    set_context(module, "categories", categories);
    std::vector<py::object> categoryKeys;
    for (size_t c = 1; c <= k; ++c) {
        py::str key(std::to_string(c));
        categoryKeys.push_back(key);
        tq::set_item(categories, key, category_record(q, c, k, lowerClosed));
    }
    tq::set_attr(self, "categories", categories);
    if (debug) {
        print_items({py::str("categories"), categories});
        print_items({py::str("list"), tq::steal(PySequence_List(tq::call_method(categories, "keys").ptr()))});
    }
    // 10. Each criterion's limit values.
    py::dict limitsByCriterion;
    limitsByCriterion["LowerClosed"] = py::bool_(lowerClosed);
    tq::set_attr(self, "criteriaCategoryLimits", limitsByCriterion);
    if (!PyDict_Check(criteria.ptr()))
        tq::raise(PyExc_TypeError, std::string("descriptor 'keys' for 'dict' objects doesn't apply to a '") +
                                       Py_TYPE(criteria.ptr())->tp_name + "' object");
    std::vector<py::object> criterionKeys = tq::flat::key_list(tq::steal(PyDict_Keys(criteria.ptr())));
    for (const auto& g : criterionKeys)
        tq::set_item(limitsByCriterion, g,
                     tq::call_method_with(self, "_computeLimitingQuantiles", {g},
                                  {{"PrefThresholds", py::bool_(prefThresholds)}, {"Debug", py::bool_(debug)}}));
    tq::set_attr(self, "criteriaCategoryLimits", limitsByCriterion);
    if (debug) print_items({py::str("CriteriaCategoryLimits"), limitsByCriterion});
    runTimes["categories"] = py::float_(now(clock) - t0);
    t0 = now(clock);

    // 11. One limit profile per category, its performances in the table.
    py::object profiles = tq::new_ordered_dict();
    set_context(module, "profiles", profiles);
    py::str suffix(lowerClosed ? "-m" : "-M");
    py::str profileName(lowerClosed ? "categorical low limits" : "categorical high limits");
    py::str profileComment(lowerClosed ? "Inferior or equal limits for category membership assessment"
                                       : "Lower or equal limits for category membership assessment");
    std::vector<py::object> criterionLimits, criterionRows;
    for (const auto& g : criterionKeys) {
        criterionLimits.push_back(tq::get_item(limitsByCriterion, g));
        criterionRows.push_back(tq::get_item(evaluation, g));
    }
    py::object moduleActions = context(module, "actions");
    for (size_t c = 1; c <= k; ++c) {
        const py::object& ck = categoryKeys[c - 1];
        py::object key = tq::steal(PyNumber_Add(ck.ptr(), suffix.ptr()));
        if (addProfiles) {
            py::dict record;
            record["name"] = profileName;
            record["comment"] = profileComment;
            tq::set_item(moduleActions, key, record);
        }
        py::dict record;
        record["category"] = ck;
        record["name"] = profileName;
        record["comment"] = profileComment;
        tq::set_item(profiles, key, record);
        const Py_ssize_t at = static_cast<Py_ssize_t>(lowerClosed ? c - 1 : c);
        for (size_t g = 0; g < criterionKeys.size(); ++g)
            tq::set_item(criterionRows[g], key, tq::get_index(criterionLimits[g], at));
    }
    tq::set_attr(self, "profiles", profiles);
    py::object profileLimits = tq::steal(PySequence_List(tq::call_method(profiles, "keys").ptr()));
    tq::set_attr(self, "profileLimits", profileLimits);
    if (debug) {
        print_items({py::str("self.profiles"), profiles});
        print_items({py::str("self.profileLimits"), profileLimits});
    }
    runTimes["computeProfiles"] = py::float_(now(clock) - t0);
    t0 = now(clock);

    // 12.
    tq::set_attr(self, "hasNoVeto", py::bool_(hasNoVeto));
    py::dict vd;
    vd["min"] = tq::steal(PyLong_FromLongLong(-total));
    vd["med"] = py::int_(0);
    vd["max"] = totalWeight;
    set_context(module, "valuationdomain", vd);
    tq::set_attr(self, "valuationdomain", vd);

    // 13. The relation step.
    py::object initial = lowerClosed ? context(module, "actions") : context(module, "profiles");
    py::object terminal = lowerClosed ? context(module, "profiles") : context(module, "actions");
    py::object relation = tq::call_method_with(self, "_constructRelationWithThreading", {},
                                       {{"initial", initial},
                                        {"terminal", terminal},
                                        {"hasNoVeto", py::bool_(hasNoVeto)},
                                        {"hasBipolarVeto", py::bool_(true)},
                                        {"WithConcordanceRelation", py::bool_(false)},
                                        {"WithVetoCounts", py::bool_(false)},
                                        {"Threading", py::bool_(threading)},
                                        {"tempDir", tempDir},
                                        {"nbrCores", nbrCores},
                                        {"Comments", py::bool_(comments)},
                                        {"StoreSorting", py::bool_(storeSorting)}});
    tq::set_attr(self, "relation", relation);
    runTimes["computeRelation"] = py::float_(now(clock) - t0);
    // 14.
    const Py_ssize_t order = PyObject_Length(tq::get_attr(self, "actions").ptr());
    if (order < 0) tq::throw_error();
    tq::set_attr(self, "order", tq::steal(PyLong_FromSsize_t(order)));
    runTimes["totalTime"] = py::float_(now(clock) - tt);
    return py::none();
}

}  // namespace morvane
