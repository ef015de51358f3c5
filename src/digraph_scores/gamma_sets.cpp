#include "parallel.hpp"
#include "scores.hpp"
#include "set_tables.hpp"

#include <algorithm>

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
    const size_t n = keys.size();
    // flag[x * n + y]: r(x, y) beyond the median (the diagonal clear).
    auto beyond = [&](int32_t v) { return below ? v < m : v > m; };
    std::vector<uint8_t> flag(n * n);
    auto mark = [&](size_t x, const int32_t* row) {
        uint8_t* out = flag.data() + x * n;
        for (size_t y = 0; y < n; ++y) out[y] = beyond(row[y]);
        out[x] = 0;
    };
    if (!read_rows(relation, keys, mark)) return py::none();
    // Set 2x: the actions y with r(x, y) beyond the median, in the order of
    // the actions; set 2x + 1: the actions y with r(y, x) beyond it, in the
    // same order, as the Python road adds them.  The second reads column x,
    // so the flags are first transposed, 64 columns at a time.
    constexpr size_t kTile = 64;
    std::vector<uint8_t> byColumn(n * n);
    const size_t tiles = (n + kTile - 1) / kTile;
    chunks_without_gil(tiles, kTile * n, [&](size_t b, size_t e) {
        for (size_t tile = b; tile < e; ++tile) {
            const size_t x0 = tile * kTile, x1 = std::min(n, x0 + kTile);
            for (size_t y = 0; y < n; ++y) {
                const uint8_t* row = flag.data() + y * n;
                for (size_t x = x0; x < x1; ++x) byColumn[x * n + y] = row[x];
            }
        }
    });
    SetTables tables(keys, 2 * n, [&](size_t s) { return (s % 2 ? byColumn : flag).data() + (s / 2) * n; });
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
