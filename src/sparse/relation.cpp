// The on-demand relation of a decomposed digraph: pairs inside one component
// from that component's digraph, pairs across components by component rank.
#include "sparse.hpp"

namespace lentivo {

namespace {

// The one name used both for the method call in call_relation and for finding a component
// digraph's stored table.
PyObject* relation_name() {
    static const tq::PerInterpreter n("relation");
    return n;
}

}  // namespace

// False once a subclass or instance overrides `relation`; the flat score paths then give way to
// asking every pair.
bool uses_own_relation(py::handle self) { return tq::resolves_to(self, "relation", relation); }

// Looks the method up on self, so an override answers. The count 3 includes self, and the offset
// flag lets the callee overwrite args[0] during the call.
py::object call_relation(py::handle self, py::handle x, py::handle y) {
    PyObject* args[3] = {self.ptr(), x.ptr(), y.ptr()};
    return tq::steal(PyObject_VectorcallMethod(relation_name(), args, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

TQ_METHOD(relation, (x), (y)) {
    py::handle self = a[P::self];
    const int32_t x = tq::to_int32(a[P::x]);
    const int32_t y = tq::to_int32(a[P::y]);
    const auto [Min, Med, Max] = tq::valuation_bounds(tq::get_attr(self, "valuationdomain"));
    // Answered before `actions` is read, so an unknown key paired with itself gives Med, not a
    // lookup error.
    if (x == y) return tq::new_int(Med);
    py::object actions = tq::get_attr(self, "actions");
    py::object px = tq::new_int(x), py_ = tq::new_int(y);
    py::object cx = tq::get_item(tq::get_item(actions, px), "component");
    py::object cy = tq::get_item(tq::get_item(actions, py_), "component");
    py::object components = tq::get_attr(self, "components");
    py::object recordX = tq::get_item(components, cx);
    const int32_t rx = tq::to_int32(tq::get_item(recordX, "rank"));
    const int32_t ry = tq::to_int32(tq::get_item(tq::get_item(components, cy), "rank"));
    // The lower rank is the better one: ranks 1 and 3 give Max, 3 and 1 give Min.
    if (rx != ry) return tq::new_int(rx < ry ? Max : Min);
    py::object sub = tq::get_item(recordX, "subGraph");
    if (py::object table = tq::attr_if_present(sub, relation_name())) return tq::get_item(tq::get_item(table, px), py_);
    // A component digraph without its relation: the component's ranking.
    py::object ranking = tq::get_item(recordX, "componentRanking");
    // ranking.index(x) and ranking.index(y): the first places, or the
    // list's own ValueError.
    const int64_t ix = tq::to_int64(tq::steal(PyObject_CallMethod(ranking.ptr(), "index", "O", px.ptr())));
    const int64_t iy = tq::to_int64(tq::steal(PyObject_CallMethod(ranking.ptr(), "index", "O", py_.ptr())));
    // In a ranking [7, 3, 5], r(3, 5) compares 1 < 2 and gives Max.
    return tq::new_int(ix < iy ? Max : Min);
}

// None passes here, so callers must handle it themselves, as preorder does; list subclasses are
// refused.
void require_list(py::handle value, const char* name) {
    PyObject* v = value.ptr();
    if (v == Py_None || PyList_CheckExact(v)) return;
    PyErr_Format(PyExc_TypeError, "Argument '%s' has incorrect type (expected list, got %s)", name, Py_TYPE(v)->tp_name);
    tq::throw_error();
}

}  // namespace lentivo
