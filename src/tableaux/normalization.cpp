// Evaluation normalisation and the normalized tableau.
//
// normalizeEvaluations rescales, criterion by criterion, every performance
// from the criterion's scale (glow, ghigh) to [lowValue, highValue]:
//
//     (lowValue + ((evalx - glow) / gamp) * amplitude) * sign
//
// where evalx is the performance with the tableau's sign convention undone
// (the performances of "min" criteria are stored negated), and sign is -1 on
// "min" criteria so that the result keeps that convention.  The arithmetic is
// the interpreter's own on the stored objects (reals, integers, decimals);
// rows whose numbers are all plain reals or small integers are computed in
// C++ doubles, which give bit for bit the interpreter's results for them.
#include "gil_parallel.hpp"
#include "items.hpp"
#include "tableau.hpp"

#include <cmath>
#include <vector>

namespace quillet {

namespace {

namespace it = items;

// Integers up to 2^52 in magnitude convert to doubles exactly, and so do
// their differences: the interpreter's int and mixed int/float arithmetic on
// them gives the same doubles as C++.
constexpr double kExactInt = 4503599627370496.0;  // 2^52

bool simple_number(PyObject* o, double& d) {
    if (PyFloat_CheckExact(o)) {
        d = PyFloat_AS_DOUBLE(o);
        return true;
    }
    int64_t v;
    if (!tq::exact_int64(o, v)) return false;
    d = static_cast<double>(v);
    return std::fabs(d) <= kExactInt;
}

struct Direction {
    bool present;  // the record has a preferenceDirection entry
    bool is_min;
};

Direction read_direction(py::handle rec, py::handle key, py::handle min_text) {
    PyObject* d = nullptr;
    py::object holder;  // the value held while its own == runs
    if (PyDict_Check(rec.ptr())) {
        d = PyDict_GetItemWithError(rec.ptr(), key.ptr());
        if (!d && PyErr_Occurred()) tq::throw_error();
        holder = tq::borrow_or_empty(d);
    } else {
        int has = PySequence_Contains(rec.ptr(), key.ptr());
        if (has < 0) tq::throw_error();
        if (has) {
            holder = tq::get_item(rec, key);
            d = holder.ptr();
        }
    }
    if (!d) return {false, false};
    return {true, tq::compare(py::handle(d), min_text, Py_EQ)};
}

// What the rows of one normalisation share.
struct Normalization {
    py::handle NA, low, amplitude;
    bool debug;
    py::object akeys;  // the action keys, in their order
    Py_ssize_t na = 0;  // their number
    PyObject *k_dir, *t_min, *t_max;  // "preferenceDirection", "min", "max"
    double low_d = 0, amp_d = 0, na_d = 0;
    bool simple_bounds = false, simple_na = false;
    py::object plus_one, minus_one;
    std::vector<double> values;  // the row being computed natively
    std::vector<char> present;
};

// One criterion's row: its record, scale bounds and performances, and the
// mapping the results go into.
struct CriterionRow {
    py::handle g, out;
    py::object rec, glow, gamp, row;
    // The direction is read only once a performance is present.
    bool dir_known = false;
    Direction dir{false, false};
};

// The action keys as a list, turned into 32-bit integers with int_keys.
py::object action_key_list(py::handle actions, bool int_keys) {
    if (!int_keys) return tq::list_of(actions);
    py::object raw = tq::list_of(actions);
    const Py_ssize_t n = PyList_GET_SIZE(raw.ptr());
    py::object akeys = tq::steal(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(akeys.ptr(), i, tq::int32_object(PyList_GET_ITEM(raw.ptr(), i)).release().ptr());
    return akeys;
}

// The fast row, when every number of the formula is a plain real or small
// integer: the row's performances are read first, then computed without the
// interpreter (without the GIL on long rows), then stored.  Returns false,
// having stored nothing, when a performance is not a plain number.
bool fast_row(Normalization& n, CriterionRow& r, double glow_d, double gamp_d) {
    const Py_ssize_t na = n.na;
    n.values.assign(static_cast<size_t>(na), 0.0);
    n.present.assign(static_cast<size_t>(na), 0);
    const bool plain_row = PyDict_CheckExact(r.row.ptr());
    bool any = false;
    for (Py_ssize_t ai = 0; ai < na; ++ai) {
        py::handle x = PyList_GET_ITEM(n.akeys.ptr(), ai);
        py::object cell;  // holds the value only when the row is not a plain dict
        PyObject* v = plain_row ? PyDict_GetItemWithError(r.row.ptr(), x.ptr()) : nullptr;
        if (!v) {
            if (PyErr_Occurred()) tq::throw_error();
            cell = tq::get_item(r.row, x);  // a missing key raises the interpreter's KeyError here
            v = cell.ptr();
        }
        double vd;
        if (v == n.NA.ptr()) continue;
        if (!simple_number(v, vd)) return false;
        if (!(vd != n.na_d)) continue;
        n.values[ai] = vd;
        n.present[ai] = 1;
        any = true;
    }
    if (any) {
        r.dir = read_direction(r.rec, n.k_dir, n.t_min);
        r.dir_known = true;
    }
    const Direction dir = r.dir;
    const double sign = dir.is_min ? -1.0 : 1.0;
    const double low_d = n.low_d, amp_d = n.amp_d;
    double* values = n.values.data();
    const char* present = n.present.data();
    auto rescale = [&] {
        for (Py_ssize_t ai = 0; ai < na; ++ai) {
            if (!present[ai]) continue;
            double evalx = dir.is_min ? -values[ai] : values[ai];
            double t = evalx - glow_d;
            t = t / gamp_d;
            t = t * amp_d;
            t = low_d + t;
            values[ai] = t * sign;
        }
    };
    if (na >= 4096) tq::without_gil(rescale);
    else rescale();
    if (any && !dir.present) tq::set_item(r.rec, n.k_dir, n.t_max);
    for (Py_ssize_t ai = 0; ai < na; ++ai) {
        py::handle x = PyList_GET_ITEM(n.akeys.ptr(), ai);
        PyObject* v = present[ai] ? PyFloat_FromDouble(values[ai]) : (Py_INCREF(n.NA.ptr()), n.NA.ptr());
        py::object value = tq::steal(v);
        if (PyDict_SetItem(r.out.ptr(), x.ptr(), value.ptr()) < 0) tq::throw_error();
    }
    return true;
}

// The row through the interpreter's arithmetic on the stored objects.
void interpreter_row(const Normalization& n, CriterionRow& r) {
    for (Py_ssize_t ai = 0; ai < n.na; ++ai) {
        py::handle x = PyList_GET_ITEM(n.akeys.ptr(), ai);
        py::object v = tq::get_item(r.row, x);
        if (v.ptr() == n.NA.ptr() || !tq::compare(v, n.NA, Py_NE)) {
            if (PyDict_SetItem(r.out.ptr(), x.ptr(), n.NA.ptr()) < 0) tq::throw_error();
            continue;
        }
        if (!r.dir_known) {
            r.dir = read_direction(r.rec, n.k_dir, n.t_min);
            r.dir_known = true;
        }
        // Only "min" criteria store their performances negated.
        py::object evalx = r.dir.is_min ? tq::steal(PyNumber_Negative(v.ptr())) : v;
        if (n.debug) tq::print_object(evalx);
        py::object t = tq::steal(PyNumber_Subtract(evalx.ptr(), r.glow.ptr()));
        t = tq::steal(PyNumber_TrueDivide(t.ptr(), r.gamp.ptr()));
        t = tq::steal(PyNumber_Multiply(t.ptr(), n.amplitude.ptr()));
        t = tq::steal(PyNumber_Add(n.low.ptr(), t.ptr()));
        t = tq::steal(PyNumber_Multiply(t.ptr(), (r.dir.is_min ? n.minus_one : n.plus_one).ptr()));
        if (!r.dir.present) {
            // The default direction, stored once the first value of the
            // criterion has been computed.
            tq::set_item(r.rec, n.k_dir, n.t_max);
            r.dir.present = true;
        }
        if (PyDict_SetItem(r.out.ptr(), x.ptr(), t.ptr()) < 0) tq::throw_error();
        if (n.debug) tq::print_items({tq::get_item(r.rec, n.k_dir), v, t});
    }
}

// The shared body of both normalisations.  `low` and `amplitude` are the
// objects the formula uses; `int_keys` turns the action keys into 32-bit
// integers (the normalized tableau's variant).
py::object normalize(py::handle self, py::handle criteria, py::handle actions, py::handle evaluation, py::handle NA,
                     py::handle low, py::handle amplitude, bool debug, bool int_keys) {
    if (debug) tq::print_items({py::str("lowValue"), low, py::str("amplitude"), amplitude});

    py::object ckeys = tq::list_of(criteria);
    static const tq::PerInterpreter k_scale("scale");
    static const tq::PerInterpreter k_dir("preferenceDirection");
    static const tq::PerInterpreter t_min("min");
    static const tq::PerInterpreter t_max("max");
    Normalization n{NA, low, amplitude, debug, action_key_list(actions, int_keys)};
    const Py_ssize_t nc = PyList_GET_SIZE(ckeys.ptr());
    n.na = PyList_GET_SIZE(n.akeys.ptr());
    n.k_dir = k_dir;
    n.t_min = t_min;
    n.t_max = t_max;
    n.plus_one = tq::new_int(1);
    n.minus_one = tq::new_int(-1);
    n.simple_bounds = simple_number(low.ptr(), n.low_d) && simple_number(amplitude.ptr(), n.amp_d);
    n.simple_na = simple_number(NA.ptr(), n.na_d);

    py::dict result;
    for (Py_ssize_t ci = 0; ci < nc; ++ci) {
        CriterionRow r;
        r.g = PyList_GET_ITEM(ckeys.ptr(), ci);
        py::dict out;
        r.out = out;
        if (PyDict_SetItem(result.ptr(), r.g.ptr(), out.ptr()) < 0) tq::throw_error();

        r.rec = tq::get_item(criteria, r.g);
        py::object scale = tq::get_item(r.rec, k_scale);
        r.glow = tq::get_index(scale, 0);
        py::object ghigh = tq::get_index(scale, 1);
        r.gamp = tq::steal(PyNumber_Subtract(ghigh.ptr(), r.glow.ptr()));
        if (debug) tq::print_items({py::str("-->> g, glow, ghigh, gamp"), r.g, r.glow, ghigh, r.gamp});
        if (n.na == 0) continue;

        r.row = tq::get_item(evaluation, r.g);
        double glow_d = 0, gamp_d = 0;
        const bool fast = !debug && n.simple_bounds && n.simple_na && simple_number(r.glow.ptr(), glow_d) &&
                          simple_number(r.gamp.ptr(), gamp_d) && gamp_d != 0.0;
        // A performance that is not a plain number sends the whole row
        // through the interpreter's arithmetic (nothing was stored yet).
        if (fast && fast_row(n, r, glow_d, gamp_d)) continue;
        interpreter_row(n, r);
    }
    return std::move(result);
}

}  // namespace

TQ_METHOD(normalizeEvaluations, (lowValue, 0.0), (highValue, 100.0), (Debug, False)) {
    py::handle self = a[P::self], lowValue = a[P::lowValue], highValue = a[P::highValue];
    py::object criteria = tq::get_attr(self, "criteria");
    py::object actions = tq::get_attr(self, "actions");
    py::object evaluation = tq::get_attr(self, "evaluation");
    py::object NA = tq::get_attr(self, "NA");
    py::object amplitude = tq::steal(PyNumber_Subtract(highValue.ptr(), lowValue.ptr()));
    const bool debug = tq::to_bool(a[P::Debug]);
    return normalize(self, criteria, actions, evaluation, NA, lowValue, amplitude, debug, false);
}

// The normalized tableau's variant: bounds in single precision, integer
// action keys.
static py::object normalize_single(py::handle self, float low, float high, bool debug) {
    py::object criteria = tq::get_attr(self, "criteria");
    py::object actions = tq::get_attr(self, "actions");
    py::object evaluation = tq::get_attr(self, "evaluation");
    py::object NA = tq::get_attr(self, "NA");
    const float amp = high - low;
    py::object low_o = tq::steal(PyFloat_FromDouble(low));
    py::object amp_o = tq::steal(PyFloat_FromDouble(amp));
    return normalize(self, criteria, actions, evaluation, NA, low_o, amp_o, debug, true);
}

TQ_METHOD(normalized_normalizeEvaluations, (lowValue, 0.0), (highValue, 100.0), (Debug, False)) {
    const float low = tq::to_float(a[P::lowValue]);
    const float high = tq::to_float(a[P::highValue]);
    const bool debug = tq::to_bool(a[P::Debug]);
    return normalize_single(a[P::self], low, high, debug);
}

TQ_METHOD(normalized_init, (argPerfTab, None), (lowValue, 0.0), (highValue, 100.0), (coalition, None),
          (Debug, False)) {
    py::handle self = a[P::self], source_arg = a[P::argPerfTab];
    const float low = tq::to_float(a[P::lowValue]);
    const float high = tq::to_float(a[P::highValue]);
    const bool debug = tq::to_bool(a[P::Debug]);  // coalition has no effect

    py::object deepcopy = tq::get_attr(tq::import("copy"), "deepcopy");
    py::handle module = a.module();

    py::object source;
    if (PyUnicode_Check(source_arg.ptr())) {
        // A stored tableau is loaded in the big-data form, the one that the
        // rescaling takes (real performances against the real bounds); the
        // standard form, with decimal performances, would be refused.
        source = tq::call_with(tq::lookup_global(module, "cPerformanceTableau"), {source_arg});
    } else if (tq::compare(source_arg, Py_None, Py_EQ)) {
        tq::print("Error: a valid PerformanceTableau instance is required !");
        // There is no source: reading its name fails as it would on None.
        source = py::none();
    } else {
        source = tq::borrow(source_arg);
    }

    py::object name = tq::steal(PyNumber_Add(py::str("norm_").ptr(), tq::get_attr(source, "name").ptr()));
    tq::set_attr(self, "name", name);
    tq::succeeds([&] { tq::set_attr(self, "description", tq::call_with(deepcopy, {tq::get_attr(source, "description")})); });
    for (const char* field : {"actions", "criteria", "evaluation", "NA"})
        tq::set_attr(self, field, tq::call_with(deepcopy, {tq::get_attr(source, field)}));

    py::object low_o = tq::steal(PyFloat_FromDouble(low));
    py::object high_o = tq::steal(PyFloat_FromDouble(high));
    py::object normalized = tq::call_method_with(self, "normalizeEvaluations", {low_o, high_o, py::bool_(debug)});
    tq::set_attr(self, "evaluation", normalized);

    // Thresholds follow the new scale: intercept / (width of the old scale)
    // times the new width, the latter taken in single precision.  Decimal
    // quotients are multiplied by the exact decimal of that width, real ones
    // by the real width; the slope stays.
    const float width = high - low;
    py::object width_real = tq::steal(PyFloat_FromDouble(width));
    py::object width_decimal;  // built on first use
    py::object criteria = tq::get_attr(self, "criteria");
    py::object ckeys = tq::list_of(criteria);
    static const tq::PerInterpreter k_thresholds("thresholds");
    static const tq::PerInterpreter k_scale("scale");
    for (Py_ssize_t ci = 0; ci < PyList_GET_SIZE(ckeys.ptr()); ++ci) {
        py::handle g = PyList_GET_ITEM(ckeys.ptr(), ci);
        py::object rec = tq::get_item(criteria, g);
        // A record without thresholds, a scale of zero width or numbers that
        // do not combine end this criterion's rescaling without a message.
        tq::succeeds([&] {
            py::object thresholds = tq::get_item(rec, k_thresholds);
            py::object kinds = tq::list_of(thresholds);
            for (Py_ssize_t k = 0; k < PyList_GET_SIZE(kinds.ptr()); ++k) {
                py::handle th = PyList_GET_ITEM(kinds.ptr(), k);
                py::object scale = tq::get_item(rec, k_scale);
                py::object empan =
                    tq::steal(PyNumber_Subtract(tq::get_index(scale, 1).ptr(), tq::get_index(scale, 0).ptr()));
                py::object pair = tq::get_item(thresholds, th);
                py::object quotient = tq::steal(PyNumber_TrueDivide(tq::get_index(pair, 0).ptr(), empan.ptr()));
                py::object factor;
                if (PyFloat_Check(quotient.ptr())) {
                    factor = width_real;
                } else {
                    if (!width_decimal)
                        width_decimal = tq::call_with(tq::lookup_global(module, "Decimal"), {py::str(width_real)});
                    factor = width_decimal;
                }
                py::object intercept = tq::steal(PyNumber_Multiply(quotient.ptr(), factor.ptr()));
                py::object slope = tq::get_index(pair, 1);
                tq::set_item(thresholds, th, tq::tuple_of({intercept, slope}));
            }
        });
        tq::set_item(rec, k_scale, tq::list_of(tq::tuple_of({low_o, high_o})));
    }
    tq::set_attr(self, "criteria", criteria);
    return py::none();
}

}  // namespace quillet
