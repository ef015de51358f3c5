// The quantile ordering of the decision actions: the actions grouped by the
// interval of categories that showActionCategories gives them, under the
// optimistic, pessimistic or average strategy, the groups sorted by their
// interval keys; with its printed and HTML views.
//
// When showActionCategories and orderedCategoryKeys are the class's own and
// the sorting records are stored, the interval of an action is read straight
// from the records (what showActionCategories would return, without the
// call); any action whose records do not read as plain integers, and every
// action of an overridden method, goes through the method itself.
#include "html_escape.hpp"
#include "page_file.hpp"
#include "sorting_results.hpp"

#include <array>
#include <memory>
#include <unordered_map>

namespace morvane {

namespace {

enum class Strategy { optimistic, pessimistic, average, other };

bool text_equals(py::handle o, const char* text) { return tq::equals(o, py::str(text)); }

Strategy strategy_of(py::handle s) {
    if (text_equals(s, "optimistic")) return Strategy::optimistic;
    if (text_equals(s, "pessimistic")) return Strategy::pessimistic;
    if (text_equals(s, "average")) return Strategy::average;
    return Strategy::other;
}

bool is_none_equal(py::handle o) { return tq::equals(o, py::none()); }

// The category interval of each action read from the stored sorting records,
// as the class's own showActionCategories computes it: the pair starts at
// [first, last] category; each category whose categoryMembership is at least
// Med moves the first key there when its lowLimit is above Med and the
// second key when its notHighLimit is above Med.
class StoredIntervals {
public:
    // `quiet`: switches that make the method print when true (the records
    // are then left to it); `checked`: switches it takes as truth values
    // and otherwise ignores when the records are stored.  Made for a first
    // action `first` that is an exact int (of 32 bits), the reads here are
    // those of the method's call for it, in its order (the switches, the
    // "med" value, `sorting`, the category keys), so that a read's error is
    // the call's: it propagates, but for a failure of the `sorting` read,
    // which the method takes as absence (the records then go through it).
    StoredIntervals(py::handle self, py::handle first, std::initializer_list<py::handle> quiet,
                    std::initializer_list<py::handle> checked) {
        int32_t v;
        if (!tq::exact_int32(first.ptr(), v)) return;
        if (!tq::resolves_to(self, "showActionCategories", showActionCategories) ||
            !tq::resolves_to(self, "orderedCategoryKeys", orderedCategoryKeys))
            return;
        for (py::handle s : quiet)
            if (tq::to_bool(s)) return;
        for (py::handle s : checked) tq::to_bool(s);
        py::object vd = tq::get_attr(self, "valuationdomain");
        if (!tq::exact_int64(tq::get_item(vd, "med").ptr(), med_)) return;
        sorting_ = tq::try_attr(self, "sorting");
        if (!sorting_ || !PyDict_CheckExact(sorting_.ptr())) return;
        py::object keys = tq::call_method(tq::get_attr(self, "categories"), "keys");
        categories_ = tq::key_list(keys);
        ready_ = !categories_.empty();
    }

    const std::vector<py::object>& categories() const { return categories_; }

