// Ordinal, ranking and order correlations of an integer outranking digraph.
//
// For every compared ordered pair with value s here and o in the other
// relation (on one scale), the correlation sum receives
// min(max(-s, o), max(s, -o)) and the determination sum min(|s|, |o|).  Both
// sums are kept in 64-bit integers.  Integer relations stored as dicts of
// dicts are read once into flat arrays and summed with the interpreter
// released; any other relation (decimal or float values, mappings of other
// types, a relation given as an operation) is read item by item on the host
// objects, with the same arithmetic.
#include "correlation.hpp"
#include "digraph.hpp"

#include <unordered_map>

namespace bivalor {

namespace {

py::object result_dict(double correlation, double determination) { return tq::corr::result(correlation, determination); }

void print_pair(int32_t x, int32_t y, const char* which, int32_t v) {
    tq::print(std::to_string(x) + " " + std::to_string(y) + " " + which + " " + std::to_string(v));
}

// computeOrdinalCorrelation item by item: the other relation is read as a
// nested mapping and, when that fails in any ordinary way, called as
// relation(x, y) (the value's int() then scaled), so that a mapping that
// lacks a pair ends in the TypeError of calling it, the KeyError as its
// context.  The two relations are read at the first pair, unless the caller
// has read them already.
tq::corr::Sums ordinal_sums_generic(py::handle self, py::handle other, const py::list& keys, const tq::corr::Scale& sc,
                                    bool debug, py::object selfRelation, py::object otherRelation) {
    tq::corr::Sums sums;
    tq::corr::for_each_pair(keys, [&](int32_t x, py::handle px, int32_t y, py::handle py_) {
        if (!selfRelation) selfRelation = tq::get_attr(self, "relation");
        const int32_t s = tq::corr::scaled(tq::get_item(tq::get_item(selfRelation, px), py_), sc.selfMultiple);
        if (!otherRelation) otherRelation = tq::try_attr(other, "relation");
        // A read of the attribute that failed is made again, and its error propagates.
        const py::object rel = otherRelation ? otherRelation : tq::get_attr(other, "relation");
        const int32_t o = tq::corr::value_in_either_form(
            tq::corr::has_mapping_form(rel),
            [&] { return tq::corr::scaled(tq::get_item(tq::get_item(rel, px), py_), sc.otherMultiple); },
            [&] {
                py::object v = tq::steal(PyObject_CallFunctionObjArgs(rel.ptr(), px.ptr(), py_.ptr(), nullptr));
                return tq::corr::scaled(tq::steal(PyNumber_Long(v.ptr())), sc.otherMultiple);
            });
        if (debug) {
            print_pair(x, y, "self", s);
            print_pair(x, y, "other", o);
        }
        tq::corr::add_pair(sums, s, o);
    });
    return sums;
}

// A ranking's keys as positions: the distinct keys in order of first
// appearance and, for every place of the ranking, the position of its key.
// The keys are those of a tuple of our own: the relation look-ups that
// follow may run the __eq__ of a key of the relation, which may change the
// caller's list.
struct RankingKeys {
    py::object hold;
    std::vector<PyObject*> distinct;  // borrowed from hold
    std::vector<int32_t> place;
    bool repeats = false;
};

bool ranking_keys(py::handle ranking, RankingKeys& out) {
    PyObject* seq = ranking.ptr();
    if (PyList_CheckExact(seq)) out.hold = tq::steal(PyList_AsTuple(seq));
    else if (PyTuple_CheckExact(seq)) out.hold = tq::borrow(seq);
    else return false;
    seq = out.hold.ptr();
    const Py_ssize_t n = PyTuple_GET_SIZE(seq);
    PyObject** items = PySequence_Fast_ITEMS(seq);
    std::unordered_map<int32_t, int32_t> seen;
    seen.reserve(static_cast<size_t>(n) * 2);
    out.place.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        int32_t v;
        if (!tq::exact_int32(items[i], v)) return false;
        auto ins = seen.emplace(v, static_cast<int32_t>(out.distinct.size()));
        if (ins.second) out.distinct.push_back(items[i]);
        else out.repeats = true;
        out.place[static_cast<size_t>(i)] = ins.first->second;
    }
    return true;
}

bool ranking_sums_flat(PyObject* relation, py::handle ranking, int32_t sMax, tq::corr::Sums& sums) {
    RankingKeys rk;
    if (!ranking_keys(ranking, rk)) return false;
    KeyIndex keys;
    if (!keys.build(rk.distinct)) return false;
    std::vector<py::object> rows;
    if (!row_objects(relation, keys, rows)) return false;
    const size_t d = keys.size(), n = rk.place.size();
    const int64_t S = sMax, absS = tq::corr::magnitude(sMax);
    // Place i holds key a: the pair with every later place j contributes
    // term_before(r[a][key j]), the pair with every earlier place j
    // contributes term_after(r[a][key j]), so each place reads its own row.
    // A repeated key meets itself on the diagonal, which is then read.
    const size_t maxSlots = max_row_threads();
    std::vector<std::vector<int32_t>> buffers(maxSlots, std::vector<int32_t>(d));
    auto sum_places = [&](size_t b, size_t e, size_t slot, tq::corr::Sums& partial) {
        int32_t* buf = buffers[slot].data();
        const int32_t* place = rk.place.data();
        int64_t c = 0, det = 0;
        for (size_t i = b; i < e; ++i) {
            const size_t a = static_cast<size_t>(place[i]);
            if (!read_row(rows[a].ptr(), keys, rk.repeats ? kNoSkip : keys.values()[a], buf)) return false;
            for (size_t j = 0; j < i; ++j) {
                const int64_t s = buf[place[j]];
                c += tq::corr::term_after(s, S);
                det += std::min(tq::corr::magnitude(s), absS);
            }
            for (size_t j = i + 1; j < n; ++j) {
                const int64_t s = buf[place[j]];
                c += tq::corr::term_before(s, S);
                det += std::min(tq::corr::magnitude(s), absS);
            }
        }
        partial.correlation += c;
        partial.determination += det;
        return true;
    };
    std::vector<tq::corr::Sums> partials;
    if (!partials_over_rows(n, n, maxSlots, sum_places, partials)) return false;
    sums = tq::corr::total_of(partials);
    return true;
}

tq::corr::Sums ranking_sums_generic(py::handle relation, py::handle ranking, Py_ssize_t n, int32_t sMax) {
    tq::corr::Sums sums;
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        tq::check_signals();  // once per row: these loops run long on large relations
        const int32_t x = tq::to_int32(tq::steal(PySequence_GetItem(ranking.ptr(), i)));
        py::object px = tq::new_int(x);
        for (Py_ssize_t j = i + 1; j < n; ++j) {
            const int32_t y = tq::to_int32(tq::steal(PySequence_GetItem(ranking.ptr(), j)));
            py::object py_ = tq::new_int(y);
            const int64_t s1 = tq::to_int32(tq::get_item(tq::get_item(relation, px), py_));
            const int64_t s2 = tq::to_int32(tq::get_item(tq::get_item(relation, py_), px));
            tq::corr::add_ranking_pair(sums, s1, s2, sMax);
        }
    }
    return sums;
}

}  // namespace

