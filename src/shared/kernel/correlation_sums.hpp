// Bipolar ordinal correlation arithmetic shared by the outranking digraph and
// the sparse digraph analyses.
//
// For every compared ordered pair with value s in one relation and o in the
// other (both on one scale), the correlation sum receives
// min(max(-s, o), max(s, -o)) and the determination sum min(|s|, |o|).  The
// sums are kept in 64-bit integers.  A ranking is compared as the relation
// that puts every action at +m over the actions after it and at -m over
// those before it.
//
// The host side (src/shared/correlation_reading.hpp) reads the maxima and the
// values from the interpreter's objects and makes the result mapping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tq::corr {

// The two maxima and the multiples that put both relations on one scale.
struct Scale {
    int32_t sMax = 0, oMax = 0;
    int32_t selfMultiple = 1, otherMultiple = 1;
};

// Relations of different maxima are compared on the scale of their product:
// each is multiplied by the other's maximum.
inline Scale scale_of_maxima(int32_t sMax, int32_t oMax) {
    Scale sc;
    sc.sMax = sMax;
    sc.oMax = oMax;
    if (sMax != oMax) {
        sc.selfMultiple = oMax;
        sc.otherMultiple = sMax;
    }
    return sc;
}

struct Sums {
    int64_t correlation = 0;
    int64_t determination = 0;
};

// The sums of partial sums (those of the slots of a parallel loop).
inline Sums total_of(const std::vector<Sums>& partials) {
    Sums sums;
    for (const Sums& p : partials) {
        sums.correlation += p.correlation;
        sums.determination += p.determination;
    }
    return sums;
}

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

// Both ordered pairs of x ranked before y: s1 = r(x, y), s2 = r(y, x).
inline void add_ranking_pair(Sums& sums, int64_t s1, int64_t s2, int64_t m) {
    sums.correlation += term_before(s1, m) + term_after(s2, m);
    sums.determination += std::min(magnitude(s1), magnitude(m)) + std::min(magnitude(s2), magnitude(m));
}

}  // namespace tq::corr
