// The component step of SparseIntegerOutrankingDigraph: one integer
// outranking digraph per component, ranked by the Copeland rule and reduced
// to a plain nodara Digraph, built in this process or by forked workers that
// take the components from a task queue (largest first) and return each one
// in its own worker file; and the worker functions _worker and _decompose.
#include "construction.hpp"
#include "fork_workers.hpp"

#include <algorithm>

#include <unistd.h>

namespace lentivo::construction {

namespace {

// del digraph.<name>, on the instance's own attributes: KeyError when the
// instance lacks it.
void drop_attribute(py::handle digraph, const char* name) {
    py::object d = tq::get_attr(digraph, "__dict__");
    if (PyDict_Check(d.ptr())) {
        if (PyDict_DelItemString(d.ptr(), name) < 0) tq::throw_error();
        return;
    }
    if (PyObject_DelItem(d.ptr(), py::str(name).ptr()) < 0) tq::throw_error();
}

// The component digraph made plain: without the tableau's criteria and
// performances (and NA when asked), of class nodara.Digraph.
void reduce(py::handle digraph, bool dropNA, py::handle digraphClass) {
    drop_attribute(digraph, "criteria");
    drop_attribute(digraph, "evaluation");
    if (dropNA) drop_attribute(digraph, "NA");
    tq::set_attr(digraph, "__class__", digraphClass);
}

}  // namespace

// {"rank": k, "lowQtileLimit": bounds[1], "highQtileLimit": bounds[0]}
py::dict component_record(long rank, py::handle entry) {
    py::dict record;
    tq::set_item(record, "rank", tq::new_int(rank));
    py::object bounds = tq::get_index(entry, 0);
    tq::set_item(record, "lowQtileLimit", tq::get_index(bounds, 1));
    tq::set_item(record, "highQtileLimit", tq::get_index(bounds, 0));
    return record;
}

Components component_digraphs_in_process(py::handle self, py::handle module, int32_t nc, const Imports& imports) {
    tq::set_attr(self, "nbrOfCPUs", tq::new_int(1));
    Components out{tq::new_ordered_dict(), py::list()};
    py::object decomposition = tq::lookup_global(module, "decomposition");
    py::object perfTab = tq::lookup_global(module, "perfTab");
    const long nd = static_cast<long>(tq::to_int32(tq::get_attr(self, "nd")));
    py::object partial = tq::get_attr(tq::import("velmora"), "PartialPerformanceTableau");
    py::bool_ no(false);
    for (long k = 1; k <= nc; ++k) {
        py::object entry = tq::get_index(decomposition, k - 1);
        py::str key(component_key(k, nd));
        py::dict record;
        tq::set_item(record, "rank", tq::new_int(k));
        tq::set_item(out.components, key, record);
        py::object part = tq::call_with(partial, {perfTab}, {{"actionsSubset", tq::get_index(entry, 1)}});
        py::object bounds = tq::get_index(entry, 0);
        tq::set_item(record, "lowQtileLimit", tq::get_index(bounds, 1));
        tq::set_item(record, "highQtileLimit", tq::get_index(bounds, 0));
        py::object digraph = tq::call_with(imports.IntegerBipolarOutrankingDigraph, {part},
                                       {{"WithConcordanceRelation", no}, {"WithVetoCounts", no}, {"CopyPerfTab", no}});
        tq::extend_list(out.boostedRanking, tq::call_method(digraph, "computeCopelandRanking"));
        reduce(digraph, true, imports.Digraph);
        tq::set_item(record, "subGraph", digraph);
        if (PyErr_CheckSignals() < 0) tq::throw_error();
    }
    return out;
}

Components components_by_workers(py::handle module, py::handle decomposition, int32_t nc, int32_t nWorkers,
                                 py::handle tempDir, bool comments, bool debug, const char* workerFunction,
                                 const std::function<py::object(py::handle compDict)>& ranking,
                                 const WorkerRoadOptions& options) {
    if (comments) {
        tq::print("Processing the " + std::to_string(nc) + " components");
        tq::print("Threading ...");
    }
    tq::workers::TempDir dir(tempDir);
    // Largest component first; equal sizes in index order.
    std::vector<std::pair<long, Py_ssize_t>> tasksIndex;
    for (long k = 0; k < nc; ++k) {
        const Py_ssize_t size = PyObject_Size(tq::get_index(tq::get_index(decomposition, k), 1).ptr());
        if (size < 0) tq::throw_error();
        tasksIndex.emplace_back(k, size);
    }
    std::stable_sort(tasksIndex.begin(), tasksIndex.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    if (options.maximalSize) {
        if (tasksIndex.empty()) tq::raise(PyExc_IndexError, "list index out of range");
        *options.maximalSize = static_cast<int32_t>(tasksIndex.front().second);
        if (comments) tq::print("Maximal component size: " + std::to_string(*options.maximalSize));
    }
    std::string pids;  // of the workers, any of which may have taken a task
    {
        tq::workers::QueueWorkers pool;
        py::bool_ flag(comments);
        py::str path = dir.path_object();
        std::vector<py::object> tasks;
        tasks.reserve(tasksIndex.size());
        for (const auto& [k, size] : tasksIndex)
            tasks.push_back(tq::tuple_of({flag, tq::tuple_of({tq::new_int(k), tq::new_int(nc), path})}));
        // A worker beyond the number of components would only take its
        // "STOP": no more are forked (the count printed stays the one asked for).
        //
        // The workers start before anything is put on the queue: the first
        // put starts the queue's feeder thread (which moves the items from
        // the queue's buffer into its pipe), and a fork with that thread
        // alive would copy a multi-threaded process (from 3.12 on, os.fork
        // warns of it).  The workers wait in their first get() until the
        // tasks come, which go in the same order, largest component first.
        pool.start(tq::lookup_global(module, workerFunction), std::min<long>(nWorkers, nc));
        pool.put_all(tasks);
        if (comments) tq::print("started");
        pool.stop();
        // A worker that dies (or whose task fails) stops the others at once.
        std::vector<std::string> files;
        for (long j = 0; j < nc; ++j) files.push_back(dir.file(tq::workers::numbered("splitComponent-", j)));
        pool.join(files);
        pids = pool.pids();
    }
    if (comments) tq::print("Exit " + std::to_string(nWorkers) + " threads");
    Components out{tq::new_ordered_dict(), py::list()};
    for (long j = 0; j < nc; ++j) {
        if (debug) tq::print_items({py::str("job"), tq::new_int(j)});
        const std::string path = dir.file(tq::workers::numbered("splitComponent-", j));
        const tq::workers::WriterText writer = [&] {
            return "one of the workers (pid " + pids + ") took task " + std::to_string(j);
        };
        py::object fileRecord = tq::workers::load(path, &writer);
        // Read: the file goes at once, which leaves the directory's removal
        // little to do.
        ::unlink(path.c_str());
        if (debug && options.debugIndex) tq::print_items({py::str("splitComponent"), tq::new_int(j), fileRecord});
        else if (debug) tq::print_items({py::str("splitComponent"), fileRecord});
        py::object compDict = tq::get_item(fileRecord, "compDict");
        tq::set_item(out.components, tq::get_item(fileRecord, "compKey"), compDict);
        tq::extend_list(out.boostedRanking, ranking(compDict));
    }
    dir.remove();
    return out;
}

void serve_component_tasks(py::handle module, py::handle input, const char* taskFunction) {
    tq::workers::serve_queue(input, [&](py::handle item) {
        std::vector<py::object> task = tq::unpack(item, 2);
        py::object args = tq::steal(PySequence_Tuple(task[1].ptr()));
        py::object run = tq::lookup_global(module, taskFunction);
        py::object text = tq::steal(PyObject_Call(run.ptr(), args.ptr(), nullptr));
        if (tq::to_bool(task[0])) tq::print_object(text);
    });
}

void write_component_file(py::handle tempDirName, long i, py::handle key, py::handle record) {
    py::object path = tq::steal(
        PyNumber_Add(tempDirName.ptr(), py::str("/" + tq::workers::numbered("splitComponent-", i)).ptr()));
    py::dict fileRecord;
    tq::set_item(fileRecord, "compKey", key);
    tq::set_item(fileRecord, "compDict", record);
    // The file system's bytes of the text (os.fsencode), so that a directory
    // whose name is not UTF-8 (an undecodable bytes tempDir) is reached too.
    py::object raw = tq::call_method_with(tq::import("os"), "fsencode", {path});
    tq::workers::dump(fileRecord,
                      std::string(PyBytes_AS_STRING(raw.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(raw.ptr()))));
}

py::object progress_text(long i, long nc, py::handle order) {
    return py::str(std::to_string(i) + "/" + std::to_string(nc) + " (" + tq::text_of(order) + ")");
}

TQ_FUNCTION(worker, (input)) {
    serve_component_tasks(a.module(), a[P::input], "_decompose");
    return py::none();
}

py::object run_component_task(py::handle module, py::handle iArg, py::handle ncArg, py::handle tempDirName,
                              const std::function<void(py::dict& record, py::handle digraph)>& keep,
                              const FlatTask& flat) {
    const int32_t i = tq::to_int32(iArg);
    const int32_t nc = tq::to_int32(ncArg);
    py::object entry = tq::get_index(tq::lookup_global(module, "decomposition"), i);
    py::object perfTab = tq::lookup_global(module, "perfTab");
    py::str key(component_key(static_cast<long>(i) + 1, digits_of(nc)));
    py::dict record = component_record(static_cast<long>(i) + 1, entry);
    if (flat) {
        if (py::object order = flat(perfTab, tq::get_index(entry, 1), record)) {
            write_component_file(tempDirName, i, key, record);
            return progress_text(i, nc, order);
        }
    }
    py::bool_ no(false);
    py::object digraphClass = tq::get_attr(tq::import("bivalor"), "IntegerBipolarOutrankingDigraph");
    py::object digraph = tq::call_with(digraphClass, {perfTab},
                                       {{"actionsSubset", tq::get_index(entry, 1)},
                                        {"WithConcordanceRelation", no},
                                        {"WithVetoCounts", no},
                                        {"CopyPerfTab", no},
                                        {"Threading", no}});
    keep(record, digraph);
    write_component_file(tempDirName, i, key, record);
    return progress_text(i, nc, tq::get_attr(digraph, "order"));
}

TQ_FUNCTION(decompose, (i), (nc), (tempDirName)) {
    return run_component_task(a.module(), a[P::i], a[P::nc], a[P::tempDirName], [](py::dict& record, py::handle digraph) {
        tq::call_method(digraph, "computeCopelandRanking");
        reduce(digraph, false, tq::get_attr(tq::import("nodara"), "Digraph"));
        tq::set_item(record, "subGraph", digraph);
    });
}

}  // namespace lentivo::construction
