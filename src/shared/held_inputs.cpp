#include "held_inputs.hpp"

#include "object_layouts.hpp"
#include "objects.hpp"

namespace tq {

namespace {

// Whether `o` holds `k`: a dict by its own lookup, anything else as `in`.
bool holds(PyObject* o, PyObject* k) {
    const int r = PyDict_Check(o) ? PyDict_Contains(o, k) : PySequence_Contains(o, k);
    if (r < 0) throw_error();
    return r == 1;
}

std::string repr_text(PyObject* o) {
    py::object r = steal(PyObject_Repr(o));
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(r.ptr(), &n);
    if (!s) throw_error();
    return std::string(s, static_cast<size_t>(n));
}

}  // namespace

void ActionSet::take(py::handle actions, const char* what) {
    what_ = what;
    keys_ = key_list(actions);
    mapping_ = borrow(actions);
    size_ = static_cast<Py_ssize_t>(keys_.size());
    version_ = PyDict_Check(actions.ptr()) ? dict_version(actions.ptr()) : 0;
}

void ActionSet::changed(const std::string& how) {
    PyErr_SetString(PyExc_RuntimeError, (std::string(what_) + " changed during the construction: " + how).c_str());
    throw_error();
}

void ActionSet::check(py::handle actions) {
    if (!mapping_) return;
    PyObject* a = actions.ptr();
    const bool dict = PyDict_Check(a) && a == mapping_.ptr();
    if (TQ_DICT_VERSIONS && dict && dict_version(a) == version_) return;
    const uint64_t version = dict ? dict_version(a) : 0;
    for (const py::object& k : keys_)
        if (!holds(a, k.ptr())) changed("action " + repr_text(k.ptr()) + " is no longer among them");
    const Py_ssize_t n = PyObject_Size(a);
    if (n < 0) throw_error();
    if (n != size_)
        changed("it holds " + std::to_string(n) + " actions where it held " + std::to_string(size_) +
                " (new actions)");
    if (dict) version_ = version;
}

void ActionSet::take_rows(py::handle evaluation) {
    rows_ = borrow(evaluation);
    rowTags_.clear();
    PyObject* e = evaluation.ptr();
    if (!TQ_DICT_VERSIONS || !PyDict_Check(e)) return;
    rowsVersion_ = dict_version(e);
    Py_ssize_t pos = 0;
    PyObject *g, *row;
    while (PyDict_Next(e, &pos, &g, &row))
        rowTags_.emplace_back(borrow(row), PyDict_Check(row) ? dict_version(row) : 0);
}

void ActionSet::check_rows(py::handle evaluation) {
    PyObject* e = evaluation.ptr();
    if (!TQ_DICT_VERSIONS || !rows_ || !mapping_ || !PyDict_Check(e)) return;
    bool same = e == rows_.ptr() && dict_version(e) == rowsVersion_;
    for (size_t i = 0; same && i < rowTags_.size(); ++i) {
        PyObject* row = rowTags_[i].first.ptr();
        same = !PyDict_Check(row) || dict_version(row) == rowTags_[i].second;
    }
    if (same) return;
    // Held: a look-up may run a key's __eq__, which may change the rows.
    std::vector<std::pair<py::object, py::object>> rows;
    Py_ssize_t pos = 0;
    PyObject *g, *row;
    while (PyDict_Next(e, &pos, &g, &row)) rows.emplace_back(borrow(g), borrow(row));
    for (const auto& [criterion, r] : rows) {
        if (!PyDict_Check(r.ptr())) continue;
        for (const py::object& k : keys_)
            if (!holds(r.ptr(), k.ptr()))
                changed("action " + repr_text(k.ptr()) + " is no longer in the evaluation of criterion " +
                        repr_text(criterion.ptr()));
    }
}

void ActionSet::explain(py::error_already_set& e, py::handle evaluation) {
    // The errors that a read of a changed input gives (a key no longer
    // there, a record or an interval missing, a forked worker that found
    // neither); any other is the program's or the data's own.
    if (!mapping_ || (!e.matches(PyExc_LookupError) && !e.matches(PyExc_TypeError) && !e.matches(PyExc_OSError)))
        return;
    py::object cause = e.value();
    try {
        check();
        if (evaluation) check_rows(evaluation);
    } catch (py::error_already_set& changed_error) {
        // The change found: its error gets the phase's error as its context.
        if (!changed_error.matches(PyExc_RuntimeError)) throw;
        PyObject* exc = changed_error.value().inc_ref().ptr();
        Py_INCREF(cause.ptr());
        chain_after(exc, cause.ptr());
        restore_exception(exc);
        throw_error();
    }
}

// ---- Stores into the caller's records ---------------------------------------

void require_item_store(PyObject* record, PyObject* key) {
    PyTypeObject* t = Py_TYPE(record);
    if (t->tp_as_mapping && t->tp_as_mapping->mp_ass_subscript) return;
    if (t->tp_as_sequence && t->tp_as_sequence->sq_ass_item) {
        if (PyIndex_Check(key)) return;
        PyErr_Format(PyExc_TypeError, "sequence index must be integer, not '%.200s'", Py_TYPE(key)->tp_name);
        throw_error();
    }
    PyErr_Format(PyExc_TypeError, "'%.200s' object does not support item assignment", t->tp_name);
    throw_error();
}

// Puts one store back and drops what it held: 0, or -1 with the error set
// (an entry already gone is no error).
int RecordWrites::undo(Done& d) {
    PyObject *record = d.record, *key = d.key;
    int r;
    if (d.old)
        r = PyDict_CheckExact(record) ? PyDict_SetItem(record, key, d.old) : PyObject_SetItem(record, key, d.old);
    else
        r = PyDict_CheckExact(record) ? PyDict_DelItem(record, key) : PyObject_DelItem(record, key);
    if (r < 0 && drop_error_if(PyExc_KeyError)) r = 0;
    Py_XDECREF(d.old);
    Py_DECREF(key);
    Py_DECREF(record);
    return r;
}

RecordWrites::~RecordWrites() {
    if (done_.empty()) return;
    // Left by a C++ failure with no Python error: put back, where a put-back
    // that fails is reported as an error in a destructor is (it cannot be
    // raised here).
    PyObject* pending = fetch_exception();
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        PyObject* record = it->record;
        Py_INCREF(record);
        if (undo(*it) < 0) PyErr_WriteUnraisable(record);
        Py_DECREF(record);
    }
    done_.clear();
    restore_exception(pending);
}

