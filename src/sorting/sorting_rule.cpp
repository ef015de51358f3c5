// The sorting rule: for an action x and a category c of integer value j,
//   lower-closed (profiles "-m", the action indexes the relation first):
//     lowLimit = r(x, c-m); notHighLimit = Max - r(x, (j+1)-m) + Min, or Max
//     for the last category (j not below nq);
//   upper-closed (profiles "-M", the profile indexes the relation first):
//     lowLimit = Max - r((j-1)-M, x) + Min, or Max for the first category (j
//     not above 1); notHighLimit = r(c-M, x);
//   categoryMembership = notHighLimit when it is strictly smaller, else
//   lowLimit.
// The values are computed from the flat int32 relation when there is one, or
// when every needed relation value is a plain int of 32 bits; otherwise on the
// host objects, in the host's arithmetic.  The records are dicts presized to
// their entries, with interned keys and shared value objects.
#include "collector_walks.hpp"
#include "gil_parallel.hpp"
#include "private_functions.hpp"
#include "relation_step.hpp"
#include "result_files.hpp"

#include <unordered_map>

namespace morvane {

namespace {


// One category as the rule reads it: its key, whether it is the first or
// the last, and the slots of the two profile keys it needs (-1: none).
struct Category {
    py::object key;
    int low = -1, high = -1;  // slot of the profile read for lowLimit / notHighLimit
};

struct Plan {
    std::vector<Category> categories;
    std::vector<py::object> slots;  // the profile keys read, in first-read order
};

py::object text_key(py::handle integer, py::handle suffix) {
    return tq::steal(PyNumber_Add(tq::steal(PyObject_Str(integer.ptr())).ptr(), suffix.ptr()));
}

Plan plan_of(py::handle categoryKeys, bool lowerClosed, Py_ssize_t nq) {
    Plan p;
    py::str suffix(lowerClosed ? "-m" : "-M");
    py::object nq_obj = tq::new_int(nq);
    py::object one = tq::new_int(1);
    std::vector<py::object> keys = [&] {
        py::object lst = tq::steal(PySequence_List(categoryKeys.ptr()));
        std::vector<py::object> v;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lst.ptr()); ++i)
            v.push_back(tq::borrow(PyList_GET_ITEM(lst.ptr(), i)));
        return v;
    }();
    auto slot = [&](py::object key) {
        p.slots.push_back(std::move(key));
        return static_cast<int>(p.slots.size() - 1);
    };
    for (const auto& c : keys) {
        Category cat;
        cat.key = c;
        py::object j = tq::steal(PyNumber_Long(c.ptr()));
        py::object own = tq::steal(PyNumber_Add(c.ptr(), suffix.ptr()));
        if (lowerClosed) {
            cat.low = slot(own);
            const int below = PyObject_RichCompareBool(j.ptr(), nq_obj.ptr(), Py_LT);
            if (below < 0) tq::throw_error();
            if (below) cat.high = slot(text_key(tq::steal(PyNumber_Add(j.ptr(), one.ptr())), suffix));
        } else {
            const int above = PyObject_RichCompareBool(j.ptr(), one.ptr(), Py_GT);
            if (above < 0) tq::throw_error();
            if (above) cat.low = slot(text_key(tq::steal(PyNumber_Subtract(j.ptr(), one.ptr())), suffix));
            cat.high = slot(own);
        }
        p.categories.push_back(std::move(cat));
    }
    return p;
}

[[noreturn]] void raise_key_error(py::handle key) {
    py::object t = tq::steal(PyTuple_Pack(1, key.ptr()));
    PyErr_SetObject(PyExc_KeyError, t.ptr());
    throw py::error_already_set();
}

