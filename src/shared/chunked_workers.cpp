#include "chunked_workers.hpp"

#include "job_plan_errors.hpp"
#include "objects.hpp"

#include <string>

namespace tq::workers {

py::object int_array(const std::vector<py::object>& keys) {
    static PyObject* const array_type = get_attr(import("array"), "array").release().ptr();
    py::object lst = steal(PyList_New(static_cast<Py_ssize_t>(keys.size())));
    for (size_t k = 0; k < keys.size(); ++k) {
        Py_INCREF(keys[k].ptr());
        PyList_SET_ITEM(lst.ptr(), static_cast<Py_ssize_t>(k), keys[k].ptr());
    }
    return steal(PyObject_CallFunction(array_type, "sO", "i", lst.ptr()));
}

py::object workers_asked(py::handle nbrCores) {
    if (nbrCores.is_none()) return py::object();
    py::object count = steal(PyNumber_Index(nbrCores.ptr()));
    const int negative = PyObject_RichCompareBool(count.ptr(), new_int(0).ptr(), Py_LT);
    if (negative < 0) throw_error();
    if (negative)
        raise(PyExc_ValueError,
              "nbrCores must be a non-negative number of worker processes or None, not " + text_of(count));
    return count;
}

// ---- The worker class --------------------------------------------------------

py::object my_thread_class(py::handle module, const char* doc, const Declared& init, const Declared& run,
                           const char* run_doc) {
    return make_worker_class(module, "myThread", doc, {{"__init__", init}, {"run", run, run_doc}});
}

void enter_working_directory(py::handle self) {
    py::object os = import("os");
    call_method_with(os, "chdir", {get_attr(self, "workingDirectory")});
}

void keep_chunk_worker(py::handle self, const ChunkWorkerArgs& args) {
    init_process(self);
    set_attr(self, "threadID", args.threadID);
    set_attr(self, "digraph", args.digraph);
    set_attr(self, "InitialSplit", args.InitialSplit);
    set_attr(self, "workingDirectory", args.tempDirName);
    set_attr(self, "splitActions", args.splitActions);
    set_attr(self, "hasNoVeto", args.hasNoVeto);
    set_attr(self, "hasBipolarVeto", args.hasBipolarVeto);
    set_attr(self, "hasSymmetricThresholds", args.hasSymmetricThresholds);
    set_attr(self, "Debug", args.Debug);
}

ChunkWorker enter_chunk_worker(py::handle self) {
    enter_working_directory(self);
    ChunkWorker w;
    w.id = static_cast<long>(to_int64(get_attr(self, "threadID")));
    w.digraph = get_attr(self, "digraph");
    w.chunk = get_attr(self, "splitActions");
    w.initialSplit = to_bool(get_attr(self, "InitialSplit"));
    w.hasNoVeto = to_bool(get_attr(self, "hasNoVeto"));
    w.hasBipolarVeto = to_bool(get_attr(self, "hasBipolarVeto"));
    w.symmetric = to_bool(get_attr(self, "hasSymmetricThresholds"));
    return w;
}

// ---- The road ----------------------------------------------------------------

namespace {

// dst[x][y] = src[x][y] for x in xs, y in ys.
void copy_values(py::handle dst, py::handle src, const std::vector<py::object>& xs, const std::vector<py::object>& ys) {
    for (const auto& x : xs) {
        py::object from = get_item(src, x);
        py::object to = get_item(dst, x);
        for (const auto& y : ys) set_item(to, y, get_item(from, y));
    }
}

// Every pair of rows x cols holding med, rows and columns in their order.
py::object median_relation(const std::vector<py::object>& rows, const std::vector<py::object>& cols, py::handle med) {
    py::object relation = steal(PyDict_New());
    for (const auto& x : rows) {
        py::object row = steal(_PyDict_NewPresized(static_cast<Py_ssize_t>(cols.size())));
        for (const auto& y : cols) set_item(row, y, med);
        set_item(relation, x, row);
    }
    return relation;
}

void print_count(const char* text, py::handle value) { print_items({py::str(text), value}); }

}  // namespace

void copy_part(const ChunkJobs& jobs, py::handle relation, py::handle part, const std::vector<py::object>& chunk) {
    if (jobs.initialSplit)
        copy_values(relation, part, chunk, jobs.cols);
    else
        copy_values(relation, part, jobs.rows, chunk);
}

py::object run_chunked_road(const ChunkedRoad& road, ChunkJobs& jobs) {
    auto comments = [&] { return to_bool(road.comments); };
    if (comments()) print("Threading ...");
    TempDir dir(road.tempDir);
    jobs.prepare(dir);

    py::object nbrCores = road.nbrCores ? road.nbrCores : new_int(cpu_count());
    if (comments()) print_count("Nbr of cpus = ", nbrCores);
    set_attr(road.digraph, "nbrThreads", nbrCores);

    // The split keys as 32-bit integers, in split order.
    py::object key_array = int_array(jobs.split);
    const int64_t n = static_cast<int64_t>(jobs.split.size());
    std::vector<py::object> keys;
    keys.reserve(jobs.split.size());
    for (int64_t k = 0; k < n; ++k) keys.push_back(steal(PySequence_GetItem(key_array.ptr(), k)));

    // More workers asked for than 64 bits hold plan as n workers would:
    // one key a job.
    int overflow = 0;
    long long cores = PyLong_AsLongLongAndOverflow(nbrCores.ptr(), &overflow);
    if (cores == -1 && PyErr_Occurred()) throw_error();
    if (overflow) cores = n;
    if (cores == 0) raise(PyExc_ZeroDivisionError, "integer division or modulo by zero");
    const JobPlan plan = plan_jobs(n, cores);
    const int64_t jobCount = plan.jobs;
    if (comments()) {
        print_count("nbr of actions to split", new_int(n));
        print_count("nbr of jobs = ", new_int(jobCount));
        print_count("nbr of splitActions = ", new_int(plan.chunk));
    }

    py::object med = jobs.frame();
    py::object relation = median_relation(jobs.rows, jobs.cols, med);

    jobs.start_jobs();
    std::vector<std::vector<py::object>> chunks;
    chunks.reserve(static_cast<size_t>(jobCount));
    py::str path = dir.path_object();
    Group group;  // after the directory: on failure the workers go first
    {
        py::object remain = steal(PySet_New(key_array.ptr()));
        for (int64_t j = 0; j < jobCount; ++j) {
            if (comments()) print("Thread = " + std::to_string(j + 1) + "/" + std::to_string(jobCount), " ");
            const bool last = j == jobCount - 1;
            std::vector<py::object> chunk;
            if (!last) {
                for (int64_t i = plan.begin(j); i < plan.end(j); ++i) chunk.push_back(keys[i]);
            } else {
                // Every key not yet taken, once each, in split order.
                py::object seen = steal(PySet_New(nullptr));
                for (const auto& k : keys) {
                    const int in_remain = PySet_Contains(remain.ptr(), k.ptr());
                    const int in_seen = PySet_Contains(seen.ptr(), k.ptr());
                    if (in_remain < 0 || in_seen < 0) throw_error();
                    if (in_remain && !in_seen) {
                        chunk.push_back(k);
                        if (PySet_Add(seen.ptr(), k.ptr()) < 0) throw_error();
                    }
                }
            }
            if (comments()) print(std::to_string(chunk.size()));
            for (const auto& k : chunk)
                if (PySet_Discard(remain.ptr(), k.ptr()) < 0) throw_error();
            py::object worker = jobs.worker(j, chunk, last, path);
            chunks.push_back(std::move(chunk));
            group.start(worker, jobs.results(dir, j));
        }
    }
    group.join();
    if (comments()) print("Exiting computing threads");

    jobs.merge(group, dir, relation, chunks);
    dir.remove();
    return relation;
}

}  // namespace tq::workers
