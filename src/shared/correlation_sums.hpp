// Bipolar ordinal correlation arithmetic shared by the outranking digraph and
// the sparse digraph analyses.
//
// For every compared ordered pair with value s in one relation and o in the
// other (both on one scale), the correlation sum receives
// min(max(-s, o), max(s, -o)) and the determination sum min(|s|, |o|).  The
// sums are kept in 64-bit integers.
#pragma once

#include "binding.hpp"

#include <algorithm>
#include <cstdint>

namespace tq::corr {

// The two maxima and the multiples that put both relations on one scale.
struct Scale {
    int32_t sMax = 0, oMax = 0;
    int32_t selfMultiple = 1, otherMultiple = 1;
};

struct Sums {
    int64_t correlation = 0;
    int64_t determination = 0;
};

inline int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// The term of one ordered pair, s and o already scaled.
inline void add_pair(Sums& sums, int64_t s, int64_t o) {
    sums.correlation += std::min(std::max(-s, o), std::max(s, -o));
    sums.determination += std::min(magnitude(s), magnitude(o));
}

// The correlation terms of a ranking pair: x ranked before y asserts x over y
// at +m and denies y over x at -m.
inline int64_t term_before(int64_t s, int64_t m) { return std::min(std::max(-s, m), std::max(s, -m)); }
inline int64_t term_after(int64_t s, int64_t m) { return std::min(std::max(-s, -m), std::max(s, m)); }

// ---- Host side -------------------------------------------------------------

// Reads the object's and the other's valuationdomain["max"] (the other's
// through int() when `otherThroughInt`) and sets the multiples; under `debug`
// prints the maxima and the multiples.
Scale scale_of(py::handle self, py::handle other, bool otherThroughInt, bool debug);

// value * multiple in host arithmetic, as a 32-bit integer.
int32_t scaled(py::handle value, int32_t multiple);

// A new {"correlation": c, "determination": d} mapping.
py::object result(double correlation, double determination);

// order * order - order in host arithmetic.
py::object pair_count(py::handle order);

// The correlation result from the sums: 0.0 and 0.0 without a positive
// determination; otherwise correlation / determination and
// determination / (order * order - order) / commonMax, a zero divisor failing
// with ZeroDivisionError "float division".
py::object result_of(const Sums& sums, py::handle order, int64_t commonMax);

}  // namespace tq::corr