// V[i * nslots + s]: the relation value of action i and the profile of slot
// s, from the kernel's matrix.  Missing profile keys raise KeyError as the
// first lookup of the rule would (only when there is an action).
void slots_from_matrix(const BlockRelation& rel, const std::vector<py::object>& rows,
                       const std::vector<py::object>& cols, size_t n, bool lowerClosed, const Plan& p,
                       std::vector<int64_t>& V) {
    const std::vector<py::object>& profiles = lowerClosed ? cols : rows;
    py::object index = tq::steal(PyDict_New());
    for (size_t k = 0; k < profiles.size(); ++k)
        if (PyDict_SetItem(index.ptr(), profiles[k].ptr(), tq::new_int(k).ptr()) < 0)
            tq::throw_error();
    const size_t ns = p.slots.size();
    std::vector<size_t> col(ns);
    for (size_t s = 0; s < ns; ++s) {
        PyObject* at = PyDict_GetItemWithError(index.ptr(), p.slots[s].ptr());
        if (!at) {
            if (PyErr_Occurred()) tq::throw_error();
            if (n > 0) raise_key_error(p.slots[s]);
            return;
        }
        col[s] = PyLong_AsSize_t(at);
    }
    // Machine values alone: copied without the interpreter lock.
    tq::without_gil([&] {
        V.resize(n * ns);
        const size_t m = cols.size();
        for (size_t i = 0; i < n; ++i)
            for (size_t s = 0; s < ns; ++s)
                V[i * ns + s] = lowerClosed ? rel.values[i * m + col[s]] : rel.values[col[s] * m + i];
    });
}

// The same read from a relation mapping; false when a value is missing or
// is not a plain 32-bit int (the object road then decides).
bool slots_from_mapping(py::handle relation, const std::vector<py::object>& actions, bool lowerClosed, const Plan& p,
                        std::vector<int64_t>& V) {
    const size_t n = actions.size(), ns = p.slots.size();
    if (!PyDict_CheckExact(relation.ptr())) return false;
    V.resize(n * ns);
    auto cell = [](PyObject* row, PyObject* key, int64_t& out) {
        if (!PyDict_CheckExact(row)) return false;
        PyObject* v = PyDict_GetItemWithError(row, key);
        if (!v) {
            if (PyErr_Occurred()) tq::throw_error();  // the look-up's own error (a key's __eq__)
            return false;
        }
        int32_t value;
        if (!tq::exact_int32(v, value)) return false;
        out = value;
        return true;
    };
    // Each row is held while it is read: a look-up in it may run the __eq__
    // of a key of the data, which may drop the relation's reference to it.
    if (lowerClosed) {
        for (size_t i = 0; i < n; ++i) {
            py::object row = tq::held_item_if_dict_lookup(relation.ptr(), actions[i].ptr());
            if (!row) return false;
            for (size_t s = 0; s < ns; ++s)
                if (!cell(row.ptr(), p.slots[s].ptr(), V[i * ns + s])) return false;
        }
    } else {
        for (size_t s = 0; s < ns; ++s) {
            py::object row = tq::held_item_if_dict_lookup(relation.ptr(), p.slots[s].ptr());
            if (!row) {
                if (n > 0) return false;
                continue;
            }
            for (size_t i = 0; i < n; ++i)
                if (!cell(row.ptr(), actions[i].ptr(), V[i * ns + s])) return false;
        }
    }
    return true;
}


int64_t narrowed(int64_t v, bool narrow) {
    if (narrow && (v < INT32_MIN || v > INT32_MAX)) tq::raise(PyExc_OverflowError, "value too large to convert to int");
    return v;
}

py::object narrowed(py::object v, bool narrow) {
    if (!narrow) return v;
    return tq::int32_object(v);
}

}  // namespace


