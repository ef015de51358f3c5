// The relation kernel against a second, plainly written model of the pair
// arithmetic, on worked cases and on random boundary-heavy tableaux, for the
// baseline and the AVX2 code.
#include "check.hpp"
#include "kernel/relation_block.hpp"

#include <cmath>
#include <cstdint>
#include <random>

using namespace tq::kernel;

namespace {

// ---- the second model: one pair, one criterion at a time, with branches ----

struct PairResult {
    // Model concordance of the pair, summed over the criteria. It stays 0 when every criterion is
    // missing on one side.
    int32_t conc = 0;
    std::vector<int> veto, counter;  // per criterion, -1 / 0 / 1
};

// -1.0f stands for "no threshold", and callers test for it with > -1.0f. A present threshold that
// works out at -1 or lower is therefore treated as absent too, while 0 counts. The sum is taken in
// double and narrowed once, so later comparisons are between floats.
float model_threshold(const Criterion& c, int kind, double base) {
    if (!c.th[kind].present) return -1.0f;
    return static_cast<float>(c.th[kind].intercept + c.th[kind].slope * base);
}

// Goes through the criteria in order, with x as the row and y as the column. Each criterion pushes
// exactly one entry to veto and one to counter, so the position in those vectors is the
// criterion's index.
PairResult model_pair(const std::vector<Criterion>& crit, const std::vector<double>& x, const std::vector<bool>& xm,
                      const std::vector<double>& y, const std::vector<bool>& ym, bool symmetric) {
    PairResult r;
    for (size_t c = 0; c < crit.size(); ++c) {
        const Criterion& k = crit[c];
        // One missing side is enough to drop the criterion: the concordance stays as it was. The
        // two -1 entries must still be pushed, or the later criteria would shift down in the
        // vectors.
        if (xm[c] || ym[c]) {
            r.veto.push_back(-1);
            r.counter.push_back(-1);
            continue;
        }
        // The larger magnitude is cut to a whole number, but the row's own magnitude is not: for x
        // = 2.9 and y = 1 the symmetric base is 2 and the asymmetric one about 2.9. "ind" and
        // "veto" use the larger magnitude in both modes; the other three kinds follow the row
        // base.
        const float ax = std::fabs(static_cast<float>(x[c])), ay = std::fabs(static_cast<float>(y[c]));
        const double maxAB = static_cast<double>(static_cast<int32_t>(ax > ay ? ax : ay));
        const double rowBase = symmetric ? maxAB : static_cast<double>(ax);
        const float ind = model_threshold(k, kInd, maxAB);
        const float wp = model_threshold(k, kWeakPreference, rowBase);
        const float p = model_threshold(k, kPref, rowBase);
        const float wv = model_threshold(k, kWeakVeto, rowBase);
        const float v = model_threshold(k, kVeto, maxAB);
        const bool negative = k.int_weight ? k.iweight < 0 : k.rweight < 0;
        // The difference is taken in double and only then rounded to float. Subtracting two floats
        // could land on the other side of a threshold. For a negative weight d changes sign, and
        // the weight keeps its own sign in the sum below.
        const float d = static_cast<float>(negative ? y[c] - x[c] : x[c] - y[c]);
        int lc;
        // The cut at -p comes first and wins over "ind" and "weakPreference". With p present,
        // failing one of those gives 0 instead of -1: for ind 2 and p 5, d = -2 gives 1, d = -3
        // gives 0 and d = -5 gives -1.
        if (p > -1.0f) {
            if (d <= -p)
                lc = -1;
            else if (ind > -1.0f)
                lc = d >= -ind ? 1 : 0;
            else if (wp > -1.0f)
                lc = d > -wp ? 1 : 0;
            else
                lc = d < 0.0f ? -1 : 1;
        } else {
            // Without "pref" there is no middle result: a difference that fails "ind" or
            // "weakPreference" goes straight to -1. "ind" is inclusive and "weakPreference"
            // strict, and the latter is read only when "ind" is absent.
            if (ind > -1.0f)
                lc = d >= -ind ? 1 : -1;
            else if (wp > -1.0f)
                lc = d > -wp ? 1 : -1;
            else
                lc = d < 0.0f ? -1 : 1;
        }
        // The running sum is cut toward zero after every criterion, not once at the end. Repeated
        // weights of 0.75 with lc = 1 therefore leave it at 0, where a single final cut of three
        // of them would give 2.
        const double w = k.int_weight ? k.iweight : k.rweight;
        r.conc = static_cast<int32_t>(static_cast<double>(r.conc) + lc * w);
        // The full threshold is tried before the weak one, so 1 wins over 0. Veto and counter-veto
        // are decided separately and can both hold: with v = 0 and d = 0 each is 1.
        r.veto.push_back(v > -1.0f && d <= -v ? 1 : (wv > -1.0f && d <= -wv ? 0 : -1));
        r.counter.push_back(v > -1.0f && d >= v ? 1 : (wv > -1.0f && d >= wv ? 0 : -1));
    }
    return r;
}

// Combines the concordance with the veto terms (0 or -tw) and counter-veto terms (0 or tw). With
// no_veto the concordance is returned as it is and med plays no part.
int32_t model_value(const PairResult& r, int32_t med, int32_t tw, bool no_veto) {
    if (no_veto) return r.conc;
    std::vector<int32_t> list{r.conc};
    // -1 means no term at all, but 0 adds a real 0 to the list. That 0 matters as soon as med is
    // not 0: with med 5 it is a value below the median.
    for (int k : r.veto)
        if (k >= 0) list.push_back(-k * tw);
    for (int k : r.counter)
        if (k >= 0) list.push_back(k * tw);
    // Only values above med: their maximum; only below: their minimum.
    bool above = false, below = false;
    int32_t hi = med, lo = med;
    for (int32_t v : list) {
        // The first value on a side replaces the starting med, and later ones go through max or
        // min. The flag must be set after the assignment that reads it. Values equal to med touch
        // neither side.
        if (v > med) hi = above ? std::max(hi, v) : v, above = true;
        if (v < med) lo = below ? std::min(lo, v) : v, below = true;
    }
    // The flags are equal when both sides are present or neither is, and both cases give med. For
    // med 0, the list 4, -10, 0 has values on both sides and gives 0; -4, -10 gives -10.
    return above == below ? med : (above ? hi : lo);
}

// ---- building blocks ------------------------------------------------------

Criterion criterion(double weight, std::initializer_list<std::pair<int, std::pair<double, double>>> ths = {}) {
    // Builds a criterion from a weight and a list of kind, intercept and slope. Kinds not listed
    // keep the default Threshold, and if a kind is listed twice the last entry stays.
    Criterion c;
    // A whole weight, 0 included, takes the integer field and any other weight the real one, so
    // the tests reach both forms through one helper.
    if (weight == std::floor(weight)) {
        c.int_weight = true;
        c.iweight = static_cast<int32_t>(weight);
    } else {
        c.rweight = weight;
    }
    // The flag has to agree with the sign of the weight. model_pair does not read it: it takes the
    // direction from the weight itself.
    c.reverse = weight < 0;
    for (const auto& t : ths) c.th[t.first] = Threshold{true, t.second.first, t.second.second};
    return c;
}

// Adds absolute weights, so a negative weight still raises the total. The fraction is dropped once
// at the end, unlike in the concordance: 1.5 and 0.75 give 2.
int32_t weight_sum(const std::vector<Criterion>& crit) {
    double s = 0;
    for (const Criterion& c : crit) s += std::fabs(c.int_weight ? c.iweight : c.rweight);
    return static_cast<int32_t>(s);
}

// One criterion, one pair: the kernel's concordance and the characteristics.
struct One {
    int32_t conc;
    int veto, counter;
};
// Runs the kernel on a 1 by 1 tableau with x as the row and y as the column. With a weight of 1
// the returned conc is the local concordance itself, which the tests below rely on.
One one_pair(const Criterion& c, double x, double y, bool symmetric, Isa isa = best_isa()) {
    Kernel k({c}, weight_sum({c}), symmetric);
    k.set_isa(isa);
    Performances a, b;
    a.resize(1, 1);
    b.resize(1, 1);
    a.set(0, 0, x);
    b.set(0, 0, y);
    int32_t conc, flags;
    int8_t veto, counter;
    k.characteristics_row(a, 0, b, 0, 1, &conc, &flags, &veto, &counter);
    return One{conc, veto, counter};
}

// The AVX2 code is listed only where it is supported, so on other machines the loops over this
// list check the baseline alone.
std::vector<Isa> variants() {
    std::vector<Isa> v{Isa::Baseline};
    if (avx2_supported()) v.push_back(Isa::Avx2);
    return v;
}

}  // namespace

