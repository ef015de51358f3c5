// Copeland and net-flows rankings and orders of a sparse digraph, their
// cached accessors, and preorders made of one-action classes.
//
// Copeland score of x: the sum over every other action y of
// s(r(x, y)) - s(r(y, x)), s(v) being +1 above Med, -1 below and 0 at Med.
// Net flow of x: the sum of r(x, y) - r(y, x), held in 32 bits.  With the
// class's own relation, pairs across components contribute by component
// rank alone, so the scores are summed from the component matrices and the
// counts of better and worse actions; otherwise every pair is asked of
// `relation`.
#include "component_view.hpp"
#include "ranking_rules.hpp"

#include <algorithm>
#include <numeric>

namespace lentivo {

namespace {

// Stores the two sorted score lists, the ranking (second items of dec) and
// the order (second items of inc), in this order.
void store(py::handle self, const RankingRule& rule, const py::list& inc, const py::list& dec) {
    const Py_ssize_t n = PyList_GET_SIZE(inc.ptr());
    py::list ranking(n), order(n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* r = PyTuple_GET_ITEM(PyList_GET_ITEM(dec.ptr(), i), 1);
        PyObject* o = PyTuple_GET_ITEM(PyList_GET_ITEM(inc.ptr(), i), 1);
        Py_INCREF(r);
        Py_INCREF(o);
        PyList_SET_ITEM(ranking.ptr(), i, r);
        PyList_SET_ITEM(order.ptr(), i, o);
    }
    tq::set_attr(self, rule.incScores, inc);
    tq::set_attr(self, rule.decScores, dec);
    tq::set_attr(self, rule.ranking, ranking);
    tq::set_attr(self, rule.order, order);
}

py::object pair(int64_t score, PyObject* key) {
    py::object s = tq::new_int(score);
    return tq::steal(PyTuple_Pack(2, s.ptr(), key));
}

// The sorted score lists from machine scores over the view's integer keys:
// (score, key) ascending and (-score, key) ascending, exactly as sorting the
// host pairs orders them (distinct integer keys never tie).
void store_scores(py::handle self, const RankingRule& rule, const ComponentView& v, const std::vector<int64_t>& score) {
    const size_t n = v.size();
    std::vector<size_t> inc(n), dec(n);
    std::iota(inc.begin(), inc.end(), size_t{0});
    std::iota(dec.begin(), dec.end(), size_t{0});
    std::sort(inc.begin(), inc.end(), [&](size_t a, size_t b) {
        return score[a] != score[b] ? score[a] < score[b] : v.key_value(a) < v.key_value(b);
    });
    std::sort(dec.begin(), dec.end(), [&](size_t a, size_t b) {
        return score[a] != score[b] ? score[a] > score[b] : v.key_value(a) < v.key_value(b);
    });
    py::list incList(n), decList(n);
    for (size_t i = 0; i < n; ++i) {
        PyList_SET_ITEM(incList.ptr(), i, pair(score[inc[i]], v.key(inc[i])).release().ptr());
        PyList_SET_ITEM(decList.ptr(), i, pair(-score[dec[i]], v.key(dec[i])).release().ptr());
    }
    store(self, rule, incList, decList);
}

void sort_and_store(py::handle self, const RankingRule& rule, py::list& inc, py::list& dec) {
    if (PyList_Sort(inc.ptr()) < 0 || PyList_Sort(dec.ptr()) < 0) tq::throw_error();
    store(self, rule, inc, dec);
}

inline int32_t side(int32_t v, int32_t med) { return v > med ? 1 : (v < med ? -1 : 0); }

// Adds the in-component terms of every component: for each ordered pair
// (a, b) of one component, term(r(a, b)) to a and -term(r(a, b)) to b.
template <class Term>
void add_component_terms(const ComponentView& v, std::vector<int64_t>& score, Term term) {
    const size_t ng = v.groups();
    // Components are disjoint: each row (component) changes only its own
    // members' scores.
    rows_released(ng, std::max<size_t>(1, v.size() / std::max<size_t>(ng, 1)), row_slots(), [&](size_t g, size_t) {
        const auto& mem = v.members(g);
        for (int32_t a : mem)
            for (int32_t b : mem) {
                if (a == b) continue;
                const int64_t t = term(v.value(static_cast<size_t>(a), static_cast<size_t>(b)));
                score[static_cast<size_t>(a)] += t;
                score[static_cast<size_t>(b)] -= t;
            }
    });
}

bool copeland_flat(py::handle self, int32_t med) {
    if (!uses_own_relation(self)) return false;
    ComponentView v;
    if (!v.build(self)) return false;
    std::vector<int64_t> better, worse, score(v.size(), 0);
    v.better_and_worse(better, worse);
    const int64_t up = side(v.max(), med) - side(v.min(), med);  // x before y, seen from x
    for (size_t i = 0; i < v.size(); ++i) score[i] = worse[i] * up - better[i] * up;
    add_component_terms(v, score, [med](int32_t r) { return static_cast<int64_t>(side(r, med)); });
    store_scores(self, kCopelandRule, v, score);
    return true;
}

// bool(a <op> b), the comparison always called (as `y != x` is, without the
// containers' identity shortcut).
bool compare_holds(py::handle a, py::handle b, int op) {
    py::object r = tq::steal(PyObject_RichCompare(a.ptr(), b.ptr(), op));
    return tq::to_bool(r);
}

// Scores through `relation`: for every action x of `keys`, in order, the
// score starts at 0 and add(x, y, score) is called for every other action y
// (inequality in the host's sense); the pairs are stored sorted.
template <class Add>
void scores_through_relation(py::handle self, const RankingRule& rule, const py::list& keys, Add add) {
    const Py_ssize_t n = PyList_GET_SIZE(keys.ptr());
    py::list inc(0), dec(0);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::handle x = PyList_GET_ITEM(keys.ptr(), i);
        int32_t score = 0;
        for (Py_ssize_t j = 0; j < n; ++j) {
            py::handle y = PyList_GET_ITEM(keys.ptr(), j);
            if (compare_holds(x, y, Py_NE)) add(x, y, score);
        }
        tq::check_signals();
        inc.append(pair(score, x.ptr()));
        dec.append(pair(-static_cast<int64_t>(score), x.ptr()));
    }
    sort_and_store(self, rule, inc, dec);
}

void copeland_through_relation(py::handle self, int32_t med, const py::list& keys) {
    py::object Med = tq::new_int(med);
    // A value is asked again for the test from below, as each test asks it.
    scores_through_relation(self, kCopelandRule, keys, [&](py::handle x, py::handle y, int32_t& score) {
        if (compare_holds(call_relation(self, x, y), Med, Py_GT)) ++score;
        else if (compare_holds(call_relation(self, x, y), Med, Py_LT)) --score;
        if (compare_holds(call_relation(self, y, x), Med, Py_GT)) --score;
        else if (compare_holds(call_relation(self, y, x), Med, Py_LT)) ++score;
    });
}

bool net_flows_flat(py::handle self) {
    if (!uses_own_relation(self)) return false;
    ComponentView v;
    if (!v.build(self)) return false;
    const size_t n = v.size();
    std::vector<int64_t> score(n, 0);
    // A running flow stays within 32 bits when (n - 1) pairs of the largest
    // difference do; otherwise it is followed pair by pair in `actions` order.
    const int64_t bound = static_cast<int64_t>(n > 0 ? n - 1 : 0) * 2 * v.max_magnitude();
    if (bound <= INT32_MAX) {
        std::vector<int64_t> better, worse;
        v.better_and_worse(better, worse);
        const int64_t up = static_cast<int64_t>(v.max()) - v.min();
        for (size_t i = 0; i < n; ++i) score[i] = worse[i] * up - better[i] * up;
        add_component_terms(v, score, [](int32_t r) { return static_cast<int64_t>(r); });
    } else {
        std::vector<char> overflow(row_slots(), 0);
        rows_released(n, n, overflow.size(), [&](size_t i, size_t slot) {
            if (overflow[slot]) return;
            int64_t flow = 0;
            for (size_t j = 0; j < n; ++j) {
                if (j == i) continue;
                flow += static_cast<int64_t>(v.value(i, j)) - v.value(j, i);
                if (flow < INT32_MIN || flow > INT32_MAX) {
                    overflow[slot] = 1;
                    return;
                }
            }
            score[i] = flow;
        });
        for (char o : overflow)
            if (o) tq::raise(PyExc_OverflowError, "value too large to convert to int");
    }
    store_scores(self, kNetFlowsRule, v, score);
    return true;
}

void net_flows_through_relation(py::handle self, const py::list& keys) {
    // flow = int32(flow + (r(x, y) - r(y, x))), in the values' arithmetic
    scores_through_relation(self, kNetFlowsRule, keys, [&](py::handle x, py::handle y, int32_t& flow) {
        py::object rxy = call_relation(self, x, y);
        py::object ryx = call_relation(self, y, x);
        py::object d = tq::steal(PyNumber_Subtract(rxy.ptr(), ryx.ptr()));
        py::object f = tq::new_int(flow);
        flow = tq::to_int32(tq::steal(PyNumber_Add(f.ptr(), d.ptr())));
    });
}

// getattr(self, attribute) of the rule's, computing it first with the rule's
// computation when it cannot be read (any ordinary failure of the read counts
// as absence; a fatal error propagates).
py::object cached(py::handle self, const RankingRule& rule, const char* attribute) {
    if (py::object v = tq::try_attr(self, attribute)) return v;
    tq::call_method(self, rule.computation);
    return tq::get_attr(self, attribute);
}

// A new list of one-key lists, walking `keys` backwards or forwards.
py::object preorder(py::handle keys, const char* name, bool backwards) {
    require_list(keys, name);
    if (keys.ptr() == Py_None) tq::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    py::list out(0);
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(keys.ptr()); ++k) {
        const Py_ssize_t i = backwards ? PyList_GET_SIZE(keys.ptr()) - 1 - k : k;
        py::object item = tq::borrow(PyList_GET_ITEM(keys.ptr(), i));
        py::list cls(1);
        PyList_SET_ITEM(cls.ptr(), 0, tq::int32_object(item).release().ptr());
        out.append(cls);
    }
    return std::move(out);
}

}  // namespace

