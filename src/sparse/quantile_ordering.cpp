// SparseIntegerOutrankingDigraph._computeQuantileOrdering: every action gets
// the quantile class of its lowest and highest category; the classes are
// sorted best first by the strategy's scores and consecutive classes are
// joined into components of at least `minimalComponentSize` actions.
#include "construction.hpp"
#include "gil_parallel.hpp"

#include <algorithm>
#include <unordered_map>

namespace lentivo::construction {

namespace {

using Rule = OrderingRule;

// What the classes read of one category key, fetched at its first use in
// each role: as a lowest category (lowLimitValue, lowLimit) and as a highest
// one (highLimitValue, highLimit); its number is int(key).
struct CategoryReading {
    bool number = false, asLow = false, asHigh = false;
    int64_t value = 0;
    py::object lowLabel, highLabel, lowValue, highValue;
};

class CategoryReader {
public:
    explicit CategoryReader(py::handle categories) : categories_(categories) {}

    // The reading of key `c`, identified by the interpreter's equality of
    // keys (one dict look-up the first time an object is met).
    CategoryReading& of(py::handle c, size_t& id) {
        auto hit = byPointer_.find(c.ptr());
        if (hit != byPointer_.end()) {
            id = hit->second;
            return readings_[id];
        }
        PyObject* known = PyDict_GetItemWithError(canonical_.ptr(), c.ptr());
        if (known) {
            id = static_cast<size_t>(PyLong_AsSsize_t(known));
        } else {
            if (PyErr_Occurred()) tq::throw_error();
            id = readings_.size();
            readings_.emplace_back();
            tq::set_item(canonical_, c, tq::new_int(static_cast<int64_t>(id)));
        }
        byPointer_.emplace(c.ptr(), id);
        kept_.push_back(tq::borrow(c));
        return readings_[id];
    }

