// Criterion-wise characteristic of "a outranks b" on one criterion, handed to
// the inherited _localConcordance: criterionCharacteristicFunction works in
// single precision, computeCriterionRelation in the stored values' own
// arithmetic.
#include "digraph.hpp"
#include "flat_tableau.hpp"
#include "objects.hpp"

#include <cmath>

namespace bivalor {
namespace {

// Looks up evaluation[c][x] afresh on every call. A missing attribute, criterion or action raises
// here, and since the callers read performances outside guarded, that error leaves the method.
py::object performance(py::handle self, py::handle c, py::handle x) {
    py::object evaluation = tq::get_attr(self, "evaluation");
    py::object row = tq::steal(PyObject_GetItem(evaluation.ptr(), c.ptr()));
    return tq::steal(PyObject_GetItem(row.ptr(), x.ptr()));
}

// The (intercept, slope) pair of a threshold kind; throws when any read fails.
std::pair<py::object, py::object> threshold_pair(py::handle record, int kind) {
    py::object ths = tq::steal(PyObject_GetItem(record.ptr(), tq::flat::thresholds_key()));
    py::object pair = tq::steal(PyObject_GetItem(ths.ptr(), tq::flat::kind_key(kind)));
    return tq::pair_items(pair);
}

// Runs a threshold step; any failure of it gives the absent threshold -1.0.
template <class F>
py::object guarded(F step) {
    // The step may throw from any of its reads, conversions or operations. One bad threshold
    // therefore becomes -1.0 on its own and the others are still computed.
    py::object v = tq::or_nothing(step);
    return v ? v : py::float_(-1.0);
}

py::object local_concordance(py::handle self, py::handle d, py::handle ind, py::handle wp, py::handle p) {
    return tq::call_method_with(self, "_localConcordance", {d, ind, wp, p});
}

}  // namespace

// Both evaluations are narrowed to single precision first, and NA is compared with the narrowed
// values widened back to double. An NA on either side returns 0 before any threshold or weight is
// read.
TQ_METHOD(criterionCharacteristicFunction, (c), (a), (b), (hasSymmetricThresholds, True)) {
    py::handle self = a[P::self], c = a[P::c], x = a[P::a], y = a[P::b];
    const bool symmetric = tq::to_bool(a[P::hasSymmetricThresholds]);
    const float ea = tq::to_float(performance(self, c, x));
    const float eb = tq::to_float(performance(self, c, y));
    py::object record = tq::steal(PyObject_GetItem(tq::get_attr(self, "criteria").ptr(), c.ptr()));
    py::object NA = tq::get_attr(self, "NA");
    if (tq::equals(py::float_(static_cast<double>(ea)), NA) || tq::equals(py::float_(static_cast<double>(eb)), NA))
        return tq::new_int(0);
    // The larger magnitude, ignoring a NaN side like fmax (written out so the
    // module needs nothing from libm).
    const float fa = std::fabs(ea), fb = std::fabs(eb);
    // With evaluations 3 and -5 the base is 5 when symmetric, and 3, the magnitude of a's own
    // value, otherwise.
    const float base = symmetric ? (std::isnan(fa) || fa < fb ? fb : fa) : fa;
    auto single_threshold = [&](int kind) {
        return guarded([&]() -> py::object {
            auto pr = threshold_pair(record, kind);
            const float intercept = tq::to_float(pr.first), slope = tq::to_float(pr.second);
            // Computed wholly in single precision: intercept 2, slope 0.5 and base 8 give 6.
            const float t = intercept + slope * base;
            return py::float_(static_cast<double>(t));
        });
    };
    py::object ind = single_threshold(tq::flat::kInd);
    py::object wp = single_threshold(tq::flat::kWeakPreference);
    // Unlike ind and wp, this threshold is computed with Python's own operators on the stored
    // pair, so its type follows the operands. Operands that refuse to combine with a float end as
    // -1.0.
    py::object p = guarded([&]() -> py::object {
        auto pr = threshold_pair(record, tq::flat::kPref);
        py::object prod = tq::steal(PyNumber_Multiply(pr.second.ptr(), py::float_(static_cast<double>(base)).ptr()));
        return tq::steal(PyNumber_Add(pr.first.ptr(), prod.ptr()));
    });
    py::object weight = tq::steal(PyObject_GetItem(record.ptr(), tq::flat::weight_key()));
    const bool positive = tq::to_bool(tq::steal(PyObject_RichCompare(weight.ptr(), tq::new_int(0).ptr(), Py_GT)));
    // The difference is turned round for a weight of zero or below: with weight -2, evaluations 3
    // and 5 give 2, not -2.
    const float d = positive ? ea - eb : eb - ea;
    return local_concordance(self, py::float_(static_cast<double>(d)), ind, wp, p);
}

// Equal actions return 1 before any evaluation is read, though criteria and NA must already be
// readable. NA is tested on the stored objects, and a's NA returns 0 without reading b's value.
TQ_METHOD(computeCriterionRelation, (c), (a), (b), (hasSymmetricThresholds, True)) {
    py::handle self = a[P::self], c = a[P::c], x = a[P::a], y = a[P::b];
    const bool symmetric = tq::to_bool(a[P::hasSymmetricThresholds]);
    py::object record = tq::steal(PyObject_GetItem(tq::get_attr(self, "criteria").ptr(), c.ptr()));
    py::object NA = tq::get_attr(self, "NA");
    if (tq::equals(x, y)) return tq::new_int(1);
    py::object px = performance(self, c, x);
    if (tq::equals(px, NA)) return tq::new_int(0);
    py::object py_ = performance(self, c, y);
    if (tq::equals(py_, NA)) return tq::new_int(0);
    const float ax = std::fabs(tq::to_float(px));
    py::object base;
    if (symmetric) {
        const float ay = std::fabs(tq::to_float(py_));
        // The symmetric base is the larger magnitude cut to a whole number: 7.9 and -3.2 give 7.
        // This conversion is outside guarded, so a NaN or infinite magnitude raises instead of
        // yielding -1.0.
        base = tq::steal(PyLong_FromDouble(std::trunc(static_cast<double>(ax < ay ? ay : ax))));
    } else {
        base = py::float_(static_cast<double>(ax));
    }
    auto threshold = [&](int kind) {
        return guarded([&]() -> py::object {
            auto pr = threshold_pair(record, kind);
            py::object prod = tq::steal(PyNumber_Multiply(pr.second.ptr(), base.ptr()));
            return tq::steal(PyNumber_Add(pr.first.ptr(), prod.ptr()));
        });
    };
    py::object ind = threshold(tq::flat::kInd);
    py::object wp = threshold(tq::flat::kWeakPreference);
    py::object p = threshold(tq::flat::kPref);
    // Always a minus b in the stored type; the weight is not consulted here.
    py::object d = tq::steal(PyNumber_Subtract(px.ptr(), py_.ptr()));
    return local_concordance(self, d, ind, wp, p);
}

}  // namespace bivalor