TEST(local_concordance_worked_cases) {
    struct Case {
        double x, y;
        std::initializer_list<std::pair<int, std::pair<double, double>>> ths;
        bool symmetric;
        int lc;
    };
    // With no negative weights here, d is x - y. Where a slope is given, the threshold follows the
    // truncated magnitude: 2.9 against -0.1 has d = 3 and ind = 2, which gives 1.
    const Case cases[] = {
        // "pref" 10 alone: d <= -10 gives -1, else the sign of d
        {0, 10, {{kPref, {10, 0}}}, true, -1},
        {0, 5, {{kPref, {10, 0}}}, true, -1},
        {0, 0, {{kPref, {10, 0}}}, true, 1},
        // "ind" 2 alone, then with "pref" 5
        {0, 2, {{kInd, {2, 0}}}, true, 1},
        {0, 3, {{kInd, {2, 0}}}, true, -1},
        {0, 3, {{kInd, {2, 0}}, {kPref, {5, 0}}}, true, 0},
        {0, 5, {{kInd, {2, 0}}, {kPref, {5, 0}}}, true, -1},
        // "weakPreference" 2 with "pref" 5: strict comparison
        {0, 2, {{kWeakPreference, {2, 0}}, {kPref, {5, 0}}}, true, 0},
        {0, 1, {{kWeakPreference, {2, 0}}, {kPref, {5, 0}}}, true, 1},
        // a threshold of exactly -1 is absent, 0 is present
        {0, 0.5, {{kInd, {-1, 0}}}, true, -1},
        {0, 0, {{kInd, {0, 0}}}, true, 1},
        {0, 0.5, {{kInd, {0, 0}}}, true, -1},
        // maxAB of 2.9 and -3.7 is 3: ind = 0 + 1 * 3
        {2.9, -0.1, {{kInd, {0, 1}}}, true, 1},
        {-3.7, 2.9, {{kInd, {0, 1}}}, true, -1},  // d = -6.6, ind = 3
        {-0.5, 2.5, {{kInd, {0, 1}}}, true, -1},  // maxAB truncated to 2: ind 2, d = -3
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        for (Isa isa : variants()) {
            const One r = one_pair(criterion(1, c.ths), c.x, c.y, c.symmetric, isa);
            // The failing case's index is printed here because the check that follows compares
            // only the two numbers.
            if (r.conc != c.lc) std::fprintf(stderr, "case %zu: lc %d, expected %d\n", i, r.conc, c.lc);
            CHECK_EQ(r.conc, c.lc);
        }
    }
}

