// The outranking relation kernel: Python-free arithmetic on flat arrays.
//
// This layer knows nothing of the interpreter.  The modules read their
// tableau mappings into the structs below (src/shared/flat_tableau.hpp does
// it for the relation routines), call the kernel on blocks of rows x columns
// and turn the int32 results into their own objects.  Every module that
// compares two sets of actions uses it: the relation of a digraph (actions x
// actions), the sorting relation (actions x limit profiles and profiles x
// actions) and the relations of the components of a sparse digraph (component
// rows x columns).
//
// Arithmetic, for one ordered pair (a, b) of a row a and a column b, and one
// criterion c:
//   * x, y: the stored performances of a and b on c (doubles that hold the
//     stored value exactly); either one missing: c adds nothing, no veto term.
//   * base maxAB: the larger single-precision magnitude of x and y, truncated
//     toward zero to a 32-bit integer; with asymmetric thresholds, the
//     "weakPreference", "pref" and "weakVeto" kinds take |x| rounded to single
//     precision instead ("ind" and "veto" always take maxAB).
//   * threshold of a kind: intercept + slope * base in double, rounded to
//     single precision; absent thresholds are (-1, 0), hence -1, and a value
//     of -1 or less counts as absent.
//   * d = x - y (y - x for a negative weight) in double, rounded to single.
//   * local concordance lc in {-1, 0, +1} by the threshold cascade, the
//     running concordance += lc * weight (truncated to int32 after each
//     addition for a non-integer weight); veto and counter-veto
//     characteristics in {-1, 0, 1} from "veto" and "weakVeto".
//   * the pair's value: the concordance alone (no veto), or the bipolar
//     disjunction of [concordance, veto terms..., counter-veto terms...]
//     around the median: a veto term is -totalWeight (1) or 0 (weak), a
//     counter-veto term +totalWeight (1) or 0 (weak).
// All comparisons are single-precision, without contraction (the library is
// built with -ffp-contract=off), so the baseline x86-64 code and the AVX2
// code give the same bits.
//
// Pairs of equal keys: the kernel compares performances, not keys.  Callers
// put the median on the pairs whose keys are equal.
//
// Usage, an actions x profiles block of the sorting relation:
//     tq::kernel::Kernel k(criteria, total_weight, /*symmetric=*/true);
//     std::vector<int32_t> out(actions.nkeys * profiles.nkeys);
//     k.values(actions, 0, actions.nkeys, profiles, 0, profiles.nkeys,
//              /*no_veto=*/false, /*med=*/0, out.data(), profiles.nkeys);
//     // out[i * profiles.nkeys + j]: action i against profile j
// Profiles x actions is the same call with the two sets exchanged.  A block
// of a component is the same call on Performances::select(...) of the
// component's actions (or on index ranges of a set ordered by component).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tq::kernel {

// Threshold kinds, in the order the kernel reads them.
enum Kind : int { kInd = 0, kWeakPreference, kPref, kWeakVeto, kVeto, kKinds };

// One threshold kind of a criterion: intercept + slope * base.
struct Threshold {
    bool present = false;
    double intercept = 0.0;
    double slope = 0.0;
};

// The weight and the thresholds of one criterion, in machine form.
struct Criterion {
    bool int_weight = false;  // the weight is an integer within 32 bits (iweight)
    int32_t iweight = 0;
    double rweight = 0.0;     // otherwise the weight as a double
    bool reverse = false;     // weight < 0: d = y - x
    Threshold th[kKinds];
};

// The threshold coefficients the pair loops use: absent kinds are (-1, 0), so
// that an absent threshold evaluates to -1 at any base without a test.
struct Coefficients {
    double intercept[kKinds];
    double slope[kKinds];
    bool constant;  // every slope is 0: the thresholds do not depend on the pair
};

// For constant thresholds, the cascades reduce to comparisons of d with fixed
// cut points (single precision; infinities where a threshold is absent):
//   lc = -1 when d <= drop, else +1 when d >= hit_ge or d > hit_gt, else miss;
//   veto 1 when d <= veto, weak veto when d <= weak_veto; counter-veto 1 when
//   d >= counter, weak counter-veto when d >= weak_counter.
struct Cuts {
    float drop, hit_ge, hit_gt, veto, weak_veto, counter, weak_counter;
    int32_t miss;  // 0 or -1
};
Cuts cuts_of(const Coefficients& k);
Coefficients coefficients_of(const Criterion& c);

// Performance state of one entry.
enum State : uint8_t {
    kPresent = 0,
    kMissing = 1,  // the stored value is the missing-value marker
    kAbsent = 2,   // no stored value at all; computed as missing, the caller reports it
};

// Performances of a set of keys on every criterion, criterion-major: the
// entry of key k on criterion c is at [c * nkeys + k], so that one criterion's
// values of a block of columns are contiguous.
struct Performances {
    size_t nkeys = 0, ncrit = 0;
    std::vector<double> value;     // the stored value; NaN unless present (the pair loops
                                   // find a missing column value by its NaN difference)
    std::vector<float> magnitude;  // |value rounded to single precision|; 0 unless present
    std::vector<uint8_t> state;    // State
    bool native = true;            // (edge bookkeeping) every present value in machine form
    bool any_absent = false;       // (edge bookkeeping) some entry kAbsent

    size_t at(size_t c, size_t k) const { return c * nkeys + k; }
    // nkeys x ncrit entries, every one kMissing.
    void resize(size_t keys, size_t criteria);
    // Stores a present value (its magnitude computed here).  The value must
    // be finite, and values whose single-precision magnitude is 2^31 or more
    // are outside maxAB's range: callers keep them out (flat_tableau sends
    // them to its generic road).
    void set(size_t c, size_t k, double v);
    void set_missing(size_t c, size_t k);
    // The performances of the keys idx[0..n) of this set, in that order.
    Performances select(const size_t* idx, size_t n) const;
};

