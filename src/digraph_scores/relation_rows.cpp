#include "relation_rows.hpp"

#include "gil_parallel.hpp"

#include <algorithm>

namespace digraph_scores {

namespace {

// Keys whose hashing and equality are the interpreter's own (no user code).
inline bool plain_key(PyObject* k) { return PyLong_CheckExact(k) || PyUnicode_CheckExact(k); }

// Every key of the mapping is plain.
bool plain_keys_of(PyObject* mapping) {
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(mapping, &pos, &k, &v))
        if (!plain_key(k)) return false;
    return true;
}

// The values of the int objects met last, by address.  The constructor's
// rows share one int object per value, so nearly every cell is found here
// without a call.  Ints never change, and no object is freed while a helper
// reads (the relation's objects are alive and only a signal handler, run
// between two chunks, could drop them), so an address stands for its value
// within one chunk: each chunk has a cache of its own.
class ValueCache {
public:
    bool value(PyObject* o, int32_t& out) {
        Entry& e = entries_[(reinterpret_cast<uintptr_t>(o) >> 4) % kEntries];
        if (e.object == o) {
            out = e.value;
            return true;
        }
        if (!tq::exact_int32(o, out)) return false;
        e = Entry{o, out};
        return true;
    }

private:
    static constexpr size_t kEntries = 512;
    struct Entry {
        PyObject* object = nullptr;
        int32_t value = 0;
    };
    Entry entries_[kEntries];
};

// Reads row x (at position `self`) into dst[0, n) when it is one of the
// constructor's rows: the action keys (or equal ints or strs, which row[y]
// finds alike), in their order; incomplete for any other row, which is then
// looked up.  Safe on helper threads: it calls nothing that needs the thread
// state (no lookup, no comparison of ints by object).
tq::RowRead read_row_in_order(PyObject* row, const ActionKeys& keys, size_t self, int32_t* dst, ValueCache& values) {
    if (!tq::has_dict_lookup(row)) return tq::RowRead::notPlain;
    if (static_cast<size_t>(PyDict_GET_SIZE(row)) != keys.size()) return tq::RowRead::incomplete;
    auto cell = [&values](PyObject* v, int32_t& out) { return values.value(v, out); };
    return tq::read_dict_row(row, keys, static_cast<std::ptrdiff_t>(self), dst, cell);
}

// Any other row: each action key looked up, as row[y] does, in the calling
// thread.  With plain keys on both sides the lookup compares ints and strs
// only and cannot raise.
bool read_row_by_lookup(PyObject* row, const ActionKeys& keys, size_t self, int32_t* dst) {
    if (!plain_keys_of(row)) return false;
    for (size_t j = 0; j < keys.size(); ++j) {
        if (j == self) continue;
        PyObject* v = PyDict_GetItemWithError(row, keys[j]);  // borrowed
        if (!v) {
            if (PyErr_Occurred()) tq::throw_error();  // not for plain keys; the call's own error
            return false;
        }
        if (!tq::exact_int32(v, dst[j])) return false;
    }
    return true;
}

}  // namespace

bool ActionKeys::take(PyObject* actions) {
    if (!PyList_CheckExact(actions)) return false;
    hold_ = tq::steal(PyList_AsTuple(actions));
    const size_t n = static_cast<size_t>(PyTuple_GET_SIZE(hold_.ptr()));
    keys_.resize(n);
    hashes_.resize(n);
    isInt_.assign(n, 0);
    values_.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        PyObject* k = PyTuple_GET_ITEM(hold_.ptr(), static_cast<Py_ssize_t>(i));
        keys_[i] = k;
        if (PyUnicode_CheckExact(k)) {
        } else if (tq::exact_int64(k, values_[i])) {
            isInt_[i] = 1;
        } else {
            return false;  // not plain, or an int beyond 64 bits (rare enough for the Python road)
        }
        hashes_[i] = PyObject_Hash(k);
        if (hashes_[i] == -1) tq::throw_error();
    }
    // Distinct keys: the Python road compares keys with !=, so a repeated key
    // would change its result.
    py::object seen = tq::steal(PySet_New(hold_.ptr()));
    return static_cast<size_t>(PySet_GET_SIZE(seen.ptr())) == n;
}

bool read_rows(PyObject* relation, const ActionKeys& keys, const RowSink& sink) {
    // The OrderedDict type is looked up (once per interpreter) here, never
    // on a helper thread.
    tq::ordered_dict_type();
    if (!tq::has_dict_lookup(relation) || !plain_keys_of(relation)) return false;
    const size_t n = keys.size();
    // The rows, held: a signal handler run between blocks may change the relation.
    std::vector<py::object> rows(n);
    for (size_t i = 0; i < n; ++i) {
        PyObject* row = PyDict_GetItemWithError(relation, keys[i]);  // borrowed
        if (!row) {
            if (PyErr_Occurred()) tq::throw_error();  // not for plain keys; the call's own error
            return false;
        }
        rows[i] = tq::borrow(row);
    }
    std::vector<tq::RowRead> how(n);
    // Helpers read the rows while the calling thread keeps the lock; they are
    // parked whenever it runs the signal handlers, which may change the
    // relation.  The rows go in blocks of some four million cells, between
    // which (the helpers ended, the rows held) the other threads may have
    // their turn.
    const size_t blockRows = std::max<size_t>(1, (size_t{1} << 22) / std::max<size_t>(n, 1));
    tq::LockTurns turns;
    for (size_t r0 = 0; r0 < n; r0 += blockRows) {
        turns.pass();
        const size_t r1 = std::min(n, r0 + blockRows);
        tq::parallel_for_locked(r1 - r0, n, tq::par::kMaxThreads, [&](size_t b, size_t e, size_t) {
            std::vector<int32_t> buf(n, 0);
            ValueCache values;
            for (size_t i = r0 + b; i < r0 + e; ++i) {
                how[i] = read_row_in_order(rows[i].ptr(), keys, i, buf.data(), values);
                if (how[i] == tq::RowRead::read) sink(i, buf.data());
            }
        });
    }
    std::vector<int32_t> buf(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (how[i] == tq::RowRead::notPlain) return false;
        if (how[i] != tq::RowRead::incomplete) continue;
        if (!read_row_by_lookup(rows[i].ptr(), keys, i, buf.data())) return false;
        sink(i, buf.data());
        if (PyErr_CheckSignals() < 0) tq::throw_error();
    }
    return true;
}

bool read_matrix(PyObject* relation, const ActionKeys& keys, std::vector<int32_t>& m) {
    const size_t n = keys.size();
    m.assign(n * n, 0);
    return read_rows(relation, keys, [&](size_t i, const int32_t* row) {
        std::copy(row, row + n, m.data() + i * n);
        m[i * n + i] = 0;
    });
}

}  // namespace digraph_scores
