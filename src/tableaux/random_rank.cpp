// cRandomRankPerformanceTableau: every criterion ranks all the actions
// without ties, by a random permutation of the ranks 1 to n.
#include "random_common.hpp"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quillet {

namespace {

// The bytes that a tableau of n actions and m criteria takes at least, each
// part counted at the least the interpreter can give it: per action its key
// (an int and its slot in the key list), its record {name: "#..."} and its
// entry in `actions`; per action and criterion the slot of the shuffled
// list, the value read from it and the entry and float of `evaluation`.
long double least_tableau_bytes(int64_t n, int64_t m) {
    const long double perAction = 8 + 32 + 64 + 48 + 32;
    const long double perValue = 8 + 8 + 24 + 24;
    return static_cast<long double>(n) * (perAction + static_cast<long double>(m) * perValue);
}

// What this process can allocate at most: the machine's memory and swap,
// held to the address-space and data limits when they are set.  Linux
// overcommits memory, so an allocation of more than that would not fail at
// once: it would fill the machine's memory until something is killed.
long double allocatable_bytes() {
    long double most = 0;
    struct sysinfo si;
    if (sysinfo(&si) == 0)
        most = (static_cast<long double>(si.totalram) + static_cast<long double>(si.totalswap)) * si.mem_unit;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit r;
        if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
        const long double limit = static_cast<long double>(r.rlim_cur);
        most = most > 0 ? std::min(most, limit) : limit;
    }
    return most;
}

// MemoryError, before anything is set or drawn, for a count whose tables
// could not be held.
void check_room(int64_t n, int64_t m) {
    if (n <= 0) return;
    const long double need = least_tableau_bytes(n, std::max<int64_t>(m, 0));
    const long double most = allocatable_bytes();
    if (most <= 0 || need <= most) return;
    char text[240];
    std::snprintf(text, sizeof text,
                  "numberOfActions=%lld with %lld criteria would take at least %.0Lf bytes (%.1Lf GiB), more than "
                  "the %.0Lf bytes (%.1Lf GiB) this process can allocate",
                  static_cast<long long>(n), static_cast<long long>(m), need, need / (1u << 30), most,
                  most / (1u << 30));
    tq::raise(PyExc_MemoryError, text);
}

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
    // Every count of 0 or less in the 64-bit range makes no actions; a count
    // whose tables cannot be held is refused before anything is set or drawn.
    const int64_t n = tq::to_int64(a[P::numberOfActions]);
    const int32_t m = tq::to_int32(a[P::numberOfCriteria]);
    py::handle weightDistribution = a[P::weightDistribution];
    py::object weightScale = tq::borrow(a[P::weightScale]);
    py::handle commonThresholds = a[P::commonThresholds];
    py::handle seed = a[P::seed];
    (void)tq::to_bool(a[P::Debug]);  // Debug: accepted, no effect
    check_room(n, m);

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
        // A program's own shuffle may leave items whose conversion runs its
        // code, which may change the list: its size is read at every item,
        // and the item held while it is converted.
        for (size_t x = 0; x < nn; ++x) {
            if (static_cast<Py_ssize_t>(x) >= PyList_GET_SIZE(ranks.ptr()))
                tq::raise(PyExc_IndexError, "list index out of range");
            const py::object rank = tq::borrow(PyList_GET_ITEM(ranks.ptr(), static_cast<Py_ssize_t>(x)));
            values[g * nn + x] = rank_value(rank.ptr());
        }
    }

    py::object na = tq::new_int(-999);
    py::object evaluation = gen::build_evaluation(criteria_keys, keys, values, nullptr, na);
    gen::store_tableau(self, actions, criteria, evaluation, na);
    return py::none();
}

}  // namespace quillet
