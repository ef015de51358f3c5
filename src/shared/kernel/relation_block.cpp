// The pair loops of the relation kernel (see kernel.hpp for the arithmetic).
#include "kernel.hpp"

#include <algorithm>
#include <cmath>

#define TQ_ALWAYS_INLINE __attribute__((always_inline))

namespace tq::kernel {

Coefficients coefficients_of(const Criterion& c) {
    Coefficients k;
    k.constant = true;
    for (int i = 0; i < kKinds; ++i) {
        k.intercept[i] = c.th[i].present ? c.th[i].intercept : -1.0;
        k.slope[i] = c.th[i].present ? c.th[i].slope : 0.0;
        k.constant = k.constant && k.slope[i] == 0.0;
    }
    return k;
}

void Performances::resize(size_t keys, size_t criteria) {
    nkeys = keys;
    ncrit = criteria;
    value.assign(keys * criteria, 0.0);
    magnitude.assign(keys * criteria, 0.0f);
    state.assign(keys * criteria, kMissing);
}

void Performances::set(size_t c, size_t k, double v) {
    const size_t i = at(c, k);
    value[i] = v;
    magnitude[i] = std::fabs(static_cast<float>(v));
    state[i] = kPresent;
}

void Performances::set_missing(size_t c, size_t k) {
    const size_t i = at(c, k);
    value[i] = 0.0;
    magnitude[i] = 0.0f;
    state[i] = kMissing;
}

Performances Performances::select(const size_t* idx, size_t n) const {
    Performances p;
    p.nkeys = n;
    p.ncrit = ncrit;
    p.value.resize(n * ncrit);
    p.magnitude.resize(n * ncrit);
    p.state.resize(n * ncrit);
    for (size_t c = 0; c < ncrit; ++c)
        for (size_t k = 0; k < n; ++k) {
            const size_t from = at(c, idx[k]), to = p.at(c, k);
            p.value[to] = value[from];
            p.magnitude[to] = magnitude[from];
            p.state[to] = state[from];
            p.any_absent = p.any_absent || state[from] == kAbsent;
        }
    p.native = native;
    return p;
}

namespace {

// One criterion's contribution to one row against m columns.  Written
// without branches so that the compiler vectorises it; the comparisons are
// those of the local concordance and veto tables, on single-precision values.
//   Thresholds: constant over the row when every slope is 0 (ConstTh), or
//   taken at the pair's base (maxAB, or the row's magnitude when not
//   Symmetric for weakPreference, pref and weakVeto).
template <bool IntWeight, bool Symmetric, bool ConstTh, bool Codes>
TQ_ALWAYS_INLINE inline void criterion_pass(const Criterion& cr, const Coefficients& k, double x, float xa,
                                            const double* __restrict Y, const float* __restrict YA,
                                            const uint8_t* __restrict S, size_t m, int32_t* __restrict conc,
                                            int32_t* __restrict flags, int8_t* __restrict vcode,
                                            int8_t* __restrict ccode) {
    const double bx = static_cast<double>(xa);
    const double i0 = k.intercept[0], s0 = k.slope[0];
    const double i1 = k.intercept[1], s1 = k.slope[1];
    const double i2 = k.intercept[2], s2 = k.slope[2];
    const double i3 = k.intercept[3], s3 = k.slope[3];
    const double i4 = k.intercept[4], s4 = k.slope[4];
    // Row-constant thresholds (every slope 0: intercept + 0 * base).
    const float c_ind = static_cast<float>(i0 + s0 * 0.0), c_wp = static_cast<float>(i1 + s1 * 0.0),
                c_p = static_cast<float>(i2 + s2 * 0.0), c_wv = static_cast<float>(i3 + s3 * 0.0),
                c_v = static_cast<float>(i4 + s4 * 0.0);
    const double sign = cr.reverse ? -1.0 : 1.0;
    const int32_t iw = cr.iweight;
    const double rw = cr.rweight;
    for (size_t j = 0; j < m; ++j) {
        const int32_t keep = S[j] == kPresent;  // 0 where either performance is missing
        float ind, wp, p, wv, v;
        if (ConstTh) {
            ind = c_ind, wp = c_wp, p = c_p, wv = c_wv, v = c_v;
        } else {
            const float ya = YA[j];
            const float larger = xa < ya ? ya : xa;
            const double bs = static_cast<double>(static_cast<int32_t>(larger));
            const double bw = Symmetric ? bs : bx;
            ind = static_cast<float>(i0 + s0 * bs);
            wp = static_cast<float>(i1 + s1 * bw);
            p = static_cast<float>(i2 + s2 * bw);
            wv = static_cast<float>(i3 + s3 * bw);
            v = static_cast<float>(i4 + s4 * bs);
        }
        // x - y, or y - x for a negative weight: negating the exact double
        // difference is exact.
        const float d = static_cast<float>(sign * (x - Y[j]));

        const int32_t pp = p > -1.0f, ip = ind > -1.0f, wpp = wp > -1.0f;
        const int32_t h_ind = d >= -ind, h_wp = d > -wp, h_0 = d >= 0.0f;
        const int32_t hit = (ip & h_ind) | ((1 - ip) & wpp & h_wp) | ((1 - ip) & (1 - wpp) & h_0);
        const int32_t miss = (pp & (ip | wpp)) - 1;    // 0 or -1
        const int32_t lc_np = hit + (1 - hit) * miss;  // without the preference cut
        const int32_t drop = pp & (d <= -p);           // d <= -p: -1
        const int32_t lc = lc_np - drop * (lc_np + 1);
        if (IntWeight) {
            conc[j] += keep * lc * iw;
        } else {
            const int32_t sum = static_cast<int32_t>(static_cast<double>(conc[j]) + static_cast<double>(lc) * rw);
            conc[j] = keep ? sum : conc[j];
        }

        const int32_t vp = v > -1.0f, wvp = wv > -1.0f;
        const int32_t veto1 = vp & (d <= -v);
        const int32_t veto0 = (1 - veto1) & wvp & (d <= -wv);
        const int32_t cv1 = vp & (d >= v);
        const int32_t cv0 = (1 - cv1) & wvp & (d >= wv);
        const int32_t f = veto1 * kVetoTerm | (veto0 | cv0) * kZeroTerm | cv1 * kCounterTerm;
        flags[j] |= keep * f;
        if (Codes) {
            // -1 none, 0 weak, 1 full
            vcode[j] = static_cast<int8_t>(keep ? veto1 * 2 + veto0 - 1 : -1);
            ccode[j] = static_cast<int8_t>(keep ? cv1 * 2 + cv0 - 1 : -1);
        }
    }
}

template <bool IntWeight, bool Codes>
TQ_ALWAYS_INLINE inline void dispatch_pass(bool symmetric, bool const_th, const Criterion& cr, const Coefficients& k,
                                           double x, float xa, const double* Y, const float* YA, const uint8_t* S,
                                           size_t m, int32_t* conc, int32_t* flags, int8_t* vc, int8_t* cc) {
    if (const_th)
        criterion_pass<IntWeight, true, true, Codes>(cr, k, x, xa, Y, YA, S, m, conc, flags, vc, cc);
    else if (symmetric)
        criterion_pass<IntWeight, true, false, Codes>(cr, k, x, xa, Y, YA, S, m, conc, flags, vc, cc);
    else
        criterion_pass<IntWeight, false, false, Codes>(cr, k, x, xa, Y, YA, S, m, conc, flags, vc, cc);
}

struct RowTask {
    const std::vector<Criterion>* criteria;
    const std::vector<Coefficients>* coef;
    bool symmetric;
    const Performances* rows;
    size_t i;
    const Performances* cols;
    size_t j0, m;
};

// Concordance and term flags of one row against m columns; with codes, the
// veto and counter-veto characteristics per criterion ([c * m + j]).
template <bool Codes>
TQ_ALWAYS_INLINE inline void row_body(const RowTask& t, int32_t* conc, int32_t* flags, int8_t* vcodes,
                                      int8_t* ccodes) {
    const size_t m = t.m;
    std::fill(conc, conc + m, 0);
    std::fill(flags, flags + m, 0);
    const auto& crit = *t.criteria;
    for (size_t c = 0; c < crit.size(); ++c) {
        const size_t at = t.rows->at(c, t.i);
        int8_t* vc = Codes ? vcodes + c * m : nullptr;
        int8_t* cc = Codes ? ccodes + c * m : nullptr;
        if (t.rows->state[at] != kPresent) {
            if (Codes) {
                std::fill(vc, vc + m, -1);
                std::fill(cc, cc + m, -1);
            }
            continue;
        }
        const double x = t.rows->value[at];
        const float xa = t.rows->magnitude[at];
        const size_t base = t.cols->at(c, t.j0);
        const double* Y = t.cols->value.data() + base;
        const float* YA = t.cols->magnitude.data() + base;
        const uint8_t* S = t.cols->state.data() + base;
        const Criterion& cr = crit[c];
        const Coefficients& k = (*t.coef)[c];
        if (cr.int_weight)
            dispatch_pass<true, Codes>(t.symmetric, k.constant, cr, k, x, xa, Y, YA, S, m, conc, flags, vc, cc);
        else
            dispatch_pass<false, Codes>(t.symmetric, k.constant, cr, k, x, xa, Y, YA, S, m, conc, flags, vc, cc);
    }
}

// The same code compiled for AVX2 and for the x86-64 baseline.  Both give the
// same bits: IEEE single and double operations without contraction.
__attribute__((target("avx2"))) void row_avx2(const RowTask& t, int32_t* conc, int32_t* flags) {
    row_body<false>(t, conc, flags, nullptr, nullptr);
}
void row_base(const RowTask& t, int32_t* conc, int32_t* flags) { row_body<false>(t, conc, flags, nullptr, nullptr); }

__attribute__((target("avx2"))) void row_codes_avx2(const RowTask& t, int32_t* conc, int32_t* flags, int8_t* vc,
                                                    int8_t* cc) {
    row_body<true>(t, conc, flags, vc, cc);
}
void row_codes_base(const RowTask& t, int32_t* conc, int32_t* flags, int8_t* vc, int8_t* cc) {
    row_body<true>(t, conc, flags, vc, cc);
}

}  // namespace

bool avx2_supported() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

Isa best_isa() { return avx2_supported() ? Isa::Avx2 : Isa::Baseline; }

Kernel::Kernel(std::vector<Criterion> criteria, int32_t total_weight, bool symmetric)
    : criteria_(std::move(criteria)), total_weight_(total_weight), symmetric_(symmetric), isa_(best_isa()) {
    coef_.reserve(criteria_.size());
    for (const Criterion& c : criteria_) coef_.push_back(coefficients_of(c));
}

void Kernel::concordance_row(const Performances& rows, size_t i, const Performances& cols, size_t j0, size_t j1,
                             int32_t* conc, int32_t* flags) const {
    const RowTask t{&criteria_, &coef_, symmetric_, &rows, i, &cols, j0, j1 - j0};
    if (isa_ == Isa::Avx2)
        row_avx2(t, conc, flags);
    else
        row_base(t, conc, flags);
}

void Kernel::characteristics_row(const Performances& rows, size_t i, const Performances& cols, size_t j0,
                                 size_t j1, int32_t* conc, int32_t* flags, int8_t* veto, int8_t* counter) const {
    const RowTask t{&criteria_, &coef_, symmetric_, &rows, i, &cols, j0, j1 - j0};
    if (isa_ == Isa::Avx2)
        row_codes_avx2(t, conc, flags, veto, counter);
    else
        row_codes_base(t, conc, flags, veto, counter);
}

void Kernel::values(const Performances& rows, size_t i0, size_t i1, const Performances& cols, size_t j0, size_t j1,
                    bool no_veto, int32_t med, int32_t* out, size_t ld, int32_t* conc_out,
                    int32_t* flags_out) const {
    const size_t m = j1 - j0;
    std::vector<int32_t> conc(m), flags(m);
    for (size_t i = i0; i < i1; ++i) {
        concordance_row(rows, i, cols, j0, j1, conc.data(), flags.data());
        int32_t* o = out + (i - i0) * ld;
        if (no_veto) {
            std::copy(conc.begin(), conc.end(), o);
        } else {
            for (size_t j = 0; j < m; ++j) o[j] = bipolar_disjunction(med, conc[j], flags[j], total_weight_);
        }
        if (conc_out) std::copy(conc.begin(), conc.end(), conc_out + (i - i0) * ld);
        if (flags_out) std::copy(flags.begin(), flags.end(), flags_out + (i - i0) * ld);
    }
}

std::vector<int32_t> disjunction_list(int32_t conc, const int8_t* veto, const int8_t* counter, size_t ncrit,
                                      size_t stride, int32_t total_weight) {
    std::vector<int32_t> items{conc};
    for (size_t c = 0; c < ncrit; ++c)
        if (veto[c * stride] >= 0) items.push_back(-veto[c * stride] * total_weight);
    for (size_t c = 0; c < ncrit; ++c)
        if (counter[c * stride] >= 0) items.push_back(counter[c * stride] * total_weight);
    return items;
}

}  // namespace tq::kernel
