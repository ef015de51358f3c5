// How far each criterion, taken alone, agrees with the global ranking: the
// ordinal correlation between the outranking relation of a one-criterion
// coalition (an outside outranking digraph built on the sparse digraph
// object itself) and the relation of the preorder of `boostedRanking`; the
// list of every criterion's correlation, in the calling process or by a pool
// of forked processes; and the printed table of the correlations.
//
// The pair arithmetic belongs to the outside digraph (its native road runs
// on flat arrays without the interpreter lock); here only the calls are made
// and the results gathered, so the calling-process and the pool roads give
// the same list.
#include "sparse.hpp"
#include "fork_workers.hpp"
#include "gil_parallel.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace lentivo {

namespace {

// The correlation result's value for the list: its "correlation", times its
// "determination" when `valued`.
py::object value_of(py::handle result, bool valued) {
    py::object c = tq::get_item(result, "correlation");
    if (!valued) return c;
    py::object d = tq::get_item(result, "determination");
    return tq::steal(PyNumber_Multiply(c.ptr(), d.ptr()));
}

// list.sort(reverse=True): decreasing, as tuples.
void sort_decreasing(py::handle list) { tq::call_method_with(list, "sort", {}, {{"reverse", Py_True}}); }

// The processes of multiprocessing's list of children that `before` (a set
// of the children there were) does not hold: the pool's workers.
std::vector<py::object> children_since(py::handle before) {
    py::object children = tq::call_method(tq::import("multiprocessing"), "active_children");
    std::vector<py::object> out;
    for (py::handle p : children) {
        const int known = PySet_Contains(before.ptr(), p.ptr());
        if (known < 0) tq::throw_error();
        if (!known) out.push_back(tq::borrow(p));
    }
    return out;
}

// pool.<method>() on a helper thread, started.
py::object start_thread(py::handle pool, const char* method) {
    py::object thread = tq::call_with(tq::get_attr(tq::import("threading"), "Thread"), {},
                                      {{"target", tq::get_attr(pool, method)}, {"daemon", Py_True}});
    tq::workers::start_unless_refused_at_exit([&] { tq::call_method(thread, "start"); }, pool);
    return thread;
}

// Waits at most `seconds` for the thread; true when it has ended.
bool join_thread(py::handle thread, double seconds) {
    tq::call_method_with(thread, "join", {py::float_(seconds)});
    return !tq::to_bool(tq::call_method(thread, "is_alive"));
}

// children_since on a failure road: a read cut short by a signal handler's
// error (settled on the road) is made again.
std::vector<py::object> children_quietly(py::handle before) {
    std::vector<py::object> children;
    tq::workers::again_if_cut_short([&] {
        try {
            children = children_since(before);
            return true;
        } catch (py::error_already_set& e) {
            e.restore();
            return false;
        }
    });
    return children;
}

// Gives `lock` back: what acquire() has just taken, or what a killed worker
// held when it died (only once no process of the pool is left).
void release_if_held(py::handle lock) {
    tq::call_method_with(lock, "acquire", {Py_False});
    tq::call_method(lock, "release");
}

// Ends the handler threads of a pool that did start, in the order the pool
// starts them.  The worker handler goes first: it would replace the workers
// stopped afterwards.
void end_handler_threads(py::handle pool) {
    using tq::workers::PoolHandler;
    for (PoolHandler h : {PoolHandler::worker, PoolHandler::task, PoolHandler::result})
        tq::workers::end_pool_handler(pool, h, 2.0);
}

// Stops the pool at once (an interruption, a worker that died): terminate()
// and join() of the pool, each on a helper thread and awaited a bounded time,
// since a worker killed while it held one of the pool's locks can leave them
// waiting for ever; the pool's processes are then stopped here, the locks
// they may have held given back, and terminate() has another chance.
// Whatever happens, every process the pool started ends stopped (SIGTERM,
// SIGKILL for one that outlives it) and joined.  Ctrl-C is deferred
// meanwhile, and the error being raised stays the one the caller gets, unless
// a fatal one comes meanwhile (the clean-up rule of tq::FirstError).
void stop_pool(py::handle pool, py::handle before) {
    tq::workers::on_failure_road([&] {
        bool terminated = false;
        // The waits add up to well under two seconds on the worst road.
        tq::workers::on_failure_road([&] {
            py::object terminating = start_thread(pool, "terminate");
            if (!join_thread(terminating, 0.3)) {
                tq::workers::stop_processes(children_quietly(before), 0.3);
                tq::succeeds([&] {
                    release_if_held(tq::get_attr(tq::get_attr(pool, "_inqueue"), "_rlock"));
                    release_if_held(tq::get_attr(tq::get_attr(pool, "_outqueue"), "_wlock"));
                });
                join_thread(terminating, 0.5);
            }
            terminated = join_thread(terminating, 0.0);
            if (terminated) join_thread(start_thread(pool, "join"), 0.5);
        });
        // terminate() tells the worker handler to stop first; cut short
        // (its thread could not start, a signal handler's error came) or not
        // done, it may not have, and the handler would replace the workers
        // stopped next.
        if (!terminated)
            tq::workers::on_failure_road([&] {
                tq::workers::keep_pool_from_replacing_workers(pool);
                tq::workers::end_pool_handler(pool, tq::workers::PoolHandler::worker, 1.0);
            });
        tq::workers::stop_processes(children_quietly(before), 0.3);
    });
}

// The pool whose creation raised the error of traceback `trace`: the `self`
// of the frame of multiprocessing's Pool.__init__ the error went through;
// empty when it went through none.
py::object pool_of_failed_creation(py::handle trace) {
    py::object pool = tq::get_attr(tq::import("multiprocessing.pool"), "Pool");
    py::object init = tq::get_attr(tq::get_attr(pool, "__init__"), "__code__");
    for (py::object tb = tq::borrow_or_empty(trace.ptr()); tb && !tb.is_none(); tb = tq::get_attr(tb, "tb_next")) {
        py::object frame = tq::get_attr(tb, "tb_frame");
        if (tq::get_attr(frame, "f_code").is(init)) return tq::get_item(tq::get_attr(frame, "f_locals"), "self");
    }
    return py::object();
}

// Pool(...) raised after it may have forked its workers and started some of
// its handler threads (a thread that cannot start, say), which would go on
// without a pool to stop them, the worker handler replacing the workers that
// end.  The threads that started are ended first, then every process started
// since the call began (`before`) is stopped and joined, and so is every
// process of `forked`, the pids of the processes this thread forked meanwhile
// (a start cut short after its fork leaves one that multiprocessing does not
// know).  Ctrl-C is deferred meanwhile, and the error of the creation stays
// the one the caller gets, unless a fatal one comes meanwhile (the clean-up
// rule of tq::FirstError).
void end_failed_pool(py::handle trace, py::handle before, const std::vector<long>& forked) {
    tq::workers::on_failure_road([&] {
        tq::workers::on_failure_road([&] {
            if (py::object pool = pool_of_failed_creation(trace)) {
                // The worker handler, still busy, would replace the workers
                // stopped below.
                tq::workers::keep_pool_from_replacing_workers(pool);
                end_handler_threads(pool);
            }
        });
        std::vector<py::object> processes = children_quietly(before);
        std::vector<long> pids(processes.size(), 0);
        processes.resize(processes.size() + forked.size());
        pids.insert(pids.end(), forked.begin(), forked.end());
        tq::workers::stop_processes(processes, pids);
    });
}

// After the results (or an ordinary error of a task): the pool is closed, its
// workers end on their own and are joined.  Should one end abnormally or not
// end within a generous bound, the pool is stopped as after an interruption.
void close_pool(py::handle pool, const std::vector<py::object>& workers, py::handle before) {
    tq::call_method(pool, "close");
    const double bound = 30.0;
    py::object clock = tq::get_attr(tq::import("time"), "monotonic");
    const double deadline = tq::to_double(tq::call_with(clock, {})) + bound;
    bool clean = true;
    for (;;) {
        std::vector<py::object> running;
        for (const py::object& w : workers)
            if (!tq::workers::ended(w)) running.push_back(w);
        if (running.empty()) break;
        const double left = deadline - tq::to_double(tq::call_with(clock, {}));
        if (left <= 0) {
            clean = false;
            break;
        }
        tq::workers::wait_for_ends(running, left < 0.1 ? left : 0.1);
    }
    for (const py::object& w : workers)
        if (clean && tq::to_int64(tq::get_attr(w, "exitcode")) != 0) clean = false;
    if (!clean) return stop_pool(pool, before);
    tq::call_method(pool, "join");
}

// Waits for the map's results while watching the pool's workers: a worker
// that ends before the results have all arrived (killed, or gone on its own)
// has lost its task, which the pool would wait for without end; the call
// fails with an error that names it.  The wait is a native sleep between
// looks at the result (ready() reads a flag): the result's own wait() runs
// the handlers of the signals that come meanwhile inside threading's
// condition, where a second handler's error right after a first one (Ctrl-C,
// then a SIGTERM handler's SystemExit) leaves the condition's lock given up,
// and the wait ends with threading's RuntimeError in place of the handlers'
// errors.  Here the handlers run at the check of the signals, and their
// error is the call's.
py::object wait_for_results(py::handle pool, py::handle result, const std::vector<py::object>& workers) {
    // A look at the result every 2 ms, at the workers every 50 ms.
    constexpr std::chrono::milliseconds kSlice{2};
    constexpr int kSlicesPerWatch = 25;
    for (int slice = 1;; ++slice) {
        tq::without_gil([&] { std::this_thread::sleep_for(kSlice); });
        // The pool's processes end with the interpreter's exit: the road
        // goes no further (exit_stage.hpp).
        tq::workers::park_if_left_by_exit(pool);
        if (PyErr_CheckSignals() < 0) tq::throw_error();  // Ctrl-C interrupts
        if (tq::to_bool(tq::call_method(result, "ready"))) return tq::call_method(result, "get");
        if (slice % kSlicesPerWatch != 0) continue;
        for (const py::object& w : workers) {
            if (!tq::workers::ended(w)) continue;
            // A Ctrl-C that also reached the workers is reported as such.
            if (PyErr_CheckSignals() < 0) tq::throw_error();
            tq::raise(PyExc_ChildProcessError, "worker " + tq::text_of(tq::get_attr(w, "name")) + " (pid " +
                                                    tq::text_of(tq::get_attr(w, "pid")) + ") of the pool " +
                                                    tq::workers::how_it_ended(w) + " before the results arrived");
        }
    }
}

// pool.map(method, criteriaList) in a pool of `cores` processes forked from
// this one (no more than the criteria, at least one), watching the workers,
// each of which runs module._die_with_parent first; the pool is shut down and
// its processes joined on every road, also when its creation fails.
py::object map_in_pool(py::handle module, py::handle method, py::handle criteriaList, py::handle coresArg,
                       py::handle Pool) {
    py::object cores = tq::borrow(coresArg);
    const Py_ssize_t tasks = PyList_GET_SIZE(criteriaList.ptr());
    if (PyLong_Check(cores.ptr())) {
        py::object most = tq::new_int(tasks > 1 ? static_cast<long>(tasks) : 1L);
        if (tq::compare(cores, most, Py_GT)) cores = most;
    }
    const tq::workers::RoadUnderWay road;
    py::object before = tq::steal(PySet_New(tq::call_method(tq::import("multiprocessing"), "active_children").ptr()));
    // Every worker dies with this process, should it be killed without a
    // chance to stop them; the workers this thread forks by the end of this
    // thread, those that the pool's worker handler forks later by a watch of
    // their own (parent_death.hpp says why).
    py::object initializer = tq::lookup_global(module, "_die_with_parent");
    py::object initargs = tq::tuple_of({tq::call_method(tq::import("os"), "getpid"),
                                         tq::call_method(tq::import("threading"), "get_ident")});
    py::object pool;
    std::vector<py::object> workers;
    // The pool is the exit hook's to stop while this road uses it
    // (exit_stage.hpp).
    struct TrackedPool {
        py::handle pool;
        ~TrackedPool() {
            if (pool) tq::workers::untrack_pool(pool);
        }
    } tracked;
    {
        // Ctrl-C waits until the pool and its workers are known, so they
        // are always stopped (an integer count runs no code of the caller's);
        // the workers this thread forks then are ours from their first
        // instruction on (parent_death.hpp: StartingWorker), the others from
        // the initializer on.
        std::optional<tq::workers::DeferredSignals> defer;
        std::optional<tq::workers::StartingWorker> bound;
        if (PyLong_CheckExact(cores.ptr())) {
            defer.emplace();
            bound.emplace();
        }
        // The exit hook lets this creation end before it stops the pools.
        tq::workers::PoolCreation creation;
        try {
            pool = tq::call_with(Pool, {cores}, {{"initializer", initializer}, {"initargs", initargs}});
            bound.reset();
        } catch (py::error_already_set& e) {
            std::vector<long> forked;
            if (bound) {
                bound.reset();
                tq::workers::on_failure_road([&] { forked = tq::workers::forked_by_failed_starts(e.trace()); });
            }
            end_failed_pool(e.trace(), before, forked);
            creation.done();
            // Its processes or threads refused as the interpreter exits.
            tq::workers::park_if_refused_at_exit(e);
            throw;
        }
        tq::workers::track_pool(pool);
        tracked.pool = pool;
        creation.done();
        // Made while the interpreter began to exit: the pool goes no further.
        tq::workers::park_if_left_by_exit(pool);
        try {
            workers = children_since(before);
        } catch (py::error_already_set&) {
            stop_pool(pool, before);
            throw;
        }
    }
    py::object results;
    try {
        py::object result = tq::call_method_with(pool, "map_async", {method, criteriaList});
        results = wait_for_results(pool, result, workers);
    } catch (py::error_already_set& e) {
        const bool ordinary = e.matches(PyExc_Exception) && !e.matches(PyExc_ChildProcessError);
        if (ordinary) {
            try {
                close_pool(pool, workers, before);
            } catch (py::error_already_set&) {
                stop_pool(pool, before);  // Ctrl-C while the workers end: that is what the caller gets
                throw;
            }
        } else {
            stop_pool(pool, before);
        }
        throw;
    }
    try {
        close_pool(pool, workers, before);
    } catch (py::error_already_set&) {
        stop_pool(pool, before);  // Ctrl-C while the workers end
        throw;
    }
    // The pool and its process objects are let go with Ctrl-C deferred: a
    // KeyboardInterrupt raised in their weak-reference callbacks would be
    // printed and dropped.
    tq::workers::release_deferred([&] {
        workers.clear();
        pool = py::object();
    });
    return results;
}

}  // namespace

