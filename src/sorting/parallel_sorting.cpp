// The worker road of the sorting digraph's relation step.
//
// The chunked road of chunked_workers.hpp over the decision actions (never
// the profiles).  Worker j, forked from the caller, reads the construction
// context from morvane's module variables and its own process object,
// computes its chunk against the profiles and writes "splitRelation-<j>.py"
// (the chunk's relation), "splitSorting-<j>.py" (its sorting records, with
// StoreSorting) and "splitCategoryContent-<j>.py" (one array('i') of members
// per category).  The parent copies each job's values into the median-filled
// relation, merges the sorting records and gathers each category's members
// in job order, as lists.
//
// Keys of the split side that are also keys of the other side (the profiles
// entered as actions) are not sent to the workers: the parent computes them
// in its own process after the workers' results, as the one-process road
// does.
#include "chunked_workers.hpp"
#include "collector_walks.hpp"
#include "flat_tableau.hpp"
#include "relation_step.hpp"

#include <string>

namespace morvane {
namespace {

// The StoreSorting value of the call that starts the workers: the workers
// inherit it at the fork and read it as they start.  The parent reads its
// own call's value (SortingJobs::storeSorting_): a construction nested in
// its step (from a subclass's method) may start workers of its own.
bool g_store_sorting = true;

// The threadID as a 32-bit integer and the five switches as booleans.
TQ_METHOD(thread_init, (threadID), (digraph), (InitialSplit), (tempDirName), (splitActions), (hasNoVeto, False),
          (hasBipolarVeto, True), (hasSymmetricThresholds, True), (Debug, False)) {
    tq::workers::ChunkWorkerArgs args = tq::workers::chunk_worker_args(a);
    args.threadID = tq::int32_object(args.threadID);
    for (py::object* b : {&args.InitialSplit, &args.hasNoVeto, &args.hasBipolarVeto, &args.hasSymmetricThresholds,
                          &args.Debug})
        *b = tq::borrow(tq::truth(tq::to_bool(*b)));
    tq::workers::keep_chunk_worker(a[P::self], args);
    return py::none();
}

// The worker's whole work, in the forked child.
TQ_METHOD(thread_run) {
    const tq::workers::ChunkWorker w = tq::workers::enter_chunk_worker(a[P::self]);
    const bool storeSorting = g_store_sorting;
    compute_chunk(a.module(), w.digraph, w.chunk, w.initialSplit, w.hasNoVeto, w.hasBipolarVeto, w.symmetric, true,
                  [&](const char* step, py::handle result) {
                      const std::string s(step);
                      if (s == "relation")
                          tq::workers::dump(result, tq::workers::numbered("splitRelation-", w.id));
                      else if (s == "sorting" && storeSorting)
                          tq::workers::dump(result, tq::workers::numbered("splitSorting-", w.id));
                      else if (s == "contents")
                          tq::workers::dump(result, tq::workers::numbered("splitCategoryContent-", w.id));
                  });
    return py::none();
}

// categoryContent[c] += list(members) for every category of part, in order.
void gather(py::handle contents, py::handle part) {
    py::object it = tq::steal(PyObject_GetIter(part.ptr()));
    while (PyObject* ck = PyIter_Next(it.ptr())) {
        py::object c = tq::steal(ck);
        py::object members = tq::get_item(part, c);
        py::object list = tq::borrow_or_empty(PyDict_GetItemWithError(contents.ptr(), ck));  // held
        if (!list) {
            if (PyErr_Occurred()) tq::throw_error();
            list = tq::steal(PyList_New(0));
            tq::set_item(contents, c, list);
        }
        tq::extend_list(list, members);
    }
    if (PyErr_Occurred()) tq::throw_error();
}

// One call's jobs: the workers write the chunk's relation, sorting records
// and category contents; the parent merges them, then computes the kept keys
// itself.
class SortingJobs : public tq::workers::ChunkJobs {
public:
    SortingJobs(const StepArgs& s, std::vector<py::object> kept) : s_(s), kept_(std::move(kept)) {
        workerClass = tq::workers::chunk_worker_class(
            s.module, "Worker process sorting one chunk of actions.", thread_init, thread_run,
            "Computes the chunk's relation, sorting records and category contents and writes them to files.");
        hasNoVeto = s.hasNoVeto;
        hasBipolarVeto = s.hasBipolarVeto;
        symmetric = s.symmetric;
        debug = s.debug;
    }

    py::object frame() override {
        rows = tq::key_list(s_.initial);
        cols = tq::key_list(s_.terminal);
        return tq::steal(PyNumber_Long(tq::get_item(context(s_.module, "valuationdomain"), "med").ptr()));
    }

