// Ordinal correlation spread over forked worker processes.
//
// With Threading and more than 4 CPUs the action keys are cut into
// contiguous chunks, one job each.  The calling process writes both
// relations and every job's keys into a fresh temporary directory, forks one
// worker per job and waits for the workers it started; worker j sums the
// pairs whose first action lies in its chunk and writes the two sums to
// "splitCorrelation-<j>.py"; the parent adds them up.  Otherwise the sums are
// computed in the calling process.
#include "correlation.hpp"
#include "digraph.hpp"

namespace bivalor {

namespace {

// ---- Worker files: one pickled object each, highest protocol ---------------

void write_pickle(const std::string& path, py::handle obj) {
    py::object data = get_attr(tq::import("pickle"), "dumps")(obj, -1);
    py::object f = get_attr(tq::import("io"), "open")(path, "wb");
    try {
        f.attr("write")(data);
    } catch (...) {
        f.attr("close")();
        throw;
    }
    f.attr("close")();
}

py::object read_pickle(const std::string& path) {
    py::object f = get_attr(tq::import("io"), "open")(path, "rb");
    py::object data;
    try {
        data = f.attr("read")();
    } catch (...) {
        f.attr("close")();
        throw;
    }
    f.attr("close")();
    return get_attr(tq::import("pickle"), "loads")(data);
}

// ---- The worker class --------------------------------------------------------

// myThread(threadID, TempDirName, selfMultiple, otherMultiple, Debug)
py::object worker_init(Args a) {
    py::handle self = a[0];
    py::object cls = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    py::object base = get_item(get_attr(cls, "__bases__"), host_int(0));
    get_attr(base, "__init__")(self);
    const int32_t sm = tq::to_int32(a[3]), om = tq::to_int32(a[4]);
    const bool debug = tq::to_bool(a[5]);
    if (PyObject_SetAttrString(self.ptr(), "threadID", a[1].ptr()) < 0 ||
        PyObject_SetAttrString(self.ptr(), "workingDirectory", a[2].ptr()) < 0 ||
        PyObject_SetAttrString(self.ptr(), "Debug", debug ? Py_True : Py_False) < 0 ||
        PyObject_SetAttrString(self.ptr(), "selfMultiple", host_int(sm).ptr()) < 0 ||
        PyObject_SetAttrString(self.ptr(), "otherMultiple", host_int(om).ptr()) < 0)
        tq::throw_error();
    return py::none();
}

// Runs in the forked child: the call's key list and multiples come from the
// class, which the child inherited with the parent's memory.
py::object worker_run(Args a) {
    py::handle self = a[0];
    py::object cls = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    const std::string job = text_of(get_attr(self, "threadID"));
    get_attr(tq::import("os"), "chdir")(get_attr(self, "workingDirectory"));
    py::object relation = read_pickle("dumpRelation.py");
    py::object otherRelation = read_pickle("dumpOtherRelation.py");
    py::object keys = read_pickle("splitActions-" + job + ".py");
    if (!PyList_Check(keys.ptr())) keys = key_list(keys);
    py::object actionsList = get_attr(cls, "_actionsList");
    Scale sc;
    sc.selfMultiple = tq::to_int32(get_attr(cls, "_selfMultiple"));
    sc.otherMultiple = tq::to_int32(get_attr(cls, "_otherMultiple"));
    const Sums sums = ordinal_sums_mappings(relation.ptr(), otherRelation.ptr(), py::reinterpret_borrow<py::list>(keys),
                                            py::reinterpret_borrow<py::list>(actionsList), sc);
    py::dict out;
    out["correlation"] = host_int(sums.correlation);
    out["determination"] = host_int(sums.determination);
    write_pickle("splitCorrelation-" + job + ".py", out);
    return py::none();
}

py::object worker_class(py::handle processClass, const py::list& actionsList, const Scale& sc) {
    static const tq::Method init{"__init__", worker_init,
                                 "self, threadID, TempDirName, selfMultiple, otherMultiple, Debug"};
    static const tq::Method run{"run", worker_run, "self", "Sums the pairs of the job's actions."};
    static py::handle initFn = tq::make_function(init, "bivalor", "myThread", true).release();
    static py::handle runFn = tq::make_function(run, "bivalor", "myThread", true).release();
    py::dict ns;
    ns["__module__"] = py::str("bivalor");
    ns["__qualname__"] = py::str("myThread");
    ns["__init__"] = initFn;
    ns["run"] = runFn;
    ns["_actionsList"] = actionsList;
    ns["_selfMultiple"] = host_int(sc.selfMultiple);
    ns["_otherMultiple"] = host_int(sc.otherMultiple);
    py::object meta = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(processClass.ptr())));
    py::tuple bases = py::make_tuple(processClass);
    return meta(py::str("myThread"), bases, ns);
}

// Joins every started worker (also when the call fails half-way, so that no
// worker still writes into the directory being removed).
void join_all(std::vector<py::object>& workers) {
    for (auto& w : workers) {
        try {
            w.attr("join")();
        } catch (py::error_already_set&) {
        }
    }
    workers.clear();
}

