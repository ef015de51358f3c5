// Copeland and net-flows scores and the ranking they give: a relation by
// hand, random relations against a direct double loop on one and on many
// threads and summed block of rows by block of rows, the diagonal never
// read, the extremes of 32-bit values, ties in the order of the actions, and
// a stop asked by the host.
#include "check.hpp"
#include "kernel/ranking_scores.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

using namespace tq::kernel;
using tq::par::Host;

namespace {

struct TestSwitch {
    explicit TestSwitch(const char* v) { setenv("TARQUELL_PARALLEL_TEST", v, 1); }
    ~TestSwitch() { unsetenv("TARQUELL_PARALLEL_TEST"); }
};

std::vector<int64_t> scores_of(const std::vector<int32_t>& r, size_t n, ScoreRule rule) {
    Host host;
    std::vector<int64_t> score(n, -1);
    relation_scores(r.data(), n, rule, score.data(), host, tq::par::limits());
    return score;
}

std::vector<size_t> ranking_of(const std::vector<int64_t>& score) {
    std::vector<size_t> order(score.size(), 99);
    ranking_by_score(score.data(), score.size(), order.data());
    return order;
}

// The score written pair by pair: every ordered pair (x, y) adds f(r(x, y))
// to x and takes it from y.
std::vector<int64_t> direct_scores(const std::vector<int32_t>& r, size_t n, ScoreRule rule) {
    std::vector<int64_t> score(n, 0);
    for (size_t x = 0; x < n; ++x)
        for (size_t y = 0; y < n; ++y) {
            if (x == y) continue;
            const int32_t v = r[x * n + y];
            const int64_t f = rule.kind == ScoreRule::copeland ? (v > rule.med ? 1 : 0) : v;
            score[x] += f;
            score[y] -= f;
        }
    return score;
}

const ScoreRule kNetFlows{ScoreRule::netFlows};
ScoreRule copeland(int64_t med) { return ScoreRule{ScoreRule::copeland, med}; }

}  // namespace

TEST(ranking_scores_by_hand) {
    // Four actions; the diagonal holds values that must not count.
    //        a    b    c    d
    const std::vector<int32_t> r = {
        99,  3,   -1,  0,   // a
        -3,  -99, 2,   5,   // b
        1,   -2,  7,   -4,  // c
        0,   -5,  4,   -7,  // d
    };
    // Net flow of x: its row sum minus its column sum, off the diagonal.
    // a: (3 - 1 + 0) - (-3 + 1 + 0) = 4; b: 4 - -4 = 8; c: -5 - 5 = -10;
    // d: -1 - 1 = -2.
    CHECK(scores_of(r, 4, kNetFlows) == (std::vector<int64_t>{4, 8, -10, -2}));
    CHECK(ranking_of(scores_of(r, 4, kNetFlows)) == (std::vector<size_t>{1, 0, 3, 2}));
    // Copeland above 0: a beats b, b beats c and d, c beats a, d beats c.
    // a: 1 - 1 = 0; b: 2 - 1 = 1; c: 1 - 2 = -1; d: 1 - 1 = 0.
    CHECK(scores_of(r, 4, copeland(0)) == (std::vector<int64_t>{0, 1, -1, 0}));
    CHECK(ranking_of(scores_of(r, 4, copeland(0))) == (std::vector<size_t>{1, 0, 3, 2}));  // a and d tie: a first
    // Above 2: a > b (3), b > d (5), d > c (4).
    CHECK(scores_of(r, 4, copeland(2)) == (std::vector<int64_t>{1, 0, -1, 0}));
    // Above -3: every value but b over a (-3), c over d (-4) and d over b
    // (-5); the diagonal's 99 and 7 do not count.
    CHECK(scores_of(r, 4, copeland(-3)) == (std::vector<int64_t>{1, 0, -1, 0}));
    // Above -100 every pair counts both ways.
    CHECK(scores_of(r, 4, copeland(-100)) == (std::vector<int64_t>{0, 0, 0, 0}));
}

