// Printed views of a finished sparse digraph object: the actions of its
// component digraphs, each action's quantile sorting result, the criteria,
// and the decomposition with the components' relation tables.  They read the
// object and store nothing; a fault is the interpreter's error of the
// failing step, the lines printed before it staying printed.
#include "analysis_views.hpp"

#include <string>

namespace lentivo::analysis {

namespace {

// fmt % args, args a value or a tuple, as the interpreter formats it.
std::string view_text(const char* fmt, py::handle args) { return tq::text_of(tq::percent(py::str(fmt), args)); }

// f(item) for each item of `iterable`, in the order it yields them.
template <class F>
void for_each_item(py::handle iterable, F&& f) {
    py::object it = tq::steal(PyObject_GetIter(iterable.ptr()));
    while (PyObject* next = PyIter_Next(it.ptr())) f(tq::steal(next));
    if (PyErr_Occurred()) tq::throw_error();
}

// The action keys listed for a component: the keys of its digraph's
// actions, or its ranking as it stands.
py::object listed_keys(py::handle entry, const ComponentListing& how) {
    if (!how.digraph) return tq::borrow(entry);
    return tq::list_of(tq::get_attr(entry, "actions"));
}

// A component digraph of more than one action prints its relation table.
void component_table(py::handle entry, const ComponentListing& how, bool integerValues) {
    if (!how.digraph) return;
    if (!tq::compare(tq::get_attr(entry, "order"), tq::new_int(1), Py_GT)) return;
    tq::call_method_with(entry, "showRelationTable", {}, {{"IntegerValues", py::bool_(integerValues)}});
}

}  // namespace

void print_decomposition(py::handle self, py::handle direction, const ComponentListing& how) {
    tq::print(view_text("*--- quantiles decomposition in %s order---*", tq::tuple_of({direction})));
    py::object components = tq::get_attr(self, "components");
    py::list keys = tq::list_of(components);
    if (!tq::equals(direction, py::str("decreasing"))) {
        // the worst component first
        tq::call_method_with(keys, "sort", {}, {{"reverse", Py_True}});
    }
    for (py::handle key : keys) {
        py::object record = tq::get_item(components, key);
        py::object listed = listed_keys(tq::get_item(record, how.entry), how);
        tq::print(tq::text_of(key) + ". " + tq::text_of(tq::get_item(record, "lowQtileLimit")) + "-" +
                  tq::text_of(tq::get_item(record, "highQtileLimit")) + " : " + tq::text_of(listed));
    }
}

void print_relation_tables(py::handle self, py::handle integerValues, py::handle compKeys,
                           const ComponentListing& how) {
    const bool integers = tq::to_bool(integerValues);
    py::object components = tq::get_attr(self, "components");
    if (tq::equals(compKeys, Py_None)) {
        const int32_t nc = tq::to_int32(tq::get_attr(self, "nbrComponents"));
        tq::print(std::to_string(nc) + " quantiles decomposed relation table in decreasing order");
        for (const py::object& key : tq::key_list(components)) {
            py::object entry = tq::get_item(tq::get_item(components, key), how.entry);
            tq::print(view_text("Component : %s", tq::tuple_of({key})), " ");
            tq::print_object(listed_keys(entry, how));
            component_table(entry, how, integers);
        }
        return;
    }
    for_each_item(compKeys, [&](const py::object& key) {
        py::object entry = tq::get_item(tq::get_item(components, key), how.entry);
        tq::print("Relation table of component " + tq::text_of(key));
        tq::print_object(listed_keys(entry, how));
        component_table(entry, how, integers);
    });
}

TQ_METHOD(showDecomposition, (direction, "decreasing")) {
    print_decomposition(a[P::self], a[P::direction], kDigraphListing);
    return py::none();
}

// Reached through SparseIntegerOutrankingDigraph itself, whatever the
// object's class redefines.
TQ_METHOD(showComponents, (direction, "increasing")) {
    py::object cls = tq::lookup_global(a.module(), "SparseIntegerOutrankingDigraph");
    tq::call_method_with(cls, "showDecomposition", {a[P::self]}, {{"direction", a[P::direction]}});
    return py::none();
}

TQ_METHOD(showRelationTable, (IntegerValues, True), (compKeys, None)) {
    print_relation_tables(a[P::self], a[P::IntegerValues], a[P::compKeys], kDigraphListing);
    return py::none();
}

// Every action of the component digraphs, in ascending key order, named
// after the component digraph's action record; the whole list is read
// before the title is printed.
TQ_METHOD(showActions) {
    py::handle self = a[P::self];
    py::list pairs(0);
    py::object records = tq::call_method(tq::get_attr(self, "components"), "values");
    for_each_item(records, [&](const py::object& record) {
        py::object subActions = tq::get_attr(tq::get_item(record, "subGraph"), "actions");
        for (const py::object& key : tq::key_list(subActions)) {
            py::object x = tq::int32_object(key);
            pairs.append(tq::tuple_of({x, tq::get_item(tq::get_item(subActions, key), "name")}));
        }
    });
    if (PyList_Sort(pairs.ptr()) < 0) tq::throw_error();
    tq::print("List of decision actions");
    for (py::handle pair : pairs) tq::print(view_text("%s: %s", pair));
    return py::none();
}

// computeActionCategories(x, Show=True) of the object for each action (or
// each element of actionsSubset), which prints the action's line.
TQ_METHOD(showActionsSortingResult, (actionsSubset, None)) {
    py::handle self = a[P::self], subset = a[P::actionsSubset];
    tq::print("Quantiles sorting result per decision action");
    auto report = [&](const py::object& x) {
        tq::call_method_with(self, "computeActionCategories", {x}, {{"Show", Py_True}});
    };
    if (tq::equals(subset, Py_None)) for_each_item(tq::get_attr(self, "actions"), report);
    else for_each_item(subset, report);
    return py::none();
}

// Each criterion in ascending key order: its name, scale, weight (as an
// integer or as its share of the weight sum) and thresholds.  A missing name
// is the empty text; a failure among the thresholds ends their line there.
TQ_METHOD(showCriteria, (IntegerWeights, False), (Debug, False)) {
    py::handle self = a[P::self];
    const bool integerWeights = tq::to_bool(a[P::IntegerWeights]);
    const bool debug = tq::to_bool(a[P::Debug]);
    tq::print("*----  criteria -----*");
    py::object criteria = tq::get_attr(self, "criteria");
    // The weight sum, truncated to 32 bits after each addition.
    int32_t sum = 0;
    for_each_item(criteria, [&](const py::object& key) {
        py::object w = tq::get_item(tq::get_item(criteria, key), "weight");
        sum = tq::to_int32(tq::steal(PyNumber_Add(tq::new_int(sum).ptr(), w.ptr())));
    });
    py::object weightSum = tq::new_int(sum);
    py::list keys = tq::list_of(criteria);
    if (PyList_Sort(keys.ptr()) < 0) tq::throw_error();
    for (py::handle key : keys) {
        py::object record = tq::get_item(criteria, key);
        py::object name = tq::or_nothing([&] { return tq::get_item(record, "name"); });
        if (!name) name = py::str("");
        tq::print(tq::text_of(key) + " " + tq::text_of(tq::repr_of(name)));
        tq::print("  Scale = " + tq::text_of(tq::get_item(record, "scale")));
        py::object weight = tq::get_item(record, "weight");
        if (integerWeights) {
            tq::print(view_text("  Weight = %d ", tq::tuple_of({weight})));
        } else {
            py::object share = tq::steal(PyNumber_TrueDivide(weight.ptr(), weightSum.ptr()));
            tq::print(view_text("  Weight = %.3f ", tq::tuple_of({share})));
        }
        tq::succeeds([&] {
            py::object thresholds = tq::get_item(record, "thresholds");
            for_each_item(thresholds, [&](const py::object& kind) {
                auto [intercept, slope] = tq::pair_items(tq::get_item(thresholds, kind));
                if (debug) tq::print_items({py::str("-->>>"), kind, intercept, slope});
                tq::print(view_text("  Threshold %s : %.2f + %.2fx", tq::tuple_of({kind, intercept, slope})), " ");
            });
        });
        tq::print("");
    }
    return py::none();
}

}  // namespace lentivo::analysis