TQ_METHOD(computeCriterion2RankingCorrelation, (criterion), (Threading, False), (nbrOfCPUs, 1), (Debug, False),
          (Comments, False)) {
    py::handle self = a[P::self], criterion = a[P::criterion];
    const int32_t nbrOfCPUs = tq::to_int32(a[P::nbrOfCPUs]);
    const bool threading = tq::to_bool(a[P::Threading]);
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool comments = tq::to_bool(a[P::Comments]);

    py::list coalition;
    coalition.append(criterion);
    py::object cores = tq::new_int(nbrOfCPUs);
    py::object marginal = tq::call_with(tq::lookup_global(a.module(), "BipolarOutrankingDigraph"), {self},
                                        {{"coalition", coalition},
                                         {"Normalized", Py_True},
                                         {"CopyPerfTab", Py_False},
                                         {"Threading", tq::truth(threading)},
                                         {"nbrCores", cores},
                                         {"Comments", tq::truth(comments)}});
    py::object preorder = tq::call_method_with(self, "ranking2Preorder", {tq::get_attr(self, "boostedRanking")});
    py::object preorderRelation = tq::call_method_with(marginal, "computePreorderRelation", {preorder});
    py::object result = tq::call_method_with(marginal, "computeOrdinalCorrelation", {preorderRelation});
    if (debug) tq::print_object(result);
    return result;
}

