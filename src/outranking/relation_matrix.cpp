#include "relation_matrix.hpp"

#include <algorithm>

namespace bivalor {

bool is_plain_dict(PyObject* o) {
    if (PyDict_CheckExact(o)) return true;
    // OrderedDict keeps the dict's storage and lookup; only its order of
    // iteration is its own, and the readers below match keys by value.
    static PyTypeObject* ordered = [] {
        PyObject* mod = PyImport_ImportModule("collections");
        PyObject* t = mod ? PyObject_GetAttrString(mod, "OrderedDict") : nullptr;
        Py_XDECREF(mod);
        if (!t) PyErr_Clear();
        return reinterpret_cast<PyTypeObject*>(t);  // kept for the process lifetime
    }();
    return ordered && Py_TYPE(o) == ordered;
}

bool KeyIndex::build(const std::vector<PyObject*>& keys) {
    keys_ = keys;
    values_.resize(keys.size());
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!exact_int32(keys[i], values_[i])) return false;
        lo = std::min<int64_t>(lo, values_[i]);
        hi = std::max<int64_t>(hi, values_[i]);
    }
    table_.clear();
    map_.clear();
    if (keys.empty()) {
        dense_ = true;
        lo_ = 0;
        return true;
    }
    // Big-data keys are 1..n: a direct table; scattered keys go to a hash map.
    const int64_t span = hi - lo + 1;
    dense_ = span <= 4 * static_cast<int64_t>(keys.size()) + 64;
    if (dense_) {
        lo_ = lo;
        table_.assign(static_cast<size_t>(span), -1);
        for (size_t i = 0; i < keys.size(); ++i) {
            int32_t& slot = table_[static_cast<size_t>(values_[i] - lo)];
            if (slot >= 0) return false;
            slot = static_cast<int32_t>(i);
        }
    } else {
        map_.reserve(keys.size() * 2);
        for (size_t i = 0; i < keys.size(); ++i)
            if (!map_.emplace(values_[i], static_cast<int32_t>(i)).second) return false;
    }
    return true;
}

std::string text_of(py::handle o) {
    py::object s = tq::steal(PyObject_Str(o.ptr()));
    Py_ssize_t n = 0;
    const char* c = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!c) tq::throw_error();
    return std::string(c, static_cast<size_t>(n));
}

py::list key_list(py::handle mapping) { return py::reinterpret_steal<py::list>(tq::check(PySequence_List(mapping.ptr()))); }

std::vector<PyObject*> borrowed_items(const py::list& list) {
    const Py_ssize_t n = PyList_GET_SIZE(list.ptr());
    std::vector<PyObject*> out(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = PyList_GET_ITEM(list.ptr(), i);
    return out;
}

bool read_int_matrix(PyObject* relation, const KeyIndex& rows, const KeyIndex& cols, bool diagonal,
                     std::vector<int32_t>& out) {
    if (!is_plain_dict(relation)) return false;
    const size_t nr = rows.size(), nc = cols.size();
    out.assign(nr * nc, 0);
    const auto& colKeys = cols.keys();
    for (size_t i = 0; i < nr; ++i) {
        PyObject* row = PyDict_GetItemWithError(relation, rows.keys()[i]);  // borrowed
        if (!row) {
            PyErr_Clear();
            return false;
        }
        if (!is_plain_dict(row)) return false;
        const int32_t self = rows.values()[i];
        const bool skip = !diagonal && cols.find(self) >= 0;
        const size_t needed = nc - (skip ? 1 : 0);
        int32_t* dst = out.data() + i * nc;
        size_t filled = 0, entry = 0;
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(row, &pos, &key, &value)) {
            int32_t j;
            int32_t kv;
            if (entry < nc && key == colKeys[entry]) {
                // Rows built over the same key objects, in the same order.
                j = static_cast<int32_t>(entry);
                kv = cols.values()[entry];
            } else {
                if (!exact_int32(key, kv)) {
                    if (PyErr_Occurred()) PyErr_Clear();
                    return false;
                }
                j = cols.find(kv);
            }
            ++entry;
            if (j < 0 || (skip && kv == self)) continue;
            int32_t v;
            if (!exact_int32(value, v)) {
                if (PyErr_Occurred()) PyErr_Clear();
                return false;
            }
            dst[j] = v;
            ++filled;
        }
        if (filled != needed) return false;
    }
    return true;
}

}  // namespace bivalor
