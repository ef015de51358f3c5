// The pair loops of the relation kernel (see relation_block.hpp for the arithmetic).
#include "relation_block.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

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

namespace {

// The cut points of thresholds that all take the same base (symmetric
// thresholds at maxAB, or any thresholds with slopes of 0), formed as the
// pair loops form them: intercept + slope * base, rounded to single precision.
Cuts cuts_at(const Coefficients& k, double base) {
    float t[kKinds];
    for (int i = 0; i < kKinds; ++i) t[i] = static_cast<float>(k.intercept[i] + k.slope[i] * base);
    const float inf = std::numeric_limits<float>::infinity();
    const bool ip = t[kInd] > -1.0f, wpp = t[kWeakPreference] > -1.0f, pp = t[kPref] > -1.0f;
    const bool vp = t[kVeto] > -1.0f, wvp = t[kWeakVeto] > -1.0f;
    Cuts c;
    c.drop = pp ? -t[kPref] : -inf;
    c.hit_ge = ip ? -t[kInd] : (wpp ? inf : 0.0f);
    c.hit_gt = !ip && wpp ? -t[kWeakPreference] : inf;
    c.miss = pp && (ip || wpp) ? 0 : -1;
    c.veto = vp ? -t[kVeto] : -inf;
    c.weak_veto = wvp ? -t[kWeakVeto] : -inf;
    c.counter = vp ? t[kVeto] : inf;
    c.weak_counter = wvp ? t[kWeakVeto] : inf;
    return c;
}

}  // namespace

Cuts cuts_of(const Coefficients& k) { return cuts_at(k, 0.0); }

