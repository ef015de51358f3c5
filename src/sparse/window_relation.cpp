#include "window_relation.hpp"

#include "component_view.hpp"
#include "ranking.hpp"

#include <unordered_map>

namespace lentivo {

PyObject* WindowRelation::held_attr(py::handle o, const char* name) {
    py::object v = tq::attr_if_present(o, name);
    if (!v) return nullptr;
    held_.push_back(std::move(v));
    return held_.back().ptr();
}

bool WindowRelation::build(py::handle self, py::handle keys) {
    keys_ = keys.ptr();
    key_.assign(static_cast<size_t>(PyList_GET_SIZE(keys_)), Key{});
    held_.clear();
    if (uses_own_relation(self))
        kind_ = Kind::Components;
    else if (tq::resolves_to(self, "relation", ranking::quantilesRelation))
        kind_ = Kind::Positions;
    else
        return false;
    // Both methods read the three bounds at every request; a plain dict of
    // exact ints answers the same every time.
    PyObject* vd = held_attr(self, "valuationdomain");
    if (!vd || !tq::has_dict_lookup(vd) || !tq::exact_int32(plain_item(vd, "min"), min_) ||
        !tq::exact_int32(plain_item(vd, "med"), med_) || !tq::exact_int32(plain_item(vd, "max"), max_))
        return false;
    for (size_t i = 0; i < key_.size(); ++i)
        key_[i].plain = tq::exact_int32(PyList_GET_ITEM(keys_, static_cast<Py_ssize_t>(i)), key_[i].value);
    return kind_ == Kind::Components ? build_components(self) : build_positions(self);
}

bool WindowRelation::build_components(py::handle self) {
    PyObject* actions = held_attr(self, "actions");
    PyObject* components = actions ? held_attr(self, "components") : nullptr;
    if (!components || !tq::has_dict_lookup(actions) || !tq::has_dict_lookup(components)) return false;

    // First the plain look-ups: each key's component record and rank (the
    // records held).  A look-up may still run the __eq__ of a key of the
    // data, so each step's result is held while the next one runs.
    py::str componentKey("component"), rankKey("rank"), subGraphKey("subGraph");
    std::vector<PyObject*> record(key_.size(), nullptr);
    for (size_t i = 0; i < key_.size(); ++i) {
        Key& k = key_[i];
        if (!k.plain) continue;
        k.plain = false;
        PyObject* key = PyList_GET_ITEM(keys_, static_cast<Py_ssize_t>(i));
        py::object actionRecord = tq::held_item_if_dict_lookup(actions, key);
        py::object comp = tq::held_item_if_dict_lookup(actionRecord.ptr(), componentKey.ptr());
        if (!comp || !(PyUnicode_CheckExact(comp.ptr()) || PyLong_CheckExact(comp.ptr()))) continue;
        py::object rec = tq::held_item_if_dict_lookup(components, comp.ptr());
        if (!tq::exact_int32(plain_item(rec.ptr(), rankKey.ptr()), k.rank)) continue;
        k.plain = true;
        record[i] = rec.ptr();
        held_.push_back(std::move(rec));
    }
    // Then each component digraph's relation table, once per record (an
    // attribute read, which may run code of the data).
    std::unordered_map<PyObject*, PyObject*> tableOf;
    for (size_t i = 0; i < key_.size(); ++i) {
        if (!record[i]) continue;
        auto found = tableOf.find(record[i]);
        if (found == tableOf.end()) {
            PyObject* table = nullptr;
            if (PyObject* sub = plain_item(record[i], subGraphKey.ptr())) {
                py::object subHold = tq::borrow(sub);
                PyObject* rel = held_attr(subHold, "relation");
                if (rel && tq::has_dict_lookup(rel)) table = rel;
            }
            found = tableOf.emplace(record[i], table).first;
        }
        key_[i].table = found->second;
    }
    return true;
}

bool WindowRelation::build_positions(py::handle self) {
    PyObject* ranking = held_attr(self, "boostedRanking");
    if (!ranking) return false;
    // The method finds a key's first position, comparing any item that is not
    // an exact int by the interpreter's equality: only a list of exact ints
    // is read here.
    if (!PyList_CheckExact(ranking)) return false;
    std::unordered_map<int32_t, int32_t> first;
    for (const Key& k : key_)
        if (k.plain) first.emplace(k.value, -1);
    const Py_ssize_t n = PyList_GET_SIZE(ranking);
    if (n > INT32_MAX) return false;
    for (Py_ssize_t p = 0; p < n; ++p) {
        PyObject* item = PyList_GET_ITEM(ranking, p);
        if (!PyLong_CheckExact(item)) return false;
        int32_t v;
        if (!tq::exact_int32(item, v)) continue;
        auto it = first.find(v);
        if (it != first.end() && it->second < 0) it->second = static_cast<int32_t>(p);
    }
    for (Key& k : key_) {
        if (!k.plain) continue;
        k.rank = first[k.value];
        k.plain = k.rank >= 0;
    }
    return true;
}

void WindowRelation::read_row(size_t i) {
    Key& a = key_[i];
    a.rowRead = true;
    PyObject* row = plain_item(a.table, PyList_GET_ITEM(keys_, static_cast<Py_ssize_t>(i)));
    if (row && tq::has_dict_lookup(row)) {
        held_.push_back(tq::borrow(row));
        a.row = row;
    }
}

}  // namespace lentivo