// Each criterion is run on the same pair with only the symmetric flag changed. The slopes must not
// be 0, or the two bases would give the same threshold.
TEST(thresholds_at_the_row_base_when_asymmetric) {
    // x = 50, y = 80, d = -30; "ind" 0 + 0.5 * maxAB is 40 either way.
    // "pref" 35 + 0.1 * base: 43 at maxAB, 40 at the row's 50: no cut, +1.
    const auto c = criterion(1, {{kInd, {0, 0.5}}, {kPref, {35, 0.1}}});
    CHECK_EQ(one_pair(c, 50, 80, true).conc, 1);
    CHECK_EQ(one_pair(c, 50, 80, false).conc, 1);
    // "pref" 24 + 0.1 * base: symmetric p = 32 (not cut, +1); row base p = 29
    // (d = -30 <= -29: cut, -1).
    const auto c2 = criterion(1, {{kInd, {0, 0.5}}, {kPref, {24, 0.1}}});
    CHECK_EQ(one_pair(c2, 50, 80, true).conc, 1);
    CHECK_EQ(one_pair(c2, 50, 80, false).conc, -1);
    // "veto" always at maxAB: 22 + 0.1 * 80 = 30, d = -30: veto in both.
    const auto c3 = criterion(1, {{kVeto, {22, 0.1}}});
    CHECK_EQ(one_pair(c3, 50, 80, true).veto, 1);
    CHECK_EQ(one_pair(c3, 50, 80, false).veto, 1);
    // "weakVeto" at the row base when asymmetric: 25 + 0.1 * 50 = 30.
    const auto c4 = criterion(1, {{kWeakVeto, {25, 0.1}}});
    CHECK_EQ(one_pair(c4, 50, 80, true).veto, -1);  // 33 at maxAB
    CHECK_EQ(one_pair(c4, 50, 80, false).veto, 0);
}

