/*
 * Cuts a key list into one chunk per planned job, then starts a worker for each chunk and waits
 * for them all. The plan gives the positions of every job but the last, whose keys are found by
 * elimination, so those earlier chunks must be cut first. The chunk's index is the job number that
 * the starter receives, so results can be merged in job order.
 */
#include "job_chunks.hpp"

#include "objects.hpp"

#include <algorithm>

namespace tq::workers {

namespace {

void print_count(const char* text, int64_t value) { print_items({py::str(text), new_int(value)}); }

}  // namespace

void print_plan(const JobPlan& plan) {
    print_count("nbr of actions to split", plan.keys);
    print_count("nbr of jobs = ", plan.jobs);
    print_count("nbr of splitActions = ", plan.chunk);
}

std::vector<std::vector<py::object>> cut_chunks(const std::vector<py::object>& keys, const JobPlan& plan,
                                                LastChunk order) {
    std::vector<std::vector<py::object>> chunks;
    // A plan for no keys has no jobs; without this return an empty last chunk would be added and a
    // worker started for it.
    if (plan.jobs < 1) return chunks;
    chunks.reserve(static_cast<size_t>(plan.jobs));
    const int64_t size = static_cast<int64_t>(keys.size());
    auto position = [&](int64_t p) { return std::min(p, size); };
    for (int64_t j = 0; j + 1 < plan.jobs; ++j)
        chunks.emplace_back(keys.begin() + position(plan.begin(j)), keys.begin() + position(plan.end(j)));

    // Repeated keys make this differ from the tail of the list: a, b, a, c in two jobs of 2 gives
    // a, b and then only c.
    std::vector<py::object> last;
    if (order == LastChunk::list_order) {
        std::vector<int32_t> values;
        values.reserve(keys.size());
        for (const auto& k : keys) values.push_back(to_int32(k));
        for (int64_t p : kernel::last_job_positions(plan, values.data(), size)) last.push_back(keys[p]);
    } else {
        // The set starts from the whole list because its iteration order can depend on the keys
        // since removed.
        py::object remain = steal(PySet_New(nullptr));
        for (const auto& k : keys)
            if (PySet_Add(remain.ptr(), k.ptr()) < 0) throw_error();
        for (const auto& chunk : chunks)
            for (const auto& k : chunk)
                if (PySet_Discard(remain.ptr(), k.ptr()) < 0) throw_error();
        py::object it = steal(PyObject_GetIter(remain.ptr()));
        while (PyObject* k = PyIter_Next(it.ptr())) last.push_back(steal(k));
        // PyIter_Next returns null both at the end and on an error.
        if (PyErr_Occurred()) throw_error();
    }
    chunks.push_back(std::move(last));
    return chunks;
}

void run_chunks(Group& group, const std::vector<std::vector<py::object>>& chunks, py::handle comments,
                bool chunk_sizes, const JobStarter& start, const std::function<void()>& meanwhile) {
    const int64_t jobs = static_cast<int64_t>(chunks.size());
    for (int64_t j = 0; j < jobs; ++j) {
        const std::vector<py::object>& chunk = chunks[static_cast<size_t>(j)];
        if (to_bool(comments)) print("Thread = " + std::to_string(j + 1) + "/" + std::to_string(jobs), " ");
        if (chunk_sizes && to_bool(comments)) print(std::to_string(chunk.size()));
        StartedJob job = start(j, chunk, j + 1 == jobs);
        group.start(job.process, std::move(job.results));
    }
    // Runs before the join, so the parent works alongside its workers.
    if (meanwhile) meanwhile();
    group.join();
    if (to_bool(comments)) print("Exiting computing threads");
}

}  // namespace tq::workers
