// The integer bipolar outranking relation kernel (_constructRelationSimple).
//
// For every ordered pair (a, b) of different keys and every criterion, the
// local concordance of the two performances is formed from the discrimination
// thresholds; the weighted sum is the pair's integer concordance, and the veto
// and counter-veto terms of the criteria are combined with it by the bipolar
// disjunction `omax`.
//
// Three roads give the same results:
// * machine road: the tableau read once into flat arrays (flat_tableau.hpp),
//   blocks of rows computed by the Python-free kernel layer (kernel/relation_block.hpp)
//   on helper threads without the GIL (gil_parallel.hpp), `omax` applied
//   natively when the module's `omax` is nodara's own function;
// * the same arrays, but a caller-supplied `omax` called once per pair with
//   the pair's exact omaxList;
// * generic road on the Python objects (exact decimals of the standard form,
//   and anything the flat reading does not keep in machine form).
// Differences and thresholds are formed in the arithmetic of the stored values
// and rounded to single precision for the comparisons; the threshold base is
// the larger single-precision magnitude of the two performances, truncated to
// a 32-bit integer.
#include "digraph.hpp"
#include "flat_tableau.hpp"
#include "gil_parallel.hpp"
#include "nodara_omax.hpp"
#include "objects.hpp"
#include "private_functions.hpp"

#include <algorithm>
#include <cmath>

