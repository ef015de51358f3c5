// The worker branch of computeSortingCharacteristics: the sorting record of
// all the actions computed by forked worker processes.
//
// The parent writes, in a private temporary directory, "dumpSelfRelation.py"
// (the relation), "dumpCategories.py" (the category keys) and, for each slot
// j whose chunk of ceiling(na / nbrOfCPUs) consecutive actions is not empty,
// "dumpActions<j>.py" (the chunk), then forks worker j.  Worker j changes into
// the directory, reads the three files, applies the sorting rule to its chunk
// and writes its partial record to "sorting-<j>.py".  The parent joins the
// processes it started and merges the partial records in worker order, so the
// result equals the one-process record in its values and key orders.  The
// directory goes at the end, also when the call fails.
#include "collector_walks.hpp"
#include "fork_workers.hpp"
#include "job_plan_errors.hpp"
#include "sorting_results.hpp"

#include <string>

namespace morvane {
namespace {

TQ_METHOD(characteristics_worker_init, (threadID), (tempDirName), (nq), (Min), (Max), (LowerClosed), (Debug)) {
    py::handle self = a[P::self];
    tq::workers::init_process(self);
    tq::set_attr(self, "threadID", tq::int32_object(a[P::threadID]));
    tq::set_attr(self, "workingDirectory", a[P::tempDirName]);
    tq::set_attr(self, "nq", tq::int32_object(a[P::nq]));
    tq::set_attr(self, "Min", tq::int32_object(a[P::Min]));
    tq::set_attr(self, "Max", tq::int32_object(a[P::Max]));
    tq::set_attr(self, "LowerClosed", py::bool_(tq::to_bool(a[P::LowerClosed])));
    tq::set_attr(self, "Debug", py::bool_(tq::to_bool(a[P::Debug])));
    return py::none();
}

// The worker's whole work, in the forked child.
TQ_METHOD(characteristics_worker_run) {
    py::handle self = a[P::self];
    tq::workers::enter_working_directory(self);
    const std::string j = std::to_string(tq::to_int32(tq::get_attr(self, "threadID")));
    py::object relation = tq::workers::load("dumpSelfRelation.py");
    py::object catKeys = tq::workers::load("dumpCategories.py");
    py::object chunk = tq::workers::load("dumpActions" + j + ".py");
    tq::ValuationBounds b;
    b.min = tq::to_int32(tq::get_attr(self, "Min"));
    b.max = tq::to_int32(tq::get_attr(self, "Max"));
    const bool lowerClosed = tq::to_bool(tq::get_attr(self, "LowerClosed"));
    const int32_t nq = tq::to_int32(tq::get_attr(self, "nq"));
    py::object record = characteristics_of(relation, chunk, catKeys, lowerClosed, nq, b);
    if (tq::to_bool(tq::get_attr(self, "Debug"))) {
        // One trace piece per action and category, on one line per worker.
        py::object it = tq::steal(PyObject_GetIter(record.ptr()));
        while (PyObject* xk = PyIter_Next(it.ptr())) {
            py::object x = tq::steal(xk);
            py::object row = tq::get_item(record, x);
            const std::string xs = tq::text_of(x);
            py::object cit = tq::steal(PyObject_GetIter(row.ptr()));
            while (PyObject* ck = PyIter_Next(cit.ptr())) {
                py::object c = tq::steal(ck);
                py::object rec = tq::get_item(row, c);
                tq::print(xs + " in " + tq::text_of(c) + ": low = " +
                              two_decimals(tq::get_item(rec, py::handle(tq::record_keys::low_limit()))) + ", high = " +
                              two_decimals(tq::get_item(rec, py::handle(tq::record_keys::not_high_limit()))),
                          " ");
            }
            if (PyErr_Occurred()) tq::throw_error();
        }
        if (PyErr_Occurred()) tq::throw_error();
    }
    tq::workers::dump(record, "sorting-" + j + ".py");
    return py::none();
}

double wall_clock() { return tq::to_double(tq::call_method(tq::import("time"), "time")); }

}  // namespace

py::object characteristics_by_workers(const CharacteristicsJob& job) {
    // A negative count has no chunk rule: refused before anything is
    // written or forked (0 divides by zero in the plan, once the input files
    // are written; the directory goes with them).
    const int64_t cpus =
        tq::workers::workers_asked(job.nbrOfCPUs, "nbrOfCPUs must be a positive number of worker processes");
    py::object cls = tq::workers::my_thread_class(
        job.module, "Worker process computing the sorting characteristics of one chunk of actions.",
        characteristics_worker_init, characteristics_worker_run,
        "Computes the sorting characteristics of the chunk and writes them to its file.");
    if (job.comments) tq::print("Threaded computing of sorting characteristics ...");
    tq::workers::TempDir dir{py::none()};  // before the Group: it goes after the workers
    const double t0 = wall_clock();
    tq::workers::dump(job.relation, dir.file("dumpSelfRelation.py"));
    tq::workers::dump(job.categories, dir.file("dumpCategories.py"));
    const Py_ssize_t na_ = PyList_GET_SIZE(job.actions.ptr());
    const int64_t na = na_;
    if (job.comments) {
        py::object seconds = tq::tuple_of({py::float_(wall_clock() - t0)});
        tq::print("Dump relation: " + tq::utf8_lossless(tq::percent(py::str("%.5f"), seconds)));
        tq::print_items({py::str("Nbr of actions"), tq::new_int(na)});
    }
    // The job plan of the other worker roads (0 workers divide by zero), with
    // this road's own lines: the chunk size printed as "jobs/thread", and a
    // progress piece "thread = j+1/nbrOfCPUs..." for every worker asked for,
    // all on one line, the slots past the plan's jobs too (they start no
    // worker); the chunks are plain slices of the action list, repeated keys
    // and all, the last one taking the rest.
    const tq::workers::JobPlan plan = tq::workers::plan_for_workers(na, cpus, "nbrOfCPUs");
    if (job.comments) {
        tq::print_items({py::str("Nbr of threads = "), tq::new_int(cpus)});
        tq::print_items({py::str("Nbr of jobs/thread"), tq::new_int(plan.chunk)});
    }
    const Py_ssize_t nq = PyObject_Length(tq::get_attr(job.self, "limitingQuantiles").ptr());
    if (nq < 0) tq::throw_error();
    const tq::ValuationBounds b = tq::valuation_bounds(tq::get_attr(job.self, "valuationdomain"));
    py::str path = dir.path_object();

    tq::workers::Group group;
    for (int64_t j = 0; j < cpus; ++j) {
        if ((j & 0xFFF) == 0xFFF) tq::check_signals();
        if (job.comments) tq::print("thread = " + std::to_string(j + 1) + "/" + std::to_string(cpus), "...");
        if (j >= plan.jobs) {
            if (!job.comments) break;
            continue;
        }
        py::object chunk = tq::steal(PyList_GetSlice(job.actions.ptr(), plan.begin(j), plan.end(j)));
        tq::workers::dump(chunk, tq::workers::job_file(dir, "dumpActions", j));
        py::object worker = tq::call_with(cls, {tq::new_int(j), path, tq::new_int(nq - 1), tq::new_int(b.min),
                                                tq::new_int(b.max), tq::truth(job.lowerClosed), tq::truth(job.debug)});
        group.start(worker, {tq::workers::job_file(dir, "sorting-", j)});
    }
    group.join();
    if (job.comments) tq::print("Exit " + std::to_string(plan.jobs) + " threads");

    // The partial records, a dict per action of a dict per category, are
    // read with their rows empty, which are settled into the collector's
    // oldest generation and filled when all are read (plain_unpickling.hpp);
    // then merged in worker order.
    std::vector<py::object> parts;
    {
        tq::FilledAfterSettling fills;
        for (int64_t th = 0; th < plan.jobs; ++th)
            parts.push_back(group.load(static_cast<size_t>(th), tq::workers::job_file(dir, "sorting-", th), &fills));
        fills.fill();
    }
    py::object merged = tq::steal(PyDict_New());
    for (const py::object& part : parts)
        if (PyDict_Update(merged.ptr(), part.ptr()) < 0) tq::throw_error();
    parts.clear();
    dir.remove();
    return merged;
}

}  // namespace morvane
