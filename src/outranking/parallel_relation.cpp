// The relation of a digraph computed in the calling process or by forked
// worker processes (_constructRelationWithThreading and its worker class).
//
// Worker road: the shorter key list (the column list when both are equally
// long) is cut into contiguous chunks of ceiling(n / nbrCores) 32-bit integer
// keys, the last job taking every key not yet assigned; worker j runs the
// kernel on its chunk against every action of the digraph it inherited at the
// fork and pickles its rows or columns to "splitRelation-<j>.py" in a private
// temporary directory; the parent fills the relation with the median value,
// joins the workers it started and copies each job's part in job order.
#include "digraph.hpp"
#include "flat_tableau.hpp"
#include "fork_workers.hpp"
#include "job_plan.hpp"
#include "objects.hpp"

#include <cstdio>
#include <unordered_set>

namespace bivalor {
namespace {

namespace workers = tq::workers;
using tq::get_attr;
using tq::get_item;
using tq::set_attr;
using tq::set_item;

// Calls digraph._constructRelationSimple(criteria, evaluation, initial=...,
// terminal=..., hasNoVeto=..., hasBipolarVeto=..., hasSymmetricThresholds=...,
// Debug=...) through the instance, so that subclasses see their own kernel.
py::object call_kernel(py::handle digraph, py::handle criteria, py::handle evaluation, py::handle initial,
                       py::handle terminal, bool hasNoVeto, bool hasBipolarVeto, bool symmetric, bool debug) {
    auto truth = [](bool b) { return b ? Py_True : Py_False; };
    return tq::call_method_with(digraph, "_constructRelationSimple", {criteria, evaluation},
                                {{"initial", initial}, {"terminal", terminal}, {"hasNoVeto", truth(hasNoVeto)},
                                 {"hasBipolarVeto", truth(hasBipolarVeto)},
                                 {"hasSymmetricThresholds", truth(symmetric)}, {"Debug", truth(debug)}});
}

py::object int_array(const std::vector<PyObject*>& keys) {
    static PyObject* const array_type = get_attr(tq::import("array"), "array").release().ptr();
    py::object lst = tq::steal(PyList_New(static_cast<Py_ssize_t>(keys.size())));
    for (size_t k = 0; k < keys.size(); ++k) {
        Py_INCREF(keys[k]);
        PyList_SET_ITEM(lst.ptr(), static_cast<Py_ssize_t>(k), keys[k]);
    }
    return tq::steal(PyObject_CallFunction(array_type, "sO", "i", lst.ptr()));
}

// ---- the worker class ------------------------------------------------------

TQ_METHOD(thread_init, (threadID), (digraph), (InitialSplit), (tempDirName), (splitActions), (hasNoVeto),
          (hasBipolarVeto), (hasSymmetricThresholds), (Debug)) {
    py::handle self = a[P::self];
    workers::init_process(self);
    set_attr(self, "threadID", a[P::threadID]);
    set_attr(self, "digraph", a[P::digraph]);
    set_attr(self, "InitialSplit", a[P::InitialSplit]);
    set_attr(self, "workingDirectory", a[P::tempDirName]);
    set_attr(self, "splitActions", a[P::splitActions]);
    set_attr(self, "hasNoVeto", a[P::hasNoVeto]);
    set_attr(self, "hasBipolarVeto", a[P::hasBipolarVeto]);
    set_attr(self, "hasSymmetricThresholds", a[P::hasSymmetricThresholds]);
    set_attr(self, "Debug", a[P::Debug]);
    return py::none();
}

// The worker's whole work, in the forked child.
TQ_METHOD(thread_run) {
    py::handle self = a[P::self];
    tq::import("os").attr("chdir")(get_attr(self, "workingDirectory"));
    py::object digraph = get_attr(self, "digraph");
    const bool initial_split = tq::to_bool(get_attr(self, "InitialSplit"));
    py::object chunk = get_attr(self, "splitActions");
    py::object none = py::none();
    py::object rel = call_kernel(digraph, get_attr(digraph, "criteria"), get_attr(digraph, "evaluation"),
                                 initial_split ? chunk : none, initial_split ? none : chunk,
                                 tq::to_bool(get_attr(self, "hasNoVeto")), tq::to_bool(get_attr(self, "hasBipolarVeto")),
                                 tq::to_bool(get_attr(self, "hasSymmetricThresholds")), false);
    const long id = static_cast<long>(tq::to_int64(get_attr(self, "threadID")));
    workers::dump(rel, workers::numbered("splitRelation-", id));
    return py::none();
}

// The worker class of one call, belonging to the calling method's module.
py::object worker_class(py::handle module) {
    return workers::make_worker_class(
        module, "myThread", "Worker process computing the relation of one chunk of keys.",
        {
            {"__init__", thread_init},
            {"run", thread_run, "Computes the chunk's relation and writes it to splitRelation-<threadID>.py."},
        });
}

// ---- merging ---------------------------------------------------------------

void print_items(const std::string& text, py::handle value) {
    tq::print(text + " " + tq::text_of(value));
}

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
        set_attr(self, "nbrThreads", tq::new_int(1));
        return call_kernel(self, criteria, evaluation, initial, terminal, hasNoVeto, hasBipolarVeto, symmetric, debug);
    };
    if (!threading || workers::cpu_count() < 2) return one_process();