void RecordWrites::store(PyObject* record, PyObject* key, PyObject* value) {
    PyObject* old = nullptr;
    if (PyDict_Check(record)) {
        old = PyDict_GetItemWithError(record, key);
        if (!old && PyErr_Occurred()) throw_error();
        Py_XINCREF(old);
    } else {
        old = PyObject_GetItem(record, key);
        if (!old && !drop_error_if(PyExc_KeyError)) throw_error();
    }
    const int r = PyDict_CheckExact(record) ? PyDict_SetItem(record, key, value) : PyObject_SetItem(record, key, value);
    if (r < 0) {
        Py_XDECREF(old);
        throw_error();
    }
    Py_INCREF(record);
    Py_INCREF(key);
    done_.push_back({record, key, old});
}

void RecordWrites::keep() {
    for (Done& d : done_) {
        Py_XDECREF(d.old);
        Py_DECREF(d.key);
        Py_DECREF(d.record);
    }
    done_.clear();
}

void RecordWrites::put_back(const py::error_already_set& failed) {
    PyObject* first = nullptr;  // the first error of a put-back that could not be made
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        if (undo(*it) < 0) {
            PyObject* exc = fetch_exception();
            if (first) Py_DECREF(exc);
            else first = exc;
        }
    }
    done_.clear();
    if (first) {
        PyObject* cause = failed.value().inc_ref().ptr();
        set_context(first, cause);
        restore_exception(first);
        throw_error();
    }
}

}  // namespace tq