namespace bivalor {
namespace {

// The int objects of the relation values: those of the valuation domain
// [-tw, tw] made once each and shared (for the `cells` of the call), and the
// median's, which the pairs of equal keys and a caller's omax receive.
class ValueObjects {
public:
    ValueObjects(int32_t tw, int32_t med, size_t cells)
        : objects_(-static_cast<int64_t>(tw), tw, cells), med_(tq::steal(objects_.get(med))) {}
    // New reference.
    PyObject* get(int32_t v) { return objects_.get(v); }
    PyObject* med() const { return med_.ptr(); }

private:
    tq::IntObjects objects_;
    py::object med_;
};

// Column indices equal to each row key (a == b), in CSR form.
struct EqualPairs {
    std::vector<size_t> offset;  // rows + 1
    std::vector<size_t> cols;
    bool any(size_t i) const { return offset[i + 1] > offset[i]; }
};

EqualPairs equal_pairs(const std::vector<py::object>& rows, const std::vector<py::object>& cols) {
    // Columns grouped by dict equality, then each candidate confirmed with the
    // interpreter's == (a dict also matches identical objects that are unequal).
    py::dict first;
    std::vector<long> next(cols.size(), -1), tail(cols.size(), -1);
    for (size_t j = 0; j < cols.size(); ++j) {
        PyObject* f = PyDict_GetItemWithError(first.ptr(), cols[j].ptr());
        if (f) {
            long h = PyLong_AsLong(f);
            next[tail[h]] = static_cast<long>(j);
            tail[h] = static_cast<long>(j);
        } else {
            if (PyErr_Occurred()) tq::throw_error();
            py::object idx = tq::new_int(j);
            if (PyDict_SetItem(first.ptr(), cols[j].ptr(), idx.ptr()) < 0) tq::throw_error();
            tail[j] = static_cast<long>(j);
        }
    }
    EqualPairs e;
    e.offset.reserve(rows.size() + 1);
    e.offset.push_back(0);
    for (size_t i = 0; i < rows.size(); ++i) {
        PyObject* f = PyDict_GetItemWithError(first.ptr(), rows[i].ptr());
        if (!f && PyErr_Occurred()) tq::throw_error();
        for (long j = f ? PyLong_AsLong(f) : -1; j >= 0; j = next[j]) {
            PyObject* a = rows[i].ptr();
            PyObject* b = cols[j].ptr();
            bool eq;
            if (a == b && (PyLong_CheckExact(a) || PyUnicode_CheckExact(a))) {
                eq = true;
            } else {
                py::object r = tq::steal(PyObject_RichCompare(a, b, Py_EQ));
                eq = tq::to_bool(r);
            }
            if (eq) e.cols.push_back(static_cast<size_t>(j));
        }
        e.offset.push_back(e.cols.size());
    }
    return e;
}

bool is_equal_pair(const EqualPairs& e, size_t i, size_t j) {
    for (size_t k = e.offset[i]; k < e.offset[i + 1]; ++k)
        if (e.cols[k] == j) return true;
    return false;
}

// The first pair (in row, column order) of different keys that needs a
// performance the evaluation table lacks, with the criterion and the side
// read first.
struct Stop {
    bool found = false;
    size_t i = 0, j = 0, c = 0;
    bool row_side = true;
};

Stop find_stop(const tq::flat::PerformanceTable& rows, const tq::flat::PerformanceTable& cols, const EqualPairs& eq) {
    Stop s;
    if (!rows.any_absent && !cols.any_absent) return s;
    const size_t n = rows.nkeys, m = cols.nkeys, nc = rows.ncrit;
    std::vector<size_t> row_first(n, nc), col_first(m, nc);
    for (size_t c = nc; c-- > 0;) {
        for (size_t i = 0; i < n; ++i)
            if (rows.state[rows.at(c, i)] == tq::flat::kAbsent) row_first[i] = c;
        for (size_t j = 0; j < m; ++j)
            if (cols.state[cols.at(c, j)] == tq::flat::kAbsent) col_first[j] = c;
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < m; ++j) {
            size_t c = std::min(row_first[i], col_first[j]);
            if (c == nc || is_equal_pair(eq, i, j)) continue;
            s.found = true;
            s.i = i;
            s.j = j;
            s.c = c;
            s.row_side = row_first[i] <= col_first[j];
            return s;
        }
    return s;
}

// Raises the interpreter's own error of evaluation[c][key]; returns when the
// lookup unexpectedly succeeds (the caller then takes the generic road).
bool raise_lookup(py::handle evaluation, py::handle c, py::handle key) {
    PyObject* row = PyObject_GetItem(evaluation.ptr(), c.ptr());
    if (!row) tq::throw_error();
    py::object row_obj = tq::steal(row);
    PyObject* v = PyObject_GetItem(row, key.ptr());
    if (!v) tq::throw_error();
    Py_DECREF(v);
    return false;
}

// ---------------------------------------------------------------------------
// The generic road: the same steps on the Python objects.

struct Generic {
    py::handle evaluation;
    const tq::flat::CriteriaTable* criteria;
    py::object NA;
    bool symmetric;
    int32_t tw;
};

float single(py::handle o) { return static_cast<float>(tq::to_double(o)); }

// intercept + slope * base of one kind; -1 when the record has no
// "thresholds" or no entry for the kind (missing keys only).
float generic_threshold(py::handle record, int kind, py::handle base) {
    PyObject* ths = PyObject_GetItem(record.ptr(), tq::flat::thresholds_key());
    if (!ths) {
        if (!tq::drop_error_if(PyExc_KeyError)) tq::throw_error();
        return -1.0f;
    }
    py::object ths_obj = tq::steal(ths);
    PyObject* pair = PyObject_GetItem(ths, tq::flat::kind_key(kind));
    if (!pair) {
        if (!tq::drop_error_if(PyExc_KeyError)) tq::throw_error();
        return -1.0f;
    }
    py::object pair_obj = tq::steal(pair);
    auto [intercept, slope] = tq::pair_items(pair);
    py::object prod = tq::steal(PyNumber_Multiply(slope.ptr(), base.ptr()));
    py::object value = tq::steal(PyNumber_Add(intercept.ptr(), prod.ptr()));
    return single(value);
}

int32_t truncate_base(float larger) {
    if (std::isnan(larger)) tq::raise(PyExc_ValueError, "cannot convert float NaN to integer");
    if (!(larger < 2147483648.0f)) tq::raise(PyExc_OverflowError, "value too large to convert to int");
    return static_cast<int32_t>(larger);
}

// Concordance and the veto and counter-veto characteristics (criterion order)
// of the pair (a, b).
int32_t generic_pair(const Generic& g, py::handle a, py::handle b, std::vector<int8_t>& veto,
                     std::vector<int8_t>& counter) {
    const auto& crit = g.criteria->list;
    veto.assign(crit.size(), -1);
    counter.assign(crit.size(), -1);
    int32_t concordance = 0;
    static const tq::PerInterpreter zero([] { return tq::new_int(0); });
    for (size_t c = 0; c < crit.size(); ++c) {
        const tq::flat::Criterion& cr = crit[c];
        py::object row = tq::steal(PyObject_GetItem(g.evaluation.ptr(), cr.key.ptr()));
        py::object x = tq::steal(PyObject_GetItem(row.ptr(), a.ptr()));
        py::object y = tq::steal(PyObject_GetItem(row.ptr(), b.ptr()));
        if (tq::equals(x, g.NA) || tq::equals(y, g.NA)) continue;
        const float xf = single(x), yf = single(y);
        const float ax = std::fabs(xf), ay = std::fabs(yf);
        py::object sym_base = tq::new_int(truncate_base(ax < ay ? ay : ax));
        py::object row_base = g.symmetric ? sym_base : tq::steal(PyFloat_FromDouble(static_cast<double>(ax)));
        const float ind = generic_threshold(cr.record, tq::flat::kInd, sym_base);
        const float wp = generic_threshold(cr.record, tq::flat::kWeakPreference, row_base);
        const float p = generic_threshold(cr.record, tq::flat::kPref, row_base);
        const bool forward = tq::to_bool(tq::steal(PyObject_RichCompare(cr.weight.ptr(), zero, Py_GE)));
        py::object diff = forward ? tq::steal(PyNumber_Subtract(x.ptr(), y.ptr()))
                                  : tq::steal(PyNumber_Subtract(y.ptr(), x.ptr()));
        const float d = single(diff);
        const int lc = tq::kernel::local_concordance(d, ind, wp, p);
        py::object lc_obj = tq::new_int(lc);
        py::object term = tq::steal(PyNumber_Multiply(lc_obj.ptr(), cr.weight.ptr()));
        py::object conc_obj = tq::new_int(concordance);
        concordance = tq::to_int32(tq::steal(PyNumber_Add(conc_obj.ptr(), term.ptr())));
        const float wv = generic_threshold(cr.record, tq::flat::kWeakVeto, row_base);
        const float v = generic_threshold(cr.record, tq::flat::kVeto, sym_base);
        veto[c] = static_cast<int8_t>(tq::kernel::veto_characteristic(d, wv, v));
        counter[c] = static_cast<int8_t>(tq::kernel::counter_veto_characteristic(d, wv, v));
    }
    return concordance;
}

// ---------------------------------------------------------------------------

// omaxList of a pair: [concordance, veto terms..., counter-veto terms...].
py::object omax_list(int32_t conc, const int8_t* veto, const int8_t* counter, size_t nc, size_t stride, int32_t tw) {
    const std::vector<int32_t> items = tq::kernel::disjunction_list(conc, veto, counter, nc, stride, tw);
    py::object lst = tq::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (size_t k = 0; k < items.size(); ++k)
        PyList_SET_ITEM(lst.ptr(), static_cast<Py_ssize_t>(k), tq::new_int(items[k]).release().ptr());
    return lst;
}

py::object call_omax(py::handle omax, py::handle med, py::handle list, bool debug) {
    return tq::call_with(omax, {med, list}, {{"Debug", debug ? Py_True : Py_False}});
}

PyObject* new_row(size_t m) { return tq::check(tq::new_presized_dict(static_cast<Py_ssize_t>(m))); }

// The omax of the module namespace, looked up for each call: missing, a
// caller's function, or nodara's own (then the disjunction is computed
// natively, without calling it).
struct OmaxLookup {
    py::object omax;
    bool native = false, missing = false;
};

OmaxLookup lookup_omax(py::handle module) {
    OmaxLookup o;
    PyObject* f = tq::namespace_omax(module);
    if (!f) {
        o.missing = true;
        return o;
    }
    o.omax = tq::borrow(f);
    o.native = tq::is_nodara_omax(f);
    return o;
}

[[noreturn]] void raise_missing_omax() {
    PyErr_SetString(PyExc_NameError, "name 'omax' is not defined");
    throw py::error_already_set();
}

// What one call reads before any pair is computed.
struct RelationCall {
    py::handle evaluation;
    std::vector<py::object> rows, cols;  // the initial and terminal keys
    tq::flat::CriteriaTable ct;
    int32_t tw = 0, med = 0;  // total weight, valuation median
    py::object NA;
    bool hasNoVeto = false, symmetric = true, debug = false;
    EqualPairs eq;
    OmaxLookup omax;  // looked up only when vetoes count
    size_t n = 0, m = 0, nc = 0;
};

// Whether the machine road can go on, given the first pair (if any) that
// needs a missing performance.  The error such a pair raises, or the
// NameError of a missing omax, is raised here when the other roads would
// meet it before computing anything else; the stop pair is otherwise left
// for the row loop of a caller's omax to reach in order.
bool machine_road_holds(const RelationCall& call, const tq::flat::PerformanceTable& rp,
                        const tq::flat::PerformanceTable& cp, Stop& stop) {
    const size_t n = call.n, m = call.m;
    const EqualPairs& eq = call.eq;
    stop = find_stop(rp, cp, eq);
    // The first pair of different keys: where a missing omax is met.
    bool any_pair = false;
    size_t fi = 0, fj = 0;
    for (size_t i = 0; i < n && !any_pair; ++i)
        if (eq.offset[i + 1] - eq.offset[i] < m)
            for (size_t j = 0; j < m; ++j)
                if (!is_equal_pair(eq, i, j)) {
                    any_pair = true;
                    fi = i;
                    fj = j;
                    break;
                }
    const bool stop_first = stop.found && stop.i == fi && stop.j == fj;
    if (stop.found && (call.hasNoVeto || call.omax.native || call.omax.missing || stop_first)) {
        if (call.omax.missing && any_pair && !stop_first) raise_missing_omax();
        const py::handle key = stop.row_side ? call.rows[stop.i] : call.cols[stop.j];
        raise_lookup(call.evaluation, call.ct.list[stop.c].key, key);
        return false;  // the lookup succeeded after all: generic road
    }
    if (call.omax.missing && any_pair) raise_missing_omax();
    return true;
}

// The machine road without a caller's omax: blocks of rows are computed by
// helper threads, without the GIL, into one of two buffers while the calling
// thread, holding the GIL, turns the previous block into the result's dicts:
// the arithmetic hides behind the materialisation, which is the floor of the
// call.  The helpers touch no Python object; the other threads may have their
// turn between two rows of the result, which is handed out at the end.
void rows_by_kernel(const RelationCall& call, const tq::kernel::Kernel& kernel, const tq::flat::PerformanceTable& rp,
                    const tq::flat::PerformanceTable& cp, ValueObjects& values, py::handle result) {
    const size_t n = call.n, m = call.m;
    const bool hasNoVeto = call.hasNoVeto;
    const int32_t med = call.med;
    const std::vector<py::object>& rows = call.rows;
    const std::vector<py::object>& cols = call.cols;
    const EqualPairs& eq = call.eq;
    // A block is at most the n rows of the call, and the second buffer holds
    // only what the blocks after the first one need: a small call allocates
    // (and zero-fills) its own rows, not a whole block of the budget.
    const size_t block = std::min(tq::par::block_items(m), std::max<size_t>(n, 1));
    std::vector<int32_t> buf[2];
    buf[0].resize(block * m);
    if (n > block) buf[1].resize(std::min(block, n - block) * m);
    auto produce = [&kernel, &rp, &cp, &buf, m, block, hasNoVeto, med](size_t i0, size_t i1, int which) {
        kernel.values(rp, i0, i1, cp, 0, m, hasNoVeto, med, buf[which].data() + (i0 % block) * m, m);
    };
    tq::LockTurns turns(static_cast<unsigned>(std::max<size_t>(1, 4096 / std::max<size_t>(m, 1))));
    auto consume = [&](size_t i0, size_t i1, int which) {
        for (size_t i = i0; i < i1; ++i) {
            turns.pass();
            const int32_t* o = buf[which].data() + (i - i0) * m;
            PyObject* row = new_row(m);
            tq::dict_set_stealing(result.ptr(), rows[i].ptr(), row);
            size_t e = eq.offset[i];
            const size_t e_end = eq.offset[i + 1];
            for (size_t j = 0; j < m; ++j) {
                PyObject* v;
                if (e < e_end && eq.cols[e] == j) {
                    ++e;
                    v = values.med();
                    Py_INCREF(v);
                } else {
                    v = values.get(o[j]);
                }
                tq::dict_set_stealing(row, cols[j].ptr(), v);
            }
        }
    };
    tq::pipeline(n, block, m, produce, consume);
}

// The machine road with a caller's omax: the characteristics of a row
// computed natively, then omax called once per pair, in pair order, up to
// the stop pair, whose missing performance raises.
void rows_with_callers_omax(const RelationCall& call, const tq::kernel::Kernel& kernel,
                            const tq::flat::PerformanceTable& rp, const tq::flat::PerformanceTable& cp,
                            const Stop& stop, ValueObjects& values, py::handle result) {
    const size_t n = call.n, m = call.m, nc = call.nc;
    const std::vector<py::object>& rows = call.rows;
    const std::vector<py::object>& cols = call.cols;
    const size_t stop_row = stop.found ? stop.i : n;
    std::vector<int32_t> conc(m);
    std::vector<int32_t> flags(m);
    std::vector<int8_t> vcodes(nc * m), ccodes(nc * m);
    for (size_t i = 0; i < n && i <= stop_row; ++i) {
        if (PyErr_CheckSignals() < 0) tq::throw_error();  // Ctrl-C between rows
        tq::without_gil(
            [&] { kernel.characteristics_row(rp, i, cp, 0, m, conc.data(), flags.data(), vcodes.data(), ccodes.data()); });
        PyObject* row = new_row(m);
        tq::dict_set_stealing(result.ptr(), rows[i].ptr(), row);
        for (size_t j = 0; j < m; ++j) {
            if (i == stop_row && j == stop.j) {
                const py::handle key = stop.row_side ? rows[stop.i] : cols[stop.j];
                raise_lookup(call.evaluation, call.ct.list[stop.c].key, key);
                tq::raise(PyExc_KeyError, "missing performance");
            }
            if (is_equal_pair(call.eq, i, j)) {
                Py_INCREF(values.med());
                tq::dict_set_stealing(row, cols[j].ptr(), values.med());
                continue;
            }
            py::object lst = omax_list(conc[j], vcodes.data() + j, ccodes.data() + j, nc, m, call.tw);
            py::object v = call_omax(call.omax.omax, py::handle(values.med()), lst, call.debug);
            tq::dict_set_stealing(row, cols[j].ptr(), v.release().ptr());
        }
    }
}

// The generic road: every pair on the Python objects, row by row.
void rows_by_generic_road(const RelationCall& call, ValueObjects& values, py::handle result) {
    const size_t n = call.n, m = call.m, nc = call.nc;
    const std::vector<py::object>& rows = call.rows;
    const std::vector<py::object>& cols = call.cols;
    const OmaxLookup& omax = call.omax;
    Generic g{call.evaluation, &call.ct, call.NA, call.symmetric, call.tw};
    std::vector<int8_t> veto, counter;
    for (size_t i = 0; i < n; ++i) {
        if (PyErr_CheckSignals() < 0) tq::throw_error();  // Ctrl-C between rows
        PyObject* row = new_row(m);
        tq::dict_set_stealing(result.ptr(), rows[i].ptr(), row);
        for (size_t j = 0; j < m; ++j) {
            if (is_equal_pair(call.eq, i, j)) {
                Py_INCREF(values.med());
                tq::dict_set_stealing(row, cols[j].ptr(), values.med());
                continue;
            }
            const int32_t conc = generic_pair(g, rows[i], cols[j], veto, counter);
            if (call.hasNoVeto) {
                tq::dict_set_stealing(row, cols[j].ptr(), values.get(conc));
                continue;
            }
            if (omax.missing) raise_missing_omax();
            if (omax.native) {
                uint8_t f = 0;
                for (size_t c = 0; c < nc; ++c) {
                    f |= veto[c] == 1 ? tq::kernel::kVetoTerm : veto[c] == 0 ? tq::kernel::kZeroTerm : 0;
                    f |= counter[c] == 1 ? tq::kernel::kCounterTerm : counter[c] == 0 ? tq::kernel::kZeroTerm : 0;
                }
                const int32_t v = tq::kernel::bipolar_disjunction(call.med, conc, f, call.tw);
                tq::dict_set_stealing(row, cols[j].ptr(), values.get(v));
            } else {
                py::object lst = omax_list(conc, veto.data(), counter.data(), nc, 1, call.tw);
                py::object v = call_omax(omax.omax, py::handle(values.med()), lst, call.debug);
                tq::dict_set_stealing(row, cols[j].ptr(), v.release().ptr());
            }
        }
    }
}

}  // namespace

TQ_METHOD(constructRelationSimple, (criteria), (evaluation), (initial, None), (terminal, None),
          (hasNoVeto, False), (hasBipolarVeto, True), (hasSymmetricThresholds, True), (Debug, False)) {
    py::handle self = a[P::self], criteria = a[P::criteria], evaluation = a[P::evaluation], initial = a[P::initial],
               terminal = a[P::terminal];
    RelationCall call;
    call.evaluation = evaluation;
    call.hasNoVeto = tq::to_bool(a[P::hasNoVeto]);
    tq::to_bool(a[P::hasBipolarVeto]);  // hasBipolarVeto: taken as a truth value, no effect
    call.symmetric = tq::to_bool(a[P::hasSymmetricThresholds]);
    call.debug = tq::to_bool(a[P::Debug]);

    // The keys of both sides (the digraph's actions by default), the
    // criteria with their total weight, the valuation median and NA.
    call.rows = tq::key_list(initial.is_none() ? tq::get_attr(self, "actions") : tq::borrow(initial));
    call.cols = tq::key_list(terminal.is_none() ? tq::get_attr(self, "actions") : tq::borrow(terminal));
    call.ct = tq::flat::read_criteria(criteria);
    call.tw = call.ct.total_weight;
    py::object vd = tq::get_attr(self, "valuationdomain");
    static const tq::PerInterpreter med_key("med");
    call.med = tq::to_int32(tq::steal(PyObject_GetItem(vd.ptr(), med_key)));
    call.NA = tq::get_attr(self, "NA");
    call.n = call.rows.size();
    call.m = call.cols.size();
    call.nc = call.ct.list.size();
    call.eq = equal_pairs(call.rows, call.cols);
    if (!call.hasNoVeto) call.omax = lookup_omax(a.module());
    ValueObjects values(call.tw, call.med, call.n * call.m);
    py::object result = tq::steal(PyDict_New());

    // The performances read once into flat arrays, the column side shared
    // when both sides hold the same keys.
    tq::flat::PerformanceTable rp = tq::flat::read_performances(evaluation, call.ct, call.rows, call.NA);
    bool same = call.n == call.m;
    for (size_t k = 0; same && k < call.n; ++k) same = call.rows[k].ptr() == call.cols[k].ptr();
    tq::flat::PerformanceTable cp_own;
    if (!same) cp_own = tq::flat::read_performances(evaluation, call.ct, call.cols, call.NA);
    const tq::flat::PerformanceTable& cp = same ? rp : cp_own;

    // The machine road when the criteria and both sides read natively and
    // no missing performance stops it first; else the generic road.
    Stop stop;
    if (call.ct.native && rp.native && cp.native && machine_road_holds(call, rp, cp, stop)) {
        const tq::kernel::Kernel kernel(call.ct.kernel_criteria(), call.tw, call.symmetric);
        if (call.hasNoVeto || call.omax.native)
            rows_by_kernel(call, kernel, rp, cp, values, result);
        else
            rows_with_callers_omax(call, kernel, rp, cp, stop, values, result);
        return result;
    }
    rows_by_generic_road(call, values, result);
    return result;
}

}  // namespace bivalor
