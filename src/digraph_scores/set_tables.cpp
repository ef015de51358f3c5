#include "set_tables.hpp"

#include "gil_parallel.hpp"
#include "kernel/set_layout.hpp"

#include <climits>
#include <cstring>
#include <string>

namespace digraph_scores {

#if DIGRAPH_SCORES_SET_TABLES
// The table arithmetic is the kernel's (kernel/set_layout.hpp).
static_assert(tq::kernel::kSmallSetTable == PySet_MINSIZE, "the small table of this interpreter's sets");

SetTables::~SetTables() {
    for (setentry* t : table_)
        if (t) PyMem_Free(t);
    if (!held_) return;
    // A failure left sets unfilled: their members' references go.
    for (size_t s = 0; s < nsets_; ++s) {
        if (done_[s]) continue;
        const uint8_t* row = row_(s);
        for (size_t y = 0; y < keys_.size(); ++y)
            if (row[y]) Py_DECREF(keys_[y]);
    }
}

void SetTables::lay_out() {
    const size_t n = keys_.size();
    used_.assign(nsets_, 0);
    // Members per set, and per key the number of sets holding it, summed by
    // each helper over its own sets.
    std::vector<std::vector<uint32_t>> perSlot(tq::par::kMaxThreads);
    tq::parallel_for(nsets_, n, tq::par::kMaxThreads, [&](size_t b, size_t e, size_t slot) {
        std::vector<uint32_t>& refs = perSlot[slot];
        if (refs.empty()) refs.assign(n, 0);
        for (size_t s = b; s < e; ++s) {
            const uint8_t* row = row_(s);
            size_t k = 0;
            for (size_t y = 0; y < n; ++y) {
                k += row[y] != 0;
                refs[y] += row[y] != 0;
            }
            used_[s] = k;
        }
    });
    refs_.assign(n, 0);
    for (const auto& refs : perSlot)
        for (size_t y = 0; y < refs.size(); ++y) refs_[y] += refs[y];
    size_.resize(nsets_);
    table_.assign(nsets_, nullptr);
    small_.assign(nsets_ * PySet_MINSIZE, setentry{nullptr, 0});
    // The tables are this object's memory until the sets take them: the
    // other threads may have their turn between two.
    tq::LockTurns turns(64);
    for (size_t s = 0; s < nsets_; ++s) {
        turns.pass();
        size_[s] = tq::kernel::set_table_size(used_[s]);
        members_ += used_[s];
        if (size_[s] > PySet_MINSIZE) {
            // Cleared by the helpers below, which also take the page faults
            // of fresh memory in parallel.
            table_[s] = static_cast<setentry*>(PyMem_Malloc(size_[s] * sizeof(setentry)));
            if (!table_[s]) throw std::bad_alloc();
        }
    }
    // Each set's work: the pass over the keys, its members' placements and
    // the clearing of a table of its own; the sets are dealt by it.
    std::vector<uint64_t> cost(nsets_);
    for (size_t s = 0; s < nsets_; ++s) cost[s] = n + used_[s] + (table_[s] ? size_[s] : 0);
    std::vector<std::vector<uint32_t>> positions(tq::par::kMaxThreads);
    tq::by_cost(cost, tq::par::kMaxThreads, [&](size_t s, size_t slot) {
        std::vector<uint32_t>& members = positions[slot];
        if (members.empty()) members.resize(n + 1);
        const uint8_t* row = row_(s);
        const size_t mask = size_[s] - 1;
        setentry* table = table_[s];
        if (table)
            std::memset(static_cast<void*>(table), 0, size_[s] * sizeof(setentry));
        else
            table = small_.data() + s * PySet_MINSIZE;  // zeroed
        // The members' positions first, without a branch per action
        // (members and others alternate at random).
        size_t k = 0;
        for (size_t y = 0; y < n; ++y) {
            members[k] = static_cast<uint32_t>(y);
            k += row[y] != 0;
        }
        for (size_t i = 0; i < k; ++i) tq::kernel::place_in_table(table, mask, keys_[members[i]], keys_.hash(members[i]));
    }, nullptr);
}

void SetTables::fill(PyObject* set, size_t s) {
    PySetObject* so = reinterpret_cast<PySetObject*>(set);
    const uint8_t* row = row_(s);
    const size_t n = keys_.size();
    done_[s] = 1;
    if (so->table != so->smalltable || so->fill != 0 || so->mask != PySet_MINSIZE - 1) {
        // Changed since it was made (by code run from a collection): the
        // members are added one by one, and hold their own references.
        for (size_t y = 0; y < n; ++y)
            if (row[y]) {
                const int rc = PySet_Add(set, keys_[y]);
                Py_DECREF(keys_[y]);
                if (rc < 0) {
                    for (size_t z = y + 1; z < n; ++z)
                        if (row[z]) Py_DECREF(keys_[z]);
                    tq::throw_error();
                }
            }
        return;
    }
    if (table_[s]) {
        so->table = table_[s];  // the set owns the table from now on
        so->mask = static_cast<Py_ssize_t>(size_[s]) - 1;
        table_[s] = nullptr;
    } else {
        std::memcpy(so->smalltable, small_.data() + s * PySet_MINSIZE, sizeof(setentry) * PySet_MINSIZE);
    }
    so->fill = static_cast<Py_ssize_t>(used_[s]);
    so->used = static_cast<Py_ssize_t>(used_[s]);
}

void SetTables::hold_members() {
    // n additions of counts instead of one per member.
    for (size_t y = 0; y < keys_.size(); ++y)
        for (Py_ssize_t r = refs_[y]; r > 0; --r) Py_INCREF(keys_[y]);
    done_.assign(nsets_, 0);
    held_ = true;
}
#endif

namespace {

// dict.fromkeys of the members, in the order of the actions.
py::object members_dict(const ActionKeys& keys, const uint8_t* row) {
    py::object members = tq::steal(PyDict_New());
    for (size_t y = 0; y < keys.size(); ++y)
        if (row[y] && PyDict_SetItem(members.ptr(), keys[y], Py_None) < 0) tq::throw_error();
    return members;
}

}  // namespace

py::object set_by_calls(const ActionKeys& keys, const uint8_t* row) {
    return tq::steal(PySet_New(members_dict(keys, row).ptr()));
}

void fill_by_calls(PyObject* set, const ActionKeys& keys, const uint8_t* row) {
    static const tq::PerInterpreter update_name("update");
    const py::object members = members_dict(keys, row);
    tq::steal(PyObject_CallMethodOneArg(set, update_name, members.ptr()));
}

bool tables_agree() {
#if DIGRAPH_SCORES_SET_TABLES
    // Keys that probe far: ints sharing their low bits, -1 and -2 (which hash
    // alike), ints beyond the hash modulus, texts.
    py::list list;
    for (long long i = -40; i <= 40; ++i) list.append(tq::new_int(i * (1LL << 24)));
    for (long long v : {-1LL, -2LL, (1LL << 61) - 1, 1LL << 61, (1LL << 62) + 3, LLONG_MIN}) list.append(tq::new_int(v));
    for (int i = 0; i < 40; ++i) list.append(py::str("k" + std::to_string(i)));
    ActionKeys keys;
    if (!keys.take(list.ptr())) return false;
    const size_t n = keys.size();
    // Small tables, the first larger ones, every third key, every key.
    std::vector<std::vector<uint8_t>> rows;
    for (size_t k : {0, 1, 4, 5, 9, 17}) {
        rows.emplace_back(n, 0);
        std::fill(rows.back().begin(), rows.back().begin() + static_cast<std::ptrdiff_t>(k), 1);
    }
    rows.emplace_back(n, 0);
    for (size_t y = 0; y < n; y += 3) rows.back()[y] = 1;
    rows.emplace_back(n, 1);
    SetTables tables(keys, rows.size(), [&](size_t s) { return rows[s].data(); });
    tables.lay_out();
    std::vector<py::object> sets(rows.size());
    for (auto& set : sets) set = tq::steal(PySet_New(nullptr));
    tables.hold_members();
    for (size_t s = 0; s < rows.size(); ++s) tables.fill(sets[s].ptr(), s);
    for (size_t s = 0; s < rows.size(); ++s) {
        py::object own = set_by_calls(keys, rows[s].data());
        if (PySet_GET_SIZE(own.ptr()) != PySet_GET_SIZE(sets[s].ptr())) return false;
        py::object a = tq::steal(PyObject_GetIter(sets[s].ptr())), b = tq::steal(PyObject_GetIter(own.ptr()));
        for (;;) {
            py::object x = tq::steal_or_empty(PyIter_Next(a.ptr()));
            py::object y = tq::steal_or_empty(PyIter_Next(b.ptr()));
            if (PyErr_Occurred()) tq::throw_error();
            if (x.ptr() != y.ptr()) return false;
            if (!x) break;
        }
        for (size_t y = 0; y < n; ++y) {
            const int in = PySet_Contains(sets[s].ptr(), keys[y]);
            if (in < 0) tq::throw_error();
            if (in != (rows[s][y] ? 1 : 0)) return false;
        }
    }
    return true;
#else
    return false;
#endif
}

}  // namespace digraph_scores
