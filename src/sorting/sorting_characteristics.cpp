// computeSortingCharacteristics: the sorting record of the decision actions,
// recomputed from the action versus profile relation by the sorting rule (in
// this process, or by forked workers: parallel_characteristics.cpp), and
// getActionsKeys, the action keys that the record covers.
//
// A stored `sorting` is returned as it is, whatever the arguments.  The rule
// itself is the relation step's (sort_actions): it reads the relation as
// 32-bit integers straight from the dicts when every value needed is a plain
// int, and otherwise works on the objects in the interpreter's arithmetic,
// with the same results and the same errors.
#include "sorting_results.hpp"

namespace morvane {

std::string two_decimals(py::handle v) {
    return tq::utf8_lossless(tq::percent(py::str("%.2f"), tq::steal(PyTuple_Pack(1, v.ptr()))));
}

namespace {

// `action == None`, as the methods test it.
bool equals_none(py::handle action) {
    const int r = PyObject_RichCompareBool(action.ptr(), Py_None, Py_EQ);
    if (r < 0) tq::throw_error();
    return r != 0;
}

}  // namespace

py::object characteristics_of(py::handle relation, py::handle actions, py::handle categories, bool lowerClosed,
                              Py_ssize_t nq, const tq::ValuationBounds& b) {
    std::vector<py::object> xs;
    const Py_ssize_t n = PySequence_Size(actions.ptr());
    if (n < 0) tq::throw_error();
    // No action: no category key is read.
    if (n == 0) return tq::steal(PyDict_New());
    xs.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) xs.push_back(tq::steal(PySequence_GetItem(actions.ptr(), i)));
    BlockRelation rel;
    rel.relation = tq::borrow(relation);
    const std::vector<py::object> none;
    return sort_actions(rel, none, none, xs, categories, lowerClosed, nq, b, false).records;
}

TQ_METHOD(computeSortingCharacteristics, (action, None), (Comments, False), (StoreSorting, False), (Debug, False),
          (Threading, False), (nbrOfCPUs, 1)) {
    py::handle self = a[P::self];
    const bool comments = tq::to_bool(a[P::Comments]);
    const bool store = tq::to_bool(a[P::StoreSorting]);
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool threading = tq::to_bool(a[P::Threading]);
    const int32_t cpus = tq::to_int32(a[P::nbrOfCPUs]);
    tq::ValuationBounds b = tq::valuation_bounds(tq::get_attr(self, "valuationdomain"));

    if (py::object s = tq::try_attr(self, "sorting")) return s;

    py::handle action = a[P::action];
    py::object keys = tq::call_method_with(self, "getActionsKeys", {action}, {});
    py::object actions = tq::steal(PySequence_List(keys.ptr()));
    py::object categories =
        tq::steal(PySequence_List(tq::call_method(tq::get_attr(self, "categories"), "keys").ptr()));
    py::object relation = tq::get_attr(self, "relation");
    // Lower-closed unless the flag says otherwise: a missing attribute or
    // entry, or a flag without a truth value, counts as lower-closed.
    bool lowerClosed = true;
    tq::succeeds([&] {
        lowerClosed = tq::to_bool(tq::get_item(tq::get_attr(self, "criteriaCategoryLimits"), "LowerClosed"));
    });
    const bool all = equals_none(action);

    py::object record;
    if (threading && all) {
        CharacteristicsJob job;
        job.module = a.module();
        job.self = self;
        job.actions = actions;
        job.categories = categories;
        job.relation = relation;
        job.lowerClosed = lowerClosed;
        job.comments = comments;
        job.debug = debug;
        job.nbrOfCPUs = cpus;
        record = characteristics_by_workers(job);
    } else {
        const Py_ssize_t nq = PyObject_Length(tq::get_attr(self, "limitingQuantiles").ptr());
        if (nq < 0) tq::throw_error();
        record = characteristics_of(relation, actions, categories, lowerClosed, nq - 1, b);
    }
    if (store && all) tq::set_attr(self, "sorting", record);
    return record;
}

TQ_METHOD(getActionsKeys, (action, None), (withoutProfiles, True)) {
    py::handle self = a[P::self];
    const bool without = tq::to_bool(a[P::withoutProfiles]);
    py::object profiles = tq::steal(PySet_New(tq::get_attr(self, "profiles").ptr()));
    py::handle action = a[P::action];
    if (!equals_none(action)) {
        py::object one = tq::steal(PySet_New(nullptr));
        if (PySet_Add(one.ptr(), action.ptr()) < 0) tq::throw_error();
        return one;
    }
    py::object actions = tq::steal(PySet_New(tq::get_attr(self, "actions").ptr()));
    return without ? tq::steal(PyNumber_Subtract(actions.ptr(), profiles.ptr()))
                   : tq::steal(PyNumber_Or(actions.ptr(), profiles.ptr()));
}

}  // namespace morvane
