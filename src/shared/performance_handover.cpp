#include "performance_handover.hpp"

#include "gil_parallel.hpp"
#include "int_values.hpp"
#include "object_layouts.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unistd.h>

namespace tq::handover {
namespace {

// The request's key in the thread's state dict, and the capsule's name (its
// layout's version in it).
constexpr const char* kRequestKey = "tarquell.performance_handover";
constexpr const char* kCapsuleName = "tarquell.performance_handover.TableView.2";

constexpr bool kVersions = TQ_DICT_VERSIONS;

py::object request_key() { return py::str(kRequestKey); }

// The calling thread's state dict (borrowed; null when there is none).
PyObject* thread_dict() { return PyThreadState_GetDict(); }

// The table and what it was read from, owned by the module that read it.
struct Owned {
    TableView view{};
    tq::flat::PerformanceTable table;
    py::object keys, evaluation, criteria, rows, NA;
    std::vector<uint64_t> rowVersions;
};

void free_owned(PyObject* capsule) { delete static_cast<Owned*>(PyCapsule_GetContext(capsule)); }

// The row of criterion `key` in an exact dict `evaluation`, when it is an
// exact dict itself (borrowed).
PyObject* exact_row(PyObject* evaluation, PyObject* key) {
    PyObject* row = PyDict_GetItemWithError(evaluation, key);
    if (!row && PyErr_Occurred()) throw_error();
    return row && PyDict_CheckExact(row) ? row : nullptr;
}

bool same_marker(PyObject* a, PyObject* b) {
    if (a == b) return true;
    int64_t x, y;
    return exact_int64(a, x) && exact_int64(b, y) && x == y;
}

}  // namespace

Offer::Offer(py::handle evaluation, const tq::flat::CriteriaTable& criteria) {
    if (!kVersions || !PyDict_CheckExact(evaluation.ptr())) return;
    PyObject* d = thread_dict();
    if (!d) return;
    // Held: the tuples made below may start a collection, and the look-ups
    // of the criteria may run code of the data.
    const py::object held = held_item_if_dict_lookup(d, request_key().ptr());
    PyObject* slot = held.ptr();
    // A request of this process (a forked worker inherits its parent's
    // thread state, and its request with it) that no sorting has filled.
    int64_t pid;
    if (!slot || !PyList_CheckExact(slot) || PyList_GET_SIZE(slot) != 1 ||
        !exact_int64(PyList_GET_ITEM(slot, 0), pid) || pid != static_cast<int64_t>(getpid()))
        return;
    const size_t ncrit = criteria.list.size();
    py::object keys = steal(PyTuple_New(static_cast<Py_ssize_t>(ncrit)));
    py::object rows = steal(PyTuple_New(static_cast<Py_ssize_t>(ncrit)));
    for (size_t c = 0; c < ncrit; ++c) {
        PyObject* key = criteria.list[c].key.ptr();
        PyObject* row = exact_row(evaluation.ptr(), key);
        if (!row) return;
        Py_INCREF(key);
        PyTuple_SET_ITEM(keys.ptr(), static_cast<Py_ssize_t>(c), key);
        Py_INCREF(row);
        PyTuple_SET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(c), row);
        rowVersions_.push_back(dict_version(row));
    }
    evaluationVersion_ = dict_version(evaluation.ptr());
    slot_ = held;
    evaluation_ = borrow(evaluation);
    criteria_ = std::move(keys);
    rows_ = std::move(rows);
}

void Offer::give(const std::vector<py::object>& keys, py::handle NA, tq::flat::PerformanceTable&& table) {
    if (!slot_ || !table.native || table.any_absent || PyList_GET_SIZE(slot_.ptr()) != 1) return;
    if (table.ncrit != rowVersions_.size() || table.nkeys != keys.size()) return;
    auto owned = std::make_unique<Owned>();
    owned->keys = steal(PyTuple_New(static_cast<Py_ssize_t>(keys.size())));
    for (size_t k = 0; k < keys.size(); ++k) {
        Py_INCREF(keys[k].ptr());
        PyTuple_SET_ITEM(owned->keys.ptr(), static_cast<Py_ssize_t>(k), keys[k].ptr());
    }
    owned->table = std::move(table);
    std::vector<float>().swap(owned->table.magnitude);
    std::vector<uint8_t>().swap(owned->table.state);
    owned->evaluation = evaluation_;
    owned->criteria = criteria_;
    owned->rows = rows_;
    owned->NA = borrow(NA);
    owned->rowVersions = rowVersions_;
    TableView& v = owned->view;
    v.nkeys = owned->table.nkeys;
    v.ncrit = owned->table.ncrit;
    v.value = owned->table.value.data();
    v.keys = owned->keys.ptr();
    v.evaluation = owned->evaluation.ptr();
    v.criteria = owned->criteria.ptr();
    v.rows = owned->rows.ptr();
    v.NA = owned->NA.ptr();
    v.evaluationVersion = evaluationVersion_;
    v.rowVersions = owned->rowVersions.data();
    // The capsule points at the view; its context is what it owns.
    py::object capsule = steal(PyCapsule_New(&owned->view, kCapsuleName, nullptr));
    if (PyCapsule_SetContext(capsule.ptr(), owned.get()) < 0 || PyCapsule_SetDestructor(capsule.ptr(), free_owned) < 0)
        throw_error();
    owned.release();
    if (PyList_Append(slot_.ptr(), capsule.ptr()) < 0) throw_error();
}

