// How far each criterion, taken alone, agrees with the global ranking: the
// ordinal correlation between the outranking relation of a one-criterion
// coalition (an outside outranking digraph built on the sparse digraph
// object itself) and the relation of the preorder of `boostedRanking`; the
// list of every criterion's correlation, in the calling process or by a pool
// of forked processes (the pool road, pool_road.hpp); and the printed table
// of the correlations.
//
// The pair arithmetic belongs to the outside digraph (its native road runs
// on flat arrays without the interpreter lock); here only the calls are made
// and the results gathered, so the calling-process and the pool roads give
// the same list.
#include "sparse.hpp"
#include "fork_workers.hpp"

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
        // Each worker runs the module's _die_with_parent first (parent_death.hpp).
        py::object results =
            tq::workers::map_in_pool(Pool, tq::get_attr(self, "computeCriterion2RankingCorrelation"), criteriaList,
                                     cores, tq::lookup_global(a.module(), "_die_with_parent"));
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
        static const tq::PerInterpreter row("%-9s |  %.2f \t %.3f \t %.3f \t %.3f");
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