void Performances::resize(size_t keys, size_t criteria) {
    nkeys = keys;
    ncrit = criteria;
    value.assign(keys * criteria, std::numeric_limits<double>::quiet_NaN());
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
    value[i] = std::numeric_limits<double>::quiet_NaN();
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
                                            size_t m, int32_t* __restrict conc,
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
        // difference is exact.  A missing column value is NaN, so is d.
        const float d = static_cast<float>(sign * (x - Y[j]));
        const int32_t keep = d == d;  // 0 where either performance is missing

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

// One pair of one criterion on its cut points (see Cuts): the concordance
// term and the veto flags, nothing where d is NaN (a missing column value).
// Masks are 0 or -1 (all ones), so that the selections are bitwise and the
// loops that call this vectorise.
template <bool IntWeight>
TQ_ALWAYS_INLINE inline void cut_step(float d, float drop, float hit_ge, float hit_gt, int32_t miss, float veto,
                                      float weak_veto, float counter, float weak_counter, int32_t win, double rw,
                                      int32_t& conc, int32_t& flags) {
    const int32_t lose = -win;
    const int32_t keep = -static_cast<int32_t>(d == d);
    const int32_t dropped = -static_cast<int32_t>(d <= drop);
    const int32_t hit = -(static_cast<int32_t>(d >= hit_ge) | static_cast<int32_t>(d > hit_gt));
    if (IntWeight) {
        // miss is 0 or -1: the term of a miss is 0 or -weight
        const int32_t term = (dropped & lose) | (~dropped & ((hit & win) | (~hit & miss & lose)));
        conc += keep & term;
    } else {
        const int32_t lc = (dropped & -1) | (~dropped & ((hit & 1) | (~hit & miss)));
        const int32_t sum = static_cast<int32_t>(static_cast<double>(conc) + static_cast<double>(lc) * rw);
        conc = (keep & sum) | (~keep & conc);
    }
    const int32_t v1 = -static_cast<int32_t>(d <= veto), v0 = -static_cast<int32_t>(d <= weak_veto);
    const int32_t c1 = -static_cast<int32_t>(d >= counter), c0 = -static_cast<int32_t>(d >= weak_counter);
    const int32_t f = (v1 & kVetoTerm) | (((v0 & ~v1) | (c0 & ~c1)) & kZeroTerm) | (c1 & kCounterTerm);
    flags |= keep & f;
}

// The same for constant thresholds, on the criterion's cut points: fewer
// operations per pair, the same comparisons (d is finite, so the infinite cut
// points of absent thresholds never hold).
template <bool IntWeight>
TQ_ALWAYS_INLINE inline void const_pass(const Criterion& cr, const Cuts& k, double x, const double* __restrict Y,
                                        size_t m, int32_t* __restrict conc,
                                        int32_t* __restrict flags) {
    const double sign = cr.reverse ? -1.0 : 1.0;
    const int32_t win = cr.iweight, lmid = k.miss;
    const double rw = cr.rweight;
    const float drop = k.drop, hit_ge = k.hit_ge, hit_gt = k.hit_gt;
    const float veto = k.veto, weak_veto = k.weak_veto, counter = k.counter, weak_counter = k.weak_counter;
    for (size_t j = 0; j < m; ++j) {
        const float d = static_cast<float>(sign * (x - Y[j]));
        cut_step<IntWeight>(d, drop, hit_ge, hit_gt, lmid, veto, weak_veto, counter, weak_counter, win, rw, conc[j], flags[j]);
    }
}

// The cut points of one criterion at the bases of a block of columns (a
// column's own magnitude, truncated), structure of arrays.
struct ColumnCuts {
    std::vector<float> drop, hit_ge, hit_gt, veto, weak_veto, counter, weak_counter;
    std::vector<int32_t> miss;
    void fill(const Coefficients& k, const float* magnitude, size_t m) {
        for (auto* v : {&drop, &hit_ge, &hit_gt, &veto, &weak_veto, &counter, &weak_counter}) v->resize(m);
        miss.resize(m);
        for (size_t j = 0; j < m; ++j) {
            const Cuts c = cuts_at(k, static_cast<double>(static_cast<int32_t>(magnitude[j])));
            drop[j] = c.drop, hit_ge[j] = c.hit_ge, hit_gt[j] = c.hit_gt, miss[j] = c.miss;
            veto[j] = c.veto, weak_veto[j] = c.weak_veto, counter[j] = c.counter, weak_counter[j] = c.weak_counter;
        }
    }
};

// Symmetric thresholds that vary with the pair: maxAB is the row's truncated
// magnitude or the column's, whichever is larger, so each pair takes the cut
// points of the row (computed once) or of its column (from the table); the
// rest is const_pass.
template <bool IntWeight>
TQ_ALWAYS_INLINE inline void table_pass(const Criterion& cr, const Cuts& r, const ColumnCuts& t, double x, float xa,
                                        const double* __restrict Y, const float* __restrict YA, size_t m,
                                        int32_t* __restrict conc, int32_t* __restrict flags) {
    const double sign = cr.reverse ? -1.0 : 1.0;
    const int32_t win = cr.iweight;
    const double rw = cr.rweight;
    const float* __restrict cdrop = t.drop.data();
    const float* __restrict cge = t.hit_ge.data();
    const float* __restrict cgt = t.hit_gt.data();
    const float* __restrict cveto = t.veto.data();
    const float* __restrict cwveto = t.weak_veto.data();
    const float* __restrict ccounter = t.counter.data();
    const float* __restrict cwcounter = t.weak_counter.data();
    const int32_t* __restrict cmiss = t.miss.data();
    for (size_t j = 0; j < m; ++j) {
        const bool col = xa < YA[j];
        const float drop = col ? cdrop[j] : r.drop, hit_ge = col ? cge[j] : r.hit_ge, hit_gt = col ? cgt[j] : r.hit_gt;
        const float veto = col ? cveto[j] : r.veto, weak_veto = col ? cwveto[j] : r.weak_veto;
        const float counter = col ? ccounter[j] : r.counter, weak_counter = col ? cwcounter[j] : r.weak_counter;
        const int32_t miss = col ? cmiss[j] : r.miss;
        const float d = static_cast<float>(sign * (x - Y[j]));
        cut_step<IntWeight>(d, drop, hit_ge, hit_gt, miss, veto, weak_veto, counter, weak_counter, win, rw, conc[j], flags[j]);
    }
}

template <bool IntWeight, bool Codes>
TQ_ALWAYS_INLINE inline void dispatch_pass(bool symmetric, bool const_th, const Criterion& cr, const Coefficients& k,
                                           double x, float xa, const double* Y, const float* YA,
                                           size_t m, int32_t* conc, int32_t* flags, int8_t* vc, int8_t* cc) {
    if (const_th)
        criterion_pass<IntWeight, true, true, Codes>(cr, k, x, xa, Y, YA, m, conc, flags, vc, cc);
    else if (symmetric)
        criterion_pass<IntWeight, true, false, Codes>(cr, k, x, xa, Y, YA, m, conc, flags, vc, cc);
    else
        criterion_pass<IntWeight, false, false, Codes>(cr, k, x, xa, Y, YA, m, conc, flags, vc, cc);
}

struct RowTask {
    const std::vector<Criterion>* criteria;
    const std::vector<Coefficients>* coef;
    const std::vector<Cuts>* cuts;
    bool symmetric;
    const Performances* rows;
    size_t i;
    const Performances* cols;
    size_t j0, m;
    const std::vector<ColumnCuts>* tables = nullptr;  // per criterion, for symmetric varying thresholds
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
        const Criterion& cr = crit[c];
        const Coefficients& k = (*t.coef)[c];
        if (!Codes && k.constant) {
            if (cr.int_weight)
                const_pass<true>(cr, (*t.cuts)[c], x, Y, m, conc, flags);
            else
                const_pass<false>(cr, (*t.cuts)[c], x, Y, m, conc, flags);
            continue;
        }
        if (!Codes && t.tables && t.symmetric) {
            const Cuts rc = cuts_at(k, static_cast<double>(static_cast<int32_t>(xa)));
            if (cr.int_weight)
                table_pass<true>(cr, rc, (*t.tables)[c], x, xa, Y, YA, m, conc, flags);
            else
                table_pass<false>(cr, rc, (*t.tables)[c], x, xa, Y, YA, m, conc, flags);
            continue;
        }
        if (cr.int_weight)
            dispatch_pass<true, Codes>(t.symmetric, k.constant, cr, k, x, xa, Y, YA, m, conc, flags, vc, cc);
        else
            dispatch_pass<false, Codes>(t.symmetric, k.constant, cr, k, x, xa, Y, YA, m, conc, flags, vc, cc);
    }
}