TQ_METHOD(computeMarginalVersusGlobalOutrankingCorrelations, (Sorted, True), (ValuedCorrelation, False),
          (Threading, False), (nbrCores, None), (Comments, False)) {
    py::handle self = a[P::self];
    // Comments: accepted, without effect.
    py::list correlations;
    if (tq::to_bool(a[P::Threading])) {
        py::object context = tq::call_method_with(tq::import("multiprocessing"), "get_context", {py::str("fork")});
        py::object Pool = tq::get_attr(context, "Pool");
        py::object cores = tq::borrow(a[P::nbrCores]);
        if (cores.is_none()) cores = tq::call_method(tq::import("os"), "cpu_count");
        py::list criteriaList = tq::list_of(tq::get_attr(self, "criteria"));
        py::object results = map_in_pool(a.module(), tq::get_attr(self, "computeCriterion2RankingCorrelation"),
                                         criteriaList, cores, Pool);
        const bool valued = tq::to_bool(a[P::ValuedCorrelation]);
        const Py_ssize_t n = PyList_GET_SIZE(criteriaList.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::object value = value_of(tq::get_index(results, i), valued);
            correlations.append(tq::tuple_of({value, tq::get_index(criteriaList, i)}));
        }
    } else {
        py::object method = tq::get_attr(self, "computeCriterion2RankingCorrelation");
        const bool valued = tq::to_bool(a[P::ValuedCorrelation]);
        for (py::handle g : tq::get_attr(self, "criteria")) {
            py::object result = tq::call_with(method, {g}, {{"Threading", Py_False}});
            correlations.append(tq::tuple_of({value_of(result, valued), g}));
        }
    }
    if (tq::to_bool(a[P::Sorted])) sort_decreasing(correlations);
    return std::move(correlations);
}

