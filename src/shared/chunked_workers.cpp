#include "chunked_workers.hpp"

#include "objects.hpp"
#include "private_functions.hpp"

#include <iterator>
#include <string>
#include <string_view>

namespace tq::workers {

// ---- The worker class --------------------------------------------------------

namespace {

// The arguments of a chunk worker in their order: the parameter of the
// __init__ and the attribute it is kept under.
struct ChunkArgument {
    py::object ChunkWorkerArgs::*value;
    const char* parameter;
    const char* attribute;
};
const ChunkArgument kChunkArguments[] = {
    {&ChunkWorkerArgs::threadID, "threadID", "threadID"},
    {&ChunkWorkerArgs::digraph, "digraph", "digraph"},
    {&ChunkWorkerArgs::InitialSplit, "InitialSplit", "InitialSplit"},
    {&ChunkWorkerArgs::tempDirName, "tempDirName", "workingDirectory"},
    {&ChunkWorkerArgs::splitActions, "splitActions", "splitActions"},
    {&ChunkWorkerArgs::hasNoVeto, "hasNoVeto", "hasNoVeto"},
    {&ChunkWorkerArgs::hasBipolarVeto, "hasBipolarVeto", "hasBipolarVeto"},
    {&ChunkWorkerArgs::hasSymmetricThresholds, "hasSymmetricThresholds", "hasSymmetricThresholds"},
    {&ChunkWorkerArgs::Debug, "Debug", "Debug"},
};
constexpr size_t kChunkArgumentCount = std::size(kChunkArguments);

// The name of a declared parameter: "(name)" or "(name, default)".
std::string_view parameter_name(const char* text) {
    std::string_view t(text);
    if (!t.empty() && t.front() == '(') t.remove_prefix(1);
    return t.substr(0, t.find_first_of(",)"));
}

// job j's worker for its chunk, by the positional call of the class.
py::object chunk_worker(py::handle cls, const ChunkWorkerArgs& args) {
    PyObject* call[1 + kChunkArgumentCount] = {nullptr};
    for (size_t k = 0; k < kChunkArgumentCount; ++k) call[1 + k] = (args.*kChunkArguments[k].value).ptr();
    return steal(PyObject_Vectorcall(cls.ptr(), call + 1, kChunkArgumentCount | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                     nullptr));
}

}  // namespace

py::object chunk_worker_class(py::handle module, const char* doc, const Declared& init, const Declared& run,
                              const char* run_doc) {
    size_t k = 0;
    while (k < kChunkArgumentCount && init.params[k] && parameter_name(init.params[k]) == kChunkArguments[k].parameter)
        ++k;
    if (k < kChunkArgumentCount || init.params[k]) {
        std::string order;
        for (const ChunkArgument& arg : kChunkArguments) order += std::string(order.empty() ? "" : ", ") + arg.parameter;
        raise(PyExc_SystemError, "the __init__ of a chunk worker must take (" + order + "), in this order");
    }
    return my_thread_class(module, doc, init, run, run_doc);
}

ChunkWorkerArgs chunk_worker_args(Args a) {
    ChunkWorkerArgs args;
    for (size_t k = 0; k < kChunkArgumentCount; ++k) args.*kChunkArguments[k].value = borrow(a.v[1 + k]);
    return args;
}

void keep_chunk_worker(py::handle self, const ChunkWorkerArgs& args) {
    init_process(self);
    for (const ChunkArgument& arg : kChunkArguments) set_attr(self, arg.attribute, args.*arg.value);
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

// An int or a text of the exact type: its equality is the one a dict uses,
// and comparing it runs none of the program's code.
bool plain_key(PyObject* k) { return PyLong_CheckExact(k) || PyUnicode_CheckExact(k); }

// dst[x][y] = src[x][y] for x in xs, y in ys.  A worker's row holds its keys
// in the order of ys (the kernel makes it so): an exact dict's row is walked
// in step with ys, each of its keys compared with the y of its place, and
// from the first one that is not that y (or not a plain key) on, the values
// are looked up by key.  The walk spares a look-up of each value in the
// row read back, most of the merge's time.
void copy_values(py::handle dst, py::handle src, const std::vector<py::object>& xs, const std::vector<py::object>& ys) {
    for (const auto& x : xs) {
        py::object from = get_item(src, x);
        py::object to = get_item(dst, x);
        size_t k = 0;
        if (PyDict_CheckExact(from.ptr()) && PyDict_CheckExact(to.ptr())) {
            Py_ssize_t pos = 0;
            PyObject *key, *value;
            for (; k < ys.size() && PyDict_Next(from.ptr(), &pos, &key, &value); ++k) {
                PyObject* y = ys[k].ptr();
                if (key != y) {
                    if (!plain_key(key) || Py_TYPE(key) != Py_TYPE(y)) break;
                    const int eq = PyObject_RichCompareBool(key, y, Py_EQ);
                    if (eq < 0) throw_error();
                    if (!eq) break;
                }
                // `from` is the reader's own dict; a store into `to` under
                // a plain key replaces a value and runs no code of the
                // program's, the value held across it all the same.
                py::object v = borrow(value);
                if (PyDict_SetItem(to.ptr(), y, v.ptr()) < 0) throw_error();
            }
        }
        for (; k < ys.size(); ++k) set_item(to, ys[k], get_item(from, ys[k]));
    }
}

// Every pair of rows x cols holding med, rows and columns in their order.
py::object median_relation(const std::vector<py::object>& rows, const std::vector<py::object>& cols, py::handle med) {
    py::object relation = steal(PyDict_New());
    for (const auto& x : rows) {
        py::object row = steal(new_presized_dict(static_cast<Py_ssize_t>(cols.size())));
        for (const auto& y : cols) set_item(row, y, med);
        set_item(relation, x, row);
    }
    return relation;
}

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
    if (comments()) print_items({py::str("Nbr of cpus = "), nbrCores});
    set_attr(road.digraph, "nbrThreads", nbrCores);

    // The split keys as 32-bit integers, in split order.
    py::object key_array = int_array(jobs.split);
    const int64_t n = static_cast<int64_t>(jobs.split.size());
    std::vector<py::object> keys;
    keys.reserve(jobs.split.size());
    for (int64_t k = 0; k < n; ++k) keys.push_back(steal(PySequence_GetItem(key_array.ptr(), k)));

    const JobPlan plan = plan_for_workers(n, nbrCores, "nbrCores");
    if (comments()) print_plan(plan);

    py::object med = jobs.frame();
    // The relation is made while the workers compute: the parent would
    // otherwise wait for them with nothing to do, and fork them with its
    // every row mapped.
    py::object relation;

    jobs.start_jobs();
    const std::vector<std::vector<py::object>> chunks = cut_chunks(keys, plan, LastChunk::list_order);
    py::object path = dir.path_object();
    Group group;  // after the directory: on failure the workers go first
    run_chunks(group, chunks, road.comments, true, [&](int64_t j, const std::vector<py::object>& chunk, bool last) {
        ChunkWorkerArgs args;
        args.threadID = new_int(j);
        args.digraph = borrow(road.digraph);
        args.InitialSplit = borrow(truth(jobs.initialSplit));
        args.tempDirName = path;
        args.splitActions = jobs.chunk_object(chunk, last);
        args.hasNoVeto = borrow(truth(jobs.hasNoVeto));
        args.hasBipolarVeto = borrow(truth(jobs.hasBipolarVeto));
        args.hasSymmetricThresholds = borrow(truth(jobs.symmetric));
        args.Debug = borrow(truth(jobs.debug));
        return StartedJob{chunk_worker(jobs.workerClass, args), jobs.results(dir, j)};
    }, [&] { relation = median_relation(jobs.rows, jobs.cols, med); });

    jobs.merge(group, dir, relation, chunks);
    dir.remove();
    return relation;
}

}  // namespace tq::workers