    void start_jobs() override {
        storeSorting_ = tq::to_bool(s_.storeSorting);
        g_store_sorting = storeSorting_;
    }

    // A list of the chunk's keys; the last job's chunk, every key not yet
    // taken, an array('i').
    py::object chunk_object(const std::vector<py::object>& chunk, bool last) override {
        if (last) return tq::workers::int_array(chunk);
        py::object list = tq::steal(PyList_New(0));
        for (const auto& k : chunk)
            if (PyList_Append(list.ptr(), k.ptr()) < 0) tq::throw_error();
        return list;
    }

    std::vector<std::string> results(const tq::workers::TempDir& dir, int64_t j) override {
        std::vector<std::string> files{tq::workers::job_file(dir, "splitRelation-", j)};
        if (storeSorting_) files.push_back(tq::workers::job_file(dir, "splitSorting-", j));
        files.push_back(tq::workers::job_file(dir, "splitCategoryContent-", j));
        return files;
    }

    void merge(const tq::workers::Group& group, const tq::workers::TempDir& dir, py::handle relation,
               const std::vector<std::vector<py::object>>& chunks) override {
        py::object sorting = tq::steal(PyDict_New());
        py::object contents = tq::steal(PyDict_New());
        // The sorting records, a dict per action of a dict per category,
        // are read with their rows empty, which are settled into the
        // collector's oldest generation and filled when all are read
        // (plain_unpickling.hpp); then merged in job order.
        std::vector<py::object> part_sortings;
        {
            tq::FilledAfterSettling fills;
            for (size_t j = 0; j < chunks.size(); ++j) {
                const int64_t job = static_cast<int64_t>(j);
                py::object part_contents = group.load(j, tq::workers::job_file(dir, "splitCategoryContent-", job));
                if (storeSorting_)
                    part_sortings.push_back(group.load(j, tq::workers::job_file(dir, "splitSorting-", job), &fills));
                py::object part_relation = group.load(j, tq::workers::job_file(dir, "splitRelation-", job));
                gather(contents, part_contents);
                tq::workers::copy_part(*this, relation, part_relation, chunks[j]);
            }
            fills.fill();
        }
        for (const py::object& part : part_sortings)
            if (PyDict_Update(sorting.ptr(), part.ptr()) < 0) tq::throw_error();
        part_sortings.clear();
        if (!kept_.empty()) {
            // The profiles entered as actions, in this process.
            py::object kept_list = tq::steal(PyList_New(0));
            for (const auto& k : kept_)
                if (PyList_Append(kept_list.ptr(), k.ptr()) < 0) tq::throw_error();
            ChunkResult part = compute_chunk(s_.module, s_.self, kept_list, s_.lowerClosed, s_.hasNoVeto,
                                             s_.hasBipolarVeto, s_.symmetric, false, [](const char*, py::handle) {});
            gather(contents, part.contents);
            if (storeSorting_ && PyDict_Update(sorting.ptr(), part.records.ptr()) < 0) tq::throw_error();
            tq::workers::copy_part(*this, relation, part.relation, kept_);
        }
        tq::set_attr(s_.self, "categoryContent", contents);
        if (storeSorting_) tq::set_attr(s_.self, "sorting", sorting);
    }

private:
    const StepArgs& s_;
    std::vector<py::object> kept_;
    bool storeSorting_ = true;  // this call's StoreSorting, read as its jobs start
};

}  // namespace

py::object worker_road(const StepArgs& s) {
    // A negative count has no chunk rule: refused before anything is
    // printed or forked (0 divides by zero in the plan, as the chunk rule does).
    py::object nbrCores = tq::workers::workers_asked(s.nbrCores, tq::workers::kNbrCoresRequirement);
    py::handle split_side = s.lowerClosed ? s.initial : s.terminal;
    py::handle other_side = s.lowerClosed ? s.terminal : s.initial;
    if (split_side.is_none() || other_side.is_none())
        tq::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    // The split keys; those that are also keys of the profile side stay with
    // the parent.
    std::vector<py::object> split_all = tq::key_list(split_side);
    py::object other_keys = tq::steal(PySet_New(tq::steal(PySequence_List(other_side.ptr())).ptr()));
    std::vector<py::object> split, kept;
    for (const auto& k : split_all) {
        const int in = PySet_Contains(other_keys.ptr(), k.ptr());
        if (in < 0) tq::throw_error();
        (in ? kept : split).push_back(k);
    }
    if (split.empty()) return one_process_road(s);

    SortingJobs jobs(s, std::move(kept));
    jobs.split = std::move(split);
    jobs.initialSplit = s.lowerClosed;
    return tq::workers::run_chunked_road({s.self, s.tempDir, s.comments, std::move(nbrCores)}, jobs);
}

}  // namespace morvane
