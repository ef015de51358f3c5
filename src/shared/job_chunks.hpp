// The keys of a worker road cut into chunks by its job plan, and one forked
// worker per chunk, started in job order and waited for.
//
// The cut (kernel/job_plan.hpp): chunks of ceiling(n / workers) keys, every
// job but the last taking the keys at its positions of the list, the last
// one every key that no earlier job took, once each.  The relation roads of
// chunked_workers.hpp and the ordinal correlation take all of it:
//
//   const JobPlan plan = plan_for_workers(n, workers, "nbrCores");  // job_plan_errors.hpp
//   if (comments) print_plan(plan);
//   const auto chunks = cut_chunks(keys, plan, LastChunk::list_order);
//   Group group;                                          // after the TempDir
//   run_chunks(group, chunks, comments, true, [&](int64_t j, const auto& chunk, bool last) {
//       return StartedJob{worker_of(j, chunk), {job_file(dir, "split-", j)}};
//   });
//   for (j ...) merge(group.load(j, job_file(dir, "split-", j)));   // in job order
//
// The sorting characteristics take the plan alone (their own progress line
// counts the workers asked for, not the jobs).
#pragma once

#include "binding.hpp"
#include "job_plan_errors.hpp"
#include "worker_group.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tq::workers {

// The plan's three lines under Comments: "nbr of actions to split" n,
// "nbr of jobs = " the job count, "nbr of splitActions = " the chunk.
void print_plan(const JobPlan& plan);

// The order in which the last job takes its keys.
enum class LastChunk {
    list_order,  // as the list holds them; the keys are ints within 32 bits (int_array's items)
    set_order,   // as a set made of all the list's keys iterates them
};

// The chunk of every job of `plan`, in job order: job j before the last the
// keys at positions begin(j) to end(j) of `keys` (the positions beyond the
// list hold none), the last job every key of the list that no earlier job
// took, once each, in the given order.
std::vector<std::vector<py::object>> cut_chunks(const std::vector<py::object>& keys, const JobPlan& plan,
                                                LastChunk order);

// A job's worker process (not started yet) and the result files it writes.
struct StartedJob {
    py::object process;
    std::vector<std::string> results;
};
// Makes job j's worker for its chunk (last: the last job's).
using JobStarter = std::function<StartedJob(int64_t j, const std::vector<py::object>& chunk, bool last)>;

// For each chunk in job order: with Comments "Thread = " j+1 "/" jobs ended
// by a blank and, with chunk_sizes, the chunk's size ending the line; then
// its worker, made by `start`, is started in `group` with its files.  Then
// `meanwhile` (the parent's own work while the workers compute), the wait
// for exactly these workers (Group::join: a failed one raises the
// FileNotFoundError of its first missing file) and, with Comments, "Exiting
// computing threads".  Comments is tested for truth each time it is used.
void run_chunks(Group& group, const std::vector<std::vector<py::object>>& chunks, py::handle comments,
                bool chunk_sizes, const JobStarter& start, const std::function<void()>& meanwhile = {});

}  // namespace tq::workers
