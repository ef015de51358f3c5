// The weak order of the decision actions built from the category contents:
// the i-th best and the i-th worst categories are paired in turn, each action
// placed at the first step that reaches one of its categories (on the best
// side before the worst side); with the weak-order report (plenvar's
// printer) and the relation table in weak-order order (nodara's printer).
#include "sorting_results.hpp"

namespace morvane {

namespace {

// decimal.Decimal(str(r))
py::object rank(Py_ssize_t r) {
    static const tq::PerInterpreter decimal([] { return tq::get_attr(tq::import("decimal"), "Decimal"); });
    py::object text = tq::steal(PyUnicode_FromFormat("%zd", r));
    return tq::steal(PyObject_CallOneArg(decimal, text.ptr()));
}

py::object pair_of(py::handle first, py::handle second) {
    return tq::steal(PyTuple_Pack(2, first.ptr(), second.ptr()));
}

bool non_empty(py::handle list) {
    const int r = PyObject_IsTrue(list.ptr());
    if (r < 0) tq::throw_error();
    return r == 1;
}

// The actions of `content` that lie neither in setx nor in sety, as a new
// list (in the order of `content`); they are then added to `into`.
py::object new_actions(py::handle content, py::handle setx, py::handle sety, py::handle into) {
    py::object fresh = tq::steal(PyList_New(0));
    py::object it = tq::steal(PyObject_GetIter(content.ptr()));
    while (PyObject* x = PyIter_Next(it.ptr())) {
        py::object item = tq::steal(x);
        const int inx = PySet_Contains(setx.ptr(), x);
        if (inx < 0) tq::throw_error();
        const int iny = inx ? 1 : PySet_Contains(sety.ptr(), x);
        if (iny < 0) tq::throw_error();
        if (!inx && !iny && PyList_Append(fresh.ptr(), x) < 0) tq::throw_error();
    }
    if (PyErr_Occurred()) tq::throw_error();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(fresh.ptr()); ++i)
        if (PySet_Add(into.ptr(), PyList_GET_ITEM(fresh.ptr(), i)) < 0) tq::throw_error();
    return fresh;
}

// The pairing list of the categories: ((rank, best list), (rank, worst
// list)) per step that places an action, then for an odd number of
// categories the median entry, whose worst half is the median list itself
// (`medianBothHalves`, the report) or an empty list.  `debug` prints the
// intermediate values.
py::object pairing(py::handle self, bool descending, bool debug, bool medianBothHalves) {
    py::object contents = tq::try_attr(self, "categoryContent");
    if (!contents) contents = tq::call_method_with(self, "computeCategoryContents", {}, {{"StoreSorting", py::bool_(true)}});
    if (debug) tq::print_object(contents);
    py::object keys = tq::call_method_with(self, "orderedCategoryKeys", {}, {{"Reverse", py::bool_(descending)}});
    if (debug) tq::print_items({py::str("cCKeys"), keys});
    const Py_ssize_t n = PyObject_Length(contents.ptr());
    if (n < 0) tq::throw_error();
    const Py_ssize_t p = n / 2;
    if (debug) tq::print_items({py::str("n,n2"), tq::new_int(n), tq::new_int(p)});

    auto content = [&](Py_ssize_t i) {
        py::object key = tq::steal(PySequence_GetItem(keys.ptr(), i));
        return tq::get_item(contents, key);
    };
    py::object entries = tq::steal(PyList_New(0));
    py::object setx = tq::steal(PySet_New(nullptr)), sety = tq::steal(PySet_New(nullptr));
    for (Py_ssize_t i = 0; i < p; ++i) {
        py::object best, worst;
        if (i == 0) {
            best = content(0);
            py::object none = tq::steal(PySet_New(nullptr));
            setx = tq::steal(PySet_New(best.ptr()));
            worst = new_actions(content(n - 1), setx, none, sety);
        } else {
            best = new_actions(content(i), setx, sety, setx);
            worst = new_actions(content(n - 1 - i), setx, sety, sety);
        }
        py::object step = tq::new_int(i);
        if (debug) tq::print_items({py::str("i,x,y,setx,sety"), step, best, worst, setx, sety});
        py::object entry = pair_of(pair_of(rank(i + 1), best), pair_of(rank(n - i), worst));
        if (non_empty(best) || non_empty(worst))
            if (PyList_Append(entries.ptr(), entry.ptr()) < 0) tq::throw_error();
        if (debug) tq::print_items({step, entry});
    }
    if (2 * p < n) {
        py::object median = n == 1 ? content(0) : new_actions(content(p), setx, sety, setx);
        py::object other = medianBothHalves ? median : tq::steal(PyList_New(0));
        py::object entry = pair_of(pair_of(rank(p + 1), median), pair_of(rank(p + 1), other));
        if (PyList_Append(entries.ptr(), entry.ptr()) < 0) tq::throw_error();
        if (debug) tq::print_items({py::str("median term"), entry});
    }
    if (debug) tq::print_object(entries);
    return entries;
}

PyObject* half_list(PyObject* entry, Py_ssize_t half) {
    return PyTuple_GET_ITEM(PyTuple_GET_ITEM(entry, half), 1);
}

}  // namespace

