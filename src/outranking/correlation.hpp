// Bipolar ordinal correlation: the pieces shared by the one-process and the
// worker-process computations.
#pragma once

#include "relation_matrix.hpp"

#include <algorithm>

namespace bivalor {

// The two maxima and the multiples that put both relations on one scale.
struct Scale {
    int32_t sMax = 0, oMax = 0;
    int32_t selfMultiple = 1, otherMultiple = 1;
};

// Reads this digraph's and the other's "max" (the other's through int() when
// `otherThroughInt`), prints them and the multiples under Debug.
Scale correlation_scale(py::handle self, py::handle other, bool otherThroughInt, bool debug);

// Correlation and determination sums, kept in 64 bits.
struct Sums {
    int64_t correlation = 0;
    int64_t determination = 0;
};

// The term of one ordered pair, s and o already scaled.
inline void add_pair(Sums& sums, int64_t s, int64_t o) {
    sums.correlation += std::min(std::max(-s, o), std::max(s, -o));
    sums.determination += std::min(s < 0 ? -s : s, o < 0 ? -o : o);
}

// Fast path over two integer relations given as dicts of dicts: the sums of
// every pair (x, y), x a key of `rows`, y a key of `cols`, y != x.  False
// (nothing raised) when either relation is not plain or a scaled value leaves
// 32 bits.
bool ordinal_sums_flat(PyObject* selfRelation, PyObject* otherRelation, const std::vector<PyObject*>& rows,
                       const std::vector<PyObject*>& cols, const Scale& scale, Sums& sums);

// The same sums with both relations read as nested mappings (no other form):
// the fast path when it applies, otherwise item by item on the host objects,
// each row of both relations taken before its pairs.
Sums ordinal_sums_mappings(PyObject* selfRelation, PyObject* otherRelation, const py::list& rows,
                           const py::list& cols, const Scale& scale);

// The correlation result {"correlation", "determination"} from the sums.
// `order` is this digraph's order (host object): the pair count is
// order * order - order in host arithmetic.
py::object correlation_result(const Sums& sums, py::handle order, int64_t commonMax);

}  // namespace bivalor
