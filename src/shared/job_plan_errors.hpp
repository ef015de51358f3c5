// The worker roads' job plan (kernel/job_plan.hpp) with the modules'
// exceptions: the number of workers asked for, checked before anything is
// written or forked, and the plan made from it.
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

// The number of workers a road is asked for, checked before anything is
// written or forked: a negative count, which no chunk rule can take,
// raises ValueError "<requirement>, not <count>" (the requirement names the
// road's parameter, "nbrCores must be ...").  0 passes: the plan divides by
// it (below), or the road takes it for the CPU count.  The object form
// takes None as an empty object (the road takes the CPU count later) and
// anything else by its integer value (operator.index: TypeError for a value
// without one, a bool or an int subclass as its plain int).
py::object workers_asked(py::handle count, const char* requirement);
int64_t workers_asked(int64_t count, const char* requirement);

// The plan for n keys over `workers` workers (an int, as workers_asked
// gives it; `parameter` names it): 0 raises ZeroDivisionError
// "<parameter>=0: at least one worker is needed", where the chunk rule
// divides by it; a count beyond 64 bits plans as n workers would, one key a
// job.
JobPlan plan_for_workers(int64_t n, py::handle workers, const char* parameter);
JobPlan plan_for_workers(int64_t n, int64_t workers, const char* parameter);

}  // namespace tq::workers
