/*
 * Turns an integer relation into a list of its actions, best first. Both entry points choose a
 * score rule and share one path: keys and matrix are read under the interpreter lock, scores and
 * order are computed on plain arrays without it, and the list is built once the lock is held
 * again.
 */
#include "gil_parallel.hpp"
#include "kernel/ranking_scores.hpp"
#include "scores.hpp"

namespace digraph_scores {

namespace {

// The actions best first by score (kernel/ranking_scores.hpp), equal scores
// in the order of the actions.
py::object rank_by(PyObject* relation, PyObject* actions, tq::kernel::ScoreRule rule) {
    ActionKeys keys;
    std::vector<int32_t> r;
    if (!keys.take(actions) || !read_matrix(relation, keys, r)) return py::none();
    const size_t n = keys.size();
    std::vector<int64_t> score(n);
    std::vector<size_t> order(n);
    tq::without_gil([&](tq::par::Host& host, const tq::par::Limits& limits) {
        tq::kernel::relation_scores(r.data(), n, rule, score.data(), host, limits);
        tq::kernel::ranking_by_score(score.data(), n, order.data());
    });
    py::object ranking = tq::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    for (size_t k = 0; k < n; ++k) {
        PyObject* x = keys[order[k]];
        // The key is borrowed from the tuple that `keys` holds, and PyList_SET_ITEM steals a
        // reference, so the list needs one of its own.
        Py_INCREF(x);
        PyList_SET_ITEM(ranking.ptr(), static_cast<Py_ssize_t>(k), x);
    }
    return ranking;
}

}  // namespace

py::object copeland_ranking(PyObject* relation, PyObject* actions, PyObject* med) {
    int64_t m;
    if (!tq::exact_int64(med, m)) return py::none();
    return rank_by(relation, actions, tq::kernel::ScoreRule{tq::kernel::ScoreRule::copeland, m});
}

py::object net_flows_ranking(PyObject* relation, PyObject* actions) {
    return rank_by(relation, actions, tq::kernel::ScoreRule{tq::kernel::ScoreRule::netFlows});
}

}  // namespace digraph_scores