// ---- Shared with the worker-process computation ---------------------------

bool ordinal_sums_flat(PyObject* selfRelation, PyObject* otherRelation, const std::vector<PyObject*>& rowKeys,
                       const std::vector<PyObject*>& colKeys, const tq::corr::Scale& sc, tq::corr::Sums& sums,
                       bool otherFallsBack) {
    KeyIndex rows, cols;
    if (!rows.build(rowKeys) || !cols.build(colKeys)) return false;
    std::vector<py::object> selfRows, otherRows;
    if (!row_objects(selfRelation, rows, selfRows)) return false;
    bool otherPlain = false;
    if (!otherFallsBack) otherPlain = row_objects(otherRelation, rows, otherRows);
    else if (!tq::succeeds([&] { otherPlain = row_objects(otherRelation, rows, otherRows); })) return false;
    if (!otherPlain) return false;
    const size_t nc = cols.size();
    const size_t maxSlots = max_row_threads();
    std::vector<std::vector<int32_t>> selfBuf(maxSlots, std::vector<int32_t>(nc)), otherBuf(selfBuf);
    const int64_t sm = sc.selfMultiple, om = sc.otherMultiple;
    // False for a row that is not plain and for a scaled value beyond 32
    // bits: the host path then reads again and reports.
    auto sum_rows = [&](size_t b, size_t e, size_t slot, tq::corr::Sums& partial) {
        int32_t* srow = selfBuf[slot].data();
        int32_t* orow = otherBuf[slot].data();
        tq::corr::Sums acc;
        for (size_t i = b; i < e; ++i) {
            const int32_t x = rows.values()[i];
            if (!read_row(selfRows[i].ptr(), cols, x, srow) || !read_row(otherRows[i].ptr(), cols, x, orow))
                return false;
            const int32_t dpos = cols.find(x);
            const size_t d = dpos < 0 ? nc : static_cast<size_t>(dpos);
            if (sm == 1 && om == 1) {
                for (size_t j = 0; j < nc; ++j)
                    if (j != d) tq::corr::add_pair(acc, srow[j], orow[j]);
            } else {
                for (size_t j = 0; j < nc; ++j) {
                    if (j == d) continue;
                    const int64_t s = srow[j] * sm, o = orow[j] * om;
                    if (s < INT32_MIN || s > INT32_MAX || o < INT32_MIN || o > INT32_MAX) return false;
                    tq::corr::add_pair(acc, s, o);
                }
            }
        }
        partial.correlation += acc.correlation;
        partial.determination += acc.determination;
        return true;
    };
    std::vector<tq::corr::Sums> partials;
    if (!partials_over_rows(rows.size(), nc, maxSlots, sum_rows, partials)) return false;
    sums = tq::corr::total_of(partials);
    return true;
}