Request::Request() {
    if (!kVersions || !thread_dict()) return;
    slot_ = steal(PyList_New(0));
    if (PyList_Append(slot_.ptr(), new_int(static_cast<int64_t>(getpid())).ptr()) < 0) throw_error();
    entry_.set(kRequestKey, slot_);
}

bool Request::take(py::handle evaluation, const tq::flat::CriteriaTable& criteria, py::handle NA,
                   const std::vector<int64_t>& keys, tq::flat::PerformanceTable& out) {
    if (!slot_ || PyList_GET_SIZE(slot_.ptr()) < 2) return false;
    // The capsule leaves the request now, and goes with this call.
    const py::object capsule = borrow(PyList_GET_ITEM(slot_.ptr(), 1));
    if (PyList_SetSlice(slot_.ptr(), 1, PY_SSIZE_T_MAX, nullptr) < 0) throw_error();
    const auto* v = static_cast<const TableView*>(PyCapsule_GetPointer(capsule.ptr(), kCapsuleName));
    if (!v) throw_error();

    // Nothing read has changed.
    PyObject* eval = evaluation.ptr();
    if (v->evaluation != eval || !PyDict_CheckExact(eval) || dict_version(eval) != v->evaluationVersion) return false;
    if (v->ncrit != criteria.list.size() || !same_marker(v->NA, NA.ptr())) return false;
    for (size_t c = 0; c < v->ncrit; ++c) {
        PyObject* key = criteria.list[c].key.ptr();
        if (PyTuple_GET_ITEM(v->criteria, static_cast<Py_ssize_t>(c)) != key) return false;
        PyObject* row = exact_row(eval, key);
        if (row != PyTuple_GET_ITEM(v->rows, static_cast<Py_ssize_t>(c)) || dict_version(row) != v->rowVersions[c])
            return false;
    }

    // The table's keys by value (exact integers of a compact range, each
    // once), and the position of each key asked for.
    const size_t nt = v->nkeys;
    std::vector<int64_t> value(nt);
    int64_t lo = 0, hi = -1;
    for (size_t k = 0; k < nt; ++k) {
        if (!exact_int64(PyTuple_GET_ITEM(v->keys, static_cast<Py_ssize_t>(k)), value[k])) return false;
        lo = k == 0 ? value[k] : std::min(lo, value[k]);
        hi = k == 0 ? value[k] : std::max(hi, value[k]);
    }
    if (nt == 0 || static_cast<uint64_t>(hi - lo) >= 4 * static_cast<uint64_t>(nt) + 1024) return false;
    std::vector<int64_t> where(static_cast<size_t>(hi - lo) + 1, -1);
    for (size_t k = 0; k < nt; ++k) {
        int64_t& w = where[static_cast<size_t>(value[k] - lo)];
        if (w >= 0) return false;
        w = static_cast<int64_t>(k);
    }
    const size_t n = keys.size();
    std::vector<size_t> position(n);
    for (size_t k = 0; k < n; ++k) {
        const int64_t x = keys[k];
        if (x < lo || x > hi || where[static_cast<size_t>(x - lo)] < 0) return false;
        position[k] = static_cast<size_t>(where[static_cast<size_t>(x - lo)]);
    }

    // The performances of the keys, in their order.
    tq::flat::PerformanceTable t;
    t.nkeys = n;
    t.ncrit = v->ncrit;
    tq::without_gil([&] {
        t.value.resize(n * t.ncrit);
        t.magnitude.resize(n * t.ncrit);
        t.state.resize(n * t.ncrit);
    });
    // The reads, at random places of the sorting's rows, spread over the
    // CPUs by blocks of keys, each block read on every criterion.
    tq::parallel_for(n, 3 * t.ncrit, tq::par::kMaxThreads, [&](size_t b, size_t e, size_t) {
        for (size_t c = 0; c < t.ncrit; ++c) {
            const size_t from = c * nt, to = c * n;
            for (size_t k = b; k < e; ++k) {
                const double x = v->value[from + position[k]];
                const bool missing = std::isnan(x);
                t.value[to + k] = x;
                t.magnitude[to + k] = missing ? 0.0f : std::fabs(static_cast<float>(x));
                t.state[to + k] = missing ? tq::kernel::kMissing : tq::kernel::kPresent;
            }
        }
    });
    out = std::move(t);
    return true;
}

}  // namespace tq::handover