    // True with the positions of the two category keys when the records of x
    // read as the method reads them; false when x is to go through the method.
    bool read(PyObject* x, size_t& low, size_t& high) const {
        int32_t v;
        if (!ready_ || !tq::exact_int32(x, v)) return false;
        // Each looked-up mapping is held while it is read: a look-up in it
        // may run the __eq__ of a key of the data, which may drop the
        // reference the sorting (or the action's records) held.
        py::object records = tq::held_item_if_dict_lookup(sorting_.ptr(), x);
        if (!records || !PyDict_CheckExact(records.ptr())) return lookup_failed();
        // The records are read as the method reads them: lowLimit of the
        // first and notHighLimit of the last category, then each category's
        // categoryMembership and, where it qualifies, its two limits.
        const size_t last = categories_.size() - 1;
        py::object r;
        int64_t m, lo, nh;
        if (!(r = record(records, 0)) || !tq::exact_int64(PyDict_GetItemWithError(r.ptr(), tq::record_keys::low_limit()), lo) ||
            !(r = record(records, last)) || !tq::exact_int64(PyDict_GetItemWithError(r.ptr(), tq::record_keys::not_high_limit()), nh))
            return lookup_failed();
        size_t first = 0, second = last;
        for (size_t c = 0; c <= last; ++c) {
            if (!(r = record(records, c)) || !tq::exact_int64(PyDict_GetItemWithError(r.ptr(), tq::record_keys::category_membership()), m))
                return lookup_failed();
            if (m < med_) continue;
            if (!tq::exact_int64(PyDict_GetItemWithError(r.ptr(), tq::record_keys::low_limit()), lo) ||
                !tq::exact_int64(PyDict_GetItemWithError(r.ptr(), tq::record_keys::not_high_limit()), nh))
                return lookup_failed();
            if (lo > med_) first = c;
            if (nh > med_) second = c;
        }
        low = first;
        high = second;
        return true;
    }

private:
    // The record of category c in an action's records: an exact dict, or null.
    py::object record(const py::object& records, size_t c) const {
        py::object r = tq::held_item_if_dict_lookup(records.ptr(), categories_[c].ptr());
        return r && PyDict_CheckExact(r.ptr()) ? r : py::object();
    }
    // A record missing or not plain leaves the action to the method; the
    // error of a look-up itself (a key's __eq__) is the call's.
    static bool lookup_failed() {
        if (PyErr_Occurred()) tq::throw_error();
        return false;
    }

    bool ready_ = false;
    int64_t med_ = 0;
    py::object sorting_;
    std::vector<py::object> categories_;
};

// The integer and the real value of a category key, converted once each.
struct CategoryValue {
    py::object integer;
    bool has_real = false;
    double real = 0;
};

class IntervalKeys {
public:
    IntervalKeys(Strategy s, bool midpoint) : strategy_(s), midpoint_(midpoint && s == Strategy::average) {}

    // The interval key of lowCateg .. highCateg: int(low), int(high) and, for
    // the midpoint key, float(low) and float(high), in this order.
    py::object key(py::handle lowCateg, py::handle highCateg, CategoryValue* lowCache = nullptr,
                   CategoryValue* highCache = nullptr) const {
        py::object low = integer(lowCateg, lowCache), high = integer(highCateg, highCache);
        switch (strategy_) {
            case Strategy::pessimistic:
                return tq::steal(PyTuple_Pack(2, low.ptr(), high.ptr()));
            case Strategy::average: {
                if (midpoint_) {
                    const double lc = real(lowCateg, lowCache), hc = real(highCateg, highCache);
                    py::object ac = tq::steal(PyFloat_FromDouble((lc + hc) / 2));
                    return tq::steal(PyTuple_Pack(3, ac.ptr(), high.ptr(), low.ptr()));
                }
                py::object sum = tq::steal(PyNumber_Add(low.ptr(), high.ptr()));
                return tq::steal(PyTuple_Pack(3, sum.ptr(), high.ptr(), low.ptr()));
            }
            default:
                return tq::steal(PyTuple_Pack(2, high.ptr(), low.ptr()));
        }
    }

private:
    static py::object integer(py::handle categ, CategoryValue* cache) {
        if (cache && cache->integer) return cache->integer;
        py::object v = tq::steal(PyNumber_Long(categ.ptr()));
        if (cache) cache->integer = v;
        return v;
    }
    static double real(py::handle categ, CategoryValue* cache) {
        if (cache && cache->has_real) return cache->real;
        const double v = PyFloat_AsDouble(tq::steal(PyNumber_Float(categ.ptr())).ptr());
        if (cache) {
            cache->has_real = true;
            cache->real = v;
        }
        return v;
    }

    Strategy strategy_;
    bool midpoint_;
};

// What each showActionCategories call receives besides the action: the
// keywords and their values.
using CategoryCall = std::vector<tq::Keyword>;

// The four values that the call returns, unpacked as `a, l, h, c = result`.
std::array<py::object, 4> unpack4(py::handle result) {
    py::object it = tq::steal(PyObject_GetIter(result.ptr()));
    std::array<py::object, 4> out;
    for (int i = 0; i < 4; ++i) {
        PyObject* v = PyIter_Next(it.ptr());
        if (!v) {
            if (PyErr_Occurred()) tq::throw_error();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 4, got %d)", i);
            throw py::error_already_set();
        }
        out[static_cast<size_t>(i)] = tq::steal(v);
    }
    PyObject* extra = PyIter_Next(it.ptr());
    if (extra) {
        Py_DECREF(extra);
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 4)");
        throw py::error_already_set();
    }
    if (PyErr_Occurred()) tq::throw_error();
    return out;
}