    int64_t number(py::handle c, CategoryReading& r) {
        if (!r.number) {
            r.value = tq::to_int32(tq::steal(PyNumber_Long(c.ptr())));
            r.number = true;
        }
        return r.value;
    }
    void read_low(py::handle c, CategoryReading& r) {
        if (r.asLow) return;
        py::object record = tq::get_item(categories_, c);
        r.lowValue = tq::get_item(record, "lowLimitValue");
        r.lowLabel = tq::get_item(record, "lowLimit");
        r.asLow = true;
    }
    void read_high_value(py::handle c, CategoryReading& r) {
        if (r.asHigh) return;
        r.highValue = tq::get_item(tq::get_item(categories_, c), "highLimitValue");
    }
    void read_high_label(py::handle c, CategoryReading& r) {
        if (r.asHigh) return;
        r.highLabel = tq::get_item(tq::get_item(categories_, c), "highLimit");
        r.asHigh = true;
    }

private:
    py::handle categories_;
    py::dict canonical_;
    std::unordered_map<PyObject*, size_t> byPointer_;
    std::vector<py::object> kept_;  // the objects behind byPointer_
    std::vector<CategoryReading> readings_;
};

struct QuantileClass {
    int64_t score[4];
    size_t low, high;  // category identities
    py::object lowCateg, highCateg, lowLabel, highLabel, lowValue, highValue;
    std::vector<PyObject*> members;  // borrowed from the intervals
};

struct ClassKey {
    size_t low, high;
    int64_t s2, s3, s4;
    bool operator==(const ClassKey& o) const {
        return low == o.low && high == o.high && s2 == o.s2 && s3 == o.s3 && s4 == o.s4;
    }
};
struct ClassKeyHash {
    size_t operator()(const ClassKey& k) const {
        size_t h = k.low * 1000003u ^ k.high;
        h = h * 31 + static_cast<size_t>(k.s2);
        h = h * 31 + static_cast<size_t>(k.s3);
        return h * 31 + static_cast<size_t>(k.s4);
    }
};

// The quantile classes, in the order their first action is met: an action's
// class is its lowest and highest category (with Optimal also its scores 2
// to 4), its scores those of the rule.  The classes' members are borrowed
// from the intervals.  The other threads may have their turn between two
// actions: the reader holds the category keys it has met, and looks each
// record of `categories` up at its first use.
std::vector<QuantileClass> quantile_classes(py::handle categories, const std::vector<ActionInterval>& intervals,
                                            Rule rule, bool optimal) {
    CategoryReader reader(categories);
    std::vector<QuantileClass> classes;
    std::unordered_map<ClassKey, size_t, ClassKeyHash> table;
    tq::LockTurns turns(256);
    for (const ActionInterval& iv : intervals) {
        turns.pass();
        size_t lowId = 0, highId = 0;
        CategoryReading& lr = reader.of(iv.low, lowId);
        const int64_t lc = reader.number(iv.low, lr);
        CategoryReading& hr = reader.of(iv.high, highId);
        const int64_t hc = reader.number(iv.high, hr);
        // lowLimitValue, highLimitValue, lowLimit, highLimit: the record
        // fields the class stands for, read in this order.
        CategoryReading& lr2 = reader.of(iv.low, lowId);
        reader.read_low(iv.low, lr2);
        CategoryReading& hr2 = reader.of(iv.high, highId);
        reader.read_high_value(iv.high, hr2);
        reader.read_high_label(iv.high, hr2);
        const int64_t ll = iv.lowLimit, nh = iv.notHighLimit;
        int64_t s[4] = {0, 0, 0, 0};
        switch (rule) {
            case Rule::Optimal: s[0] = lc + hc, s[1] = hc, s[2] = ll - nh, s[3] = -nh; break;
            case Rule::Average: s[0] = lc + hc, s[1] = ll - nh, s[2] = lc + hc, s[3] = ll - nh; break;
            case Rule::Optimistic: s[0] = hc, s[1] = -nh, s[2] = lc, s[3] = ll; break;
            case Rule::Pessimistic: s[0] = lc, s[1] = ll, s[2] = hc, s[3] = -nh; break;
        }
        const ClassKey key = optimal ? ClassKey{lowId, highId, s[1], s[2], s[3]} : ClassKey{lowId, highId, 0, 0, 0};
        auto [at, fresh] = table.emplace(key, classes.size());
        if (fresh) {
            QuantileClass c{{s[0], s[1], s[2], s[3]}, lowId, highId, iv.low, iv.high,
                            reader.of(iv.low, lowId).lowLabel, reader.of(iv.high, highId).highLabel,
                            reader.of(iv.low, lowId).lowValue,  reader.of(iv.high, highId).highValue, {}};
            classes.push_back(std::move(c));
        }
        classes[at->second].members.push_back(iv.action.ptr());
    }
    return classes;
}

// The classes best first, stable: by score 1, or by the four scores with
// Optimal.
std::vector<size_t> best_first(const std::vector<QuantileClass>& classes, bool optimal) {
    std::vector<size_t> order(classes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const int64_t* a = classes[x].score;
        const int64_t* b = classes[y].score;
        if (!optimal) return a[0] > b[0];
        return std::lexicographical_compare(b, b + 4, a, a + 4);
    });
    return order;
}

// The sorted class keys: (score1..score4, highLimitValue, lowLimitValue,
// lowCateg, highCateg, highLimit, lowLimit).
void print_class_keys(const std::vector<QuantileClass>& classes, const std::vector<size_t>& order) {
    py::list keys;
    for (size_t n : order) {
        const QuantileClass& c = classes[n];
        keys.append(tq::tuple_of({tq::new_int(c.score[0]), tq::new_int(c.score[1]), tq::new_int(c.score[2]),
                                   tq::new_int(c.score[3]), c.highValue, c.lowValue, c.lowCateg, c.highCateg,
                                   c.highLabel, c.lowLabel}));
    }
    tq::print_object(keys);
}

// Consecutive classes joined until a component holds minimalComponentSize
// actions (the last component takes what remains).  Each entry: [(highLimit
// of its last class, lowLimit of its first class), the pair the other way
// round unless descending; its members; score 1, lowest and highest
// category of its last class].  The entries are new lists, handed out at the
// end: the other threads may have their turn between two classes.
py::list join_consecutive_classes(py::handle self, const std::vector<QuantileClass>& classes,
                                  const std::vector<size_t>& order, bool descending) {
    py::list result;
    py::object minimalSize;
    py::list content;
    py::object lowLabel, highLabel;
    tq::LockTurns turns(16);
    for (size_t n = 0; n < order.size(); ++n) {
        turns.pass();
        const QuantileClass& c = classes[order[n]];
        if (!minimalSize) minimalSize = tq::get_attr(self, "minimalComponentSize");
        if (PyList_GET_SIZE(content.ptr()) == 0) lowLabel = c.lowLabel;
        highLabel = c.highLabel;
        for (PyObject* x : c.members)
            if (PyList_Append(content.ptr(), x) < 0) tq::throw_error();
        py::object size = tq::new_int(PyList_GET_SIZE(content.ptr()));
        const int enough = PyObject_RichCompareBool(size.ptr(), minimalSize.ptr(), Py_GE);
        if (enough < 0) tq::throw_error();
        if (enough || n + 1 == order.size()) {
            py::object pair = descending ? tq::steal(PyTuple_Pack(2, highLabel.ptr(), lowLabel.ptr()))
                                         : tq::steal(PyTuple_Pack(2, lowLabel.ptr(), highLabel.ptr()));
            py::list entry;
            entry.append(pair);
            entry.append(content);
            entry.append(tq::new_int(c.score[0]));
            entry.append(c.lowCateg);
            entry.append(c.highCateg);
            result.append(entry);
            content = py::list();
        }
    }
    return result;
}

}  // namespace