    // A negative count has no chunk rule: refused before anything is forked.
    py::object nbrCores;
    if (!nbrCoresArg.is_none()) {
        nbrCores = tq::steal(PyNumber_Index(nbrCoresArg.ptr()));
        if (PyObject_RichCompareBool(nbrCores.ptr(), tq::new_int(0).ptr(), Py_LT) == 1)
            tq::raise(PyExc_ValueError, "nbrCores must be a non-negative number of worker processes or None, not " +
                                            tq::text_of(nbrCores));
    }
    // None key lists stand for the keys of the digraph's actions.
    std::vector<py::object> rows = tq::key_list(initial.is_none() ? get_attr(self, "actions") : tq::borrow(initial));
    std::vector<py::object> cols = tq::key_list(terminal.is_none() ? get_attr(self, "actions") : tq::borrow(terminal));
    // Nothing to split: no worker is forked, the one-process road answers.
    if (rows.empty() || cols.empty()) return one_process();

    auto comments = [&] { return tq::to_bool(comments_obj); };
    if (comments()) tq::print("Threading ...");
    workers::TempDir dir(tempDir);
    if (debug) {
        const std::string path = tq::text_of(dir.path_object());
        tq::print("temDirName, selfFileName " + path + " " + path + "/dumpSelf.py");
    }
    workers::dump(self, dir.file("dumpSelf.py"));

    if (!nbrCores) nbrCores = tq::new_int(workers::cpu_count());
    if (comments()) print_items("Nbr of cpus = ", nbrCores);
    set_attr(self, "nbrThreads", nbrCores);
    const int64_t cores = tq::to_int64(nbrCores);

    const bool initial_split = rows.size() < cols.size();
    const std::vector<py::object>& split = initial_split ? rows : cols;
    // The split keys as 32-bit integers (type and range checked like array('i')).
    std::vector<PyObject*> split_ptrs;
    for (const auto& k : split) split_ptrs.push_back(k.ptr());
    py::object key_array = int_array(split_ptrs);
    const int64_t n = static_cast<int64_t>(split.size());
    std::vector<py::object> keys;
    keys.reserve(split.size());
    for (int64_t k = 0; k < n; ++k) keys.push_back(tq::steal(PySequence_GetItem(key_array.ptr(), k)));

    if (cores == 0) tq::raise(PyExc_ZeroDivisionError, "integer division or modulo by zero");
    const workers::JobPlan plan = workers::plan_jobs(n, cores);
    const int64_t jobs = plan.jobs;
    if (comments()) {
        print_items("nbr of actions to split", tq::new_int(n));
        print_items("nbr of jobs = ", tq::new_int(jobs));
        print_items("nbr of splitActions = ", tq::new_int(plan.chunk));
    }