TQ_METHOD(computeCopelandScores) {
    py::handle self = a[P::self];
    const int32_t med = tq::to_int32(tq::get_item(tq::get_attr(self, "valuationdomain"), "med"));
    py::list keys = tq::list_of(tq::get_attr(self, "actions"));
    if (!copeland_flat(self, med)) copeland_through_relation(self, med, keys);
    return py::none();
}

TQ_METHOD(computeNetFlowsScores) {
    py::handle self = a[P::self];
    py::list keys = tq::list_of(tq::get_attr(self, "actions"));
    if (!net_flows_flat(self)) net_flows_through_relation(self, keys);
    return py::none();
}

TQ_METHOD(computeCopelandRanking) { return cached(a[P::self], kCopelandRule, kCopelandRule.ranking); }
TQ_METHOD(computeCopelandOrder) { return cached(a[P::self], kCopelandRule, kCopelandRule.order); }
TQ_METHOD(computeNetFlowsRanking) { return cached(a[P::self], kNetFlowsRule, kNetFlowsRule.ranking); }
TQ_METHOD(computeNetFlowsOrder) { return cached(a[P::self], kNetFlowsRule, kNetFlowsRule.order); }

TQ_METHOD(ranking2Preorder, (ranking)) { return preorder(a[P::ranking], "ranking", true); }
TQ_METHOD(ordering2Preorder, (ordering)) { return preorder(a[P::ordering], "ordering", false); }

}  // namespace lentivo