TEST(ranking_scores_match_the_direct_loop_on_any_thread_count) {
    std::mt19937 rng(11);
    for (const char* threads : {"1", "2", "8"}) {
        TestSwitch sw(threads);
        for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{301}}) {
            std::uniform_int_distribution<int32_t> value(-12, 12);
            std::vector<int32_t> r(n * n);
            for (int32_t& v : r) v = value(rng);
            for (ScoreRule rule : {kNetFlows, copeland(0), copeland(5), copeland(-13)}) {
                const std::vector<int64_t> score = scores_of(r, n, rule);
                CHECK(score == direct_scores(r, n, rule));
                int64_t total = 0;
                for (int64_t s : score) total += s;
                CHECK_EQ(total, int64_t{0});  // every pair adds to one action what it takes from the other
            }
        }
    }
}

// The scores added a block of rows at a time, over blocks of any size, are
// relation_scores' scores (and the direct loop's), the diagonal unread.
TEST(row_block_scores_add_up_to_the_relation_scores) {
    std::mt19937 rng(5);
    for (size_t n : {size_t{1}, size_t{2}, size_t{9}, size_t{130}}) {
        std::uniform_int_distribution<int32_t> value(-20, 20);
        std::vector<int32_t> r(n * n);
        for (int32_t& v : r) v = value(rng);
        for (size_t x = 0; x < n; ++x) r[x * n + x] = INT32_MAX;
        for (ScoreRule rule : {kNetFlows, copeland(0), copeland(-21), copeland(7)}) {
            for (size_t block : {size_t{1}, size_t{3}, n}) {
                std::vector<int64_t> score(n, 0);
                for (size_t b = 0; b < n; b += block) {
                    const size_t e = std::min(n, b + block);
                    add_row_scores(r.data() + b * n, b, e, n, rule, score.data());
                }
                CHECK(score == scores_of(r, n, rule));
                CHECK(score == direct_scores(r, n, rule));
            }
        }
    }
}

TEST(ranking_scores_are_exact_at_the_extremes) {
    const size_t n = 300;
    std::vector<int32_t> r(n * n);
    for (size_t x = 0; x < n; ++x)
        for (size_t y = 0; y < n; ++y) r[x * n + y] = x < y ? INT32_MAX : INT32_MIN;
    const std::vector<int64_t> score = scores_of(r, n, kNetFlows);
    CHECK(score == direct_scores(r, n, kNetFlows));
    // Action 0 is above every other: (n - 1) * (INT32_MAX - INT32_MIN).
    CHECK_EQ(score[0], int64_t(n - 1) * (int64_t{INT32_MAX} - int64_t{INT32_MIN}));
    std::vector<size_t> expected(n);
    for (size_t k = 0; k < n; ++k) expected[k] = k;
    CHECK(ranking_of(score) == expected);
    CHECK(ranking_of(scores_of(r, n, copeland(INT32_MAX))) == expected);  // nothing above: all tie, in order
    CHECK(scores_of(r, n, copeland(int64_t{INT32_MIN} - 1)) == std::vector<int64_t>(n, 0));
}

TEST(ranking_by_score_keeps_ties_in_order) {
    CHECK(ranking_of({}).empty());
    CHECK(ranking_of({5}) == (std::vector<size_t>{0}));
    CHECK(ranking_of({2, 9, 2, -1, 9, 2}) == (std::vector<size_t>{1, 4, 0, 2, 5, 3}));
    CHECK(ranking_of({INT64_MIN, INT64_MAX, 0}) == (std::vector<size_t>{1, 2, 0}));
}

TEST(ranking_scores_stop_when_the_host_says_so) {
    TestSwitch sw("4");  // tiny chunks: the calling thread polls between rows
    struct Stopping : Host {
        int polls = 0;
        void poll() override {
            if (++polls == 3) throw std::runtime_error("stop");
        }
    } host;
    const size_t n = 200;
    std::vector<int32_t> r(n * n, 1);
    std::vector<int64_t> score(n);
    CHECK_THROWS(std::runtime_error, relation_scores(r.data(), n, kNetFlows, score.data(), host, tq::par::limits()));
    CHECK_EQ(host.polls, 3);
}
