// The relation of a digraph computed in the calling process or by forked
// worker processes (_constructRelationWithThreading and its worker class).
//
// Worker road: the chunked road of chunked_workers.hpp over the shorter key
// list (the column list when both are equally long).  Worker j runs the
// kernel on its chunk against every action of the digraph it inherited at the
// fork and pickles its rows or columns to "splitRelation-<j>.py"; the parent
// also writes the digraph to "dumpSelf.py" (which nothing reads back) and
// copies each job's part into the median-filled relation in job order.
#include "chunked_workers.hpp"
#include "digraph.hpp"
#include "objects.hpp"

namespace bivalor {
namespace {

// Calls digraph._constructRelationSimple(criteria, evaluation, initial=...,
// terminal=..., hasNoVeto=..., hasBipolarVeto=..., hasSymmetricThresholds=...,
// Debug=...) through the instance, so that subclasses see their own kernel.
py::object call_kernel(py::handle digraph, py::handle criteria, py::handle evaluation, py::handle initial,
                       py::handle terminal, bool hasNoVeto, bool hasBipolarVeto, bool symmetric, bool debug) {
    return tq::call_method_with(digraph, "_constructRelationSimple", {criteria, evaluation},
                                {{"initial", initial}, {"terminal", terminal}, {"hasNoVeto", tq::truth(hasNoVeto)},
                                 {"hasBipolarVeto", tq::truth(hasBipolarVeto)},
                                 {"hasSymmetricThresholds", tq::truth(symmetric)}, {"Debug", tq::truth(debug)}});
}

// ---- the worker class ------------------------------------------------------

// The arguments are kept as given.
TQ_METHOD(thread_init, (threadID), (digraph), (InitialSplit), (tempDirName), (splitActions), (hasNoVeto),
          (hasBipolarVeto), (hasSymmetricThresholds), (Debug)) {
    tq::workers::keep_chunk_worker(a[P::self], tq::workers::chunk_worker_args(a));
    return py::none();
}

// The worker's whole work, in the forked child.
TQ_METHOD(thread_run) {
    const tq::workers::ChunkWorker w = tq::workers::enter_chunk_worker(a[P::self]);
    py::object none = py::none();
    py::object rel = call_kernel(w.digraph, tq::get_attr(w.digraph, "criteria"), tq::get_attr(w.digraph, "evaluation"),
                                 w.initialSplit ? w.chunk : none, w.initialSplit ? none : w.chunk, w.hasNoVeto,
                                 w.hasBipolarVeto, w.symmetric, false);
    tq::workers::dump(rel, tq::workers::numbered("splitRelation-", w.id));
    return py::none();
}

// ---- the parent's side -------------------------------------------------------

// One call's jobs: every chunk's worker gets the digraph at the fork and
// writes the chunk's rows or columns; the parent copies them in.
class RelationJobs : public tq::workers::ChunkJobs {
public:
    RelationJobs(py::handle self, py::handle module) : self_(self), module_(module) {}

    void prepare(const tq::workers::TempDir& dir) override {
        if (debug) {
            const std::string path = tq::text_of(dir.path_object());
            tq::print("temDirName, selfFileName " + path + " " + path + "/dumpSelf.py");
        }
        tq::workers::dump(self_, dir.file("dumpSelf.py"));
    }

    py::object frame() override {
        static const tq::PerInterpreter med_key("med");
        return tq::steal(PyObject_GetItem(tq::get_attr(self_, "valuationdomain").ptr(), med_key));
    }

    void start_jobs() override {
        workerClass = tq::workers::chunk_worker_class(
            module_, "Worker process computing the relation of one chunk of keys.", thread_init, thread_run,
            "Computes the chunk's relation and writes it to splitRelation-<threadID>.py.");
    }

    std::vector<std::string> results(const tq::workers::TempDir& dir, int64_t j) override {
        return {tq::workers::job_file(dir, "splitRelation-", j)};
    }

    void merge(const tq::workers::Group& group, const tq::workers::TempDir& dir, py::handle relation,
               const std::vector<std::vector<py::object>>& chunks) override {
        for (size_t j = 0; j < chunks.size(); ++j) {
            py::object part = group.load(j, tq::workers::job_file(dir, "splitRelation-", static_cast<int64_t>(j)));
            tq::workers::copy_part(*this, relation, part, chunks[j]);
        }
    }

private:
    py::handle self_, module_;
};

}  // namespace

TQ_METHOD(constructRelationWithThreading, (criteria), (evaluation), (initial, None), (terminal, None),
          (hasNoVeto, False), (hasBipolarVeto, True), (Debug, False), (hasSymmetricThresholds, True),
          (Threading, False), (tempDir, None), (WithConcordanceRelation, False), (WithVetoCounts, False),
          (nbrCores, None), (Comments, False)) {
    py::handle self = a[P::self], criteria = a[P::criteria], evaluation = a[P::evaluation], initial = a[P::initial],
               terminal = a[P::terminal];
    const bool hasNoVeto = tq::to_bool(a[P::hasNoVeto]);
    const bool hasBipolarVeto = tq::to_bool(a[P::hasBipolarVeto]);
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool symmetric = tq::to_bool(a[P::hasSymmetricThresholds]);
    const bool threading = tq::to_bool(a[P::Threading]);
    py::handle tempDir = a[P::tempDir];
    tq::to_bool(a[P::WithConcordanceRelation]);  // WithConcordanceRelation: no effect
    tq::to_bool(a[P::WithVetoCounts]);  // WithVetoCounts: no effect
    py::handle nbrCoresArg = a[P::nbrCores];
    py::handle comments_obj = a[P::Comments];

    auto one_process = [&]() -> py::object {
        tq::set_attr(self, "nbrThreads", tq::new_int(1));
        return call_kernel(self, criteria, evaluation, initial, terminal, hasNoVeto, hasBipolarVeto, symmetric, debug);
    };
    if (!threading || tq::workers::cpu_count() < 2) return one_process();

    // A negative count has no chunk rule: refused before anything is
    // printed or forked (0 divides by zero in the plan, as the chunk rule does).
    py::object nbrCores = tq::workers::workers_asked(nbrCoresArg, tq::workers::kNbrCoresRequirement);
    // None key lists stand for the keys of the digraph's actions.
    std::vector<py::object> rows =
        tq::key_list(initial.is_none() ? tq::get_attr(self, "actions") : tq::borrow(initial));
    std::vector<py::object> cols =
        tq::key_list(terminal.is_none() ? tq::get_attr(self, "actions") : tq::borrow(terminal));
    // Nothing to split: no worker is forked, the one-process road answers.
    if (rows.empty() || cols.empty()) return one_process();

    RelationJobs jobs(self, a.module());
    jobs.hasNoVeto = hasNoVeto;
    jobs.hasBipolarVeto = hasBipolarVeto;
    jobs.symmetric = symmetric;
    jobs.debug = debug;
    jobs.initialSplit = rows.size() < cols.size();
    jobs.split = jobs.initialSplit ? rows : cols;
    jobs.rows = std::move(rows);
    jobs.cols = std::move(cols);
    return tq::workers::run_chunked_road({self, tempDir, comments_obj, std::move(nbrCores)}, jobs);
}

}  // namespace bivalor
