// Ordinal correlation spread over forked worker processes.
//
// With Threading and more than 4 CPUs the action keys are cut into
// contiguous chunks, one job each, as the relation's are (job_chunks.hpp).
// The calling process writes both relations and every job's keys into a
// fresh temporary directory, forks one worker per job and waits for the
// workers it started; worker j sums the pairs whose first action lies in its
// chunk and writes the two sums to "splitCorrelation-<j>.py"; the parent adds
// them up.  Otherwise the sums are computed in the calling process.
#include "correlation.hpp"
#include "digraph.hpp"
#include "fork_workers.hpp"
#include "job_chunks.hpp"

namespace bivalor {

namespace {

// ---- The worker class --------------------------------------------------------

// myThread(threadID, TempDirName, selfMultiple, otherMultiple, Debug)
TQ_METHOD(worker_init, (threadID), (TempDirName), (selfMultiple), (otherMultiple), (Debug)) {
    py::handle self = a[P::self];
    tq::workers::init_process(self);
    const int32_t sm = tq::to_int32(a[P::selfMultiple]), om = tq::to_int32(a[P::otherMultiple]);
    const bool debug = tq::to_bool(a[P::Debug]);
    if (PyObject_SetAttrString(self.ptr(), "threadID", a[P::threadID].ptr()) < 0 ||
        PyObject_SetAttrString(self.ptr(), "workingDirectory", a[P::TempDirName].ptr()) < 0 ||
        PyObject_SetAttrString(self.ptr(), "Debug", tq::truth(debug).ptr()) < 0 ||
        PyObject_SetAttrString(self.ptr(), "selfMultiple", tq::new_int(sm).ptr()) < 0 ||
        PyObject_SetAttrString(self.ptr(), "otherMultiple", tq::new_int(om).ptr()) < 0)
        tq::throw_error();
    return py::none();
}

// Runs in the forked child: the call's key list and multiples come from the
// class, which the child inherited with the parent's memory.
TQ_METHOD(worker_run) {
    py::handle self = a[P::self];
    py::object cls = tq::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    const std::string job = tq::text_of(tq::get_attr(self, "threadID"));
    py::object chdir = tq::get_attr(tq::import("os"), "chdir");
    tq::call_with(chdir, {tq::get_attr(self, "workingDirectory")});
    py::object relation = tq::workers::load("dumpRelation.py");
    py::object otherRelation = tq::workers::load("dumpOtherRelation.py");
    // Lists as they are, anything else made a list of its items.
    const py::list keys = tq::workers::load("splitActions-" + job + ".py");
    const py::list actionsList = tq::get_attr(cls, "_actionsList");
    tq::corr::Scale sc;
    sc.selfMultiple = tq::to_int32(tq::get_attr(cls, "_selfMultiple"));
    sc.otherMultiple = tq::to_int32(tq::get_attr(cls, "_otherMultiple"));
    const tq::corr::Sums sums = ordinal_sums_mappings(relation.ptr(), otherRelation.ptr(), keys, actionsList, sc);
    py::dict out;
    tq::set_item(out, "correlation", tq::new_int(sums.correlation));
    tq::set_item(out, "determination", tq::new_int(sums.determination));
    tq::workers::dump(out, "splitCorrelation-" + job + ".py");
    return py::none();
}

// The worker class of one call, holding the call's key list and multiples.
py::object worker_class(py::handle module, const py::list& actionsList, const tq::corr::Scale& sc) {
    py::object cls = tq::workers::make_worker_class(
        module, "myThread", "Worker process of one job of the parallel ordinal correlation.",
        {{"__init__", worker_init},
         {"run", worker_run, "Sums the pairs of the job's actions and writes them to its result file."}});
    if (PyObject_SetAttrString(cls.ptr(), "_actionsList", actionsList.ptr()) < 0 ||
        PyObject_SetAttrString(cls.ptr(), "_selfMultiple", tq::new_int(sc.selfMultiple).ptr()) < 0 ||
        PyObject_SetAttrString(cls.ptr(), "_otherMultiple", tq::new_int(sc.otherMultiple).ptr()) < 0)
        tq::throw_error();
    return cls;
}

tq::corr::Sums worker_sums(py::handle module, py::handle self, py::handle other, const py::list& actionsList, int32_t n,
                           int32_t nbrOfCPUs, const tq::corr::Scale& sc, bool comments, bool debug) {
    tq::workers::workers_asked(nbrOfCPUs,
                               "nbrOfCPUs must be 0 (the CPU count) or a positive number of worker processes");
    py::object myThread = worker_class(module, actionsList, sc);
    if (nbrOfCPUs == 0) nbrOfCPUs = tq::workers::cpu_count();
    if (debug) tq::print("Nbr of cpus =  " + std::to_string(nbrOfCPUs));
    if (comments) tq::print("Starting correlation computation with " + std::to_string(nbrOfCPUs) + " threads ...");
    const tq::workers::JobPlan plan = tq::workers::plan_for_workers(n, nbrOfCPUs, "nbrOfCPUs");

    tq::workers::TempDir dir{py::none()};  // removed on every way out, after the workers are joined
    tq::workers::dump(tq::get_attr(self, "relation"), dir.file("dumpRelation.py"));
    tq::workers::dump(tq::get_attr(other, "relation"), dir.file("dumpOtherRelation.py"));
    if (comments) tq::workers::print_plan(plan);
    // The relation's cut and lines, with two differences of this road: the
    // "Thread = " lines give no chunk size (they share one line with
    // "Exiting computing threads"), and the last job lists its keys as the
    // set of the keys not yet taken iterates them (its "splitActions-<j>.py"
    // holds them in that order).
    const auto chunks = tq::workers::cut_chunks(tq::key_list(actionsList), plan, tq::workers::LastChunk::set_order);
    tq::workers::Group group;  // after the directory: on failure the workers go first
    auto start_job = [&](int64_t j, const std::vector<py::object>& chunk, bool) {
        py::object split = tq::steal(PyList_New(0));
        for (const auto& k : chunk)
            if (PyList_Append(split.ptr(), k.ptr()) < 0) tq::throw_error();
        tq::workers::dump(split, tq::workers::job_file(dir, "splitActions-", j));
        py::object worker = tq::call_with(myThread, {tq::new_int(j), dir.path_object(), tq::new_int(sc.selfMultiple),
                                                     tq::new_int(sc.otherMultiple), tq::truth(debug)});
        return tq::workers::StartedJob{std::move(worker), {tq::workers::job_file(dir, "splitCorrelation-", j)}};
    };
    tq::workers::run_chunks(group, chunks, tq::truth(comments), false, start_job);
    tq::corr::Sums total;
    for (size_t j = 0; j < chunks.size(); ++j) {
        py::object part = group.load(j, tq::workers::job_file(dir, "splitCorrelation-", static_cast<int64_t>(j)));
        if (debug) tq::print("splitCorrelation " + tq::text_of(part));
        const int64_t c = tq::to_int64(tq::get_item(part, "correlation"));
        const int64_t d = tq::to_int64(tq::get_item(part, "determination"));
        if (__builtin_add_overflow(total.correlation, c, &total.correlation) ||
            __builtin_add_overflow(total.determination, d, &total.determination))
            tq::raise(PyExc_OverflowError, "value too large to convert to int");
    }
    dir.remove();
    return total;
}

}  // namespace

TQ_METHOD(computeOrdinalCorrelationMP, (other), (Threading, True), (nbrOfCPUs, 0), (Comments, False),
          (Debug, False)) {
    py::handle self = a[P::self], other = a[P::other];
    const bool threading = tq::to_bool(a[P::Threading]);
    const int32_t nbrOfCPUs = tq::to_int32(a[P::nbrOfCPUs]);
    const bool comments = tq::to_bool(a[P::Comments]);
    const bool debug = tq::to_bool(a[P::Debug]);

    const int32_t n = tq::to_int32(tq::get_attr(self, "order"));
    // The order counts the actions: a negative one has no pairs to compare
    // nor any split over workers.
    if (n < 0) tq::raise(PyExc_ValueError, "the digraph's order must be its number of actions, not " + std::to_string(n));
    py::list actionsList = tq::list_of(tq::get_attr(self, "actions"));
    const tq::corr::Scale sc = correlation_scale(self, other, false, debug);
    const int64_t commonMax = static_cast<int64_t>(sc.sMax) * sc.selfMultiple;

    bool workers = false;
    if (threading) workers = tq::workers::cpu_count() > 4;
    tq::corr::Sums sums;
    if (workers) {
        // Nothing to compare: no worker is started.
        if (n == 0) return correlation_result(tq::corr::Sums{}, tq::new_int(n), commonMax);
        sums = worker_sums(a.module(), self, other, actionsList, n, nbrOfCPUs, sc, comments, debug);
    } else {
        if (debug) tq::print("No threading !");
        sums = ordinal_sums_mappings(tq::get_attr(self, "relation").ptr(), tq::get_attr(other, "relation").ptr(),
                                     actionsList, actionsList, sc);
    }
    return correlation_result(sums, tq::new_int(n), commonMax);
}

}  // namespace bivalor