// The pairs [interval key, group] of the actions, sorted with the reverse
// flag `descending`; the groups keep the order of the actions.
py::object sorted_intervals(py::handle self, Strategy strategy, bool midpoint, const CategoryCall& call,
                            py::handle descending, std::initializer_list<py::handle> quiet,
                            std::initializer_list<py::handle> checked) {
    std::vector<py::object> actions = tq::key_list(tq::get_attr(self, "actions"));
    py::object groups = tq::steal(PyDict_New());  // interval key -> group, first occurrence order
    const IntervalKeys keys(strategy, midpoint);

    std::unique_ptr<StoredIntervals> stored;
    if (!actions.empty()) stored = std::make_unique<StoredIntervals>(self, actions[0], quiet, checked);
    const size_t k = stored ? stored->categories().size() : 0;
    std::vector<CategoryValue> values(k);
    std::unordered_map<uint64_t, PyObject*> groupOf;  // (low, high) positions -> group (held by `groups`)

    auto add = [&](py::handle key, py::handle a) -> PyObject* {
        PyObject* group = PyDict_GetItemWithError(groups.ptr(), key.ptr());
        if (!group) {
            if (PyErr_Occurred()) tq::throw_error();
            py::object fresh = tq::steal(PyList_New(0));
            tq::set_item(groups, key, fresh);
            group = fresh.ptr();
        }
        if (PyList_Append(group, a.ptr()) < 0) tq::throw_error();
        return group;
    };

    for (size_t i = 0; i < actions.size(); ++i) {
        if ((i & 4095) == 4095) tq::check_signals();
        PyObject* x = actions[i].ptr();
        size_t lo, hi;
        if (stored && stored->read(x, lo, hi)) {
            const uint64_t pair = static_cast<uint64_t>(lo) * k + hi;
            auto found = groupOf.find(pair);
            if (found != groupOf.end()) {
                if (PyList_Append(found->second, x) < 0) tq::throw_error();
                continue;
            }
            py::object key = keys.key(stored->categories()[lo], stored->categories()[hi], &values[lo], &values[hi]);
            groupOf.emplace(pair, add(key, x));
            continue;
        }
        py::object result = tq::call_method_with(self, "showActionCategories", {x}, call);
        std::array<py::object, 4> r = unpack4(result);
        add(keys.key(r[1], r[2]), r[0]);
    }

    py::object pairs = tq::steal(PyList_New(0));
    PyObject *key, *group;
    Py_ssize_t pos = 0;
    while (PyDict_Next(groups.ptr(), &pos, &key, &group)) {
        py::object pair = tq::steal(PyList_New(2));
        Py_INCREF(key);
        PyList_SET_ITEM(pair.ptr(), 0, key);
        Py_INCREF(group);
        PyList_SET_ITEM(pair.ptr(), 1, group);
        if (PyList_Append(pairs.ptr(), pair.ptr()) < 0) tq::throw_error();
    }
    tq::call_method_with(pairs, "sort", {}, {{"reverse", descending}});
    return pairs;
}

const char* const kPageFile = "/tmp/preOrdering.html";

}  // namespace

TQ_METHOD(computeQuantileOrderingPrivate, (strategy, None), (Descending, True), (Debug, False), (Threading, False),
          (nbrOfCPUs, None)) {
    py::handle self = a[P::self];
    py::object strategy = tq::borrow(a[P::strategy]);
    if (is_none_equal(strategy)) {
        // The digraph's own default, when it records one.
        strategy = py::str("average");
        if (py::object parameters = tq::try_attr(self, "sortingParameters"))
            if (py::object chosen = tq::try_item(parameters, "strategy")) strategy = chosen;
    }
    const Strategy st = strategy_of(strategy);
    const CategoryCall call{{"Comments", a[P::Debug]}, {"Threading", a[P::Threading]}, {"nbrOfCPUs", a[P::nbrOfCPUs]}};
    return sorted_intervals(self, st, true, call, a[P::Descending], {a[P::Debug]}, {a[P::Threading]});
}

