// IntegerQuantilesSortingDigraph.__init__: takes over the tableau's actions,
// criteria and evaluations (rewriting the weights as integers), fixes the
// quantile limits and the categories they delimit, computes each criterion's
// limit values, makes one limit profile per category and writes its
// performances into the evaluation table, sets the valuation domain, and has
// the relation step compute the action versus profile relation with the
// sorting records and the category contents.  The construction context is
// bound as morvane's module variables for the relation step and its workers.
#include "flat_tableau.hpp"
#include "gil_parallel.hpp"
#include "held_inputs.hpp"
#include "nested_context.hpp"
#include "sorting.hpp"

namespace morvane {
namespace {

double now(py::handle clock) { return tq::to_double(tq::call_with(clock, {})); }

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
        py::object x = tq::steal(item);
        py::object key = tq::int32_object(x);
        py::dict record;
        tq::set_item(record, "name", tq::steal(PyObject_Str(key.ptr())));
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
            tq::set_item(r, "name", concat({py::str("["), lo, py::str(" - "), hi, py::str("[")}));
            tq::set_item(r, "order", tq::new_int(c));
            tq::set_item(r, "lowLimit", percent("[%.2f", q[c - 1]));
            tq::set_item(r, "highLimit", percent("%.2f[", q[c]));
        } else {
            tq::set_item(r, "name", percent("[%.2f - <[", q[c - 1]));
            tq::set_item(r, "order", tq::new_int(c));
            tq::set_item(r, "lowLimit", percent("[%.2f", q[c - 1]));
            tq::set_item(r, "highLimit", py::str("<["));
        }
    } else {
        if (c == 1) {
            tq::set_item(r, "name", percent("]< - %.2f]", q[c]));
            tq::set_item(r, "order", tq::new_int(c));
            tq::set_item(r, "lowLimit", py::str("]<"));
            tq::set_item(r, "highLimit", percent("%.2f]", q[c]));
        } else {
            tq::set_item(r, "name", concat({py::str("]"), lo, py::str(" - "), hi, py::str("]")}));
            tq::set_item(r, "order", tq::new_int(c));
            tq::set_item(r, "lowLimit", percent("]%.2f", q[c - 1]));
            tq::set_item(r, "highLimit", percent("%.2f]", q[c]));
        }
    }
    tq::set_item(r, "lowLimitValue", lo);
    tq::set_item(r, "highLimitValue", hi);
    return r;
}

// What the construction reads and builds, handed from phase to phase.
struct SortingConstruction {
    SortingConstruction(py::handle self_, py::handle module_, bool lowerClosed_, bool debug_, py::object clock_)
        : self(self_), module(module_), lowerClosed(lowerClosed_), debug(debug_), clock(std::move(clock_)) {}
    py::handle self, module;
    bool lowerClosed, debug;
    py::object clock;
    py::dict runTimes;
    // The tableau as taken over.
    py::object criteria, evaluation, totalWeight;
    int64_t total = 0;  // the sum of the integer weights
    // The quantile limits q[0..k] and the categories "1".."k" they delimit.
    std::vector<py::object> q;
    size_t k = 0;
    std::vector<py::object> categoryKeys;
    // The criterion keys, and each criterion's limit values by key.
    std::vector<py::object> criterionKeys;
    py::dict limitsByCriterion;
};

// The actions of the tableau: {x: {"name": str(x)}} from a plain list of
// keys, else the tableau's own mapping (a deep copy with CopyPerfTab).
void take_over_actions(SortingConstruction& s, py::handle perfTab, bool copyPerfTab, py::handle deepcopy) {
    py::object tabActions = tq::get_attr(perfTab, "actions");
    py::object actions;
    if (PyList_Check(tabActions.ptr()))
        actions = actions_of_list(tabActions);
    else if (copyPerfTab)
        actions = tq::call_with(deepcopy, {tabActions});
    else
        actions = tabActions;
    set_context(s.module, "actions", actions);
    tq::set_attr(s.self, "actions", actions);
}

