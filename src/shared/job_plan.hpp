// How the worker roads cut a list of n keys into contiguous jobs.
//
// With c workers asked for, every job but the last takes ceiling(n / c)
// keys (the chunk) and the last takes what is left, between 1 and a chunk;
// the job count is the smallest that covers the list, so it may be below c
// (10 keys for 6 workers: 5 jobs of 2).  Everything is computed in 64 bits
// and in closed form, so no count, however large, wraps or loops long.
#pragma once

#include "binding.hpp"

#include <cstdint>
#include <string>

namespace tq::workers {

struct JobPlan {
    int64_t keys = 0;   // n
    int64_t chunk = 0;  // the keys of every job but the last
    int64_t jobs = 0;   // 0 only for an empty list

    // Positions [begin(j), end(j)) of job j in the list.
    int64_t begin(int64_t j) const { return j * chunk; }
    int64_t end(int64_t j) const { return j + 1 < jobs ? (j + 1) * chunk : keys; }
};

// The plan for n keys and `workers` workers.  A negative n or fewer than one
// worker make no plan: ValueError (callers plan before anything is written
// or forked, and check their own parameters first for a more precise text).
inline JobPlan plan_jobs(int64_t n, int64_t workers) {
    if (n < 0) raise(PyExc_ValueError, "cannot split a negative number of keys (" + std::to_string(n) + ")");
    if (workers < 1)
        raise(PyExc_ValueError, "cannot split keys over " + std::to_string(workers) + " worker processes");
    JobPlan p;
    p.keys = n;
    if (n == 0) return p;
    p.chunk = n / workers + (n % workers != 0);
    p.jobs = n / p.chunk + (n % p.chunk != 0);
    return p;
}

}  // namespace tq::workers