// Both boundaries are inclusive: d = -50 already vetoes at a threshold of 50 and d = 50
// counter-vetoes, while -49.5 gives no term. A weak threshold reports 0, which is distinct from
// the -1 of no term.
TEST(veto_and_counter_veto_boundaries) {
    const auto v = criterion(1, {{kVeto, {50, 0}}});
    CHECK_EQ(one_pair(v, 0, 50, true).veto, 1);
    CHECK_EQ(one_pair(v, 0, 49.5, true).veto, -1);
    CHECK_EQ(one_pair(v, 50, 0, true).counter, 1);
    CHECK_EQ(one_pair(v, 50, 0, true).veto, -1);
    const auto wv = criterion(1, {{kWeakVeto, {30, 0}}});
    CHECK_EQ(one_pair(wv, 0, 30, true).veto, 0);
    CHECK_EQ(one_pair(wv, 0, 29, true).veto, -1);
    CHECK_EQ(one_pair(wv, 30, 0, true).counter, 0);
    // both: the full veto wins
    const auto both = criterion(1, {{kWeakVeto, {30, 0}}, {kVeto, {50, 0}}});
    // d = -40 passes the weak threshold of 30 but not the full one of 50; d = -60 passes both.
    CHECK_EQ(one_pair(both, 0, 40, true).veto, 0);
    CHECK_EQ(one_pair(both, 0, 60, true).veto, 1);
}

TEST(weights_negative_zero_and_fractional) {
    // A negative weight takes y - x: x = 10, y = 0 has d = -10.
    CHECK_EQ(one_pair(criterion(-2), 10, 0, true).conc, 2);   // lc -1 * -2
    CHECK_EQ(one_pair(criterion(-2), 0, 10, true).conc, -2);  // lc +1 * -2
    // Weight 0: nothing in the concordance, the veto still counts.
    const One z = one_pair(criterion(0, {{kVeto, {5, 0}}}), 0, 10, true);
    CHECK_EQ(z.conc, 0);
    CHECK_EQ(z.veto, 1);
    // 1.5 and 1.5: truncated after each addition, 1 then 2; weight sum 3.
    std::vector<Criterion> crit{criterion(1.5), criterion(1.5)};
    Kernel k(crit, weight_sum(crit), true);
    CHECK_EQ(k.total_weight(), 3);
    Performances a, b;
    a.resize(1, 2);
    b.resize(1, 2);
    // The row holds 1 and the column 0 on both criteria, so d = 1 and, with no thresholds, each lc
    // is +1.
    for (size_t c = 0; c < 2; ++c) a.set(c, 0, 1), b.set(c, 0, 0);
    int32_t out = 0;
    // no_veto is true, so the output is the bare concordance.
    k.values(a, 0, 1, b, 0, 1, true, 0, &out, 1);
    CHECK_EQ(out, 2);
}

TEST(missing_values_add_nothing_and_give_no_term) {
    std::vector<Criterion> crit{criterion(3, {{kVeto, {1, 0}}}), criterion(2, {{kVeto, {1, 0}}})};
    Kernel k(crit, weight_sum(crit), true);
    // resize takes the number of keys and then of criteria, while set and set_missing take the
    // criterion first and the key second.
    Performances a, b;
    a.resize(1, 2);
    b.resize(2, 2);
    a.set(0, 0, 0);
    a.set_missing(1, 0);   // row missing on criterion 1
    b.set(0, 0, 100);      // column 0: veto on criterion 0
    b.set(1, 0, 100);
    b.set_missing(0, 1);   // column 1 missing on criterion 0
    b.set(1, 1, 100);
    // The characteristics are stored criterion by criterion: criterion c at column j is at c * 2 +
    // j. The concordance and the flags have one entry per column.
    int32_t conc[2], flags[2];
    int8_t veto[4], counter[4];
    k.characteristics_row(a, 0, b, 0, 2, conc, flags, veto, counter);
    // Only criterion 0 counts for column 0: d = 0 - 100 gives lc -1, times the weight 3. For
    // column 1 each criterion is missing on one side, so nothing is added.
    CHECK_EQ(conc[0], -3);
    CHECK_EQ(conc[1], 0);
    CHECK_EQ(int(veto[0 * 2 + 0]), 1);
    CHECK_EQ(int(veto[1 * 2 + 0]), -1);
    CHECK_EQ(int(veto[0 * 2 + 1]), -1);
    // The criterion missing in the row must not set the flag of a zero term; the full veto of
    // criterion 0 is all that shows.
    CHECK_EQ(flags[0], kVetoTerm);
    CHECK_EQ(flags[1], 0);
}

