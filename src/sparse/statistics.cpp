// Fill rate and summary statistics of the decomposition, and the recoding of
// the integer valuation by a multiplier.
#include "sparse.hpp"

#include <vector>

namespace lentivo {

namespace {

py::object values_of(py::handle mapping) { return tq::call_method(mapping, "values"); }

py::object mul(py::handle a, py::handle b) { return tq::steal(PyNumber_Multiply(a.ptr(), b.ptr())); }

}  // namespace

// Each component of n actions adds its n(n-1) ordered pairs, and the total is divided by N(N-1)
// for the whole digraph: components of 3 and 2 actions in an order of 5 give (6 + 2) / 20 = 0.4.
TQ_METHOD(computeFillRate, (Debug, False)) {
    py::handle self = a[P::self];
    (void)tq::to_bool(a[P::Debug]);
    double sum = 0.0;
    py::object one = tq::new_int(1);
    for (py::handle record : values_of(tq::get_attr(self, "components"))) {
        py::object n = tq::get_attr(tq::get_item(record, "subGraph"), "order");
        py::object n1 = tq::steal(PyNumber_Subtract(n.ptr(), one.ptr()));
        sum += tq::to_double(mul(n, n1));
    }
    py::object N = tq::get_attr(self, "order");
    py::object N1 = tq::steal(PyNumber_Subtract(N.ptr(), one.ptr()));
    const double denominator = tq::to_double(mul(N, N1));
    // An order of 0 or 1 has no pairs. C++ division would quietly yield nan or inf here, so the
    // interpreter's error is raised by hand.
    if (denominator == 0.0) tq::raise(PyExc_ZeroDivisionError, "float division");
    return tq::steal(PyFloat_FromDouble(sum / denominator));
}

// Only the median and the deviation are worked out from the component orders; the extremes and the
// fill rate are attributes read as stored, so they must be set before the call. When the import
// fails the result is None, not a dict.
TQ_METHOD(computeDecompositionSummaryStatistics) {
    py::handle self = a[P::self];
    py::object statistics;
    if (!tq::succeeds([&] { statistics = tq::import("statistics"); })) {
        tq::print("Error importing the statistics module.");
        tq::print("You need to upgrade your Python to version 3.4+ !");
        return py::none();
    }
    py::object nbrComponents = tq::new_int(tq::to_int64(tq::get_attr(self, "nbrComponents")));
    py::list orders(0);
    for (py::handle record : values_of(tq::get_attr(self, "components")))
        orders.append(tq::get_attr(tq::get_item(record, "subGraph"), "order"));
    py::object median = tq::call_method_with(statistics, "median", {orders});
    // Population deviation, dividing by the number of components: orders 3 and 2 give 0.5.
    py::object stdev = tq::call_method_with(statistics, "pstdev", {orders});
    py::dict summary;
    tq::set_item(summary, "min", tq::get_attr(self, "minimalComponentSize"));
    tq::set_item(summary, "max", tq::get_attr(self, "maximalComponentSize"));
    tq::set_item(summary, "median", median);
    py::object order = tq::get_attr(self, "order");
    // The mean comes from the object's own totals, not from the list of orders: 5 actions in 2
    // components give 2.5.
    tq::set_item(summary, "mean", tq::steal(PyNumber_TrueDivide(order.ptr(), nbrComponents.ptr())));
    tq::set_item(summary, "stdev", stdev);
    tq::set_item(summary, "fillrate", tq::get_attr(self, "fillRate"));
    return std::move(summary);
}

// Every new value is computed, from every record, before the first one is
// written: a record that fails leaves the object as it was, and a retry
// multiplies once.
TQ_METHOD(recodeIntegerValuation, (multiplier, 1)) {
    py::handle self = a[P::self];
    py::object multiplier = tq::int32_object(a[P::multiplier]);
    // Holds its own references, so mapping, key and product stay alive until the write, whatever
    // Python code the later reads run.
    struct Write {
        py::object mapping, key, value;
    };
    std::vector<Write> writes;
    auto plan = [&](py::handle mapping, py::handle key) {
        py::object k = tq::borrow(key);
        // The product uses the value still in place, so a cell planned twice through a shared
        // mapping is multiplied once: 3 with multiplier 2 is written as 6 both times.
        writes.push_back({tq::borrow(mapping), k, mul(tq::get_item(mapping, k), multiplier)});
    };
    py::object vd = tq::get_attr(self, "valuationdomain");
    plan(vd, py::str("max"));
    plan(vd, py::str("min"));
    for (py::handle record : values_of(tq::get_attr(self, "components"))) {
        py::object sub = tq::get_item(record, "subGraph");
        py::object svd = tq::get_attr(sub, "valuationdomain");
        plan(svd, py::str("min"));
        plan(svd, py::str("max"));
        py::object relation = tq::get_attr(sub, "relation");
        py::object keys = tq::steal(PySequence_List(tq::get_attr(sub, "actions").ptr()));
        for (py::handle x : keys) {
            py::object row = tq::get_item(relation, x);
            // The full square is planned, diagonal included: 3 actions give 9 cells.
            for (py::handle y : keys) plan(row, y);
        }
        // An interrupt is taken here, while nothing is written yet; the write loop below makes no
        // such check, which would risk a half-recoded object.
        tq::check_signals();
    }
    for (const Write& w : writes) tq::set_item(w.mapping, w.key, w.value);
    return py::none();
}

}  // namespace lentivo
