#include "ranking_scores.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace tq::kernel {

namespace {

// Row sums by rows, column sums by stripes of columns: both read the matrix
// in its order, and no two threads add to the same total.  The loops skip
// the diagonal by their bounds, and work on local copies of the sizes and
// pointers, which the int64 stores then cannot alias.
template <class F>
void scores_by(const int32_t* r, size_t n, F f, int64_t* score, par::Host& host, const par::Limits& limits) {
    std::vector<int64_t> in(n, 0);
    int64_t* const column = in.data();
    par::for_ranges(
        n, n, par::kMaxThreads,
        [r, n, f, score](size_t b, size_t e, size_t) {
            const int32_t* const m = r;
            const size_t k = n;
            const F g = f;
            for (size_t x = b; x < e; ++x) {
                const int32_t* const row = m + x * k;
                int64_t s = 0;
                for (size_t y = 0; y < x; ++y) s += g(row[y]);
                for (size_t y = x + 1; y < k; ++y) s += g(row[y]);
                score[x] = s;
            }
        },
        host, limits);
    par::for_ranges(
        n, n, par::kMaxThreads,
        [r, n, f, column](size_t b, size_t e, size_t) {
            const int32_t* const m = r;
            const size_t k = n;
            const F g = f;
            int64_t* const out = column;
            for (size_t x = 0; x < k; ++x) {
                const int32_t* const row = m + x * k;
                const size_t before = x < e ? (x > b ? x : b) : e;  // [b, before) lies before x
                for (size_t y = b; y < before; ++y) out[y] += g(row[y]);
                for (size_t y = (x + 1 > b ? x + 1 : b); y < e; ++y) out[y] += g(row[y]);
            }
        },
        host, limits);
    for (size_t x = 0; x < n; ++x) score[x] -= in[x];
}

}  // namespace

void relation_scores(const int32_t* r, size_t n, ScoreRule rule, int64_t* score, par::Host& host,
                     const par::Limits& limits) {
    if (rule.kind == ScoreRule::copeland) {
        const int64_t med = rule.med;
        scores_by(r, n, [med](int32_t v) { return int64_t(v > med); }, score, host, limits);
    } else {
        scores_by(r, n, [](int32_t v) { return int64_t(v); }, score, host, limits);
    }
}

void ranking_by_score(const int64_t* score, size_t n, size_t* order) {
    std::iota(order, order + n, size_t(0));
    std::stable_sort(order, order + n, [score](size_t a, size_t c) { return score[a] > score[c]; });
}

}  // namespace tq::kernel
