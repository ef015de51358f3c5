// The worker roads' job plan (kernel/job_plan.hpp) with the modules'
// exceptions: a request that makes no plan raises ValueError.
#pragma once

#include "binding.hpp"
#include "kernel/job_plan.hpp"

#include <cstdint>
#include <string>

namespace tq::workers {

using kernel::JobPlan;

// The plan for n keys and `workers` workers.  A negative n or fewer than one
// worker make no plan: ValueError (callers plan before anything is written
// or forked, and check their own parameters first for a more precise text).
inline JobPlan plan_jobs(int64_t n, int64_t workers) {
    JobPlan p;
    switch (kernel::plan_jobs(n, workers, p)) {
    case kernel::PlanStatus::ok:
        break;
    case kernel::PlanStatus::negativeKeys:
        raise(PyExc_ValueError, "cannot split a negative number of keys (" + std::to_string(n) + ")");
    case kernel::PlanStatus::noWorkers:
        raise(PyExc_ValueError, "cannot split keys over " + std::to_string(workers) + " worker processes");
    }
    return p;
}

}  // namespace tq::workers
