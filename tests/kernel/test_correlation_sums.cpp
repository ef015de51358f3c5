// The correlation arithmetic: pair terms by hand and against their closed
// form (sign of s times sign of o times the smaller magnitude), the sums of
// a relation with itself and with its negation, the ranking terms as the
// pair terms of the ranking's relation, and the common scale.
#include "check.hpp"
#include "kernel/correlation_sums.hpp"

#include <cstdint>
#include <random>
#include <vector>

using namespace tq::corr;

namespace {

int64_t sign(int64_t v) { return (v > 0) - (v < 0); }

Sums pair(int64_t s, int64_t o) {
    Sums sums;
    add_pair(sums, s, o);
    return sums;
}

}  // namespace

TEST(correlation_pair_terms_by_hand) {
    struct Case {
        int64_t s, o, correlation, determination;
    };
    const Case cases[] = {
        {3, 3, 3, 3},   {3, -3, -3, 3},  {2, 5, 2, 2},   {-2, 5, -2, 2},  {-4, -1, 1, 1},
        {5, -2, -2, 2}, {0, 5, 0, 0},    {-7, 0, 0, 0},  {0, 0, 0, 0},
        {INT32_MIN, INT32_MAX, -int64_t{INT32_MAX}, INT32_MAX},  // the extremes of scaled values
        {INT32_MIN, INT32_MIN, -int64_t{INT32_MIN}, -int64_t{INT32_MIN}},
    };
    for (const Case& c : cases) {
        const Sums sums = pair(c.s, c.o);
        CHECK_EQ(sums.correlation, c.correlation);
        CHECK_EQ(sums.determination, c.determination);
    }
}

TEST(correlation_pair_term_is_signed_smaller_magnitude) {
    std::vector<int64_t> values;
    for (int64_t v = -9; v <= 9; ++v) values.push_back(v);
    for (int64_t v : {int64_t{INT32_MIN}, int64_t{INT32_MIN} + 1, int64_t{INT32_MAX}, int64_t{1} << 40})
        values.push_back(v), values.push_back(-v);
    for (int64_t s : values)
        for (int64_t o : values) {
            const int64_t small = std::min(s < 0 ? -s : s, o < 0 ? -o : o);
            const Sums sums = pair(s, o);
            CHECK_EQ(sums.correlation, sign(s) * sign(o) * small);
            CHECK_EQ(sums.determination, small);
            CHECK_EQ(magnitude(s), s < 0 ? -s : s);
        }
}

TEST(correlation_sums_of_a_relation_with_itself_and_its_negation) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(-12, 12);
    Sums same, negated;
    int64_t total = 0;
    for (int i = 0; i < 5000; ++i) {
        const int64_t s = value(rng);
        add_pair(same, s, s);
        add_pair(negated, s, -s);
        total += s < 0 ? -s : s;
    }
    CHECK_EQ(same.correlation, total);
    CHECK_EQ(same.determination, total);
    CHECK_EQ(negated.correlation, -total);
    CHECK_EQ(negated.determination, total);
}

TEST(correlation_ranking_terms_are_pair_terms_of_the_ranking_relation) {
    // x before y: the ranking's relation holds +m for (x, y), -m for (y, x).
    for (int64_t m : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{-3}, int64_t{INT32_MAX}})
        for (int64_t s1 = -9; s1 <= 9; ++s1)
            for (int64_t s2 : {int64_t{-8}, int64_t{-1}, int64_t{0}, int64_t{4}, int64_t{INT32_MIN}}) {
                CHECK_EQ(term_before(s1, m), pair(s1, m).correlation);
                CHECK_EQ(term_after(s1, m), pair(s1, -m).correlation);
                Sums ranking, pairs;
                add_ranking_pair(ranking, s1, s2, m);
                add_pair(pairs, s1, m);
                add_pair(pairs, s2, -m);
                CHECK_EQ(ranking.correlation, pairs.correlation);
                CHECK_EQ(ranking.determination, pairs.determination);
            }
}

TEST(correlation_scale_puts_both_relations_on_one_scale) {
    struct Case {
        int32_t sMax, oMax, selfMultiple, otherMultiple;
    };
    const Case cases[] = {
        {10, 10, 1, 1},  // one scale already
        {10, 4, 4, 10},  // both on 40
        {1, 100, 100, 1},
        {0, 5, 5, 0},
        {-3, 3, 3, -3},
    };
    for (const Case& c : cases) {
        const Scale sc = scale_of_maxima(c.sMax, c.oMax);
        CHECK_EQ(sc.sMax, c.sMax);
        CHECK_EQ(sc.oMax, c.oMax);
        CHECK_EQ(sc.selfMultiple, c.selfMultiple);
        CHECK_EQ(sc.otherMultiple, c.otherMultiple);
        CHECK_EQ(int64_t{sc.sMax} * sc.selfMultiple, int64_t{sc.oMax} * sc.otherMultiple);
    }
}