// The cascades for one pair and criterion, on single-precision values (a
// threshold <= -1 is absent).  The pair loops compute the same branch-free;
// these serve pairs computed one at a time.
inline int local_concordance(float d, float ind, float wp, float p) {
    if (p > -1.0f) {
        if (d <= -p) return -1;
        if (ind > -1.0f) return d >= -ind ? 1 : 0;
        if (wp > -1.0f) return d > -wp ? 1 : 0;
        return d < 0.0f ? -1 : 1;
    }
    if (ind > -1.0f) return d >= -ind ? 1 : -1;
    if (wp > -1.0f) return d > -wp ? 1 : -1;
    return d < 0.0f ? -1 : 1;
}
// 1 veto, 0 weak veto, -1 none.
inline int veto_characteristic(float d, float wv, float v) {
    return (v > -1.0f && d <= -v) ? 1 : ((wv > -1.0f && d <= -wv) ? 0 : -1);
}
// 1 counter-veto, 0 weak counter-veto, -1 none.
inline int counter_veto_characteristic(float d, float wv, float v) {
    return (v > -1.0f && d >= v) ? 1 : ((wv > -1.0f && d >= wv) ? 0 : -1);
}

// Per-pair flags of the veto and counter-veto terms present in the list of
// the bipolar disjunction.
constexpr int32_t kVetoTerm = 1;     // -totalWeight
constexpr int32_t kZeroTerm = 2;     // 0 (weak veto or weak counter-veto)
constexpr int32_t kCounterTerm = 4;  // +totalWeight

// The bipolar disjunction of [conc, terms of flags...] around med: the
// maximum when only values above med occur, the minimum when only values
// below occur, med when both or none occur.
inline int32_t bipolar_disjunction(int32_t med, int32_t conc, int32_t flags, int32_t total_weight) {
    bool above = false, below = false;
    int32_t hi = 0, lo = 0;
    auto consider = [&](int32_t v) {
        if (v > med) {
            hi = above ? (v > hi ? v : hi) : v;
            above = true;
        } else if (v < med) {
            lo = below ? (v < lo ? v : lo) : v;
            below = true;
        }
    };
    consider(conc);
    if (flags & kVetoTerm) consider(-total_weight);
    if (flags & kZeroTerm) consider(0);
    if (flags & kCounterTerm) consider(total_weight);
    if (above && below) return med;
    if (above) return hi;
    if (below) return lo;
    return med;
}

// Code variants of the pair loops; both give the same bits.
enum class Isa { Baseline, Avx2 };
bool avx2_supported();
// The variant chosen at run time: AVX2 when the processor has it.
Isa best_isa();

// The relation kernel for one set of criteria.  Immutable after
// construction: one object serves any number of threads at once.
class Kernel {
public:
    // total_weight: the sum of |weight| over the criteria, as an int32 (the
    // caller forms it in the weights' own arithmetic).  symmetric: the
    // hasSymmetricThresholds switch.
    Kernel(std::vector<Criterion> criteria, int32_t total_weight, bool symmetric);

    int32_t total_weight() const { return total_weight_; }
    // For tests and benchmarks: force a variant (AVX2 only when supported).
    void set_isa(Isa isa) { isa_ = isa == Isa::Avx2 && !avx2_supported() ? Isa::Baseline : isa; }

    // Concordance and term flags of row i of `rows` against the columns
    // [j0, j1) of `cols` (both sets on the kernel's criteria): conc[j - j0],
    // flags[j - j0], with the veto and counter-veto characteristic of every
    // criterion (-1 none, 0 weak, 1 full; -1 where a performance is missing):
    // veto[c * (j1 - j0) + (j - j0)], counter[...].  These give the pair's
    // exact list [conc, veto terms..., counter-veto terms...] for a caller's
    // own disjunction.
    void characteristics_row(const Performances& rows, size_t i, const Performances& cols, size_t j0, size_t j1,
                             int32_t* conc, int32_t* flags, int8_t* veto, int8_t* counter) const;

    // The values of the block rows [i0, i1) x columns [j0, j1):
    // out[(i - i0) * ld + (j - j0)] = the concordance when no_veto, else the
    // bipolar disjunction around med.  Optionally (non-null) the concordance
    // and the term flags of every pair, with the same layout.
    void values(const Performances& rows, size_t i0, size_t i1, const Performances& cols, size_t j0, size_t j1,
                bool no_veto, int32_t med, int32_t* out, size_t ld, int32_t* conc_out = nullptr,
                int32_t* flags_out = nullptr) const;

    // out[j] = bipolar_disjunction(med, conc[j], flags[j], total_weight()) for
    // j < m, vectorised.
    void disjunction_row(int32_t med, const int32_t* conc, const int32_t* flags, size_t m, int32_t* out) const;

private:
    std::vector<Criterion> criteria_;
    std::vector<Coefficients> coef_;
    std::vector<Cuts> cuts_;
    int32_t total_weight_;
    bool symmetric_;
    Isa isa_;
};

// The list the bipolar disjunction works on, for one pair from
// characteristics_row: [conc, -k * totalWeight for every veto characteristic k
// >= 0 in criterion order, then k * totalWeight for every counter-veto
// characteristic k >= 0].  stride: distance between criteria in veto/counter.
std::vector<int32_t> disjunction_list(int32_t conc, const int8_t* veto, const int8_t* counter, size_t ncrit,
                                      size_t stride, int32_t total_weight);

}  // namespace tq::kernel
