// Ordinal correlation of a sparse digraph with another digraph object, and
// its correlation with a ranking.
//
// Every value of this object's relation is what `relation` answers.  With
// the class's own relation the values come from the component matrices and
// the component ranks (ComponentView), and so do the other object's when it
// is a sparse digraph of the same kind; an other relation kept as a dict of
// dicts is read row by row.  Anything else is asked pair by pair, the other
// relation called first and read as a mapping when the call fails.  The sums
// are 64-bit integers.
#include "component_view.hpp"
#include "correlation_reading.hpp"

namespace lentivo {

namespace {

bool fits(int64_t magnitude, int32_t multiple) { return magnitude * tq::corr::magnitude(multiple) <= INT32_MAX; }

// Both objects answered by their own relation through views.
bool sums_between_views(const ComponentView& self, const ComponentView& other, const tq::corr::Scale& sc,
                        tq::corr::Sums& sums) {
    const size_t n = self.size();
    if (!fits(self.max_magnitude(), sc.selfMultiple) || !fits(other.max_magnitude(), sc.otherMultiple)) return false;
    std::vector<int32_t> at(n);
    for (size_t i = 0; i < n; ++i) {
        at[i] = other.index_of(self.key_value(i));
        if (at[i] < 0) return false;
    }
    const int64_t sm = sc.selfMultiple, om = sc.otherMultiple;
    std::vector<tq::corr::Sums> partial(row_slots());
    rows_released(n, n, partial.size(), [&](size_t i, size_t slot) {
        const size_t oi = static_cast<size_t>(at[i]);
        tq::corr::Sums& acc = partial[slot];
        for (size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            tq::corr::add_pair(acc, self.value(i, j) * sm, other.value(oi, static_cast<size_t>(at[j])) * om);
        }
    });
    sums = tq::corr::total_of(partial);
    return true;
}

// The other relation is a dict of dicts of ints (it cannot be called, so
// every value is read from the mapping).
bool sums_with_table(const ComponentView& self, PyObject* table, const tq::corr::Scale& sc, tq::corr::Sums& sums) {
    const size_t n = self.size();
    if (!fits(self.max_magnitude(), sc.selfMultiple)) return false;
    const int64_t sm = sc.selfMultiple, om = sc.otherMultiple;
    std::vector<int32_t> row(n);
    tq::corr::Sums acc;
    for (size_t i = 0; i < n; ++i) {
        // The row is held: a look-up in it may run the __eq__ of a key of
        // the data, which may drop the table's reference to it.
        const py::object held = tq::held_item_if_dict_lookup(table, self.key(i));
        PyObject* r = held.ptr();
        if (!r || !tq::has_dict_lookup(r)) return false;
        for (size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            PyObject* v = PyDict_GetItemWithError(r, self.key(j));
            if (!v && PyErr_Occurred()) tq::throw_error();
            int32_t o;
            if (!tq::exact_int32(v, o)) return false;
            const int64_t scaled = o * om;
            if (scaled < INT32_MIN || scaled > INT32_MAX) return false;
            row[j] = static_cast<int32_t>(scaled);
        }
        for (size_t j = 0; j < n; ++j)
            if (j != i) tq::corr::add_pair(acc, self.value(i, j) * sm, row[j]);
        tq::check_signals();
    }
    sums = acc;
    return true;
}

bool ordinal_sums_flat(py::handle self, py::handle other, const tq::corr::Scale& sc, tq::corr::Sums& sums) {
    if (!uses_own_relation(self)) return false;
    ComponentView view;
    if (!view.build(self)) return false;
    if (uses_own_relation(other)) {
        ComponentView otherView;
        return otherView.build(other) && sums_between_views(view, otherView, sc, sums);
    }
    // The other relation is called first, which a dict cannot be, and read
    // as a mapping when the call fails in any ordinary way: so a read of the
    // attribute that fails so leaves the pairs to that road, which reads it
    // again; a fatal error propagates.  The mapping's own look-up errors are
    // those of the second reading, which propagate.
    py::object hold = tq::try_attr(other, "relation");
    if (!hold) return false;
    PyObject* table = hold.ptr();
    return tq::has_dict_lookup(table) && sums_with_table(view, table, sc, sums);
}

// The other's value for (x, y): relation(x, y) scaled, then truncated; when
// that fails in any ordinary way, relation[x][y] scaled, then truncated, the
// same arithmetic (a 0.5 scaled by 10 counts 5 in either form, so a decimal
// relation of maximum 1 keeps its values).  A mapping that
// lacks an action gives its KeyError, a method that fails the TypeError of
// reading a method as a mapping, the call's error as its context.  The
// attribute is looked up at each pair.
int32_t other_value(py::handle other, py::handle x, py::handle y, int32_t multiple) {
    const py::object rel = tq::get_attr(other, "relation");
    return tq::corr::value_in_either_form(
        tq::corr::has_operation_form(rel),
        [&] {
            return tq::corr::scaled(
                tq::steal(PyObject_CallFunctionObjArgs(rel.ptr(), x.ptr(), y.ptr(), nullptr)), multiple);
        },
        [&] { return tq::corr::scaled(tq::get_item(tq::get_item(rel, x), y), multiple); });
}

tq::corr::Sums ordinal_sums_through_relation(py::handle self, py::handle other, const py::list& keys,
                                             const tq::corr::Scale& sc) {
    tq::corr::Sums sums;
    tq::corr::for_each_pair(keys, [&](int32_t, py::handle px, int32_t, py::handle py_) {
        const int32_t s = tq::corr::scaled(call_relation(self, px, py_), sc.selfMultiple);
        const int32_t o = other_value(other, px, py_, sc.otherMultiple);
        tq::corr::add_pair(sums, s, o);
    });
    return sums;
}

// The ranking's keys as view positions; false unless every key is an exact
// int that names an action.
bool ranking_positions(const ComponentView& view, py::handle ranking, std::vector<int32_t>& at) {
    const Py_ssize_t k = PyList_GET_SIZE(ranking.ptr());
    at.resize(static_cast<size_t>(k));
    for (Py_ssize_t i = 0; i < k; ++i) {
        int32_t v;
        if (!tq::exact_int32(PyList_GET_ITEM(ranking.ptr(), i), v)) return false;
        at[static_cast<size_t>(i)] = view.index_of(v);
        if (at[static_cast<size_t>(i)] < 0) return false;
    }
    return true;
}

bool ranking_sums_flat(py::handle self, py::handle ranking, int32_t sMax, tq::corr::Sums& sums) {
    if (!uses_own_relation(self)) return false;
    ComponentView view;
    std::vector<int32_t> at;
    if (!view.build(self) || !ranking_positions(view, ranking, at)) return false;
    const size_t k = at.size();
    std::vector<tq::corr::Sums> partial(row_slots());
    rows_released(k, k / 2 + 1, partial.size(), [&](size_t i, size_t slot) {
        const size_t x = static_cast<size_t>(at[i]);
        for (size_t j = i + 1; j < k; ++j) {
            const size_t y = static_cast<size_t>(at[j]);
            tq::corr::add_ranking_pair(partial[slot], view.value(x, y), view.value(y, x), sMax);
        }
    });
    sums = tq::corr::total_of(partial);
    return true;
}

py::object item_of(py::handle list, Py_ssize_t i) { return tq::steal(PySequence_GetItem(list.ptr(), i)); }

tq::corr::Sums ranking_sums_through_relation(py::handle self, py::handle ranking, Py_ssize_t n, int32_t sMax) {
    tq::corr::Sums sums;
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        py::object px = tq::int32_object(item_of(ranking, i));
        for (Py_ssize_t j = i + 1; j < n; ++j) {
            py::object py_ = tq::int32_object(item_of(ranking, j));
            const int32_t s1 = tq::to_int32(call_relation(self, px, py_));
            const int32_t s2 = tq::to_int32(call_relation(self, py_, px));
            tq::corr::add_ranking_pair(sums, s1, s2, sMax);
        }
        tq::check_signals();
    }
    return sums;
}

py::object result_from(py::handle self, const tq::corr::Sums& sums, int64_t scale) {
    if (sums.determination <= 0) return tq::corr::result(0.0, 0.0);
    return tq::corr::result_of(sums, tq::get_attr(self, "order"), scale);
}

}  // namespace