TQ_METHOD(computeWeakOrder, (Descending, True), (Debug, False)) {
    const bool descending = tq::to_bool(a[P::Descending]);
    const bool debug = tq::to_bool(a[P::Debug]);
    py::object entries = pairing(a[P::self], descending, debug, false);
    py::object order = tq::steal(PyList_New(0));
    const Py_ssize_t m = PyList_GET_SIZE(entries.ptr());
    auto add = [&](PyObject* list) {
        if (non_empty(list) && PyList_Append(order.ptr(), list) < 0) tq::throw_error();
    };
    for (Py_ssize_t i = 0; i < m; ++i) add(half_list(PyList_GET_ITEM(entries.ptr(), i), 0));
    for (Py_ssize_t i = m - 1; i >= 0; --i) add(half_list(PyList_GET_ITEM(entries.ptr(), i), 1));
    return order;
}

TQ_METHOD(showWeakOrder, (Descending, True)) {
    py::handle self = a[P::self];
    // from plenvar import WeakOrder, before anything of the digraph is read.
    py::object fromlist = tq::steal(Py_BuildValue("(s)", "WeakOrder"));
    py::object plenvar = tq::steal(PyImport_ImportModuleLevel("plenvar", nullptr, nullptr, fromlist.ptr(), 0));
    py::object weakOrder = tq::attr_if_present(plenvar, "WeakOrder");
    if (!weakOrder) tq::raise(PyExc_ImportError, "cannot import name 'WeakOrder' from 'plenvar'");
    const bool descending = tq::to_bool(a[P::Descending]);
    py::dict weakOrdering;
    tq::set_item(weakOrdering, "result", pairing(self, descending, false, true));
    py::object show = tq::get_attr(weakOrder, "showWeakOrder");
    tq::steal(PyObject_CallFunctionObjArgs(show.ptr(), self.ptr(), weakOrdering.ptr(), nullptr));
    return py::none();
}

TQ_METHOD(showOrderedRelationTable, (direction, "decreasing")) {
    py::handle self = a[P::self];
    py::str decreasing("decreasing");
    const int eq = PyObject_RichCompareBool(a[P::direction].ptr(), decreasing.ptr(), Py_EQ);
    if (eq < 0) tq::throw_error();
    py::object weakOrdering = tq::steal(PyObject_CallMethodOneArg(
        self.ptr(), py::str("computeWeakOrder").ptr(), eq ? Py_True : Py_False));
    py::object actionsList = tq::steal(PyList_New(0));
    py::object it = tq::steal(PyObject_GetIter(weakOrdering.ptr()));
    while (PyObject* cls = PyIter_Next(it.ptr())) {
        py::object eqClass = tq::steal(cls);
        tq::call_method(eqClass, "sort");
        py::object items = tq::steal(PyObject_GetIter(eqClass.ptr()));
        while (PyObject* x = PyIter_Next(items.ptr())) {
            const int r = PyList_Append(actionsList.ptr(), x);
            Py_DECREF(x);
            if (r < 0) tq::throw_error();
        }
        if (PyErr_Occurred()) tq::throw_error();
    }
    if (PyErr_Occurred()) tq::throw_error();

    py::object actions = tq::get_attr(self, "actions");
    const Py_ssize_t na = PyObject_Length(actions.ptr());
    if (na < 0) tq::throw_error();
    if (PyList_GET_SIZE(actionsList.ptr()) != na) {
        // The actions the ordered list lacks, in the order of `actions`.
        // (A set of them when the keys hash, as action keys do; the list
        // itself otherwise.)
        py::object listed = tq::steal_or_empty(PySet_New(actionsList.ptr()));
        if (!listed) {
            if (!tq::drop_error_if(PyExc_TypeError)) tq::throw_error();  // unhashable members
            listed = actionsList;
        }
        py::object missing = tq::steal(PyList_New(0));
        for (const py::object& x : tq::key_list(actions)) {
            const int in = PySequence_Contains(listed.ptr(), x.ptr());
            if (in < 0) tq::throw_error();
            if (!in && PyList_Append(missing.ptr(), x.ptr()) < 0) tq::throw_error();
        }
        tq::print(tq::utf8_lossless(tq::percent(py::str("Error !: missing action(s) %s in ordered table."), missing)));
    }

    py::object digraph = tq::lookup_global(a.module(), "Digraph");
    py::object printer = tq::get_attr(digraph, "showRelationTable");
    py::object relation = tq::get_attr(self, "relation");
    tq::call_with(printer, {self},
                  {{"actionsSubset", actionsList},
                   {"relation", relation},
                   {"Sorted", Py_False},
                   {"ReflexiveTerms", Py_False}});
    return py::none();
}

}  // namespace morvane