Sorting sort_actions(const BlockRelation& rel, const std::vector<py::object>& rows,
                     const std::vector<py::object>& cols, const std::vector<py::object>& actions,
                     py::handle categoryKeys, bool lowerClosed, Py_ssize_t nq, const tq::ValuationBounds& b, bool narrow) {
    Sorting s;
    const Plan p = plan_of(categoryKeys, lowerClosed, nq);
    const size_t n = actions.size(), k = p.categories.size(), ns = p.slots.size();
    for (const auto& c : p.categories) s.categories.push_back(c.key);
    s.records = tq::steal(PyDict_New());
    PyObject* const kLow = tq::record_keys::low_limit();
    PyObject* const kHigh = tq::record_keys::not_high_limit();
    PyObject* const kMember = tq::record_keys::category_membership();

    std::vector<int64_t> V;
    bool flat;
    if (rel.flat) {
        slots_from_matrix(rel, rows, cols, n, lowerClosed, p, V);
        flat = true;
    } else {
        flat = slots_from_mapping(rel.relation, actions, lowerClosed, p, V);
    }
    const int64_t Min = b.min, Max = b.max;
    if (flat) {
        // The records are made from the flat values alone and handed out
        // only at the end: the other threads may have their turn between two
        // actions.  The records (dicts of three ints) are untracked by the
        // collector; the rows (dicts of dicts) are tracked, so they are made
        // empty, settled into the collector's oldest generation and only
        // then filled, with no allocation while they fill
        // (collector_walks.hpp).  The settle calls for a full collection at
        // the next collection that allocations set off: after a sorting that
        // returns with its caller's construction, on the program's later
        // allocations.  Nested in a construction that goes on allocating,
        // which would meet it over full rows, the records of the last few
        // actions are made after the settle, each row holding a stand-in
        // (one empty list for all of them) under its first category until
        // its first record takes its place: before 3.12, where collections
        // run among allocations, those records set that full collection off
        // as the sorting ends, and it walks the rows nearly empty.
        s.flat = true;
        tq::without_gil([&] { s.membership.resize(n * k); });
        std::vector<py::object> records(n * k);
        tq::IntObjects values(b.min, b.max, 3 * n * k);  // three values per record
        auto make_records = [&](size_t from, size_t to) {
            tq::LockTurns turns(static_cast<unsigned>(std::max<size_t>(1, 1024 / std::max<size_t>(k, 1))));
            for (size_t i = from; i < to; ++i) {
                turns.pass();
                if ((i & 0x3FFF) == 0x3FFF) tq::check_signals();
                const int64_t* v = V.data() + i * ns;
                for (size_t c = 0; c < k; ++c) {
                    const Category& cat = p.categories[c];
                    int64_t lo, hi;
                    if (lowerClosed) {
                        lo = narrowed(v[cat.low], narrow);
                        hi = cat.high < 0 ? Max : narrowed(Max - v[cat.high] + Min, narrow);
                    } else {
                        lo = cat.low < 0 ? Max : narrowed(Max - v[cat.low] + Min, narrow);
                        hi = narrowed(v[cat.high], narrow);
                    }
                    const int64_t member = hi < lo ? hi : lo;
                    s.membership[i * k + c] = member;
                    PyObject* record = tq::check(tq::new_presized_dict(3));
                    records[i * k + c] = tq::steal(record);
                    tq::dict_set_stealing(record, kLow, values.get(lo));
                    tq::dict_set_stealing(record, kHigh, values.get(hi));
                    tq::dict_set_stealing(record, kMember, values.get(member));
                }
            }
        };
        // The actions whose records come after the settle: enough records
        // to pass the youngest generation's threshold.
        size_t tail = 0;
#if PY_VERSION_HEX < 0x030C0000
        if (k > 0 && n >= tq::kSettleAbove && tq::AllocationsFollow::marked())
            tail = std::min(n, (static_cast<size_t>(std::max<int64_t>(0, tq::young_threshold())) + k) / k + 1);
#endif
        make_records(0, n - tail);
        // The flat values read: given back before the rows are made, or once
        // the last records are.
        if (tail == 0) std::vector<int64_t>().swap(V);
        std::vector<py::object> actionRows(n);
        for (size_t i = 0; i < n; ++i) {
            if ((i & 0xFFFF) == 0xFFFF) tq::check_signals();
            actionRows[i] = tq::steal(tq::new_presized_dict(static_cast<Py_ssize_t>(k)));
        }
        s.records = tq::steal(tq::new_presized_dict(static_cast<Py_ssize_t>(n)));
        for (size_t i = 0; i < n; ++i) {
            tq::track_new_container(actionRows[i].ptr());
            if (PyDict_SetItem(s.records.ptr(), actions[i].ptr(), actionRows[i].ptr()) < 0) tq::throw_error();
        }
        tq::settle_young_generations(n);
        if (tail > 0) {
            py::object standIn = tq::steal(PyList_New(0));
            for (size_t i = 0; i < n; ++i)
                if (PyDict_SetItem(actionRows[i].ptr(), p.categories[0].key.ptr(), standIn.ptr()) < 0)
                    tq::throw_error();
            make_records(n - tail, n);
            std::vector<int64_t>().swap(V);
        }
        tq::LockTurns turns(static_cast<unsigned>(std::max<size_t>(1, 4096 / std::max<size_t>(k, 1))));
        for (size_t i = 0; i < n; ++i) {
            turns.pass();
            PyObject* row = actionRows[i].ptr();
            for (size_t c = 0; c < k; ++c)  // the row takes the record over (the first, the stand-in's place)
                tq::dict_set_stealing(row, p.categories[c].key.ptr(), records[i * k + c].release().ptr());
        }
        return s;
    }

    // The host objects' road, in the rule's own lookup order.
    py::object relation = rel.relation;
    py::object min_obj = tq::new_int(b.min), max_obj = tq::new_int(b.max);
    auto negation = [&](py::handle r) {
        return tq::steal(PyNumber_Add(tq::steal(PyNumber_Subtract(max_obj.ptr(), r.ptr())).ptr(), min_obj.ptr()));
    };
    s.objects.reserve(n * k);
    for (size_t i = 0; i < n; ++i) {
        if ((i & 0x3FFF) == 0x3FFF) tq::check_signals();
        py::handle x = actions[i];
        py::object row = tq::steal(tq::new_presized_dict(static_cast<Py_ssize_t>(k)));
        if (PyDict_SetItem(s.records.ptr(), x.ptr(), row.ptr()) < 0) tq::throw_error();
        for (size_t c = 0; c < k; ++c) {
            const Category& cat = p.categories[c];
            py::object record = tq::steal(tq::new_presized_dict(3));
            if (PyDict_SetItem(row.ptr(), cat.key.ptr(), record.ptr()) < 0) tq::throw_error();
            py::object lo, hi;
            if (lowerClosed) {
                py::object r = tq::get_item(relation, x);
                lo = narrowed(tq::get_item(r, p.slots[cat.low]), narrow);
                hi = cat.high < 0 ? max_obj : narrowed(negation(tq::get_item(r, p.slots[cat.high])), narrow);
            } else {
                lo = cat.low < 0 ? max_obj
                                 : narrowed(negation(tq::get_item(tq::get_item(relation, p.slots[cat.low]), x)), narrow);
                hi = narrowed(tq::get_item(tq::get_item(relation, p.slots[cat.high]), x), narrow);
            }
            const int smaller = PyObject_RichCompareBool(hi.ptr(), lo.ptr(), Py_LT);
            if (smaller < 0) tq::throw_error();
            py::object member = smaller ? hi : lo;
            tq::set_item(record, kLow, lo);
            tq::set_item(record, kHigh, hi);
            tq::set_item(record, kMember, member);
            s.objects.push_back(member);
        }
    }
    return s;
}