// The tableau's criteria, every weight rewritten in place as an integer; the
// running total must stay a 32-bit integer, as the relation's values are.
void take_over_criteria(SortingConstruction& s, py::handle perfTab) {
    s.criteria = tq::get_attr(perfTab, "criteria");
    set_context(s.module, "criteria", s.criteria);
    static const tq::PerInterpreter weight_key("weight");
    py::object it = tq::steal(PyObject_GetIter(s.criteria.ptr()));
    while (PyObject* gk = PyIter_Next(it.ptr())) {
        py::object g = tq::steal(gk);
        py::object record = tq::get_item(s.criteria, g);
        py::object weight = tq::steal(PyNumber_Long(tq::get_item(record, py::handle(weight_key)).ptr()));
        tq::set_item(record, py::handle(weight_key), weight);
        s.total += tq::to_int32(weight);
        if (s.total > INT32_MAX || s.total < INT32_MIN)
            tq::raise(PyExc_OverflowError, "value too large to convert to int");
    }
    if (PyErr_Occurred()) tq::throw_error();
    tq::set_attr(s.self, "criteria", s.criteria);
    s.totalWeight = tq::new_int(s.total);
    tq::set_attr(s.self, "totalWeight", s.totalWeight);
}

// The tableau's evaluations, and its missing-value marker as an integer.
void take_over_evaluation(SortingConstruction& s, py::handle perfTab) {
    s.evaluation = tq::get_attr(perfTab, "evaluation");
    set_context(s.module, "evaluation", s.evaluation);
    tq::set_attr(s.self, "evaluation", s.evaluation);
    tq::set_attr(s.self, "NA", tq::int32_object(tq::get_attr(perfTab, "NA")));
}

// The quantile limits: a given list taken as single-precision reals, or the
// limits _computeQuantiles makes of a number or a name; at least two of
// them, so that there is at least one category.
void quantile_limits(SortingConstruction& s, py::handle limitingQuantiles) {
    py::object limits;
    if (PyList_Check(limitingQuantiles.ptr())) {
        tq::set_attr(s.self, "name", py::str("sorting_with_given_quantiles"));
        py::list given;
        py::object it = tq::steal(PyObject_GetIter(limitingQuantiles.ptr()));
        while (PyObject* q = PyIter_Next(it.ptr())) {
            py::object item = tq::steal(q);
            given.append(py::float_(static_cast<double>(tq::to_float(item))));
        }
        if (PyErr_Occurred()) tq::throw_error();
        if (s.debug) tq::print_items({py::str("convert to decimal!"), given});
        limits = given;
    } else {
        limits = tq::call_method_with(s.self, "_computeQuantiles", {limitingQuantiles},
                                      {{"Debug", py::bool_(s.debug)}});
    }
    tq::set_attr(s.self, "limitingQuantiles", limits);
    if (s.debug) tq::print_items({py::str("limitingQuantiles"), limits});
    s.q = tq::key_list(limits);
    if (s.q.size() < 2)
        tq::raise(PyExc_ValueError, "limitingQuantiles must give at least two quantile limits, not " +
                                        std::to_string(s.q.size()));
    s.k = s.q.size() - 1;
    if (s.k > static_cast<size_t>(INT32_MAX)) tq::raise(PyExc_OverflowError, "value too large to convert to int");
}

// The categories "1" .. "k", one between each two consecutive limits.
void make_categories(SortingConstruction& s) {
    py::object categories = tq::new_ordered_dict();
    set_context(s.module, "categories", categories);
    for (size_t c = 1; c <= s.k; ++c) {
        py::str key(std::to_string(c));
        s.categoryKeys.push_back(key);
        tq::set_item(categories, key, category_record(s.q, c, s.k, s.lowerClosed));
    }
    tq::set_attr(s.self, "categories", categories);
    if (s.debug) {
        tq::print_items({py::str("categories"), categories});
        tq::print_items({py::str("list"), tq::steal(PySequence_List(tq::call_method(categories, "keys").ptr()))});
    }
}

// Each criterion's limit values, by _computeLimitingQuantiles; the mapping
// is set on the instance before it is filled and again after.  The other
// threads may have their turn between two criteria (the keys are the
// construction's own list).
void criteria_category_limits(SortingConstruction& s, bool prefThresholds) {
    tq::set_item(s.limitsByCriterion, "LowerClosed", py::bool_(s.lowerClosed));
    tq::set_attr(s.self, "criteriaCategoryLimits", s.limitsByCriterion);
    if (!PyDict_Check(s.criteria.ptr()))
        tq::raise(PyExc_TypeError, std::string("descriptor 'keys' for 'dict' objects doesn't apply to a '") +
                                       Py_TYPE(s.criteria.ptr())->tp_name + "' object");
    s.criterionKeys = tq::key_list(tq::steal(PyDict_Keys(s.criteria.ptr())));
    tq::LockTurns turns;
    // The class's own method, without Debug: all the criteria at once.
    std::vector<py::object> limits;
    if (!s.debug && tq::resolves_to(s.self, "_computeLimitingQuantiles", computeLimitingQuantiles))
        limits = all_limiting_quantiles(s.self, s.criterionKeys, prefThresholds);
    for (size_t c = 0; c < s.criterionKeys.size(); ++c) {
        turns.pass();
        const py::object& g = s.criterionKeys[c];
        tq::set_item(s.limitsByCriterion, g,
                     !limits.empty() ? limits[c]
                                     : tq::call_method_with(s.self, "_computeLimitingQuantiles", {g},
                                                            {{"PrefThresholds", py::bool_(prefThresholds)},
                                                             {"Debug", py::bool_(s.debug)}}));
    }
    tq::set_attr(s.self, "criteriaCategoryLimits", s.limitsByCriterion);
    if (s.debug) tq::print_items({py::str("CriteriaCategoryLimits"), s.limitsByCriterion});
}

