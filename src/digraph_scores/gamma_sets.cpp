#include "collector_walks.hpp"
#include "private_functions.hpp"
#include "gil_parallel.hpp"
#include "scores.hpp"
#include "set_tables.hpp"

#include <algorithm>
#include <utility>

namespace digraph_scores {

namespace {

// Runs `work`, on the flags of n actions alone, without the interpreter lock
// when the flags are many (a release would cost more than a small table's
// work).
template <class F>
void on_flags(size_t n, F&& work) {
    if (n * n >= (size_t{1} << 20))
        tq::without_gil(std::forward<F>(work));
    else
        work();
}

// The result {keys[x]: (set 2x, set 2x + 1)}, each set new and empty, in
// `sets`.  Every container is made before any set is filled: the pairs
// first, then the result, with no allocation while it fills, so that no
// young collection walks it half made; then the young generations are
// collected, while the new sets are empty (collector_walks.hpp): a
// collection set off later would walk their millions of members.  Filling
// the sets then makes no container that outlives a set's fill.  Small
// results skip the collection, which would cost more than it saves.
py::object empty_sets(const ActionKeys& keys, size_t members, std::vector<py::object>& sets) {
    const size_t n = keys.size();
    sets.assign(2 * n, py::object());
    std::vector<py::object> pairs(n);
    for (size_t x = 0; x < n; ++x) {
        sets[2 * x] = tq::steal(PySet_New(nullptr));
        sets[2 * x + 1] = tq::steal(PySet_New(nullptr));
        pairs[x] = tq::steal(PyTuple_Pack(2, sets[2 * x].ptr(), sets[2 * x + 1].ptr()));
    }
    py::object result = tq::steal(tq::new_presized_dict(static_cast<Py_ssize_t>(n)));
    for (size_t x = 0; x < n; ++x)
        if (PyDict_SetItem(result.ptr(), keys[x], pairs[x].ptr()) < 0) tq::throw_error();
    tq::settle_young_generations(members);
    return result;
}

#if DIGRAPH_SCORES_SET_TABLES
// The result with each set's table laid out by SetTables.
py::object sets_by_tables(const ActionKeys& keys, const SetTables::Rows& row) {
    SetTables tables(keys, 2 * keys.size(), row);
    tables.lay_out();
    std::vector<py::object> sets;
    py::object result = empty_sets(keys, tables.members(), sets);
    tables.hold_members();
    for (size_t s = 0; s < sets.size(); ++s) tables.fill(sets[s].ptr(), s);
    return result;
}
#endif

// The result with each set filled by calls (fill_by_calls).  The sets are
// handed out at the end: the other threads may have their turn between two,
// and the signals are handled there (made by calls, the sets of a few
// thousand actions take seconds).  What the fills read is held here: the
// keys in their tuple, the flags in C++ arrays, the sets by their references.
template <class Row>
py::object sets_by_calls(const ActionKeys& keys, const Row& row) {
    const size_t n = keys.size();
    size_t members = 0;
    on_flags(n, [&] {
        for (size_t s = 0; s < 2 * n; ++s) members += static_cast<size_t>(std::count(row(s), row(s) + n, uint8_t{1}));
    });
    std::vector<py::object> sets;
    py::object result = empty_sets(keys, members, sets);
    tq::LockTurns turns;
    for (size_t s = 0; s < sets.size(); ++s) {
        turns.pass();
        tq::check_signals();
        fill_by_calls(sets[s].ptr(), keys, row(s));
    }
    return result;
}

}  // namespace

py::object gamma_sets(PyObject* relation, PyObject* actions, PyObject* med, bool below, bool tables_ok) {
    ActionKeys keys;
    int64_t m;
    if (!keys.take(actions) || !tq::exact_int64(med, m)) return py::none();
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
    tq::parallel_for(tiles, kTile * n, tq::par::kMaxThreads, [&](size_t b, size_t e, size_t) {
        for (size_t tile = b; tile < e; ++tile) {
            const size_t x0 = tile * kTile, x1 = std::min(n, x0 + kTile);
            for (size_t y = 0; y < n; ++y) {
                const uint8_t* row = flag.data() + y * n;
                for (size_t x = x0; x < x1; ++x) byColumn[x * n + y] = row[x];
            }
        }
    });
    auto row = [&](size_t s) { return (s % 2 ? byColumn : flag).data() + (s / 2) * n; };
#if DIGRAPH_SCORES_SET_TABLES
    if (tables_ok) return sets_by_tables(keys, row);
#else
    (void)tables_ok;
#endif
    return sets_by_calls(keys, row);
}

}  // namespace digraph_scores
