// The relation of a quantiles ranking digraph, read from the positions of
// the two actions in `boostedRanking` at each call, and its printed views
// of the decomposition, the actions and the component rankings.
#include "analysis_views.hpp"
#include "ranking.hpp"

namespace lentivo::ranking {

namespace {

// The index of the first item of the list `l` equal to x, as list.index(x)
// finds it: exact integers are compared by value, any other item by the
// interpreter's equality; ValueError "x is not in list" when none is.  The
// list is read afresh at every step, so a comparison that changes it cannot
// lead the scan outside it.
Py_ssize_t position(PyObject* l, int32_t x) {
    py::object boxed;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(l); ++i) {
        PyObject* item = PyList_GET_ITEM(l, i);
        if (PyLong_CheckExact(item)) {
            int64_t v;
            if (tq::exact_int64(item, v) && v == x) return i;
            continue;
        }
        if (!boxed) boxed = tq::new_int(x);
        py::object held = tq::borrow(item);
        const int eq = PyObject_RichCompareBool(held.ptr(), boxed.ptr(), Py_EQ);
        if (eq < 0) tq::throw_error();
        if (eq) return i;
        if ((i & 65535) == 65535 && PyErr_CheckSignals() < 0) tq::throw_error();
    }
    tq::raise(PyExc_ValueError, std::to_string(x) + " is not in list");
}

}  // namespace

TQ_METHOD(quantilesRelation, (x), (y)) {
    py::handle self = a[P::self];
    const int32_t x = tq::to_int32(a[P::x]);
    const int32_t y = tq::to_int32(a[P::y]);
    const auto [min, med, max] = tq::valuation_bounds(tq::get_attr(self, "valuationdomain"));
    if (x == y) return tq::new_int(med);
    py::object ranking = tq::get_attr(self, "boostedRanking");
    bool before;
    if (PyList_Check(ranking.ptr())) {
        const Py_ssize_t px = position(ranking.ptr(), x);
        before = px < position(ranking.ptr(), y);
    } else {
        // Any other ranking answers by its own index(), whatever that gives
        // (a float, an int of any size, any object): the two results are
        // compared as `<` compares them.
        py::object px = tq::call_method_with(ranking, "index", {tq::new_int(x)});
        py::object py_ = tq::call_method_with(ranking, "index", {tq::new_int(y)});
        before = tq::compare(px, py_, Py_LT);
    }
    return tq::new_int(before ? max : min);
}

TQ_METHOD(quantilesShowDecomposition, (direction, "decreasing")) {
    analysis::print_decomposition(a[P::self], a[P::direction], analysis::kRankingListing);
    return py::none();
}

TQ_METHOD(quantilesShowComponents, (direction, "increasing")) {
    py::handle self = a[P::self];
    tq::call_method_with(self, "showDecomposition", {}, {{"direction", a[P::direction]}});
    return py::none();
}

TQ_METHOD(quantilesShowActions) {
    py::handle self = a[P::self];
    tq::print("List of decision actions");
    py::object actions = tq::get_attr(self, "actions");
    for (const py::object& key : tq::key_list(actions)) {
        const int32_t x = tq::to_int32(key);
        tq::print(std::to_string(x) + ": " + tq::text_of(tq::get_item(tq::get_item(actions, key), "name")));
    }
    return py::none();
}

// The component rankings, with no relation table, whatever the argument.
TQ_METHOD(quantilesShowRelationTable, (IntegerValues, True), (compKeys, None)) {
    analysis::print_relation_tables(a[P::self], a[P::IntegerValues], a[P::compKeys], analysis::kRankingListing);
    return py::none();
}

}  // namespace lentivo::ranking