// One limit profile per category, keyed "<category>-m" (its low limits,
// LowerClosed) or "<category>-M" (its high limits), with its performances
// written into the evaluation table; with AddProfiles2Actions each profile
// is also an action.  Every row, and the actions with AddProfiles2Actions,
// is checked to take an item before the first store; the stores go through
// `writes`, which puts them back when the construction fails.
void limit_profiles(SortingConstruction& s, bool addProfiles, tq::RecordWrites& writes) {
    py::object profiles = tq::new_ordered_dict();
    set_context(s.module, "profiles", profiles);
    py::str suffix(s.lowerClosed ? "-m" : "-M");
    py::str profileName(s.lowerClosed ? "categorical low limits" : "categorical high limits");
    py::str profileComment(s.lowerClosed ? "Inferior or equal limits for category membership assessment"
                                         : "Lower or equal limits for category membership assessment");
    std::vector<py::object> criterionLimits, criterionRows;
    for (const auto& g : s.criterionKeys) {
        criterionLimits.push_back(tq::get_item(s.limitsByCriterion, g));
        criterionRows.push_back(tq::get_item(s.evaluation, g));
    }
    py::object moduleActions = context(s.module, "actions");
    std::vector<py::object> keys;
    for (size_t c = 1; c <= s.k; ++c) keys.push_back(tq::steal(PyNumber_Add(s.categoryKeys[c - 1].ptr(), suffix.ptr())));
    if (!keys.empty()) {
        if (addProfiles) tq::require_item_store(moduleActions.ptr(), keys[0].ptr());
        for (const py::object& row : criterionRows) tq::require_item_store(row.ptr(), keys[0].ptr());
    }
    for (size_t c = 1; c <= s.k; ++c) {
        const py::object& ck = s.categoryKeys[c - 1];
        const py::object& key = keys[c - 1];
        if (addProfiles) {
            py::dict record;
            tq::set_item(record, "name", profileName);
            tq::set_item(record, "comment", profileComment);
            writes.store(moduleActions.ptr(), key.ptr(), record.ptr());
        }
        py::dict record;
        tq::set_item(record, "category", ck);
        tq::set_item(record, "name", profileName);
        tq::set_item(record, "comment", profileComment);
        tq::set_item(profiles, key, record);
        const Py_ssize_t at = static_cast<Py_ssize_t>(s.lowerClosed ? c - 1 : c);
        for (size_t g = 0; g < s.criterionKeys.size(); ++g)
            writes.store(criterionRows[g].ptr(), key.ptr(), tq::get_index(criterionLimits[g], at).ptr());
    }
    tq::set_attr(s.self, "profiles", profiles);
    py::object profileLimits = tq::steal(PySequence_List(tq::call_method(profiles, "keys").ptr()));
    tq::set_attr(s.self, "profileLimits", profileLimits);
    if (s.debug) {
        tq::print_items({py::str("self.profiles"), profiles});
        tq::print_items({py::str("self.profileLimits"), profileLimits});
    }
}

// The veto switch and the integer valuation domain [-total, total].
void valuation_domain(SortingConstruction& s, bool hasNoVeto) {
    tq::set_attr(s.self, "hasNoVeto", py::bool_(hasNoVeto));
    py::dict vd;
    tq::set_item(vd, "min", tq::new_int(-s.total));
    tq::set_item(vd, "med", tq::new_int(0));
    tq::set_item(vd, "max", s.totalWeight);
    set_context(s.module, "valuationdomain", vd);
    tq::set_attr(s.self, "valuationdomain", vd);
}