TQ_METHOD(computeQuantileOrdering, (strategy, None), (Descending, True), (HTML, False), (Comments, False),
          (Debug, False)) {
    py::handle self = a[P::self];
    py::object strategy = tq::borrow(a[P::strategy]);
    if (is_none_equal(strategy)) strategy = py::str("average");
    const bool html = tq::to_bool(a[P::HTML]);
    std::string page;
    if (html) {
        page += "<h1>Quantiles preordering</h1>";
        page += "<table style=\"background-color:White;\" border=\"1\">";
        page += "<tr bgcolor=\"#9acd32\"><th>quantile limits</th>";
        page += "<th>" + tq::html_escaped(tq::text_of(strategy)) + " sorting</th>";
        page += "</tr>";
    }
    const Strategy st = strategy_of(strategy);
    const CategoryCall call{{"Comments", a[P::Debug]}};
    py::object pairs = sorted_intervals(self, st, false, call, a[P::Descending], {a[P::Debug]}, {});

    // Positions of the lower and the upper category in the interval key.
    const Py_ssize_t lowAt = st == Strategy::pessimistic ? 0 : st == Strategy::average ? 2 : 1;
    const Py_ssize_t highAt = st == Strategy::pessimistic ? 1 : st == Strategy::average ? 1 : 0;
    py::object weakOrdering = tq::steal(PyList_New(0));
    py::object categories;
    int comments = -1;  // truth value of Comments, taken at the first group
    const Py_ssize_t n = PyList_GET_SIZE(pairs.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* pair = PyList_GET_ITEM(pairs.ptr(), i);
        PyObject* key = PyList_GET_ITEM(pair, 0);
        PyObject* group = PyList_GET_ITEM(pair, 1);
        if (comments < 0) comments = tq::to_bool(a[P::Comments]);
        if (comments && st != Strategy::other) {
            if (!categories) categories = tq::get_attr(self, "categories");
            auto label = [&](Py_ssize_t at, const char* which) {
                py::object number = tq::steal(PyObject_Str(PyTuple_GET_ITEM(key, at)));
                return tq::text_of(tq::get_item(tq::get_item(categories, number), which));
            };
            const std::string lower = label(lowAt, "lowLimit");
            const std::string upper = label(highAt, "highLimit");
            const std::string members = tq::text_of(group);
            if (html) {
                page += "<tr><td bgcolor=\"#FFF79B\">" + tq::html_escaped(lower) + "-" + tq::html_escaped(upper) +
                        "</td>";
                page += "<td>" + tq::html_escaped(members) + "</td></tr>";
            } else {
                tq::print(lower + "-" + upper + " : " + members);
            }
        }
        if (PyList_Append(weakOrdering.ptr(), group) < 0) tq::throw_error();
    }
    if (html) {
        page += "</table>";
        return tq::from_utf8_lossless(page);
    }
    return weakOrdering;
}

TQ_METHOD(showQuantileOrdering, (strategy, None)) {
    py::handle self = a[P::self];
    tq::call_method_with(self, "computeQuantileOrdering", {}, {{"strategy", a[P::strategy]}, {"Comments", py::bool_(true)}});
    return py::none();
}

TQ_METHOD(showHTMLQuantileOrdering, (Descending, True), (strategy, "average")) {
    py::handle self = a[P::self];
    const bool descending = tq::to_bool(a[P::Descending]);
    py::object webbrowser = tq::import("webbrowser");
    // The page goes to a fresh file of our own, renamed over the fixed name
    // once it is complete.
    tq::PageFile file = tq::PageFile::replacing(kPageFile);
    py::object page = tq::call_method_with(self, "computeQuantileOrdering", {},
                                {{"Descending", py::bool_(descending)},
                                 {"strategy", a[P::strategy]},
                                 {"HTML", py::bool_(true)},
                                 {"Comments", py::bool_(true)}});
    file.write(page);
    py::object url = py::str(std::string("file://") + kPageFile);
    tq::steal(PyObject_CallOneArg(tq::get_attr(webbrowser, "open_new").ptr(), url.ptr()));
    return py::none();
}

}  // namespace morvane