// The bipolar disjunction of a row of pairs, written without branches so that
// it vectorises; the same values as bipolar_disjunction.
TQ_ALWAYS_INLINE inline void disjunction_body(int32_t med, const int32_t* __restrict conc,
                                              const int32_t* __restrict flags, int32_t tw, size_t m,
                                              int32_t* __restrict out) {
    const int32_t lo_none = INT32_MAX, hi_none = INT32_MIN;
    const int32_t ntw = -tw;
    // Each term's side is fixed for the call: above, below or at med.
    const int32_t v_above = ntw > med, v_below = ntw < med;
    const int32_t z_above = 0 > med, z_below = 0 < med;
    const int32_t c_above = tw > med, c_below = tw < med;
    for (size_t j = 0; j < m; ++j) {
        const int32_t c = conc[j], f = flags[j];
        static_assert(kVetoTerm == 1 && kZeroTerm == 2 && kCounterTerm == 4, "term flags are bits 0, 1, 2");
        const int32_t hv = f & 1, hz = (f >> 1) & 1, hc = (f >> 2) & 1;
        const int32_t ca = c > med, cb = c < med;
        const int32_t above = ca | (hv & v_above) | (hz & z_above) | (hc & c_above);
        const int32_t below = cb | (hv & v_below) | (hz & z_below) | (hc & c_below);
        int32_t hi = ca ? c : hi_none;
        hi = (hv & v_above & (ntw > hi)) ? ntw : hi;
        hi = (hz & z_above & (0 > hi)) ? 0 : hi;
        hi = (hc & c_above & (tw > hi)) ? tw : hi;
        int32_t lo = cb ? c : lo_none;
        lo = (hv & v_below & (ntw < lo)) ? ntw : lo;
        lo = (hz & z_below & (0 < lo)) ? 0 : lo;
        lo = (hc & c_below & (tw < lo)) ? tw : lo;
        const int32_t pick = above ? hi : lo;
        out[j] = (above ^ below) ? pick : med;
    }
}