// The relation step: the actions against the profiles (the actions on the
// initial side with LowerClosed, on the terminal side otherwise), with the
// sorting records and the category contents.
void action_profile_relation(SortingConstruction& s, bool hasNoVeto, bool threading, py::handle tempDir,
                             py::handle nbrCores, bool comments, bool storeSorting) {
    py::handle module = s.module;
    const bool lowerClosed = s.lowerClosed;
    py::object initial = lowerClosed ? context(module, "actions") : context(module, "profiles");
    py::object terminal = lowerClosed ? context(module, "profiles") : context(module, "actions");
    py::object relation = tq::call_method_with(s.self, "_constructRelationWithThreading", {},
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
    tq::set_attr(s.self, "relation", relation);
}

}  // namespace

TQ_METHOD(sorting_init, (argPerfTab, None), (limitingQuantiles, 4), (LowerClosed, False), (PrefThresholds, True),
          (hasNoVeto, False), (outrankingType, "bipolar"), (CompleteOutranking, False), (StoreSorting, True),
          (CopyPerfTab, False), (AddProfiles2Actions, False), (Threading, False), (tempDir, None), (nbrCores, None),
          (Comments, False), (Debug, False)) {
    // One construction at a time in the process (the module variables are
    // its context), released on every road.  Nested in another one of the
    // same thread, it keeps the context that one has bound and puts it back
    // when it ends (nested_context.hpp), so that the outer one goes on with
    // its own.
    tq::ConstructionLock::Hold hold(construction_lock());
    tq::NestedContext outerContext;
    if (hold.nested()) outerContext.keep(a.module(), tq::context_names::sorting);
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

    SortingConstruction s(self, module, lowerClosed, debug, tq::get_attr(tq::import("time"), "time"));
    py::object deepcopy = tq::get_attr(tq::import("copy"), "deepcopy");
    const double tt = now(s.clock);
    if (argPerfTab.is_none()) {
        tq::print("Error: a valid performance tableau is required!");
        tq::raise_unbound("perfTab");
    }

    // The tableau, taken over: "dataInput".  The set of actions it holds
    // then is the one every later phase holds to: a phase after which the
    // actions lost one of them or hold others fails with RuntimeError
    // (held_inputs.hpp).
    take_over_actions(s, argPerfTab, copyPerfTab, deepcopy);
    tq::ActionSet held;
    held.take(tq::get_attr(self, "actions"));
    take_over_criteria(s, argPerfTab);
    take_over_evaluation(s, argPerfTab);
    held.take_rows(s.evaluation);
    tq::set_item(s.runTimes, "dataInput", py::float_(now(s.clock) - tt));
    tq::set_attr(self, "runTimes", s.runTimes);
    double t0 = now(s.clock);

    // The quantile limits: "computeLimits".
    held.phase([&] { quantile_limits(s, limitingQuantiles); }, s.evaluation);
    tq::set_item(s.runTimes, "computeLimits", py::float_(now(s.clock) - t0));
    t0 = now(s.clock);

    // The categories and their limit values on every criterion: "categories".
    tq::set_attr(self, "LowerClosed", py::bool_(lowerClosed));
    make_categories(s);
    held.phase([&] { criteria_category_limits(s, prefThresholds); }, s.evaluation);
    tq::set_item(s.runTimes, "categories", py::float_(now(s.clock) - t0));
    t0 = now(s.clock);

    // The limit profiles: "computeProfiles".  What they write into the
    // tableau's records is put back when the construction fails.
    held.check();
    tq::RecordWrites writes;
    try {
        limit_profiles(s, addProfiles, writes);
        // The profiles entered as actions belong to the set from now on.
        if (addProfiles) held.take(tq::get_attr(self, "actions"));
        tq::set_item(s.runTimes, "computeProfiles", py::float_(now(s.clock) - t0));
        t0 = now(s.clock);

        // The valuation domain and the relation step: "computeRelation".
        valuation_domain(s, hasNoVeto);
        held.phase(
            [&] { action_profile_relation(s, hasNoVeto, threading, tempDir, nbrCores, comments, storeSorting); },
            s.evaluation);
    } catch (py::error_already_set& e) {
        writes.put_back(e);
        throw;
    }
    writes.keep();
    tq::set_item(s.runTimes, "computeRelation", py::float_(now(s.clock) - t0));

    // The order counts the profiles too when they were added as actions.
    const Py_ssize_t order = PyObject_Length(tq::get_attr(self, "actions").ptr());
    if (order < 0) tq::throw_error();
    tq::set_attr(self, "order", tq::new_int(order));
    tq::set_item(s.runTimes, "totalTime", py::float_(now(s.clock) - tt));
    outerContext.put_back();
    return py::none();
}

}  // namespace morvane
