// computeActionCategories: the interval of quantile categories an action is
// sorted into, read from the sorting records that the constructor took over
// from the quantiles sorting digraph, and the same reading for every action
// at once, which the quantile pre-orderings use.
#include "construction.hpp"
#include "gil_parallel.hpp"
#include "record_keys.hpp"

#include <cstdio>

namespace lentivo::construction {

namespace {

// v >= med (op Py_GE) or v > med (Py_GT), as the interpreter compares a
// record value with the integer median; machine integers directly.
bool compares(PyObject* v, int32_t med, int op) {
    int64_t x;
    if (tq::exact_int64(v, x)) return op == Py_GE ? x >= med : x > med;
    return tq::compare(py::handle(v), tq::new_int(med), op);
}

std::string fixed2(int32_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    return buf;
}

}  // namespace

CategoryScan::CategoryScan(py::handle self) {
    med = tq::to_int32(tq::get_item(tq::get_attr(self, "valuationdomain"), "med"));
    categories = tq::get_attr(self, "categories");
    keys = tq::key_list(tq::call_method(categories, "keys"));
    sorting = tq::get_attr(self, "sorting");
}

CategoryInterval category_interval(const CategoryScan& scan, int32_t action, bool debug) {
    // An action that `sorting` does not hold fails with the KeyError of that
    // look-up: the object keeps no action-versus-profile relation from which
    // its records could be computed.
    py::object entry = tq::get_item(scan.sorting, tq::new_int(action));
    CategoryInterval ci;
    for (const py::object& c : scan.keys) {
        py::object record = tq::get_item(entry, c);
        py::object membership = tq::get_item(record, py::handle(tq::record_keys::category_membership()));
        if (!compares(membership.ptr(), scan.med, Py_GE)) continue;
        py::object low = tq::get_item(record, py::handle(tq::record_keys::low_limit()));
        if (compares(low.ptr(), scan.med, Py_GT)) ci.lowLimit = tq::to_int32(low);
        py::object notHigh = tq::get_item(record, py::handle(tq::record_keys::not_high_limit()));
        if (compares(notHigh.ptr(), scan.med, Py_GT)) ci.notHighLimit = tq::to_int32(notHigh);
        if (!ci.qualifies) ci.low = c;
        ci.high = c;
        ci.qualifies = true;
        if (debug) tq::print_items({tq::new_int(action), c, record});
    }
    return ci;
}

void print_category_interval(const CategoryScan& scan, int32_t action, const CategoryInterval& ci) {
    auto limit = [&](py::handle category, PyObject* key) {
        return tq::text_of(tq::get_item(tq::get_item(scan.categories, category), py::handle(key)));
    };
    std::string line = limit(ci.low, tq::record_keys::low_limit());
    line += " - ";
    line += limit(ci.high, tq::record_keys::high_limit());
    line += ": ";
    line += std::to_string(action);
    line += " with credibility: ";
    line += fixed2(ci.credibility());
    line += " = min(";
    line += fixed2(ci.lowLimit);
    line += ",";
    line += fixed2(ci.notHighLimit);
    line += ")";
    tq::print(line);
}

TQ_METHOD(computeActionCategories, (action), (Show, False), (Debug, False), (Comments, False), (Threading, False),
          (nbrOfCPUs, 1)) {
    py::handle self = a[P::self];
    const int32_t action = tq::to_int32(a[P::action]);
    const bool show = tq::to_bool(a[P::Show]);
    const bool debug = tq::to_bool(a[P::Debug]);
    tq::to_bool(a[P::Comments]);   // no effect: `sorting` holds the records
    tq::to_bool(a[P::Threading]);  // no effect, as Comments
    tq::to_int32(a[P::nbrOfCPUs]);
    CategoryScan scan(self);
    CategoryInterval ci = category_interval(scan, action, debug);
    if (!ci.qualifies) return py::none();
    if (show) print_category_interval(scan, action, ci);
    return tq::steal(PyTuple_Pack(6, tq::new_int(action).ptr(), ci.low.ptr(), ci.high.ptr(),
                                  tq::new_int(ci.credibility()).ptr(), tq::new_int(ci.lowLimit).ptr(),
                                  tq::new_int(ci.notHighLimit).ptr()));
}

std::vector<ActionInterval> action_intervals(py::handle self, bool comments, bool threading, int32_t nbrOfCPUs) {
    py::object actions = tq::get_attr(self, "actions");
    std::vector<py::object> keys = tq::key_list(actions);
    std::vector<ActionInterval> out;
    out.reserve(keys.size());
    if (tq::resolves_to(self, "computeActionCategories", computeActionCategories)) {
        // The class's own method: the same reading, without a call per
        // action.  The keys are a list of their own and each action's
        // records are looked up again: the other threads may have their turn
        // between two actions.
        CategoryScan scan(self);
        tq::LockTurns turns(64);
        for (size_t i = 0; i < keys.size(); ++i) {
            turns.pass();
            const int32_t x = tq::to_int32(keys[i]);
            CategoryInterval ci = category_interval(scan, x, false);
            if (!ci.qualifies) tq::raise(PyExc_TypeError, "cannot unpack non-iterable NoneType object");
            py::object key = PyLong_CheckExact(keys[i].ptr()) ? keys[i] : tq::new_int(x);
            out.push_back({key, ci.low, ci.high, ci.lowLimit, ci.notHighLimit});
            if ((i & 4095) == 4095 && PyErr_CheckSignals() < 0) tq::throw_error();
        }
        return out;
    }
    py::object method = tq::get_attr(self, "computeActionCategories");
    const py::bool_ commentsFlag(comments), threadingFlag(threading);
    const py::object cpus = tq::new_int(nbrOfCPUs);
    for (const py::object& x : keys) {
        py::object xi = tq::int32_object(x);
        py::object result = tq::call_with(method, {xi},
                                          {{"Comments", commentsFlag},
                                           {"Debug", Py_False},
                                           {"Threading", threadingFlag},
                                           {"nbrOfCPUs", cpus}});
        std::vector<py::object> f = tq::unpack(result, 6);
        out.push_back({f[0], f[1], f[2], tq::to_int32(f[4]), tq::to_int32(f[5])});
    }
    return out;
}

}  // namespace lentivo::construction
