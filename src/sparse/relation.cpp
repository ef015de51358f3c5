// The on-demand relation of a decomposed digraph: pairs inside one component
// from that component's digraph, pairs across components by component rank.
#include "sparse.hpp"

namespace lentivo {

namespace {

PyObject* relation_name() {
    static PyObject* const n = tq::interned("relation");
    return n;
}

}  // namespace

bool uses_own_relation(py::handle self) { return tq::resolves_to(self, "relation", relation); }

py::object call_relation(py::handle self, py::handle x, py::handle y) {
    PyObject* args[3] = {self.ptr(), x.ptr(), y.ptr()};
    return tq::steal(PyObject_VectorcallMethod(relation_name(), args, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

TQ_METHOD(relation, (x), (y)) {
    py::handle self = a[P::self];
    const int32_t x = tq::to_int32(a[P::x]);
    const int32_t y = tq::to_int32(a[P::y]);
    py::object vd = get_attr(self, "valuationdomain");
    const int32_t Min = tq::to_int32(get_item(vd, "min"));
    const int32_t Med = tq::to_int32(get_item(vd, "med"));
    const int32_t Max = tq::to_int32(get_item(vd, "max"));
    if (x == y) return host_int(Med);
    py::object actions = get_attr(self, "actions");
    py::object px = host_int(x), py_ = host_int(y);
    py::object cx = get_item(get_item(actions, px), "component");
    py::object cy = get_item(get_item(actions, py_), "component");
    py::object components = get_attr(self, "components");
    py::object recordX = get_item(components, cx);
    const int32_t rx = tq::to_int32(get_item(recordX, "rank"));
    const int32_t ry = tq::to_int32(get_item(get_item(components, cy), "rank"));
    if (rx != ry) return host_int(rx < ry ? Max : Min);
    py::object sub = get_item(recordX, "subGraph");
    PyObject* rel = PyObject_GetAttr(sub.ptr(), relation_name());
    if (rel) {
        py::object table = py::reinterpret_steal<py::object>(rel);
        return get_item(get_item(table, px), py_);
    }
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) tq::throw_error();
    PyErr_Clear();
    // A component digraph without its relation: the component's ranking.
    py::object ranking = get_item(recordX, "componentRanking");
    // ranking.index(x) and ranking.index(y): the first places, or the
    // list's own ValueError.
    const int64_t ix = tq::to_int64(tq::steal(PyObject_CallMethod(ranking.ptr(), "index", "O", px.ptr())));
    const int64_t iy = tq::to_int64(tq::steal(PyObject_CallMethod(ranking.ptr(), "index", "O", py_.ptr())));
    return host_int(ix < iy ? Max : Min);
}

void require_list(py::handle value, const char* name) {
    PyObject* v = value.ptr();
    if (v == Py_None || PyList_CheckExact(v)) return;
    PyErr_Format(PyExc_TypeError, "Argument '%s' has incorrect type (expected list, got %s)", name, Py_TYPE(v)->tp_name);
    tq::throw_error();
}

}  // namespace lentivo
