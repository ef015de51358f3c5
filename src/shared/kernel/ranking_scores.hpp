// Copeland and net-flows scores of an integer relation, and the ranking they
// give, on flat arrays.
//
// The relation of n actions is an n x n row-major matrix r: r[x * n + y] is
// the value of x over y; the diagonal is never read.  The score of x is
//   sum over y != x of f(r[x * n + y]) - f(r[y * n + x]),
// with f(v) = 1 when v > med and 0 otherwise for the Copeland score (arcs
// out above med minus arcs in above it), and f(v) = v for the net flow.  The
// scores are exact in 64 bits for any n below 2^32.
#pragma once

#include "parallel.hpp"

#include <cstddef>
#include <cstdint>

namespace tq::kernel {

struct ScoreRule {
    enum Kind { copeland, netFlows } kind = netFlows;
    int64_t med = 0;  // Copeland only
};

// score[x] for every x < n, the rows summed on up to limits.threads threads
// (par::for_ranges: the host polls between chunks and may stop the work by
// throwing).
void relation_scores(const int32_t* r, size_t n, ScoreRule rule, int64_t* score, par::Host& host,
                     const par::Limits& limits);

// The same scores a block of rows at a time, for relations too large to be
// held whole: rows [b, e) of the n x n relation, row x at r + (x - b) * n,
// each pair (x, y) off the diagonal adding f(r[x][y]) to score[x] and taking
// it from score[y].  Summed over blocks that cover the rows once, from zero
// scores, they give relation_scores' scores.  On the calling thread (AVX2
// where the processor has it, the same sums).
void add_row_scores(const int32_t* r, size_t b, size_t e, size_t n, ScoreRule rule, int64_t* score);

// order[0..n) = the positions 0..n-1 best first: higher scores first, equal
// scores in ascending position.
void ranking_by_score(const int64_t* score, size_t n, size_t* order);

}  // namespace tq::kernel