tq::corr::Sums ordinal_sums_mappings(PyObject* selfRelation, PyObject* otherRelation, const py::list& rows,
                                     const py::list& cols, const tq::corr::Scale& sc) {
    tq::corr::Sums sums;
    if (ordinal_sums_flat(selfRelation, otherRelation, borrowed_items(rows), borrowed_items(cols), sc, sums, false))
        return sums;
    sums = tq::corr::Sums{};
    const Py_ssize_t nr = PyList_GET_SIZE(rows.ptr()), nc = PyList_GET_SIZE(cols.ptr());
    for (Py_ssize_t i = 0; i < nr; ++i) {
        tq::check_signals();  // once per row: these loops run long on large relations
        const int32_t x = tq::to_int32(PyList_GET_ITEM(rows.ptr(), i));
        py::object px = tq::new_int(x);
        py::object srow = tq::get_item(selfRelation, px);
        py::object orow = tq::get_item(otherRelation, px);
        for (Py_ssize_t j = 0; j < nc; ++j) {
            const int32_t y = tq::to_int32(PyList_GET_ITEM(cols.ptr(), j));
            if (y == x) continue;
            py::object py_ = tq::new_int(y);
            const int32_t s = tq::corr::scaled(tq::get_item(srow, py_), sc.selfMultiple);
            const int32_t o = tq::corr::scaled(tq::get_item(orow, py_), sc.otherMultiple);
            tq::corr::add_pair(sums, s, o);
        }
    }
    return sums;
}

// ---- Methods ---------------------------------------------------------------

TQ_METHOD(computeOrdinalCorrelation, (other), (Debug, False)) {
    py::handle self = a[P::self], other = a[P::other];
    const bool debug = tq::to_bool(a[P::Debug]);
    const tq::corr::Scale sc = correlation_scale(self, other, true, debug);
    py::list keys = tq::list_of(tq::get_attr(self, "actions"));
    tq::corr::Sums sums;
    bool done = false;
    py::object selfRelation, otherRelation;
    std::vector<PyObject*> k = borrowed_items(keys);
    KeyIndex plainKeys;
    if (!debug && k.size() >= 2 && plainKeys.build(k)) {
        // Distinct exact int keys: both relations are read here as the pair
        // loop reads them at its first pair, so the errors of those reads
        // are the call's: this digraph's propagates; the other's, in any
        // ordinary way, sends the pairs to the item-by-item road, which reads
        // again and calls the relation when it can be called.
        selfRelation = tq::get_attr(self, "relation");
        otherRelation = tq::try_attr(other, "relation");
        if (otherRelation) done = ordinal_sums_flat(selfRelation.ptr(), otherRelation.ptr(), k, k, sc, sums, true);
    }
    if (!done) sums = ordinal_sums_generic(self, other, keys, sc, debug, selfRelation, otherRelation);
    return correlation_result(sums, tq::get_attr(self, "order"), static_cast<int64_t>(sc.selfMultiple) * sc.sMax);
}

TQ_METHOD(computeRankingCorrelation, (ranking), (Debug, False)) {
    py::handle self = a[P::self], ranking = a[P::ranking];
    (void)tq::to_bool(a[P::Debug]);
    const int32_t sMax = tq::to_int32(tq::get_item(tq::get_attr(self, "valuationdomain"), "max"));
    const Py_ssize_t n = PyObject_Length(ranking.ptr());
    if (n < 0) tq::throw_error();
    if (n < 2) return result_dict(0.0, 0.0);
    py::object relation = tq::get_attr(self, "relation");
    tq::corr::Sums sums;
    if (!ranking_sums_flat(relation.ptr(), ranking, sMax, sums)) sums = ranking_sums_generic(relation, ranking, n, sMax);
    if (sums.determination <= 0) return result_dict(0.0, 0.0);
    const double correlation = static_cast<double>(sums.correlation) / static_cast<double>(sums.determination);
    const double pc = tq::to_double(tq::corr::pair_count(tq::get_attr(self, "order")));
    if (pc == 0.0 || sMax == 0) tq::raise(PyExc_ZeroDivisionError, "float division");
    return result_dict(correlation, static_cast<double>(sums.determination) / pc / static_cast<double>(sMax));
}

TQ_METHOD(computeOrderCorrelation, (order), (Debug, False)) {
    py::handle self = a[P::self], order = a[P::order];
    const bool debug = tq::to_bool(a[P::Debug]);
    py::object rev = tq::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyReversed_Type), order.ptr()));
    py::object ranking = tq::steal(PySequence_List(rev.ptr()));
    py::object method = tq::get_attr(self, "computeRankingCorrelation");
    return tq::steal(PyObject_CallFunctionObjArgs(method.ptr(), ranking.ptr(), debug ? Py_True : Py_False, nullptr));
}

}  // namespace bivalor
