// The worker road of the sorting digraph's relation step.
//
// The decision actions (never the profiles) are cut into contiguous chunks
// of ceiling(n / nbrCores) 32-bit integer keys, the last job taking every key
// not yet assigned.  Worker j, forked from the caller, reads the
// construction context from morvane's module variables and its own process
// object, computes its chunk against the profiles and writes, in a private
// temporary directory, "splitRelation-<j>.py" (the chunk's relation),
// "splitSorting-<j>.py" (its sorting records, with StoreSorting) and
// "splitCategoryContent-<j>.py" (one array('i') of members per category).
// The parent joins the processes it started, fills the relation with the
// median value and copies each job's values in, merges the sorting records
// and gathers each category's members in job order, as lists.
//
// Keys of the split side that are also keys of the other side (the profiles
// entered as actions) are not sent to the workers: the parent computes them
// in its own process after the workers' results, as the one-process road
// does.
#include "flat_tableau.hpp"
#include "fork_workers.hpp"
#include "job_plan.hpp"
#include "relation_step.hpp"

#include <algorithm>
#include <string>

namespace morvane {
namespace {

namespace workers = tq::workers;

// The StoreSorting value of the call that starts the workers: the workers
// inherit it at the fork.  The relation step holds construction_lock(), so
// one call at a time sets and reads it.
bool g_store_sorting = true;

TQ_METHOD(thread_init, (threadID), (digraph), (InitialSplit), (tempDirName), (splitActions), (hasNoVeto, False),
          (hasBipolarVeto, True), (hasSymmetricThresholds, True), (Debug, False)) {
    py::handle self = a[P::self];
    workers::init_process(self);
    tq::set_attr(self, "threadID", tq::int32_object(a[P::threadID]));
    tq::set_attr(self, "digraph", a[P::digraph]);
    tq::set_attr(self, "InitialSplit", py::bool_(tq::to_bool(a[P::InitialSplit])));
    tq::set_attr(self, "workingDirectory", a[P::tempDirName]);
    tq::set_attr(self, "splitActions", a[P::splitActions]);
    tq::set_attr(self, "hasNoVeto", py::bool_(tq::to_bool(a[P::hasNoVeto])));
    tq::set_attr(self, "hasBipolarVeto", py::bool_(tq::to_bool(a[P::hasBipolarVeto])));
    tq::set_attr(self, "hasSymmetricThresholds", py::bool_(tq::to_bool(a[P::hasSymmetricThresholds])));
    tq::set_attr(self, "Debug", py::bool_(tq::to_bool(a[P::Debug])));
    return py::none();
}

// The worker's whole work, in the forked child.
TQ_METHOD(thread_run) {
    py::handle self = a[P::self];
    tq::import("os").attr("chdir")(tq::get_attr(self, "workingDirectory"));
    const long id = tq::to_int32(tq::get_attr(self, "threadID"));
    compute_chunk(a.module(), tq::get_attr(self, "digraph"), tq::get_attr(self, "splitActions"),
                  tq::to_bool(tq::get_attr(self, "InitialSplit")), tq::to_bool(tq::get_attr(self, "hasNoVeto")),
                  tq::to_bool(tq::get_attr(self, "hasBipolarVeto")),
                  tq::to_bool(tq::get_attr(self, "hasSymmetricThresholds")), true,
                  [&](const char* step, py::handle result) {
                      const std::string s(step);
                      if (s == "relation")
                          workers::dump(result, workers::numbered("splitRelation-", id));
                      else if (s == "sorting" && g_store_sorting)
                          workers::dump(result, workers::numbered("splitSorting-", id));
                      else if (s == "contents")
                          workers::dump(result, workers::numbered("splitCategoryContent-", id));
                  });
    return py::none();
}

// The worker class of one call, belonging to the calling method's module.
py::object worker_class(py::handle module) {
    return workers::make_worker_class(
        module, "myThread", "Worker process sorting one chunk of actions.",
        {
            {"__init__", thread_init},
            {"run", thread_run,
             "Computes the chunk's relation, sorting records and category contents and writes them to files."},
        });
}

void print_items2(const char* text, py::handle value) { print_items({py::str(text), value}); }

// dst[x][y] = src[x][y] for x in xs, y in ys.
void copy_values(py::handle dst, py::handle src, const std::vector<py::object>& xs, const std::vector<py::object>& ys) {
    for (const auto& x : xs) {
        py::object from = tq::get_item(src, x);
        py::object to = tq::get_item(dst, x);
        for (const auto& y : ys) {
            py::object v = tq::get_item(from, y);
            tq::set_item(to, y, v);
        }
    }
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

}  // namespace

py::object worker_road(const StepArgs& s) {
    py::handle self = s.self;
    // A negative count has no chunk rule: refused before anything is forked.
    py::object nbrCores;
    if (!s.nbrCores.is_none()) {
        nbrCores = tq::steal(PyNumber_Index(s.nbrCores.ptr()));
        if (PyObject_RichCompareBool(nbrCores.ptr(), tq::new_int(0).ptr(), Py_LT) == 1)
            tq::raise(PyExc_ValueError, "nbrCores must be a non-negative number of worker processes or None, not " +
                                            tq::text_of(nbrCores));
    }
    py::handle split_side = s.lowerClosed ? s.initial : s.terminal;
    py::handle other_side = s.lowerClosed ? s.terminal : s.initial;
    if (split_side.is_none() || other_side.is_none())
        tq::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    // The split keys; those that are also keys of the profile side stay with
    // the parent.
    std::vector<py::object> split_all = tq::flat::key_list(split_side);
    py::object other_keys = tq::steal(PySet_New(tq::steal(PySequence_List(other_side.ptr())).ptr()));
    std::vector<py::object> split, kept;
    for (const auto& k : split_all) {
        const int in = PySet_Contains(other_keys.ptr(), k.ptr());
        if (in < 0) tq::throw_error();
        (in ? kept : split).push_back(k);
    }
    if (split.empty()) return one_process_road(s);

    py::object cls = worker_class(s.module);
    auto comments = [&] { return tq::to_bool(s.comments); };
    if (comments()) tq::print("Threading ...");
    workers::TempDir dir(s.tempDir);
    if (!nbrCores) nbrCores = tq::new_int(workers::cpu_count());
    if (comments()) print_items2("Nbr of cpus = ", nbrCores);
    tq::set_attr(self, "nbrThreads", nbrCores);

    // The split keys as 32-bit integers, in split order.
    py::object key_array = int_array(split);
    const int64_t n = static_cast<int64_t>(split.size());
    std::vector<py::object> keys;
    keys.reserve(split.size());
    for (int64_t k = 0; k < n; ++k) keys.push_back(tq::steal(PySequence_GetItem(key_array.ptr(), k)));

    // Job plan: chunks of ceiling(n / nbrCores) keys, as many jobs as chunks
    // are needed, at most nbrCores.
    int overflow = 0;
    long long cores = PyLong_AsLongLongAndOverflow(nbrCores.ptr(), &overflow);
    if (overflow) cores = n;  // more workers asked for than any key count
    if (cores == 0) tq::raise(PyExc_ZeroDivisionError, "integer division or modulo by zero");
    const workers::JobPlan plan = workers::plan_jobs(n, cores);
    const int64_t jobs = plan.jobs;
    if (comments()) {
        print_items2("nbr of actions to split", tq::new_int(n));
        print_items2("nbr of jobs = ", tq::new_int(jobs));
        print_items2("nbr of splitActions = ", tq::new_int(plan.chunk));
    }

    // The relation in initial x terminal order, filled with the median value.
    std::vector<py::object> rows = tq::flat::key_list(s.initial), cols = tq::flat::key_list(s.terminal);
    py::object med = tq::steal(PyNumber_Long(tq::get_item(context(s.module, "valuationdomain"), "med").ptr()));
    py::object relation = tq::steal(PyDict_New());
    for (const auto& x : rows) {
        py::object row = tq::steal(_PyDict_NewPresized(static_cast<Py_ssize_t>(cols.size())));
        for (const auto& y : cols) tq::set_item(row, y, med);
        tq::set_item(relation, x, row);
    }

    g_store_sorting = tq::to_bool(s.storeSorting);
    std::vector<std::vector<py::object>> chunks;
    py::str path = dir.path_object();
    auto file = [&](const char* prefix, int64_t j) { return dir.file(workers::numbered(prefix, static_cast<long>(j))); };
    workers::Group group;  // after the directory: on failure the workers go first
    {
        py::object remain = tq::steal(PySet_New(key_array.ptr()));
        for (int64_t j = 0; j < jobs; ++j) {
            if (comments()) tq::print("Thread = " + std::to_string(j + 1) + "/" + std::to_string(jobs), " ");
            std::vector<py::object> chunk;
            py::object chunk_obj;
            if (j < jobs - 1) {
                for (int64_t i = plan.begin(j); i < plan.end(j); ++i) chunk.push_back(keys[i]);
                chunk_obj = tq::steal(PyList_New(0));
                for (const auto& k : chunk)
                    if (PyList_Append(chunk_obj.ptr(), k.ptr()) < 0) tq::throw_error();
            } else {
                // Every key not yet taken, once each, in split order.
                py::object seen = tq::steal(PySet_New(nullptr));
                for (const auto& k : keys) {
                    const int in_remain = PySet_Contains(remain.ptr(), k.ptr());
                    const int in_seen = PySet_Contains(seen.ptr(), k.ptr());
                    if (in_remain < 0 || in_seen < 0) tq::throw_error();
                    if (in_remain && !in_seen) {
                        chunk.push_back(k);
                        if (PySet_Add(seen.ptr(), k.ptr()) < 0) tq::throw_error();
                    }
                }
                chunk_obj = int_array(chunk);
            }
            if (comments()) tq::print(std::to_string(chunk.size()));
            for (const auto& k : chunk)
                if (PySet_Discard(remain.ptr(), k.ptr()) < 0) tq::throw_error();
            py::object worker = cls(tq::new_int(j), self, py::bool_(s.lowerClosed), path, chunk_obj,
                                    py::bool_(s.hasNoVeto), py::bool_(s.hasBipolarVeto), py::bool_(s.symmetric),
                                    py::bool_(s.debug));
            chunks.push_back(std::move(chunk));
            std::vector<std::string> results{file("splitRelation-", j)};
            if (g_store_sorting) results.push_back(file("splitSorting-", j));
            results.push_back(file("splitCategoryContent-", j));
            group.start(worker, std::move(results));
        }
    }
    group.join();
    if (comments()) tq::print("Exiting computing threads");

    py::object sorting = tq::steal(PyDict_New());
    py::object contents = tq::steal(PyDict_New());
    auto merge = [&](py::handle part_contents, py::handle part_sorting, py::handle part_relation,
                     const std::vector<py::object>& chunk) {
        gather(contents, part_contents);
        if (g_store_sorting && PyDict_Update(sorting.ptr(), part_sorting.ptr()) < 0) tq::throw_error();
        if (s.lowerClosed)
            copy_values(relation, part_relation, chunk, cols);
        else
            copy_values(relation, part_relation, rows, chunk);
    };
    // Reading back makes as many small dicts as the workers wrote.
    CollectorPause pause;
    for (size_t j = 0; j < chunks.size(); ++j) {
        const int64_t job = static_cast<int64_t>(j);
        py::object part_contents = group.load(j, file("splitCategoryContent-", job));
        py::object part_sorting = g_store_sorting ? group.load(j, file("splitSorting-", job)) : py::none();
        py::object part_relation = group.load(j, file("splitRelation-", job));
        merge(part_contents, part_sorting, part_relation, chunks[j]);
    }
    if (!kept.empty()) {
        // The profiles entered as actions, in this process.
        py::object kept_list = tq::steal(PyList_New(0));
        for (const auto& k : kept)
            if (PyList_Append(kept_list.ptr(), k.ptr()) < 0) tq::throw_error();
        ChunkResult part = compute_chunk(s.module, self, kept_list, s.lowerClosed, s.hasNoVeto, s.hasBipolarVeto, s.symmetric,
                                         false, [](const char*, py::handle) {});
        merge(part.contents, part.records, part.relation, kept);
    }
    tq::set_attr(self, "categoryContent", contents);
    if (g_store_sorting) tq::set_attr(self, "sorting", sorting);
    dir.remove();
    return relation;
}

}  // namespace morvane
