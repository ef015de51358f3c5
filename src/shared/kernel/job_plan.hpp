// How the worker roads cut a list of n keys into contiguous jobs.
//
// With c workers asked for, every job but the last takes ceiling(n / c)
// keys (the chunk) and the last takes what is left, between 1 and a chunk;
// the job count is the smallest that covers the list, so it may be below c
// (10 keys for 6 workers: 5 jobs of 2).  Everything is computed in 64 bits
// and in closed form, so no count, however large, wraps or loops long.
//
// "What is left" is every key that no earlier job took, once each
// (last_job_positions): for a list without repeats, the positions from
// begin(last) to the end; a list with repeats may leave the last job fewer
// keys, or none.
//
// A request that makes no plan is reported by its status; the modules' edge
// (src/shared/job_plan_errors.hpp) turns it into their exception.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace tq::kernel {

struct JobPlan {
    int64_t keys = 0;   // n
    int64_t chunk = 0;  // the keys of every job but the last
    int64_t jobs = 0;   // 0 only for an empty list

    // Positions [begin(j), end(j)) of job j in the list.
    int64_t begin(int64_t j) const { return j * chunk; }
    int64_t end(int64_t j) const { return j + 1 < jobs ? (j + 1) * chunk : keys; }
};

enum class PlanStatus {
    ok,
    negativeKeys,  // n < 0
    noWorkers,     // fewer than one worker (n >= 0)
};

// The plan for n keys and `workers` workers, in `plan` when the status is ok
// (otherwise `plan` is left as it was).  A negative n is reported before a
// worker count below one.
inline PlanStatus plan_jobs(int64_t n, int64_t workers, JobPlan& plan) {
    if (n < 0) return PlanStatus::negativeKeys;
    if (workers < 1) return PlanStatus::noWorkers;
    JobPlan p;
    p.keys = n;
    if (n > 0) {
        p.chunk = n / workers + (n % workers != 0);
        p.jobs = n / p.chunk + (n % p.chunk != 0);
    }
    plan = p;
    return PlanStatus::ok;
}

// The positions of the keys the last job of `plan` takes from keys[0, size)
// (size may differ from plan.keys: the positions the plan names beyond the
// list hold no key): every key that no earlier job took (the positions
// before begin(last)), once each, at its first position, in list order.
// Empty when the plan has no job.  Key: an integer type (equal values are
// equal keys).
template <class Key>
std::vector<int64_t> last_job_positions(const JobPlan& plan, const Key* keys, int64_t size) {
    std::vector<int64_t> out;
    if (plan.jobs < 1 || size < 1) return out;
    const int64_t first = plan.begin(plan.jobs - 1) < size ? plan.begin(plan.jobs - 1) : size;
    std::unordered_set<Key> taken(keys, keys + first);
    for (int64_t i = first; i < size; ++i)
        if (taken.insert(keys[i]).second) out.push_back(i);
    return out;
}

}  // namespace tq::kernel