TEST(disjunction_list_and_bipolar_disjunction) {
    // Three criteria: only the second vetoes, only the third weakly counter-vetoes.
    const int8_t veto[3] = {-1, 1, -1}, counter[3] = {-1, -1, 0};
    // The order of the list is part of the check: concordance first, then vetoes, then
    // counter-vetoes, with -1 entries skipped. The full veto gives -10 and the weak counter-veto
    // gives 0.
    const std::vector<int32_t> list = disjunction_list(4, veto, counter, 3, 1, 10);
    CHECK(list == (std::vector<int32_t>{4, -10, 0}));
    struct Case {
        int32_t med, conc, flags, tw, expected;
    };
    // The flags stand for terms beside the concordance: kVetoTerm for -tw, kCounterTerm for tw and
    // kZeroTerm for 0. Concordance -4 with both full terms gives -4, 10 and -10, hence med.
    const Case cases[] = {
        {0, 4, 0, 10, 4},                         // concordance alone
        {0, 4, kVetoTerm, 10, 0},                 // above and below: med
        {0, -4, kVetoTerm, 10, -10},              // only below: the minimum
        {0, 4, kCounterTerm, 10, 10},             // only above: the maximum
        {0, 0, kZeroTerm, 10, 0},                 // only med
        {0, 0, kVetoTerm | kZeroTerm, 10, -10},   // med values are neither side
        {0, -4, kCounterTerm | kVetoTerm, 10, 0},
        {5, 7, kZeroTerm, 10, 5},                 // 0 is below a med of 5
    };
    for (const Case& c : cases) CHECK_EQ(bipolar_disjunction(c.med, c.conc, c.flags, c.tw), c.expected);
}

TEST(row_disjunction_equals_the_pairwise_one) {
    std::vector<int32_t> conc, flags;
    // 25 concordances times 8 flag values make one row of 200 columns, all handled by a single
    // call.
    for (int32_t c = -12; c <= 12; ++c)
        for (int32_t f = 0; f < 8; ++f) conc.push_back(c), flags.push_back(f);
    std::vector<int32_t> out(conc.size());
    // tw = 0 turns the full terms into zeros. A med of -13 or 13 puts all values on one side, and
    // -10 and 10 equal a full term when tw is 10.
    for (int32_t tw : {0, 3, 10})
        for (int32_t med : {-13, -10, -5, -1, 0, 1, 5, 10, 13})
            for (Isa isa : variants()) {
                // The kernel needs no criteria here: the row disjunction works from the given
                // concordances and flags, with tw as the total weight.
                Kernel k({}, tw, true);
                k.set_isa(isa);
                k.disjunction_row(med, conc.data(), flags.data(), conc.size(), out.data());
                for (size_t j = 0; j < conc.size(); ++j)
                    CHECK_EQ(out[j], bipolar_disjunction(med, conc[j], flags[j], tw));
            }
}

