// Speed of the relation kernel alone, one core: pair-criteria per second of
// Kernel::values (concordance and bipolar disjunction into an int32 block),
// baseline x86-64 code and AVX2 code side by side, on 13 criteria.
//   constant thresholds: ind, pref and veto intercepts (the usual big-data
//     tableau); proportional: the same with slopes, taken at each pair's base.
#include "kernel/relation_block.hpp"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace tq::kernel;

namespace {

constexpr size_t kCriteria = 13, kN = 1000;

std::vector<Criterion> criteria(bool proportional, std::mt19937& rng) {
    std::vector<Criterion> out;
    for (size_t c = 0; c < kCriteria; ++c) {
        Criterion k;
        k.int_weight = true;
        k.iweight = 1 + static_cast<int32_t>(rng() % 10);
        const double s = proportional ? 0.05 : 0.0;
        k.th[kInd] = Threshold{true, 2.5, s};
        k.th[kPref] = Threshold{true, 5.0, 2 * s};
        k.th[kVeto] = Threshold{true, 60.0, 4 * s};
        out.push_back(k);
    }
    return out;
}

Performances performances(size_t n, std::mt19937& rng) {
    Performances p;
    p.resize(n, kCriteria);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    for (size_t c = 0; c < kCriteria; ++c)
        for (size_t k = 0; k < n; ++k) {
            if (rng() % 50 == 0)
                p.set_missing(c, k);
            else
                p.set(c, k, std::round(u(rng) * 100) / 100);
        }
    return p;
}

// The calling thread's processor time: the figure of one core, even on a
// machine shared with other work.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Best of a few runs of the whole n x n block.
double rate(const Kernel& k, const Performances& p, std::vector<int32_t>& out) {
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        const double t0 = cpu_seconds();
        k.values(p, 0, kN, p, 0, kN, false, 0, out.data(), kN);
        best = std::min(best, cpu_seconds() - t0);
    }
    return static_cast<double>(kN) * kN * kCriteria / best;
}

}  // namespace

int main() {
    std::mt19937 rng(1);
    const Performances p = performances(kN, rng);
    std::vector<int32_t> out(kN * kN), check(kN * kN);
    std::printf("Relation kernel alone, one core, %zu x %zu pairs, %zu criteria (G pair-criteria/s)\n", kN, kN,
                kCriteria);
    for (bool proportional : {false, true}) {
        std::vector<Criterion> crit = criteria(proportional, rng);
        int32_t tw = 0;
        for (const Criterion& c : crit) tw += c.iweight;
        Kernel kernel(crit, tw, true);
        kernel.set_isa(Isa::Baseline);
        const double base = rate(kernel, p, out);
        std::printf("  %-13s thresholds: baseline %.2f", proportional ? "proportional" : "constant", base / 1e9);
        if (avx2_supported()) {
            kernel.set_isa(Isa::Avx2);
            const double avx2 = rate(kernel, p, check);
            std::printf(", AVX2 %.2f (ratio %.2f)%s", avx2 / 1e9, avx2 / base, out == check ? "" : "  RESULTS DIFFER");
            if (out != check) return 1;
        } else {
            std::printf(", AVX2: not supported by this processor");
        }
        std::printf("\n");
    }
    return 0;
}
