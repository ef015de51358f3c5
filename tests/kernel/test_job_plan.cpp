// The job plan of the worker roads: chunk and job count by hand, the
// covering properties over many requests, the extremes of 64 bits, the
// requests that make no plan, and the keys the last job takes.
#include "check.hpp"
#include "kernel/job_plan.hpp"

#include <cstdint>
#include <limits>
#include <vector>

using namespace tq::kernel;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

JobPlan planned(int64_t n, int64_t workers) {
    JobPlan p;
    CHECK(plan_jobs(n, workers, p) == PlanStatus::ok);
    return p;
}

}  // namespace

TEST(job_plan_by_hand) {
    struct Case {
        int64_t n, workers, chunk, jobs;
    };
    const Case cases[] = {
        {0, 3, 0, 0},          // nothing to do: no job
        {1, 1, 1, 1},
        {10, 6, 2, 5},         // fewer jobs than workers
        {10, 3, 4, 3},         // 4, 4, 2
        {10, 4, 3, 4},         // 3, 3, 3, 1
        {9, 3, 3, 3},
        {7, 10, 1, 7},         // more workers than keys
        {kMax, 1, kMax, 1},
        {kMax, 2, int64_t{1} << 62, 2},
        {kMax, kMax, 1, kMax},
        {1, kMax, 1, 1},
    };
    for (const Case& c : cases) {
        const JobPlan p = planned(c.n, c.workers);
        CHECK_EQ(p.keys, c.n);
        CHECK_EQ(p.chunk, c.chunk);
        CHECK_EQ(p.jobs, c.jobs);
        if (p.jobs > 0) CHECK_EQ(p.end(p.jobs - 1), c.n);
    }
}

TEST(job_plan_covers_the_list_with_the_fewest_jobs) {
    for (int64_t n = 0; n <= 70; ++n)
        for (int64_t c = 1; c <= 24; ++c) {
            const JobPlan p = planned(n, c);
            CHECK(p.jobs <= c);
            CHECK_EQ(p.chunk, (n + c - 1) / c);
            int64_t covered = 0;
            for (int64_t j = 0; j < p.jobs; ++j) {
                CHECK_EQ(p.begin(j), covered);
                const int64_t size = p.end(j) - p.begin(j);
                CHECK(size >= 1 && size <= p.chunk);
                if (j + 1 < p.jobs) CHECK_EQ(size, p.chunk);
                covered = p.end(j);
            }
            CHECK_EQ(covered, n);
            // One job fewer would not cover the list.
            if (p.jobs > 0) CHECK((p.jobs - 1) * p.chunk < n);
        }
}

TEST(job_plan_refuses_impossible_requests) {
    struct Case {
        int64_t n, workers;
        PlanStatus status;
    };
    const Case cases[] = {
        {-1, 4, PlanStatus::negativeKeys},
        {kMin, 1, PlanStatus::negativeKeys},
        {-1, 0, PlanStatus::negativeKeys},  // the keys are checked first
        {kMin, kMin, PlanStatus::negativeKeys},
        {5, 0, PlanStatus::noWorkers},
        {0, 0, PlanStatus::noWorkers},
        {5, -3, PlanStatus::noWorkers},
        {kMax, kMin, PlanStatus::noWorkers},
    };
    for (const Case& c : cases) {
        JobPlan p;
        p.keys = 11;
        p.chunk = 12;
        p.jobs = 13;
        CHECK(plan_jobs(c.n, c.workers, p) == c.status);
        // No plan: what the caller had is left alone.
        CHECK(p.keys == 11 && p.chunk == 12 && p.jobs == 13);
    }
}

TEST(last_job_takes_every_key_no_earlier_job_took_once_each) {
    struct Case {
        std::vector<int32_t> keys;
        int64_t workers;
        std::vector<int64_t> last;  // the positions the last job takes
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, {9}},           // 3, 3, 3, then 1
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, {6, 7, 8}},         // three jobs of 3
        {{4, 9, 1}, 8, {2}},                                 // one key a job
        {{5, 1, 4}, 1, {0, 1, 2}},                           // one job: every key
        {{1, 2, 2, 3, 1, 4, 5, 6}, 3, {6, 7}},               // repeats inside earlier jobs
        {{1, 2, 3, 4, 5, 5, 4, 6}, 2, {4, 7}},               // repeats inside the last job: once each
        {{1, 2, 3, 1, 2, 3}, 2, {}},                         // everything taken before: none left
        {{7, 7, 7, 7}, 1, {0}},
        {{-5, 0, 2147483647, -2147483647 - 1}, 3, {2, 3}},   // the extremes of 32 bits
    };
    for (const Case& c : cases) {
        const int64_t n = static_cast<int64_t>(c.keys.size());
        const JobPlan p = planned(n, c.workers);
        CHECK(last_job_positions(p, c.keys.data(), n) == c.last);
    }
    // No job: nothing to take.
    CHECK(last_job_positions(planned(0, 3), static_cast<const int32_t*>(nullptr), 0).empty());
}

TEST(last_job_of_a_list_without_repeats_is_the_rest_of_the_list) {
    std::vector<int32_t> keys;
    for (int32_t k = 0; k < 70; ++k) keys.push_back(1000 - 7 * k);
    for (int64_t n = 1; n <= 70; ++n)
        for (int64_t c = 1; c <= 24; ++c) {
            const JobPlan p = planned(n, c);
            std::vector<int64_t> rest;
            for (int64_t i = p.begin(p.jobs - 1); i < n; ++i) rest.push_back(i);
            CHECK(last_job_positions(p, keys.data(), n) == rest);
        }
}

TEST(last_job_of_a_list_shorter_than_its_plan) {
    // A plan of 10 keys over a list of 4: the positions beyond the list hold
    // none; a list longer than its plan gives the last job its whole tail.
    const std::vector<int32_t> keys{3, 1, 4, 1, 5, 9};
    CHECK(last_job_positions(planned(10, 4), keys.data(), 4).empty());   // last job begins at 9
    CHECK((last_job_positions(planned(10, 2), keys.data(), 4) == std::vector<int64_t>{}));
    CHECK((last_job_positions(planned(2, 2), keys.data(), 6) == std::vector<int64_t>{1, 2, 4, 5}));
}
