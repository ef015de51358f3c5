// computeActionCategories: the interval of quantile categories an action is
// sorted into, read from the sorting records that the constructor took over
// from the quantiles sorting digraph, and the same reading for every action
// at once, which the quantile pre-orderings use.
#include "action_records.hpp"
#include "construction.hpp"
#include "gil_parallel.hpp"
#include "record_keys.hpp"

#include <cstdio>

namespace lentivo::construction {

namespace {

// v >= med (op Py_GE) or v > med (Py_GT), as the interpreter compares a
// record value with the integer median; machine integers directly.
bool compares(PyObject* v, int32_t med, int op) {
    int64_t x;
    if (tq::exact_int64(v, x)) return op == Py_GE ? x >= med : x > med;
    return tq::compare(py::handle(v), tq::new_int(med), op);
}

std::string fixed2(int32_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    return buf;
}

// The interval of one action read on a helper thread while the calling
// thread keeps the lock, from its entry of `sorting` (held by the calling
// thread): an exact dict of records, each an exact dict, the values exact
// ints of 32 bits.  The dicts are walked, never looked up, and their keys
// are matched by identity with the category keys and the record keys: no
// comparison, hash or allocation runs on the helper thread, so it needs no
// thread state of its own.  `low` and `high` are positions in the category
// keys; false for anything else (a category or record key that is not the
// very object, a record of another kind, no category reaching the median),
// which the calling thread reads again on the objects' road, with its errors.
struct PlainInterval {
    size_t low = 0, high = 0;
    int32_t lowLimit = 0, notHighLimit = 0;
    bool plain = false;
};

struct RecordKeys {
    PyObject* member;
    PyObject* low;
    PyObject* high;
};

// The three values of a record that the interval takes, by key identity.
bool plain_record(PyObject* record, const RecordKeys& rk, int32_t (&v)[3]) {
    if (!PyDict_CheckExact(record)) return false;
    bool found[3] = {false, false, false};
    Py_ssize_t pos = 0;
    PyObject *k, *value;
    while (PyDict_Next(record, &pos, &k, &value)) {
        const int slot = k == rk.member ? 0 : k == rk.low ? 1 : k == rk.high ? 2 : -1;
        if (slot < 0) continue;
        if (!tq::exact_int32(value, v[slot])) return false;
        found[slot] = true;
    }
    return found[0] && found[1] && found[2];
}

bool read_plain_interval(PyObject* entry, const std::vector<py::object>& keys, const RecordKeys& rk, int32_t med,
                         PlainInterval& out) {
    if (!entry || !PyDict_CheckExact(entry)) return false;
    const size_t nk = keys.size();
    if (nk > 64) return false;
    PyObject* records[64] = {};
    Py_ssize_t pos = 0;
    PyObject *k, *record;
    while (PyDict_Next(entry, &pos, &k, &record)) {
        for (size_t c = 0; c < nk; ++c)
            if (keys[c].ptr() == k) {
                records[c] = record;
                break;
            }
    }
    bool qualifies = false;
    for (size_t c = 0; c < nk; ++c) {
        int32_t v[3];
        if (!records[c] || !plain_record(records[c], rk, v)) return false;
        if (v[0] < med) continue;
        if (v[1] > med) out.lowLimit = v[1];
        if (v[2] > med) out.notHighLimit = v[2];
        if (!qualifies) out.low = c;
        out.high = c;
        qualifies = true;
    }
    out.plain = qualifies;
    return qualifies;
}

}  // namespace

CategoryScan::CategoryScan(py::handle self) {
    med = tq::to_int32(tq::get_item(tq::get_attr(self, "valuationdomain"), "med"));
    categories = tq::get_attr(self, "categories");
    keys = tq::key_list(tq::call_method(categories, "keys"));
    sorting = tq::get_attr(self, "sorting");
}

CategoryInterval category_interval(const CategoryScan& scan, int32_t action, bool debug) {
    // An action that `sorting` does not hold fails with the KeyError of that
    // look-up: the object keeps no action-versus-profile relation from which
    // its records could be computed.
    py::object entry = tq::get_item(scan.sorting, tq::new_int(action));
    CategoryInterval ci;
    for (const py::object& c : scan.keys) {
        py::object record = tq::get_item(entry, c);
        py::object membership = tq::get_item(record, py::handle(tq::record_keys::category_membership()));
        if (!compares(membership.ptr(), scan.med, Py_GE)) continue;
        py::object low = tq::get_item(record, py::handle(tq::record_keys::low_limit()));
        if (compares(low.ptr(), scan.med, Py_GT)) ci.lowLimit = tq::to_int32(low);
        py::object notHigh = tq::get_item(record, py::handle(tq::record_keys::not_high_limit()));
        if (compares(notHigh.ptr(), scan.med, Py_GT)) ci.notHighLimit = tq::to_int32(notHigh);
        if (!ci.qualifies) ci.low = c;
        ci.high = c;
        ci.qualifies = true;
        if (debug) tq::print_items({tq::new_int(action), c, record});
    }
    return ci;
}

void print_category_interval(const CategoryScan& scan, int32_t action, const CategoryInterval& ci) {
    auto limit = [&](py::handle category, PyObject* key) {
        return tq::text_of(tq::get_item(tq::get_item(scan.categories, category), py::handle(key)));
    };
    std::string line = limit(ci.low, tq::record_keys::low_limit());
    line += " - ";
    line += limit(ci.high, tq::record_keys::high_limit());
    line += ": ";
    line += std::to_string(action);
    line += " with credibility: ";
    line += fixed2(ci.credibility());
    line += " = min(";
    line += fixed2(ci.lowLimit);
    line += ",";
    line += fixed2(ci.notHighLimit);
    line += ")";
    tq::print(line);
}

TQ_METHOD(computeActionCategories, (action), (Show, False), (Debug, False), (Comments, False), (Threading, False),
          (nbrOfCPUs, 1)) {
    py::handle self = a[P::self];
    const int32_t action = tq::to_int32(a[P::action]);
    const bool show = tq::to_bool(a[P::Show]);
    const bool debug = tq::to_bool(a[P::Debug]);
    tq::to_bool(a[P::Comments]);   // no effect: `sorting` holds the records
    tq::to_bool(a[P::Threading]);  // no effect, as Comments
    tq::to_int32(a[P::nbrOfCPUs]);
    CategoryScan scan(self);
    CategoryInterval ci = category_interval(scan, action, debug);
    if (!ci.qualifies) return py::none();
    if (show) print_category_interval(scan, action, ci);
    return tq::steal(PyTuple_Pack(6, tq::new_int(action).ptr(), ci.low.ptr(), ci.high.ptr(),
                                  tq::new_int(ci.credibility()).ptr(), tq::new_int(ci.lowLimit).ptr(),
                                  tq::new_int(ci.notHighLimit).ptr()));
}

std::vector<ActionInterval> action_intervals(py::handle self, bool comments, bool threading, int32_t nbrOfCPUs) {
    py::object actions = tq::get_attr(self, "actions");
    // The records of `actions`, for the phases after the pre-ordering of a
    // construction that asks for them (action_records.hpp).
    if (ActionRecords* records = ActionRecords::asked_for(self)) records->walk(actions);
    std::vector<py::object> keys = tq::key_list(actions);
    std::vector<ActionInterval> out;
    out.reserve(keys.size());
    if (tq::resolves_to(self, "computeActionCategories", computeActionCategories)) {
        // The class's own method: the same reading, without a call per
        // action.  The keys are a list of their own and each action's
        // records are looked up again: the other threads may have their turn
        // between two actions.
        CategoryScan scan(self);
        // The exact int keys' intervals read by the helper threads first,
        // from their entries looked up here; every other one, and every
        // interval that the helpers could not read, in the loop below.
        std::vector<PlainInterval> plain(keys.size());
        if (PyDict_CheckExact(scan.sorting.ptr())) {
            const RecordKeys rk{tq::record_keys::category_membership(), tq::record_keys::low_limit(),
                                tq::record_keys::not_high_limit()};
            std::vector<py::object> entries(keys.size());
            for (size_t i = 0; i < keys.size(); ++i) {
                int32_t x;
                if (!tq::exact_int32(keys[i].ptr(), x)) continue;  // the objects' road converts it, or fails
                PyObject* entry = PyDict_GetItemWithError(scan.sorting.ptr(), keys[i].ptr());  // borrowed
                if (!entry && PyErr_Occurred()) tq::throw_error();
                if (entry) entries[i] = tq::borrow(entry);
            }
            tq::parallel_for_locked(keys.size(), 4 * scan.keys.size(), tq::par::kMaxThreads,
                                    [&](size_t b, size_t e, size_t) {
                                        for (size_t i = b; i < e; ++i)
                                            read_plain_interval(entries[i].ptr(), scan.keys, rk, scan.med, plain[i]);
                                    });
        }
        tq::LockTurns turns(64);
        for (size_t i = 0; i < keys.size(); ++i) {
            turns.pass();
            if (plain[i].plain) {
                const PlainInterval& p = plain[i];
                out.push_back({keys[i], scan.keys[p.low], scan.keys[p.high], p.lowLimit, p.notHighLimit});
                continue;
            }
            const int32_t x = tq::to_int32(keys[i]);
            CategoryInterval ci = category_interval(scan, x, false);
            if (!ci.qualifies) tq::raise(PyExc_TypeError, "cannot unpack non-iterable NoneType object");
            py::object key = PyLong_CheckExact(keys[i].ptr()) ? keys[i] : tq::new_int(x);
            out.push_back({key, ci.low, ci.high, ci.lowLimit, ci.notHighLimit});
            if ((i & 4095) == 4095 && PyErr_CheckSignals() < 0) tq::throw_error();
        }
        return out;
    }
    py::object method = tq::get_attr(self, "computeActionCategories");
    const py::bool_ commentsFlag(comments), threadingFlag(threading);
    const py::object cpus = tq::new_int(nbrOfCPUs);
    for (const py::object& x : keys) {
        py::object xi = tq::int32_object(x);
        py::object result = tq::call_with(method, {xi},
                                          {{"Comments", commentsFlag},
                                           {"Debug", Py_False},
                                           {"Threading", threadingFlag},
                                           {"nbrOfCPUs", cpus}});
        std::vector<py::object> f = tq::unpack(result, 6);
        out.push_back({f[0], f[1], f[2], tq::to_int32(f[4]), tq::to_int32(f[5])});
    }
    return out;
}

}  // namespace lentivo::construction
