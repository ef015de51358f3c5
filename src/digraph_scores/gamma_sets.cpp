#include "parallel.hpp"
#include "scores.hpp"
#include "set_tables.hpp"

namespace digraph_scores {

namespace {

// Turns the collector off while many containers are made at once (each
// allocation would otherwise count towards collections that traverse every
// set made so far), and back to its earlier state after.
struct CollectorPause {
    int wasEnabled = PyGC_Disable();
    ~CollectorPause() {
        if (wasEnabled) PyGC_Enable();
    }
};

}  // namespace

py::object gamma_sets(PyObject* relation, PyObject* actions, PyObject* med, bool below) {
    ActionKeys keys;
    int64_t m;
    if (!keys.take(actions) || !exact_int64(med, m)) return py::none();
    std::vector<int32_t> r;
    if (!read_matrix(relation, keys, r)) return py::none();
    const size_t n = keys.size();
    // Set 2x: the actions y beyond r(x, y), in the order of the actions; set
    // 2x + 1: the actions y beyond r(y, x), in the same order, as the Python
    // road adds them.
    std::vector<std::vector<int32_t>> members(2 * n);
    auto beyond = [&](int32_t v) { return below ? v < m : v > m; };
    chunks_without_gil(n, 2 * n, [&](size_t b, size_t e) {
        for (size_t x = b; x < e; ++x) {
            auto& out = members[2 * x];
            auto& in = members[2 * x + 1];
            for (size_t y = 0; y < n; ++y) {
                if (y == x) continue;
                if (beyond(r[x * n + y])) out.push_back(static_cast<int32_t>(y));
                if (beyond(r[y * n + x])) in.push_back(static_cast<int32_t>(y));
            }
        }
    });
    std::vector<int32_t>().swap(r);

    SetTables tables(keys, members);
    tables.lay_out();
    CollectorPause pause;
    py::object result = tq::steal(PyDict_New());
    for (size_t x = 0; x < n; ++x) {
        py::object out = tables.make(2 * x);
        py::object in = tables.make(2 * x + 1);
        py::object pair = tq::steal(PyTuple_Pack(2, out.ptr(), in.ptr()));
        if (PyDict_SetItem(result.ptr(), keys[x], pair.ptr()) < 0) tq::throw_error();
    }
    return result;
}

}  // namespace digraph_scores