    // The relation in initial x terminal order, filled with the median value.
    static PyObject* const med_key = tq::interned("med");
    py::object med = tq::steal(PyObject_GetItem(get_attr(self, "valuationdomain").ptr(), med_key));
    py::object result = tq::steal(PyDict_New());
    for (const auto& x : rows) {
        py::object row = tq::steal(_PyDict_NewPresized(static_cast<Py_ssize_t>(cols.size())));
        for (const auto& y : cols) set_item(row, y, med);
        set_item(result, x, row);
    }

    // Chunks: positions j*nit .. (j+1)*nit-1, the last job every key left.
    py::object remain = tq::steal(PySet_New(key_array.ptr()));
    std::vector<py::object> chunks;
    py::str path = dir.path_object();
    py::object myThread = worker_class(a.module());
    workers::Group group;  // after the directory: on failure the workers go first
    {
        for (int64_t j = 0; j < jobs; ++j) {
            if (comments()) tq::print("Thread = " + std::to_string(j + 1) + "/" + std::to_string(jobs), " ");
            std::vector<PyObject*> chunk;
            if (j < jobs - 1) {
                for (int64_t i = plan.begin(j); i < plan.end(j); ++i) chunk.push_back(keys[i].ptr());
            } else {
                // Every key not yet taken, once each, in split-list order.
                py::object seen = tq::steal(PySet_New(nullptr));
                for (const auto& k : keys) {
                    int in_remain = PySet_Contains(remain.ptr(), k.ptr());
                    int in_seen = PySet_Contains(seen.ptr(), k.ptr());
                    if (in_remain < 0 || in_seen < 0) tq::throw_error();
                    if (in_remain && !in_seen) {
                        chunk.push_back(k.ptr());
                        if (PySet_Add(seen.ptr(), k.ptr()) < 0) tq::throw_error();
                    }
                }
            }
            py::object arr = int_array(chunk);
            if (comments()) tq::print(std::to_string(chunk.size()));
            for (PyObject* k : chunk)
                if (PySet_Discard(remain.ptr(), k) < 0) tq::throw_error();
            chunks.push_back(arr);
            py::object id_obj = tq::new_int(j);
            PyObject* args[10] = {nullptr,
                                  id_obj.ptr(),
                                  self.ptr(),
                                  initial_split ? Py_True : Py_False,
                                  path.ptr(),
                                  arr.ptr(),
                                  hasNoVeto ? Py_True : Py_False,
                                  hasBipolarVeto ? Py_True : Py_False,
                                  symmetric ? Py_True : Py_False,
                                  debug ? Py_True : Py_False};
            py::object worker = tq::steal(
                PyObject_Vectorcall(myThread.ptr(), args + 1, 9 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
            group.start(worker, {dir.file(workers::numbered("splitRelation-", static_cast<long>(j)))});
        }
    }
    group.join();
    if (comments()) tq::print("Exiting computing threads");

    for (size_t j = 0; j < chunks.size(); ++j) {
        py::object part = group.load(j, dir.file(workers::numbered("splitRelation-", static_cast<long>(j))));
        const Py_ssize_t len = PySequence_Size(chunks[j].ptr());
        std::vector<py::object> chunk;
        for (Py_ssize_t k = 0; k < len; ++k) chunk.push_back(tq::steal(PySequence_GetItem(chunks[j].ptr(), k)));
        if (initial_split) {
            for (const auto& x : chunk) {
                py::object src = get_item(part, x), dst = get_item(result, x);
                for (const auto& y : cols) set_item(dst, y, get_item(src, y));
            }
        } else {
            for (const auto& x : rows) {
                py::object src = get_item(part, x), dst = get_item(result, x);
                for (const auto& y : chunk) set_item(dst, y, get_item(src, y));
            }
        }
    }
    dir.remove();
    return result;
}

}  // namespace bivalor
