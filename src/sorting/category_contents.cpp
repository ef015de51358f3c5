// computeCategoryContents: the decision actions of every category (those
// whose membership is at least Med), from the sorting record; and
// computeSortingRelation: the complete bipolar relation between the actions
// that the category contents give.
//
// The sorting relation is defined by a walk of the categories in ascending
// order: the members of a category are indeterminate (Med) to each other and
// below (Min, and Max the other way) every action not yet placed by an
// earlier category; a later category overwrites what an earlier one wrote.
// Its outcome for two different actions a and b is
//   * Med when some category lists both, or when no category lists either;
//   * otherwise Min from the one whose lowest listed category comes first in
//     the walk (an action never listed comes last) to the other, and Max
//     back;
// which is what is computed here, row by row, from each action's first
// category and its set of categories.
#include "collector_walks.hpp"
#include "private_functions.hpp"
#include "sorting_results.hpp"

#include <algorithm>

namespace morvane {

namespace {

// a >= b, with the C comparison when both are plain ints.
bool at_least(PyObject* a, PyObject* b) {
    int64_t x, y;
    if (tq::exact_int64(a, x) && tq::exact_int64(b, y)) return x >= y;
    const int r = PyObject_RichCompareBool(a, b, Py_GE);
    if (r < 0) tq::throw_error();
    return r != 0;
}

}  // namespace

TQ_METHOD(computeCategoryContents, (Reverse, False), (Comments, False), (StoreSorting, True), (Threading, False),
          (nbrOfCPUs, None)) {
    py::handle self = a[P::self];
    const bool reverse = tq::to_bool(a[P::Reverse]);
    const bool comments = tq::to_bool(a[P::Comments]);
    const bool store = tq::to_bool(a[P::StoreSorting]);

    // The decision actions as 32-bit integers, ascending.
    std::vector<int32_t> keys;
    {
        py::object set = tq::call_method_with(self, "getActionsKeys", {}, {});
        py::object it = tq::steal(PyObject_GetIter(set.ptr()));
        while (PyObject* k = PyIter_Next(it.ptr())) {
            py::object key = tq::steal(k);
            keys.push_back(tq::to_int32(key));
        }
        if (PyErr_Occurred()) tq::throw_error();
    }
    std::sort(keys.begin(), keys.end());
    std::vector<py::object> actions;
    actions.reserve(keys.size());
    for (int32_t k : keys) actions.push_back(tq::new_int(k));

    py::object sorting = tq::try_attr(self, "sorting");
    if (!sorting) {
        py::handle cpus = a[P::nbrOfCPUs];
        py::object one = tq::new_int(1);
        sorting = tq::call_method_with(self, "computeSortingCharacteristics", {},
                            {{"Comments", py::bool_(comments)},
                             {"StoreSorting", py::bool_(store)},
                             {"Threading", a[P::Threading]},
                             {"nbrOfCPUs", cpus.is_none() ? py::handle(one) : cpus}});
    }
    py::object order = tq::call_method_with(self, "orderedCategoryKeys", {}, {{"Reverse", py::bool_(reverse)}});

    py::object contents = tq::steal(PyDict_New());
    py::object med;  // read at the first test
    std::vector<py::object> rows(actions.size());
    PyObject* const kMember = tq::record_keys::category_membership();
    py::object it = tq::steal(PyObject_GetIter(order.ptr()));
    while (PyObject* ck = PyIter_Next(it.ptr())) {
        py::object c = tq::steal(ck);
        py::object members = tq::steal(PyList_New(0));
        tq::set_item(contents, c, members);
        for (size_t i = 0; i < actions.size(); ++i) {
            if (!rows[i]) rows[i] = tq::get_item(sorting, actions[i]);
            py::object m = tq::get_item(tq::get_item(rows[i], c), py::handle(kMember));
            if (!med) med = tq::get_item(tq::get_attr(self, "valuationdomain"), "med");
            if (at_least(m.ptr(), med.ptr()) && PyList_Append(members.ptr(), actions[i].ptr()) < 0) tq::throw_error();
        }
        tq::check_signals();
    }
    if (PyErr_Occurred()) tq::throw_error();
    return contents;
}

TQ_METHOD(computeSortingRelation, (categoryContents, None), (Debug, False), (StoreSorting, True), (Threading, False),
          (nbrOfCPUs, None), (Comments, False)) {
    py::handle self = a[P::self];
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool store = tq::to_bool(a[P::StoreSorting]);
    const bool threading = tq::to_bool(a[P::Threading]);
    const bool comments = tq::to_bool(a[P::Comments]);

    // The stored contents come before the argument.
    py::object contents = tq::attr_if_present(self, "categoryContent");
    if (!contents) contents = tq::borrow(a[P::categoryContents]);
    if (contents.is_none())
        contents = tq::call_method_with(self, "computeCategoryContents", {},
                             {{"StoreSorting", py::bool_(store)},
                              {"Threading", py::bool_(threading)},
                              {"nbrOfCPUs", a[P::nbrOfCPUs]},
                              {"Comments", py::bool_(comments)}});

    py::object vd = tq::get_attr(self, "valuationdomain");
    py::object Max = tq::get_item(vd, "max"), Med = tq::get_item(vd, "med"), Min = tq::get_item(vd, "min");
    const std::vector<py::object> actions = tq::key_list(tq::get_attr(self, "actions"));
    const size_t n = actions.size();
    py::object position = tq::steal(PyDict_New());
    for (size_t i = 0; i < n; ++i) tq::set_item(position, actions[i], tq::new_int(i));
    if (debug) tq::print_items({py::str("categoryContents"), contents});

    // Each action's first category in the walk (-1: none) and the set of its
    // categories, as bits.
    const std::vector<py::object> categories = tq::key_list(tq::get_attr(self, "categories"));
    const size_t words = (categories.size() + 63) / 64;
    std::vector<int64_t> first(n, -1);
    std::vector<uint64_t> in(n * words, 0);
    py::object pool;  // the actions not yet placed, for the trace
    if (debug) pool = tq::steal(PySet_New(position.ptr()));
    for (size_t ci = 0; ci < categories.size(); ++ci) {
        py::object members = tq::steal(PySet_New(tq::get_item(contents, categories[ci]).ptr()));
        if (debug) {
            py::object rest = tq::steal(PyNumber_Subtract(pool.ptr(), members.ptr()));
            tq::print_items({py::str("ibch,ribch"), members, rest});
        }
        py::object it = tq::steal(PyObject_GetIter(members.ptr()));
        while (PyObject* xk = PyIter_Next(it.ptr())) {
            py::object x = tq::steal(xk);
            const size_t i = PyLong_AsSize_t(tq::get_item(position, x).ptr());
            in[i * words + ci / 64] |= uint64_t{1} << (ci % 64);
            if (first[i] < 0) first[i] = static_cast<int64_t>(ci);
        }
        if (PyErr_Occurred()) tq::throw_error();
        if (debug) {
            py::object left = tq::steal(PyNumber_Subtract(pool.ptr(), members.ptr()));
            pool = left;
        }
    }

    auto share = [&](size_t i, size_t j) {
        for (size_t w = 0; w < words; ++w)
            if (in[i * words + w] & in[j * words + w]) return true;
        return false;
    };
    // The rows hold ints, untracked by the collector; the relation that
    // holds them is filled last, with no allocation in between, so that no
    // young collection walks it half made (collector_walks.hpp).
    std::vector<py::object> rows(n);
    for (size_t i = 0; i < n; ++i) {
        tq::check_signals();
        rows[i] = tq::steal(tq::new_presized_dict(static_cast<Py_ssize_t>(n)));
        PyObject* row = rows[i].ptr();
        for (size_t j = 0; j < n; ++j) {
            PyObject* v = Med.ptr();
            const int64_t fi = first[i], fj = first[j];
            if (i != j && (fi >= 0 || fj >= 0) && !share(i, j))
                v = (fi >= 0 && (fj < 0 || fi < fj)) ? Min.ptr() : Max.ptr();
            if (PyDict_SetItem(row, actions[j].ptr(), v) < 0) tq::throw_error();
        }
    }
    py::object relation = tq::steal(tq::new_presized_dict(static_cast<Py_ssize_t>(n)));
    for (size_t i = 0; i < n; ++i) tq::set_item(relation, actions[i], rows[i]);
    return relation;
}

}  // namespace morvane
