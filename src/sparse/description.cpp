// The printed description of a sparse digraph object and the listing of its
// decomposition.
#include "sparse.hpp"

#include <string>

namespace lentivo {

// Builds the text that describes a sparse digraph object, and prints its components one by one.
// The description is gathered in a single string from the object's attributes, each formatted by
// the interpreter, so a missing attribute raises its error instead of giving a partial text; the
// ordering time alone may be absent. The listing reads the component mapping afresh and changes
// nothing in it.
TQ_METHOD(sparse_repr) {
    py::handle self = a[P::self];
    std::string out = "*----- Object instance description --------------*\n";
    // out += fmt % (value,), with the interpreter's formatting.
    auto add = [&out](const char* fmt, py::handle value) { out += tq::text_of(tq::percent_one(fmt, value)); };
    py::object cls = tq::get_attr(self, "__class__");
    add("Instance class    : %s\n", tq::get_attr(cls, "__name__"));
    add("Instance name     : %s\n", tq::get_attr(self, "name"));
    py::object order = tq::get_attr(self, "order");
    add("# Actions         : %d\n", order);
    add("# Criteria        : %d\n", tq::get_attr(self, "dimension"));
    py::object sp = tq::get_attr(self, "sortingParameters");
    add("Sorting by        : %d-Tiling\n", tq::get_item(sp, "limitingQuantiles"));
    add("Ordering strategy : %s\n", tq::get_item(sp, "strategy"));
    add("Ranking rule      : %s\n", tq::get_attr(self, "componentRankingRule"));
    py::object nbr = tq::get_attr(self, "nbrComponents");
    add("# Components      : %d\n", nbr);
    add("Minimal order     : %d\n", tq::get_attr(self, "minimalComponentSize"));
    add("Maximal order     : %d\n", tq::get_attr(self, "maximalComponentSize"));
    // True division, so 10 actions in 4 components give 2.5; zero components raise
    // ZeroDivisionError.
    add("Average order     : %.1f\n", tq::steal(PyNumber_TrueDivide(order.ptr(), nbr.ptr())));
    py::object hundred = tq::steal(PyFloat_FromDouble(100.0));
    py::object fill = tq::get_attr(self, "fillRate");
    // The rate is held as a fraction: 0.125 prints as 12.500%, the doubled sign in the format
    // giving the literal one.
    add("fill rate         : %.3f%%\n", tq::steal(PyNumber_Multiply(fill.ptr(), hundred.ptr())));
    out += "----  Constructor run times (in sec.) ----\n";
    add("# Threads         : %d\n", tq::get_attr(self, "nbrOfCPUs"));
    py::object rt = tq::get_attr(self, "runTimes");
    add("Total time        : %.5f\n", tq::get_item(rt, "totalTime"));
    add("QuantilesSorting  : %.5f\n", tq::get_item(rt, "sorting"));
    add("Preordering       : %.5f\n", tq::get_item(rt, "preordering"));
    add("Decomposing       : %.5f\n", tq::get_item(rt, "decomposing"));
    // Filled only once both the look-up and the formatting have succeeded, so a failure leaves the
    // whole line out.
    std::string ordering;
    if (tq::succeeds([&] {
            py::object seconds = tq::get_item(tq::get_attr(self, "runTimes"), "ordering");
            ordering = tq::text_of(tq::percent_one("Ordering          : %.5f\n", seconds));
        }))
        out += ordering;
    // Listing a dict yields its keys, so the attribute names are shown without their values.
    py::object names = tq::steal(PySequence_List(tq::get_attr(self, "__dict__").ptr()));
    add("Attributes       : %s\n", names);
    // Every code point of the texts kept (a lone surrogate in the name too).
    return tq::from_utf8_lossless(out);
}

// Sorts a separate list of the component keys, then prints each key with its subgraph's actions.
// Any direction other than "increasing" keeps the ascending key order.
TQ_METHOD(showDecomposition, (direction, "decreasing")) {
    py::handle self = a[P::self], direction = a[P::direction];
    tq::print(tq::text_of(tq::percent_one("*--- Relation decomposition in %s order---*", direction)));
    py::object components = tq::get_attr(self, "components");
    py::list keys = tq::list_of(components);
    const int increasing = PyObject_RichCompareBool(direction.ptr(), py::str("increasing").ptr(), Py_EQ);
    // The comparison answers -1 on error, which would count as true below, so it is ruled out
    // first.
    if (increasing < 0) tq::throw_error();
    if (PyList_Sort(keys.ptr()) < 0) tq::throw_error();
    if (increasing && PyList_Reverse(keys.ptr()) < 0) tq::throw_error();
    for (py::handle key : keys) {
        py::object sub = tq::get_item(tq::get_item(components, key), "subGraph");
        py::list ints(0);
        // As integers the actions sort by number, 9 before 10, where text would put 10 first.
        for (py::handle x : tq::get_attr(sub, "actions")) ints.append(tq::int32_object(x));
        if (PyList_Sort(ints.ptr()) < 0) tq::throw_error();
        tq::print(tq::text_of(key) + ": " + tq::text_of(ints));
    }
    return py::none();
}

}  // namespace lentivo