TQ_METHOD(computeQuantileOrdering, (strategy, None), (Optimal, False), (Descending, True), (Threading, False),
          (nbrOfCPUs, 1), (Debug, False), (Comments, False)) {
    py::handle self = a[P::self];
    py::handle strategy = a[P::strategy];
    const bool optimal = tq::to_bool(a[P::Optimal]);
    const bool descending = tq::to_bool(a[P::Descending]);
    const bool threading = tq::to_bool(a[P::Threading]);
    const int32_t cpus = tq::to_int32(a[P::nbrOfCPUs]);
    tq::to_bool(a[P::Debug]);  // no effect
    const bool comments = tq::to_bool(a[P::Comments]);

    // "optimal" is no strategy of this class: it counts as pessimistic.
    const Rule rule = strategy_rule(self, strategy, /*knowsOptimal=*/false);
    return quantile_components(self, {rule, optimal, descending, comments, threading, cpus, false});
}

OrderingRule strategy_rule(py::handle self, py::handle strategy, bool knowsOptimal) {
    py::object given = tq::borrow(strategy);
    if (given.is_none()) given = tq::get_item(tq::get_attr(self, "sortingParameters"), "strategy");
    if (knowsOptimal && tq::equals(given, py::str("optimal"))) return Rule::Optimal;
    if (tq::equals(given, py::str("average"))) return Rule::Average;
    if (tq::equals(given, py::str("optimistic"))) return Rule::Optimistic;
    return Rule::Pessimistic;
}

py::list quantile_components(py::handle self, const OrderingCall& call) {
    py::object categories = tq::get_attr(self, "categories");
    // The intervals hold the actions the classes' members borrow.
    std::vector<ActionInterval> intervals = action_intervals(self, call.comments, call.threading, call.cpus);
    const std::vector<QuantileClass> classes = quantile_classes(categories, intervals, call.rule, call.allScores);
    const std::vector<size_t> order = best_first(classes, call.allScores);
    if (call.printClasses) print_class_keys(classes, order);
    return join_consecutive_classes(self, classes, order, call.descending);
}

}  // namespace lentivo::construction
