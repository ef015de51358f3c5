#include "action_records.hpp"

#include "gil_parallel.hpp"
#include "int_values.hpp"
#include "object_layouts.hpp"

#include <algorithm>
#include <atomic>

namespace lentivo::construction {

namespace {

// The request of the construction that runs: set and put back under
// lentivo's construction lock, so by one construction at a time or by one
// nested in it.
ActionRecords* g_asked = nullptr;

// x - lo for x >= lo, in unsigned arithmetic, where it cannot overflow.
uint64_t offset(int64_t x, int64_t lo) { return static_cast<uint64_t>(x) - static_cast<uint64_t>(lo); }

// An exact dict whose keys and values are all scalars; read on a helper
// thread, with the calling thread holding the lock: entries walked, types
// compared, nothing called, counted or allocated.
bool scalar_record(PyObject* record) {
    if (!PyDict_CheckExact(record)) return false;
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(record, &pos, &k, &v))
        if (!scalar_value(k) || !scalar_value(v)) return false;
    return true;
}

// The walk's host: the calling thread keeps the lock and runs the signal
// handlers only while the helpers are parked; a handler that raises, or that
// changes the mapping (whose records the helpers borrow), ends the walk
// before they read another record.
class WalkHost : public tq::par::Host {
public:
    WalkHost(PyObject* actions, uint64_t version) : actions_(actions), version_(version) {}
    void poll() override {
        if (PyErr_CheckSignals() < 0) {
            stopped.store(true);
            throw py::error_already_set();
        }
        if (tq::dict_version(actions_) != version_) stopped.store(true);
    }
    bool quiet() const override { return true; }
    std::atomic<bool> stopped{false};

private:
    PyObject* actions_;
    uint64_t version_;
};

}  // namespace

ActionRecords::ActionRecords(py::handle self) : self_(self.ptr()), outer_(g_asked) { g_asked = this; }

ActionRecords::~ActionRecords() { g_asked = outer_; }

ActionRecords* ActionRecords::asked_for(py::handle self) {
    return g_asked && g_asked->self_ == self.ptr() ? g_asked : nullptr;
}

void ActionRecords::walk(py::handle actions) {
    actions_ = py::object();
    where_.clear();
    records_.clear();
    versions_.clear();
    scalar_.clear();
    PyObject* a = actions.ptr();
    if (!TQ_DICT_VERSIONS || !tq::has_dict_lookup(a)) return;
    const size_t n = static_cast<size_t>(PyDict_Size(a));
    if (n == 0) return;
    std::vector<int64_t> keys;
    keys.reserve(n);
    records_.reserve(n);
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(a, &pos, &k, &v)) {
        int64_t x;
        if (!tq::exact_int64(k, x)) {
            records_.clear();
            return;
        }
        keys.push_back(x);
        records_.push_back(v);
    }
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    // The span of the keys, taken in unsigned arithmetic: the keys at both
    // ends of the 64-bit range span 2^64 - 1, which a signed difference
    // cannot hold.
    const uint64_t span = offset(*hi, *lo);
    if (span >= 4 * static_cast<uint64_t>(n) + 1024) {
        records_.clear();
        return;
    }
    lo_ = *lo;
    where_.assign(static_cast<size_t>(span) + 1, -1);
    for (size_t i = 0; i < n; ++i) where_[static_cast<size_t>(offset(keys[i], lo_))] = static_cast<int32_t>(i);
    versions_.assign(n, 0);
    scalar_.assign(n, 0);
    const uint64_t version = tq::dict_version(a);
    WalkHost host(a, version);
    tq::par::for_ranges(n, 8, tq::par::kMaxThreads, [&](size_t b, size_t e, size_t) {
        if (host.stopped.load()) return;
        for (size_t i = b; i < e; ++i) {
            PyObject* r = records_[i];
            scalar_[i] = scalar_record(r);
            if (scalar_[i]) versions_[i] = tq::dict_version(r);
        }
    }, host);
    if (host.stopped.load() || tq::dict_version(a) != version) {
        records_.clear();
        return;
    }
    version_ = version;
    actions_ = tq::borrow(a);
}

bool ActionRecords::current(PyObject* actions) const {
    return actions_ && actions == actions_.ptr() && tq::dict_version(actions) == version_;
}

PyObject* ActionRecords::record(int64_t x, bool& scalar) const {
    scalar = false;
    if (x < lo_ || offset(x, lo_) >= where_.size()) return nullptr;
    const int32_t i = where_[static_cast<size_t>(offset(x, lo_))];
    if (i < 0) return nullptr;
    PyObject* r = records_[static_cast<size_t>(i)];
    scalar = scalar_[static_cast<size_t>(i)] && tq::dict_version(r) == versions_[static_cast<size_t>(i)];
    return r;
}

}  // namespace lentivo::construction
