// cRandomRankPerformanceTableau: every criterion ranks all the actions
// without ties, by a random permutation of the ranks 1 to n.
#include "random_common.hpp"

namespace quillet {

namespace {

// (item 0, item 1) of commonThresholds[kind], unconverted.
py::object given_pair(py::handle given, const char* kind) {
    py::object key = py::str(kind);
    py::object v = tq::steal(PyObject_GetItem(given.ptr(), key.ptr()));
    auto [first, second] = tq::pair_items(v);
    return tq::tuple_of({first, second});
}

// The given thresholds when all three pairs can be read, else the defaults
// suited to ranks: ind (0.0, 0.0), pref (1.0, 0.0), veto (n, 0.0).
py::object rank_thresholds(py::handle given, double n) {
    py::dict t;
    if (tq::succeeds([&] {
            py::object ind = given_pair(given, "ind");
            py::object pref = given_pair(given, "pref");
            py::object veto = given_pair(given, "veto");
            tq::set_item(t, "ind", ind);
            tq::set_item(t, "pref", pref);
            tq::set_item(t, "veto", veto);
        }))
        return std::move(t);
    tq::set_item(t, "ind", tq::tuple_of({gen::real(0.0), gen::real(0.0)}));
    tq::set_item(t, "pref", tq::tuple_of({gen::real(1.0), gen::real(0.0)}));
    tq::set_item(t, "veto", tq::tuple_of({gen::real(n), gen::real(0.0)}));
    return std::move(t);
}

// A rank held in single precision: an integer is rounded once, straight to
// the nearest single-precision value.
double rank_value(py::handle r) {
    int64_t v;
    if (tq::exact_int64(r.ptr(), v)) return static_cast<double>(static_cast<float>(v));
    return gen::single(tq::to_double(r));
}

}  // namespace

TQ_METHOD(random_rank_tableau_init, (numberOfActions, 13), (numberOfCriteria, 7),
          (weightDistribution, "equisignificant"), (weightScale, None), (commonThresholds, None),
          (seed, None), (Debug, False)) {
    py::handle self = a[P::self];
    const int64_t n = tq::to_int64(a[P::numberOfActions]);
    // Every count of 0 or less in the 64-bit range makes no actions; a
    // positive one is held to the 32-bit range of the other generators'
    // counts, with their OverflowError, before anything is set or drawn (no
    // tableau of more actions could be held).
    if (n > 0) tq::narrow_to_int32(n);
    const int32_t m = tq::to_int32(a[P::numberOfCriteria]);
    py::handle weightDistribution = a[P::weightDistribution];
    py::object weightScale = tq::borrow(a[P::weightScale]);
    py::handle commonThresholds = a[P::commonThresholds];
    py::handle seed = a[P::seed];
    (void)tq::to_bool(a[P::Debug]);  // Debug: accepted, no effect

    const gen::Random rnd = gen::Random::seeded(self, seed);
    tq::set_attr(self, "name", py::str("randrankperftab"));

    const std::vector<py::object> keys = gen::action_keys(n);
    py::object actions = gen::named_actions(keys, n);

    if (gen::equals_none(weightScale)) weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(m)});
    gen::Weights weights;
    if (gen::equals_text(weightDistribution, "random")) {
        gen::random_weights(rnd, weightScale, m, weights);
    } else if (gen::equals_text(weightDistribution, "equisignificant")) {
        weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(1)});
        gen::unit_weights(m, weights);
    } else {
        gen::print_weight_mode_error(weightDistribution);
    }

    py::object comment = gen::text("Arguments: ; weightDistribution=" + tq::text_of(weightDistribution) +
                                   "; weightScale=" + tq::text_of(weightScale) + "; commonThresholds=" +
                                   tq::text_of(commonThresholds));

    // The scale (0.0, n), a tuple of its own for each criterion.
    const double top = static_cast<double>(n);
    std::vector<py::object> criteria_keys;
    py::object criteria = gen::alike_criteria(
        m, "RandomRankPerformanceTableau() instance", comment, [&] { return rank_thresholds(commonThresholds, top); },
        [&]() -> py::object { return tq::tuple_of({gen::real(0.0), gen::real(top)}); }, weights, py::handle(),
        criteria_keys);

    // One shuffle of a fresh list of the ranks 1..n per criterion; the rank of
    // action a is item a - 1, held in single precision.
    const size_t nn = keys.size();
    std::vector<double> values(nn * criteria_keys.size());
    for (size_t g = 0; g < criteria_keys.size(); ++g) {
        py::object ranks = tq::steal(PyList_New(static_cast<Py_ssize_t>(nn)));
        for (size_t x = 0; x < nn; ++x) {
            PyObject* k = keys[x].ptr();
            Py_INCREF(k);
            PyList_SET_ITEM(ranks.ptr(), static_cast<Py_ssize_t>(x), k);
        }
        gen::Random::call(rnd.shuffle, {ranks.ptr()});
        const Py_ssize_t len = PyList_Size(ranks.ptr());
        if (len < 0) tq::throw_error();
        for (size_t x = 0; x < nn; ++x) {
            if (static_cast<Py_ssize_t>(x) >= len) tq::raise(PyExc_IndexError, "list index out of range");
            values[g * nn + x] = rank_value(PyList_GET_ITEM(ranks.ptr(), static_cast<Py_ssize_t>(x)));
        }
    }

    py::object na = tq::new_int(-999);
    py::object evaluation = gen::build_evaluation(criteria_keys, keys, values, nullptr, na);
    gen::store_tableau(self, actions, criteria, evaluation, na);
    return py::none();
}

}  // namespace quillet
