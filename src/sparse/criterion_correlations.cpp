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

namespace lentivo {

namespace {

py::handle truth(bool v) { return v ? Py_True : Py_False; }

// The correlation result's value for the list: its "correlation", times its
// "determination" when `valued`.
py::object value_of(py::handle result, bool valued) {
    py::object c = get_item(result, "correlation");
    if (!valued) return c;
    py::object d = get_item(result, "determination");
    return tq::steal(PyNumber_Multiply(c.ptr(), d.ptr()));
}

// list.sort(reverse=True): decreasing, as tuples.
void sort_decreasing(py::handle list) { tq::call_method_with(list, "sort", {}, {{"reverse", Py_True}}); }

// Waits for the pool's processes once no more work is given to them: after
// a success or an ordinary failure (every task has then ended) they are let
// finish and joined; after an interruption they are stopped first.  A
// failure of the shutting down itself, on a failure road, gives way to the
// failure being reported.
void shut_down(py::handle pool, bool ordinary) {
    tq::call_method(pool, ordinary ? "close" : "terminate");
    tq::call_method(pool, "join");
}

// pool.map(method, criteriaList) in a pool of `cores` processes forked from
// this one; the pool is shut down and its processes joined on every road.
py::object map_in_pool(py::handle method, py::handle criteriaList, py::handle cores, py::handle Pool) {
    py::object pool = tq::call_with(Pool, {cores});
    py::object results;
    try {
        results = tq::call_method_with(pool, "map", {method, criteriaList});
    } catch (py::error_already_set& e) {
        const bool ordinary = e.matches(PyExc_Exception);
        tq::succeeds([&] { shut_down(pool, ordinary); });
        throw;
    }
    shut_down(pool, true);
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
    py::object cores = host_int(nbrOfCPUs);
    py::object marginal = tq::call_with(tq::lookup_global(a.module(), "BipolarOutrankingDigraph"), {self},
                                        {{"coalition", coalition},
                                         {"Normalized", Py_True},
                                         {"CopyPerfTab", Py_False},
                                         {"Threading", truth(threading)},
                                         {"nbrCores", cores},
                                         {"Comments", truth(comments)}});
    py::object preorder = tq::call_method_with(self, "ranking2Preorder", {get_attr(self, "boostedRanking")});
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
        py::object Pool = get_attr(context, "Pool");
        py::object cores = py::reinterpret_borrow<py::object>(a[P::nbrCores]);
        if (cores.is_none()) cores = tq::call_method(tq::import("os"), "cpu_count");
        py::list criteriaList = tq::list_of(get_attr(self, "criteria"));
        py::object results = map_in_pool(get_attr(self, "computeCriterion2RankingCorrelation"), criteriaList, cores, Pool);
        const bool valued = tq::to_bool(a[P::ValuedCorrelation]);
        const Py_ssize_t n = PyList_GET_SIZE(criteriaList.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::object value = value_of(tq::get_index(results, i), valued);
            correlations.append(py::make_tuple(value, criteriaList[static_cast<size_t>(i)]));
        }
    } else {
        py::object method = get_attr(self, "computeCriterion2RankingCorrelation");
        const bool valued = tq::to_bool(a[P::ValuedCorrelation]);
        for (py::handle g : get_attr(self, "criteria")) {
            py::object result = tq::call_with(method, {g}, {{"Threading", Py_False}});
            correlations.append(py::make_tuple(value_of(result, valued), g));
        }
    }
    if (tq::to_bool(a[P::Sorted])) sort_decreasing(correlations);
    return std::move(correlations);
}

TQ_METHOD(showMarginalVersusGlobalOutrankingCorrelation, (Sorted, True), (Threading, False), (nbrOfCPUs, 1),
          (Comments, True)) {
    py::handle self = a[P::self];
    const bool sorted = tq::to_bool(a[P::Sorted]);
    py::handle threading = truth(tq::to_bool(a[P::Threading]));
    py::object cpus = host_int(tq::to_int32(a[P::nbrOfCPUs]));
    const bool comments = tq::to_bool(a[P::Comments]);

    py::object criteria = get_attr(self, "criteria");
    py::object method = get_attr(self, "computeCriterion2RankingCorrelation");
    py::list triples;
    for (py::handle g : criteria) {
        py::object result = tq::call_with(method, {g}, {{"Threading", threading}, {"nbrOfCPUs", cpus}});
        py::object c = get_item(result, "correlation");
        py::object d = get_item(result, "determination");
        triples.append(py::make_tuple(c, d, g));
    }
    if (sorted) sort_decreasing(triples);
    if (comments) {
        tq::print("Marginal versus global outranking correlation");
        tq::print("criterion | weight\t corr\t deter\t corr*deter");
        tq::print("----------|------------------------------------------");
        static PyObject* const row = tq::interned("%-9s |  %.2f \t %.3f \t %.3f \t %.3f");
        for (py::handle t : triples) {
            py::object c = tq::get_index(t, 0), d = tq::get_index(t, 1), g = tq::get_index(t, 2);
            py::object weight = get_item(get_item(criteria, g), "weight");
            py::object product = tq::steal(PyNumber_Multiply(c.ptr(), d.ptr()));
            py::object key = tq::steal(PyObject_Str(g.ptr()));
            tq::print(text_of(tq::percent(row, py::make_tuple(key, weight, c, d, product))));
        }
    }
    return py::none();
}

}  // namespace lentivo
