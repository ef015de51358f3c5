/*
 * Reads the numbers a correlation needs out of interpreter objects and turns the finished sums
 * into a result dict. The multiples from scale_of are what scaled applies to single values, so
 * both relations are compared on one scale. Once the pairs are summed, result_of normalises the
 * totals and hands them to result.
 */
#include "correlation_reading.hpp"

#include "objects.hpp"

#include <string>

namespace tq::corr {

Scale scale_of(py::handle self, py::handle other, bool otherThroughInt, bool debug) {
    const int32_t sMax = to_int32(get_item(get_attr(self, "valuationdomain"), "max"));
    py::object om = get_item(get_attr(other, "valuationdomain"), "max");
    const int32_t oMax = otherThroughInt ? to_int32(steal(PyNumber_Long(om.ptr()))) : to_int32(om);
    if (debug) {
        print("self Max " + std::to_string(sMax));
        print("other Max " + std::to_string(oMax));
    }
    const Scale sc = scale_of_maxima(sMax, oMax);
    if (debug) {
        print("self " + std::to_string(sc.selfMultiple));
        print("other " + std::to_string(sc.otherMultiple));
    }
    return sc;
}

bool has_mapping_form(py::handle relation) {
    PyTypeObject* t = Py_TYPE(relation.ptr());
    // Looks only at type slots, so no user code runs here.
    return (t->tp_as_mapping && t->tp_as_mapping->mp_subscript) || (t->tp_as_sequence && t->tp_as_sequence->sq_item) ||
           PyType_Check(relation.ptr());
}

int32_t scaled(py::handle value, int32_t multiple) {
    // A multiple of 1 skips the host multiplication but still converts the value.
    if (multiple == 1) return to_int32(value);
    py::object m = new_int(multiple);
    return to_int32(steal(PyNumber_Multiply(value.ptr(), m.ptr())));
}

py::object result(double correlation, double determination) {
    static const PerInterpreter kc("correlation");
    static const PerInterpreter kd("determination");
    py::object d = steal(PyDict_New());
    py::object c = steal(PyFloat_FromDouble(correlation));
    py::object t = steal(PyFloat_FromDouble(determination));
    if (PyDict_SetItem(d.ptr(), kc, c.ptr()) < 0 || PyDict_SetItem(d.ptr(), kd, t.ptr()) < 0) throw_error();
    return d;
}

py::object pair_count(py::handle order) {
    // Order 5 gives 25 - 5 = 20, the ordered pairs without the diagonal.
    py::object sq = steal(PyNumber_Multiply(order.ptr(), order.ptr()));
    return steal(PyNumber_Subtract(sq.ptr(), order.ptr()));
}

py::object result_of(const Sums& sums, py::handle order, int64_t commonMax) {
    // Tested before any division, so an order of 1, which has no pairs, gives zeros instead of an
    // error.
    if (sums.determination <= 0) return result(0.0, 0.0);
    const double correlation = static_cast<double>(sums.correlation) / static_cast<double>(sums.determination);
    py::object det = steal(PyFloat_FromDouble(static_cast<double>(sums.determination)));
    py::object pc = pair_count(order);
    // With sums 30 and 60, order 4 and commonMax 20, correlation is 0.5, perPair 60 / 12 = 5 and
    // determination 0.25.
    const double perPair = to_double(steal(PyNumber_TrueDivide(det.ptr(), pc.ptr())));
    // A C++ double division by zero raises nothing, so the host's exception is raised by hand.
    if (commonMax == 0) raise(PyExc_ZeroDivisionError, "float division");
    return result(correlation, perPair / static_cast<double>(commonMax));
}

}  // namespace tq::corr
