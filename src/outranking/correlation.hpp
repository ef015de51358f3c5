// Bipolar ordinal correlation: the pieces shared by the one-process and the
// worker-process computations.
#pragma once

#include "correlation_reading.hpp"
#include "relation_matrix.hpp"

namespace bivalor {

// Reads this digraph's and the other's "max" (the other's through int() when
// `otherThroughInt`), prints them and the multiples under Debug.
inline tq::corr::Scale correlation_scale(py::handle self, py::handle other, bool otherThroughInt, bool debug) {
    return tq::corr::scale_of(self, other, otherThroughInt, debug);
}

// Fast path over two integer relations given as dicts of dicts: the sums of
// every pair (x, y), x a key of `rows`, y a key of `cols`, y != x.  False
// when either relation is not plain or a scaled value leaves 32 bits.  The
// error of a row look-up (a key's __eq__) propagates, but for the other
// relation when `otherFallsBack` (its reading then fails in an ordinary way
// only into false: the caller's road reads it another way).
bool ordinal_sums_flat(PyObject* selfRelation, PyObject* otherRelation, const std::vector<PyObject*>& rows,
                       const std::vector<PyObject*>& cols, const tq::corr::Scale& scale, tq::corr::Sums& sums,
                       bool otherFallsBack);

// The same sums with both relations read as nested mappings (no other form):
// the fast path when it applies, otherwise item by item on the host objects,
// each row of both relations taken before its pairs.
tq::corr::Sums ordinal_sums_mappings(PyObject* selfRelation, PyObject* otherRelation, const py::list& rows,
                                     const py::list& cols, const tq::corr::Scale& scale);

// The correlation result {"correlation", "determination"} from the sums.
// `order` is this digraph's order (host object): the pair count is
// order * order - order in host arithmetic.
inline py::object correlation_result(const tq::corr::Sums& sums, py::handle order, int64_t commonMax) {
    return tq::corr::result_of(sums, order, commonMax);
}

}  // namespace bivalor
