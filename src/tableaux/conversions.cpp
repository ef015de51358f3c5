// In-place conversions of a tableau's numbers between the big-data form
// (integer weights, real performances and threshold pairs) and the standard
// form (exact decimals).  Every converter replaces the values where they
// stand, in the tableau's own mappings; none catches an error, so a failure
// leaves the entries converted before it converted.
#include "objects.hpp"
#include "tableau.hpp"

#include <cmath>

namespace quillet {

namespace {

py::object decimal_type() { return tq::get_attr(tq::import("decimal"), "Decimal"); }

// Decimal(str(v)): the decimal of the text the interpreter prints for v.
py::object decimal_of_text(py::handle decimal, py::handle v) {
    py::object text = tq::steal(PyObject_Str(v.ptr()));
    return tq::steal(PyObject_CallOneArg(decimal.ptr(), text.ptr()));
}

template <class Convert>
void convert_weights(py::handle self, Convert convert) {
    py::object criteria = tq::get_attr(self, "criteria");
    py::str weight("weight");
    for (const py::object& g : tq::key_list(criteria)) {
        py::object record = tq::get_item(criteria, g);
        py::object w = tq::get_item(record, weight);
        tq::set_item(record, weight, convert(w));
    }
    tq::set_attr(self, "criteria", criteria);
}

// v != NA as the interpreter compares them, without the generic call for
// the common case of a real performance and an integer marker.
struct MissingTest {
    py::handle na;
    bool fast = false;
    double na_value = 0.0;

    explicit MissingTest(py::handle marker) : na(marker) {
        int64_t v;
        if (tq::exact_int64(marker.ptr(), v) && v >= -(1LL << 53) && v <= (1LL << 53)) {
            fast = true;
            na_value = static_cast<double>(v);
        }
    }

    bool differs(py::handle v) const {
        if (fast && PyFloat_CheckExact(v.ptr())) return PyFloat_AS_DOUBLE(v.ptr()) != na_value;
        int r = PyObject_RichCompareBool(v.ptr(), na.ptr(), Py_NE);
        if (r < 0) tq::throw_error();
        return r != 0;
    }
};

// Every performance of `criteria` x `actions` that differs from NA is
// replaced by convert(v).  With integer_keys, each action key is first taken
// as a 32-bit integer and the row is read and written under that integer.
// Signals are checked after every value converted: one conversion may take
// long (a text of two billion digits), and the check costs little beside it.
template <class Convert>
void convert_performances(py::handle self, bool integer_keys, Convert convert) {
    py::object evaluation = tq::get_attr(self, "evaluation");
    py::object actions = tq::get_attr(self, "actions");
    py::object criteria = tq::get_attr(self, "criteria");
    py::object na = tq::get_attr(self, "NA");
    const MissingTest missing(na);
    std::vector<py::object> keys = tq::key_list(actions);
    bool keys_ready = !integer_keys;
    for (const py::object& g : tq::key_list(criteria)) {
        if (!keys_ready) {
            for (py::object& x : keys) {
                int32_t v = tq::to_int32(x);
                if (!PyLong_CheckExact(x.ptr())) x = tq::new_int(v);
            }
            keys_ready = true;
        }
        py::object row = tq::get_item(evaluation, g);
        for (const py::object& x : keys) {
            py::object v = tq::get_item(row, x);
            if (!missing.differs(v)) continue;
            py::object w = convert(v);
            if (w.ptr() != v.ptr()) tq::set_item(row, x, w);
            tq::check_signals();
        }
    }
    tq::set_attr(self, "evaluation", evaluation);
}

template <class Convert>
void convert_thresholds(py::handle self, Convert convert) {
    py::object criteria = tq::get_attr(self, "criteria");
    py::str thresholds_key("thresholds");
    const py::object first = tq::new_int(0), second = tq::new_int(1);
    for (const py::object& g : tq::key_list(criteria)) {
        py::object record = tq::get_item(criteria, g);
        py::object thresholds = tq::get_item(record, thresholds_key);
        for (const py::object& kind : tq::key_list(thresholds)) {
            py::object pair = tq::get_item(thresholds, kind);
            py::object a = tq::steal(PyObject_GetItem(pair.ptr(), first.ptr()));
            py::object b = tq::steal(PyObject_GetItem(pair.ptr(), second.ptr()));
            py::object ca = convert(a);
            py::object cb = convert(b);
            tq::set_item(thresholds, kind, tq::tuple_of({ca, cb}));
        }
    }
}

py::object to_float(py::handle v) { return tq::steal(PyNumber_Float(v.ptr())); }

}  // namespace

TQ_METHOD(convertWeight2Integer) {
    convert_weights(a[P::self], [](py::handle w) { return tq::steal(PyNumber_Long(w.ptr())); });
    return py::none();
}

TQ_METHOD(convertWeight2Decimal) {
    py::object decimal = decimal_type();
    convert_weights(a[P::self], [&](py::handle w) { return decimal_of_text(decimal, w); });
    return py::none();
}

TQ_METHOD(convertEvaluation2Float) {
    convert_performances(a[P::self], false, to_float);
    return py::none();
}

TQ_METHOD(convertEvaluation2Decimal, (ndigits, 2)) {
    const int32_t ndigits = tq::to_int32(a[P::ndigits]);
    py::object decimal = decimal_type();
    // The format text "%.<ndigits>f", built once; a negative ndigits gives a
    // format that the interpreter rejects at the first performance.
    py::object digits = tq::tuple_of({tq::new_int(ndigits)});
    py::object fmt = tq::steal(PyUnicode_Format(py::str("%%.%df").ptr(), digits.ptr()));
    const bool fast = ndigits >= 0 && ndigits <= 1000;
    convert_performances(a[P::self], true, [&](py::handle v) {
        py::object text;
        if (fast && (PyFloat_Check(v.ptr()) || PyLong_CheckExact(v.ptr()))) {
            // What "%.Nf" % v gives for a real or an integer.
            double d = PyFloat_AsDouble(v.ptr());
            if (d == -1.0 && PyErr_Occurred()) tq::throw_error();
            char* s = PyOS_double_to_string(d, 'f', ndigits, 0, nullptr);
            if (!s) tq::throw_error();
            text = tq::steal_or_empty(PyUnicode_FromString(s));
            PyMem_Free(s);
            if (!text) tq::throw_error();
        } else {
            text = tq::steal(PyUnicode_Format(fmt.ptr(), v.ptr()));
        }
        return tq::steal(PyObject_CallOneArg(decimal.ptr(), text.ptr()));
    });
    return py::none();
}

TQ_METHOD(convertDiscriminationThresholds2Float) {
    convert_thresholds(a[P::self], to_float);
    return py::none();
}

TQ_METHOD(convertDiscriminationThresholds2Decimal) {
    py::object decimal = decimal_type();
    convert_thresholds(a[P::self], [&](py::handle v) { return decimal_of_text(decimal, v); });
    return py::none();
}

// The composite operations look the converters up on the instance, so that
// a derived class's converter of the same name takes part.
TQ_METHOD(convertInsite2BigData) {
    tq::call_method(a[P::self], "convertWeight2Integer");
    tq::call_method(a[P::self], "convertEvaluation2Float");
    tq::call_method(a[P::self], "convertDiscriminationThresholds2Float");
    return py::none();
}

TQ_METHOD(convertInsite2Standard) {
    tq::call_method(a[P::self], "convertWeight2Decimal");
    tq::call_method(a[P::self], "convertEvaluation2Decimal");
    tq::call_method(a[P::self], "convertDiscriminationThresholds2Decimal");
    return py::none();
}

}  // namespace quillet