TEST(random_tableaux_match_the_model_in_both_variants) {
    std::mt19937 rng(12345);
    auto pick = [&](auto const& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
    const std::vector<double> weights{1, 2, 3, 5, -1, -2, 0, 1.5, -2.5, 0.75};
    // Intercepts of -1 and -2 with slope 0 give thresholds marked present that act as absent. The
    // round numbers, together with those in values, often put d exactly on a threshold.
    const std::vector<double> intercepts{0.0, 0.5, 1.0, 2.5, -1.0, -2.0, 5.0, 10.0, 20.0, 35.0, 3};
    const std::vector<double> slopes{0.0, 0.0, 0.1, 0.05, 0.25, 1, 0};
    const std::vector<double> values{0, 1, 2, 2.5, 3, 5, 10, 20, 35, -1, -5, -10, 0.1, 0.7, 2.9, -3.7, 50, 80};
    for (int round = 0; round < 60; ++round) {
        // The sizes change with the round: 1 to 7 criteria, 1 to 23 rows and 1 to 37 columns, so
        // rows of many lengths are covered, single columns included.
        const size_t nc = 1 + round % 7, n = 1 + (round * 7) % 23, m = 1 + (round * 5) % 37;
        const bool symmetric = round % 2 == 0, no_veto = round % 5 == 0;
        std::vector<Criterion> crit;
        for (size_t c = 0; c < nc; ++c) {
            Criterion k = criterion(pick(weights));
            for (int kind = 0; kind < kKinds; ++kind)
                if (rng() % 2) k.th[kind] = Threshold{true, pick(intercepts), pick(slopes)};
            crit.push_back(k);
        }
        // Fills the kernel's tableau and plain copies for the model from the same draws. A missing
        // cell also gets a number in v, which the model does not use because it looks at the
        // missing marks first.
        auto fill = [&](Performances& p, size_t keys, std::vector<std::vector<double>>& v,
                        std::vector<std::vector<bool>>& miss) {
            p.resize(keys, nc);
            v.assign(keys, std::vector<double>(nc));
            miss.assign(keys, std::vector<bool>(nc));
            for (size_t k = 0; k < keys; ++k)
                for (size_t c = 0; c < nc; ++c) {
                    miss[k][c] = rng() % 10 == 0;
                    // About two values in three come from the list of boundary values; the rest
                    // are spread over -100 to 100, rounded to two decimals.
                    v[k][c] = rng() % 3 ? pick(values) : std::round(std::uniform_real_distribution<double>(-100, 100)(rng) * 100) / 100;
                    if (miss[k][c])
                        p.set_missing(c, k);
                    else
                        p.set(c, k, v[k][c]);
                }
        };
        Performances rows, cols;
        std::vector<std::vector<double>> rv, cv;
        std::vector<std::vector<bool>> rm, cm;
        fill(rows, n, rv, rm);
        fill(cols, m, cv, cm);
        const int32_t tw = weight_sum(crit), med = round % 3 - 1;  // a med below, at and above 0
        // The tableau is drawn before this loop, so each variant is held against the same data.
        for (Isa isa : variants()) {
            Kernel k(crit, tw, symmetric);
            k.set_isa(isa);
            std::vector<int32_t> out(n * m), conc(n * m), flags(n * m);
            k.values(rows, 0, n, cols, 0, m, no_veto, med, out.data(), m, conc.data(), flags.data());
            std::vector<int32_t> c1(m), f1(m);
            std::vector<int8_t> vc(nc * m), cc(nc * m);
            for (size_t i = 0; i < n; ++i) {
                // The characteristics are a second way to the same concordances and flags,
                // computed row by row. They must agree with what values() wrote for the whole
                // block.
                k.characteristics_row(rows, i, cols, 0, m, c1.data(), f1.data(), vc.data(), cc.data());
                for (size_t j = 0; j < m; ++j) {
                    const PairResult r = model_pair(crit, rv[i], rm[i], cv[j], cm[j], symmetric);
                    CHECK_EQ(out[i * m + j], model_value(r, med, tw, no_veto));
                    CHECK_EQ(conc[i * m + j], r.conc);
                    CHECK_EQ(c1[j], r.conc);
                    // The model has no flags, so the two kernel results are compared with each
                    // other.
                    CHECK_EQ(f1[j], flags[i * m + j]);
                    for (size_t c = 0; c < nc; ++c) {
                        CHECK_EQ(int(vc[c * m + j]), r.veto[c]);
                        CHECK_EQ(int(cc[c * m + j]), r.counter[c]);
                    }
                }
            }
        }
    }
}

TEST(blocks_and_selections_give_the_cells_of_the_whole) {
    std::mt19937 rng(7);
    const size_t nc = 5, n = 17, m = 13;
    std::vector<Criterion> crit;
    for (size_t c = 0; c < nc; ++c)
        crit.push_back(criterion(1 + c, {{kInd, {1, 0.05}}, {kPref, {4, 0.1}}, {kVeto, {30, 0}}}));
    // Rows and columns come from one tableau of 30 keys, so whole holds each key against each
    // other key and itself. It is the reference for the smaller calls.
    Performances all;
    all.resize(n + m, nc);
    for (size_t k = 0; k < n + m; ++k)
        for (size_t c = 0; c < nc; ++c) all.set(c, k, std::uniform_int_distribution<int>(0, 60)(rng));
    Kernel k(crit, weight_sum(crit), true);
    std::vector<int32_t> whole((n + m) * (n + m));
    k.values(all, 0, n + m, all, 0, n + m, false, 0, whole.data(), n + m);
    // rows [3, 11) x columns [5, 16)
    std::vector<int32_t> part(8 * 11);
    // The part is written from its own origin with a row stride of 11: its first cell is row 3,
    // column 5 of the whole, at 3 * 30 + 5 = 95.
    k.values(all, 3, 11, all, 5, 16, false, 0, part.data(), 11);
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = 0; j < 11; ++j) CHECK_EQ(part[i * 11 + j], whole[(i + 3) * (n + m) + j + 5]);
    // a selection of rows and one of columns in another order
    std::vector<size_t> ri{4, 0, 9, 9, 20}, ci{29, 1, 15};
    const Performances rs = all.select(ri.data(), ri.size()), cs = all.select(ci.data(), ci.size());
    std::vector<int32_t> sel(ri.size() * ci.size());
    k.values(rs, 0, ri.size(), cs, 0, ci.size(), false, 0, sel.data(), ci.size());
    for (size_t i = 0; i < ri.size(); ++i)
        for (size_t j = 0; j < ci.size(); ++j) CHECK_EQ(sel[i * ci.size() + j], whole[ri[i] * (n + m) + ci[j]]);
}