TQ_METHOD(showMarginalVersusGlobalOutrankingCorrelation, (Sorted, True), (Threading, False), (nbrOfCPUs, 1),
          (Comments, True)) {
    py::handle self = a[P::self];
    const bool sorted = tq::to_bool(a[P::Sorted]);
    py::handle threading = tq::truth(tq::to_bool(a[P::Threading]));
    py::object cpus = tq::int32_object(a[P::nbrOfCPUs]);
    const bool comments = tq::to_bool(a[P::Comments]);

    py::object criteria = tq::get_attr(self, "criteria");
    py::object method = tq::get_attr(self, "computeCriterion2RankingCorrelation");
    py::list triples;
    for (py::handle g : criteria) {
        py::object result = tq::call_with(method, {g}, {{"Threading", threading}, {"nbrOfCPUs", cpus}});
        py::object c = tq::get_item(result, "correlation");
        py::object d = tq::get_item(result, "determination");
        triples.append(tq::tuple_of({c, d, g}));
    }
    if (sorted) sort_decreasing(triples);
    if (comments) {
        tq::print("Marginal versus global outranking correlation");
        tq::print("criterion | weight\t corr\t deter\t corr*deter");
        tq::print("----------|------------------------------------------");
        static PyObject* const row = tq::interned("%-9s |  %.2f \t %.3f \t %.3f \t %.3f");
        for (py::handle t : triples) {
            py::object c = tq::get_index(t, 0), d = tq::get_index(t, 1), g = tq::get_index(t, 2);
            py::object weight = tq::get_item(tq::get_item(criteria, g), "weight");
            py::object product = tq::steal(PyNumber_Multiply(c.ptr(), d.ptr()));
            py::object key = tq::steal(PyObject_Str(g.ptr()));
            tq::print(tq::text_of(tq::percent(row, tq::tuple_of({key, weight, c, d, product}))));
        }
    }
    return py::none();
}

}  // namespace lentivo