TQ_METHOD(computeOrdinalCorrelation, (other), (Debug, False)) {
    py::handle self = a[P::self], other = a[P::other];
    (void)tq::to_bool(a[P::Debug]);  // changes nothing, prints nothing
    const tq::corr::Scale sc = tq::corr::scale_of(self, other, true, false);
    py::list keys = tq::list_of(tq::get_attr(self, "actions"));
    tq::corr::Sums sums;
    if (!ordinal_sums_flat(self, other, sc, sums)) sums = ordinal_sums_through_relation(self, other, keys, sc);
    return result_from(self, sums, static_cast<int64_t>(sc.selfMultiple) * sc.sMax);
}

TQ_METHOD(computeRankingCorrelation, (ranking), (Debug, False)) {
    py::handle self = a[P::self], ranking = a[P::ranking];
    require_list(ranking, "ranking");
    (void)tq::to_bool(a[P::Debug]);
    const int32_t sMax = tq::to_int32(tq::get_item(tq::get_attr(self, "valuationdomain"), "max"));
    const Py_ssize_t n = PyObject_Length(ranking.ptr());
    if (n < 0) tq::throw_error();
    if (n < 2) return tq::corr::result(0.0, 0.0);
    tq::corr::Sums sums;
    if (!ranking_sums_flat(self, ranking, sMax, sums)) sums = ranking_sums_through_relation(self, ranking, n, sMax);
    return result_from(self, sums, sMax);
}

}  // namespace lentivo
