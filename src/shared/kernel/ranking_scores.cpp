#include "ranking_scores.hpp"

#include "relation_block.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace tq::kernel {

namespace {

// score[x] = the sum of f over row x, off the diagonal, for x in [b, e).
// The sizes and pointers are parameters, which the int64 stores cannot
// alias: the loops vectorise.
template <class F>
void row_sums(const int32_t* r, size_t n, F f, size_t b, size_t e, int64_t* score) {
    for (size_t x = b; x < e; ++x) {
        const int32_t* const row = r + x * n;
        int64_t s = 0;
        for (size_t y = 0; y < x; ++y) s += f(row[y]);
        for (size_t y = x + 1; y < n; ++y) s += f(row[y]);
        score[x] = s;
    }
}

// in[y] += the sum of f over column y, off the diagonal, for y in [b, e):
// the matrix is read row by row.
template <class F>
void column_sums(const int32_t* r, size_t n, F f, size_t b, size_t e, int64_t* in) {
    for (size_t x = 0; x < n; ++x) {
        const int32_t* const row = r + x * n;
        const size_t before = x < b ? b : (x < e ? x : e);  // [b, before) lies left of the diagonal
        for (size_t y = b; y < before; ++y) in[y] += f(row[y]);
        for (size_t y = x + 1 > b ? x + 1 : b; y < e; ++y) in[y] += f(row[y]);
    }
}

// Row sums by rows, column sums by stripes of columns: both read the matrix
// in its order, and no two threads add to the same total.
template <class F>
void scores_by(const int32_t* r, size_t n, F f, int64_t* score, par::Host& host, const par::Limits& limits) {
    std::vector<int64_t> in(n, 0);
    par::for_ranges(
        n, n, par::kMaxThreads, [&](size_t b, size_t e, size_t) { row_sums(r, n, f, b, e, score); }, host, limits);
    par::for_ranges(
        n, n, par::kMaxThreads, [&](size_t b, size_t e, size_t) { column_sums(r, n, f, b, e, in.data()); }, host,
        limits);
    for (size_t x = 0; x < n; ++x) score[x] -= in[x];
}

// The pairs of rows [b, e): the row's sum kept aside while each value is
// taken from its column's total, so that the loop vectorises (the int64
// stores cannot alias the int32 row).
template <class F>
inline void row_block_scores(const int32_t* r, size_t b, size_t e, size_t n, F f, int64_t* score) {
    for (size_t x = b; x < e; ++x) {
        const int32_t* const row = r + (x - b) * n;
        int64_t out = 0;
        for (size_t y = 0; y < x; ++y) {
            const int64_t t = f(row[y]);
            out += t;
            score[y] -= t;
        }
        for (size_t y = x + 1; y < n; ++y) {
            const int64_t t = f(row[y]);
            out += t;
            score[y] -= t;
        }
        score[x] += out;
    }
}

struct Above {
    int64_t med;
    int64_t operator()(int32_t v) const { return int64_t(v > med); }
};
struct Value {
    int64_t operator()(int32_t v) const { return int64_t(v); }
};

// The same code compiled for AVX2 and for the x86-64 baseline.
template <class F>
__attribute__((target("avx2"))) void row_block_scores_avx2(const int32_t* r, size_t b, size_t e, size_t n, F f,
                                                           int64_t* score) {
    row_block_scores(r, b, e, n, f, score);
}

}  // namespace

void add_row_scores(const int32_t* r, size_t b, size_t e, size_t n, ScoreRule rule, int64_t* score) {
    const bool avx2 = avx2_supported();
    if (rule.kind == ScoreRule::copeland) {
        if (avx2)
            row_block_scores_avx2(r, b, e, n, Above{rule.med}, score);
        else
            row_block_scores(r, b, e, n, Above{rule.med}, score);
    } else {
        if (avx2)
            row_block_scores_avx2(r, b, e, n, Value{}, score);
        else
            row_block_scores(r, b, e, n, Value{}, score);
    }
}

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