Sums worker_sums(py::handle self, py::handle other, const py::list& actionsList, int32_t n, int32_t nbrOfCPUs,
                 const Scale& sc, bool comments, bool debug) {
    py::object ctx = get_attr(tq::import("multiprocessing"), "get_context")("fork");
    py::object myThread = worker_class(get_attr(ctx, "Process"), actionsList, sc);
    if (nbrOfCPUs <= 0) nbrOfCPUs = tq::to_int32(get_attr(ctx, "cpu_count")());
    if (debug) tq::print("Nbr of cpus =  " + std::to_string(nbrOfCPUs));
    if (comments) tq::print("Starting correlation computation with " + std::to_string(nbrOfCPUs) + " threads ...");

    py::object tempDir = get_attr(tq::import("tempfile"), "TemporaryDirectory")();
    const std::string dir = text_of(get_attr(tempDir, "__enter__")());
    std::vector<py::object> workers;
    Sums total;
    try {
        write_pickle(dir + "/dumpRelation.py", get_attr(self, "relation"));
        write_pickle(dir + "/dumpOtherRelation.py", get_attr(other, "relation"));
        int32_t nit = n / nbrOfCPUs;
        if (static_cast<int64_t>(nbrOfCPUs) * nit < n) ++nit;
        int32_t nbrOfJobs = nbrOfCPUs;
        while (static_cast<int64_t>(nit) * (nbrOfJobs - 1) >= n) --nbrOfJobs;
        if (comments) {
            tq::print("nbr of actions to split " + std::to_string(n));
            tq::print("nbr of jobs =  " + std::to_string(nbrOfJobs));
            tq::print("nbr of splitActions =  " + std::to_string(nit));
        }
        py::object remain = tq::steal(PySet_New(actionsList.ptr()));
        Py_ssize_t i = 0;
        for (int32_t j = 0; j < nbrOfJobs; ++j) {
            if (comments) tq::print("Thread = " + std::to_string(j + 1) + "/" + std::to_string(nbrOfJobs), " ");
            py::object split;
            if (j < nbrOfJobs - 1) {
                const Py_ssize_t end = std::min<Py_ssize_t>(i + nit, n);
                split = tq::steal(PyList_GetSlice(actionsList.ptr(), i, end));
                for (py::handle k : split)
                    if (PySet_Discard(remain.ptr(), k.ptr()) < 0) tq::throw_error();
            } else {
                split = tq::steal(PySequence_List(remain.ptr()));
            }
            i += nit;
            write_pickle(dir + "/splitActions-" + std::to_string(j) + ".py", split);
            py::object w = myThread(host_int(j), py::str(dir), host_int(sc.selfMultiple), host_int(sc.otherMultiple),
                                    py::bool_(debug));
            tq::flush_stdout();  // the child must not repeat buffered lines
            w.attr("start")();
            workers.push_back(std::move(w));
        }
        join_all(workers);
        if (comments) tq::print("Exiting computing threads");
        for (int32_t j = 0; j < nbrOfJobs; ++j) {
            py::object part = read_pickle(dir + "/splitCorrelation-" + std::to_string(j) + ".py");
            if (debug) tq::print("splitCorrelation " + text_of(part));
            const int64_t c = tq::to_int64(get_item(part, "correlation"));
            const int64_t d = tq::to_int64(get_item(part, "determination"));
            if (__builtin_add_overflow(total.correlation, c, &total.correlation) ||
                __builtin_add_overflow(total.determination, d, &total.determination))
                tq::raise(PyExc_OverflowError, "value too large to convert to int");
        }
    } catch (...) {
        join_all(workers);
        try {
            get_attr(tempDir, "cleanup")();
        } catch (py::error_already_set&) {
        }
        throw;
    }
    get_attr(tempDir, "__exit__")(py::none(), py::none(), py::none());
    return total;
}

}  // namespace

py::object computeOrdinalCorrelationMP(Args a) {
    py::handle self = a[0], other = a[1];
    const bool threading = tq::to_bool(a[2]);
    const int32_t nbrOfCPUs = tq::to_int32(a[3]);
    const bool comments = tq::to_bool(a[4]);
    const bool debug = tq::to_bool(a[5]);

    const int32_t n = tq::to_int32(get_attr(self, "order"));
    py::list actionsList = key_list(get_attr(self, "actions"));
    const Scale sc = correlation_scale(self, other, false, debug);
    const int64_t commonMax = static_cast<int64_t>(sc.sMax) * sc.selfMultiple;

    bool workers = false;
    if (threading) workers = tq::to_int32(get_attr(tq::import("multiprocessing"), "cpu_count")()) > 4;
    Sums sums;
    if (workers) {
        // Nothing to compare: no worker is started.
        if (n == 0) return correlation_result(Sums{}, host_int(n), commonMax);
        sums = worker_sums(self, other, actionsList, n, nbrOfCPUs, sc, comments, debug);
    } else {
        if (debug) tq::print("No threading !");
        sums = ordinal_sums_mappings(get_attr(self, "relation").ptr(), get_attr(other, "relation").ptr(), actionsList,
                                     actionsList, sc);
    }
    return correlation_result(sums, host_int(n), commonMax);
}

}  // namespace bivalor