py::object category_members(const Sorting& s, const std::vector<py::object>& actions, py::handle order, int32_t med,
                            bool as_arrays) {
    const size_t n = actions.size(), k = s.categories.size();
    py::object position = tq::steal(PyDict_New());
    for (size_t c = 0; c < k; ++c)
        if (PyDict_SetItem(position.ptr(), s.categories[c].ptr(), tq::new_int(c).ptr()) < 0)
            tq::throw_error();
    py::object med_obj = tq::new_int(med);
    py::object result = tq::steal(PyDict_New());
    // The category keys of `order` taken first, so that the other threads
    // may have their turn within the loop over the actions of the flat
    // memberships (the lists are handed out at the end).
    const std::vector<py::object> orderKeys = tq::key_list(order);
    tq::LockTurns turns(s.flat ? 4096 : 64);
    for (const py::object& c_key : orderKeys) {
        PyObject* ck = c_key.ptr();
        PyObject* at = PyDict_GetItemWithError(position.ptr(), ck);
        if (!at && PyErr_Occurred()) tq::throw_error();
        if (!at && n > 0) {
            // sorting[x][c] for the first action
            raise_key_error(c_key);
        }
        std::vector<py::object> members;
        if (at) {
            const size_t c = PyLong_AsSize_t(at);
            for (size_t i = 0; i < n; ++i) {
                if (s.flat) turns.pass();
                bool in;
                if (s.flat) {
                    in = s.membership[i * k + c] >= med;
                } else {
                    const int ge = PyObject_RichCompareBool(s.objects[i * k + c].ptr(), med_obj.ptr(), Py_GE);
                    if (ge < 0) tq::throw_error();
                    in = ge != 0;
                }
                if (in) members.push_back(as_arrays ? tq::int32_object(actions[i])
                                                    : actions[i]);
            }
        }
        py::object value;
        if (as_arrays) {
            value = tq::workers::int_array(members);
        } else {
            value = tq::steal(PyList_New(static_cast<Py_ssize_t>(members.size())));
            for (size_t m = 0; m < members.size(); ++m) {
                Py_INCREF(members[m].ptr());
                PyList_SET_ITEM(value.ptr(), static_cast<Py_ssize_t>(m), members[m].ptr());
            }
        }
        if (PyDict_SetItem(result.ptr(), ck, value.ptr()) < 0) tq::throw_error();
    }
    return result;
}

}  // namespace morvane