// The same code compiled for AVX2 and for the x86-64 baseline.  Both give the
// same bits: IEEE single and double operations without contraction.
__attribute__((target("avx2"))) void row_avx2(const RowTask& t, int32_t* conc, int32_t* flags) {
    row_body<false>(t, conc, flags, nullptr, nullptr);
}
void row_base(const RowTask& t, int32_t* conc, int32_t* flags) { row_body<false>(t, conc, flags, nullptr, nullptr); }

__attribute__((target("avx2"))) void disjunction_avx2(int32_t med, const int32_t* conc, const int32_t* flags,
                                                      int32_t tw, size_t m, int32_t* out) {
    disjunction_body(med, conc, flags, tw, m, out);
}
void disjunction_base(int32_t med, const int32_t* conc, const int32_t* flags, int32_t tw, size_t m, int32_t* out) {
    disjunction_body(med, conc, flags, tw, m, out);
}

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
    for (const Criterion& c : criteria_) {
        coef_.push_back(coefficients_of(c));
        cuts_.push_back(cuts_of(coef_.back()));
    }
}

void Kernel::characteristics_row(const Performances& rows, size_t i, const Performances& cols, size_t j0,
                                 size_t j1, int32_t* conc, int32_t* flags, int8_t* veto, int8_t* counter) const {
    const RowTask t{&criteria_, &coef_, &cuts_, symmetric_, &rows, i, &cols, j0, j1 - j0};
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
    // Symmetric thresholds that vary with the pair: their cut points at the
    // columns' bases, once for the block (AVX2 only: the baseline code has no
    // blend instruction and is faster computing the thresholds).
    std::vector<ColumnCuts> tables;
    if (symmetric_ && i1 > i0 + 1 && isa_ == Isa::Avx2)
        for (size_t c = 0; c < coef_.size(); ++c)
            if (!coef_[c].constant) {
                tables.resize(coef_.size());
                tables[c].fill(coef_[c], cols.magnitude.data() + cols.at(c, j0), m);
            }
    RowTask t{&criteria_, &coef_, &cuts_, symmetric_, &rows, 0, &cols, j0, m, tables.empty() ? nullptr : &tables};
    for (size_t i = i0; i < i1; ++i) {
        t.i = i;
        if (isa_ == Isa::Avx2)
            row_avx2(t, conc.data(), flags.data());
        else
            row_base(t, conc.data(), flags.data());
        int32_t* o = out + (i - i0) * ld;
        if (no_veto)
            std::copy(conc.begin(), conc.end(), o);
        else
            disjunction_row(med, conc.data(), flags.data(), m, o);
        if (conc_out) std::copy(conc.begin(), conc.end(), conc_out + (i - i0) * ld);
        if (flags_out) std::copy(flags.begin(), flags.end(), flags_out + (i - i0) * ld);
    }
}

void Kernel::disjunction_row(int32_t med, const int32_t* conc, const int32_t* flags, size_t m, int32_t* out) const {
    if (isa_ == Isa::Avx2)
        disjunction_avx2(med, conc, flags, total_weight_, m, out);
    else
        disjunction_base(med, conc, flags, total_weight_, m, out);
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