TEST(magnitudes_and_states_of_performances) {
    Performances p;
    p.resize(2, 1);
    // After resize each cell is missing until it is set.
    CHECK(p.state[0] == kMissing && p.state[1] == kMissing);
    p.set(0, 1, -3.7);
    CHECK(p.state[p.at(0, 1)] == kPresent);
    // The magnitude is kept as a float without its sign, and the value must keep both the sign and
    // full double precision: -3.7 rounded to float would not compare equal.
    CHECK(p.magnitude[p.at(0, 1)] == std::fabs(static_cast<float>(-3.7)));
    CHECK(p.value[p.at(0, 1)] == -3.7);
}

// Goes through 10 differences and 5 values for each of three thresholds, 1250 combinations, with
// -2 and -1 acting as absent. The weak veto reuses wp and the veto reuses p.
TEST(scalar_cascades_equal_the_pair_loops) {
    const double ds[] = {-3, -2, -1.5, -1, -0.5, 0, 0.5, 1, 2, 3};
    const double ts[] = {-2, -1, 0, 1, 2};
    for (double d : ds)
        for (double ind : ts)
            for (double wp : ts)
                for (double p : ts) {
                    // All slopes are 0, so the magnitudes have no effect on the thresholds, and
                    // with the column at 0 the difference is d itself.
                    const Criterion c = criterion(1, {{kInd, {ind, 0}}, {kWeakPreference, {wp, 0}}, {kPref, {p, 0}},
                                                      {kWeakVeto, {wp, 0}}, {kVeto, {p, 0}}});
                    for (Isa isa : variants()) {
                        const One r = one_pair(c, d, 0, true, isa);
                        CHECK_EQ(r.conc, local_concordance(float(d), float(ind), float(wp), float(p)));
                        CHECK_EQ(r.veto, veto_characteristic(float(d), float(wp), float(p)));
                        CHECK_EQ(r.counter, counter_veto_characteristic(float(d), float(wp), float(p)));
                    }
                    // and through the constant-threshold pass of a block
                    Kernel k({c}, 1, true);
                    Performances a, b;
                    a.resize(1, 1);
                    b.resize(1, 1);
                    a.set(0, 0, d);
                    b.set(0, 0, 0);
                    int32_t out = 0, conc = 0, flags = 0;
                    // The separate conc output is what gets compared. With a weight of 1 it equals
                    // the local concordance.
                    k.values(a, 0, 1, b, 0, 1, true, 0, &out, 1, &conc, &flags);
                    CHECK_EQ(conc, local_concordance(float(d), float(ind), float(wp), float(p)));
                }
}
