#include "gil_parallel.hpp"
#include "scores.hpp"

#include <algorithm>
#include <numeric>

namespace digraph_scores {

namespace {

// The actions best first by score, equal scores in the order of the actions.
// The score of x is the sum over y of f(r(x, y)) - f(r(y, x)).
template <class F>
py::object rank_by(PyObject* relation, PyObject* actions, F f) {
    ActionKeys keys;
    std::vector<int32_t> r;
    if (!keys.take(actions) || !read_matrix(relation, keys, r)) return py::none();
    const size_t n = keys.size();
    // Row sums by rows, column sums by stripes of columns: both read the
    // matrix in its order, and no two threads add to the same total.
    std::vector<int64_t> out(n, 0), in(n, 0);
    tq::parallel_for(n, n, tq::par::kMaxThreads, [&](size_t b, size_t e, size_t) {
        for (size_t x = b; x < e; ++x) {
            int64_t s = 0;
            for (size_t y = 0; y < n; ++y)
                if (y != x) s += f(r[x * n + y]);
            out[x] = s;
        }
    });
    tq::parallel_for(n, n, tq::par::kMaxThreads, [&](size_t b, size_t e, size_t) {
        for (size_t x = 0; x < n; ++x)
            for (size_t y = b; y < e; ++y)
                if (y != x) in[y] += f(r[x * n + y]);
    });
    std::vector<size_t> order(n);
    {
        py::gil_scoped_release nogil;
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t c) { return out[a] - in[a] > out[c] - in[c]; });
    }
    py::object ranking = tq::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    for (size_t k = 0; k < n; ++k) {
        PyObject* x = keys[order[k]];
        Py_INCREF(x);
        PyList_SET_ITEM(ranking.ptr(), static_cast<Py_ssize_t>(k), x);
    }
    return ranking;
}

}  // namespace

py::object copeland_ranking(PyObject* relation, PyObject* actions, PyObject* med) {
    int64_t m;
    if (!exact_int64(med, m)) return py::none();
    return rank_by(relation, actions, [m](int32_t v) { return int64_t(v > m); });
}

py::object net_flows_ranking(PyObject* relation, PyObject* actions) {
    return rank_by(relation, actions, [](int32_t v) { return int64_t(v); });
}

}  // namespace digraph_scores
