// The ordinal correlation between the outranking relation of a coalition of
// criteria and the relation of a preorder, without either relation being
// built: the coalition's values come row by row from the relation kernel
// (the arithmetic of the integer outranking digraph: symmetric thresholds,
// bipolar veto), the preorder's from the level of each action.
#include "flat_tableau.hpp"
#include "gil_parallel.hpp"
#include "scores.hpp"

#include "correlation_reading.hpp"

#include <algorithm>

namespace digraph_scores {

namespace {

// The levels as 64-bit integers, one per action; false unless `levels` is a
// list of n exact ints.
bool read_levels(PyObject* levels, size_t n, std::vector<int64_t>& out) {
    if (!PyList_CheckExact(levels) || static_cast<size_t>(PyList_GET_SIZE(levels)) != n) return false;
    out.resize(n);
    for (size_t i = 0; i < n; ++i)
        if (!tq::exact_int64(PyList_GET_ITEM(levels, static_cast<Py_ssize_t>(i)), out[i])) return false;
    return true;
}

}  // namespace

py::object coalition_correlation(PyObject* criteria, PyObject* evaluation, PyObject* actions, PyObject* NA,
                                 PyObject* levels, int64_t threads) {
    tq::flat::CriteriaTable ct;
    tq::flat::PerformanceTable perf;
    std::vector<py::object> keys;
    // A fault of the tableau's data is left to the caller's road, which
    // reports it; any other error is the call's.
    bool read = true;
    try {
        ct = tq::flat::read_criteria(py::handle(criteria));
        keys = tq::key_list(py::handle(actions));
        perf = tq::flat::read_performances(py::handle(evaluation), ct, keys, py::handle(NA));
    } catch (py::error_already_set& e) {
        if (!tq::flat::is_data_fault(e)) throw;
        read = false;
    }
    if (!read || !ct.native || !perf.native || perf.any_absent) return py::none();
    const size_t n = keys.size();
    std::vector<int64_t> level;
    if (!read_levels(levels, n, level)) return py::none();
    const int64_t W = ct.total_weight;
    // Every sum stays within 64 bits: at most n(n - 1) terms of magnitude W.
    if (W < 0 || (n > 1 && static_cast<double>(n) * static_cast<double>(n - 1) * static_cast<double>(W) > 9.0e18))
        return py::none();

    const tq::kernel::Kernel kernel(ct.kernel_criteria(), ct.total_weight, /*symmetric=*/true);
    const size_t slots = threads < 1 ? 1 : std::min(static_cast<size_t>(threads), tq::par::kMaxThreads);
    std::vector<tq::corr::Sums> partial(slots);
    std::vector<std::vector<int32_t>> rows(slots);
    tq::parallel_for(n, n * (ct.list.size() + 1), slots, [&](size_t b, size_t e, size_t slot) {
        std::vector<int32_t>& row = rows[slot];
        if (row.size() != n) row.resize(n);
        tq::corr::Sums& acc = partial[slot];
        for (size_t i = b; i < e; ++i) {
            kernel.values(perf, i, i + 1, perf, 0, n, /*no_veto=*/false, /*med=*/0, row.data(), n);
            const int64_t li = level[i];
            for (size_t j = 0; j < n; ++j)
                if (j != i) tq::corr::add_pair(acc, row[j], li >= level[j] ? W : -W);
        }
    });
    const tq::corr::Sums sums = tq::corr::total_of(partial);
    py::object c = tq::new_int(sums.correlation);
    py::object d = tq::new_int(sums.determination);
    py::object w = tq::new_int(W);
    return tq::steal(PyTuple_Pack(3, c.ptr(), d.ptr(), w.ptr()));
}

}  // namespace digraph_scores
