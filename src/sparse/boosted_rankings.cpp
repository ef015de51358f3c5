// Boosted rankings and orderings: every component digraph ranked by one of
// fossane's linear order rules, the per-component lists joined in component
// order (best component first).  Nothing is stored on the object.
#include "analysis_views.hpp"
#include "ranking_rules.hpp"

namespace lentivo::analysis {

namespace {

// The rules in the order in which their classes are taken from fossane.
constexpr const RankingRule* kRules[] = {&kNetFlowsRule, &kKohlerRule, &kCopelandRule};
constexpr size_t kRuleCount = sizeof(kRules) / sizeof(kRules[0]);
// The order in which the rule's name is compared.
constexpr size_t kTested[] = {2, 0, 1};

py::object boosted(py::handle self, py::handle rule, bool ordering) {
    // fossane is loaded by each call, and all three classes are taken
    // whatever the rule.
    py::object classes[kRuleCount];
    for (size_t r = 0; r < kRuleCount; ++r) classes[r] = tq::import_from("fossane", kRules[r]->fossaneClass);
    py::list result(0);
    py::object components = tq::get_attr(self, "components");
    static const tq::PerInterpreter subGraph("subGraph");
    for (const py::object& key : tq::key_list(components)) {
        py::object digraph = tq::get_item(tq::get_item(components, key), subGraph);
        for (size_t r : kTested) {
            if (!tq::equals(rule, py::str(kRules[r]->name))) continue;
            py::object ranked = tq::steal(PyObject_CallOneArg(classes[r].ptr(), digraph.ptr()));
            py::object part = tq::get_attr(ranked, ordering ? kRules[r]->order : kRules[r]->ranking);
            tq::steal(PyNumber_InPlaceAdd(result.ptr(), part.ptr()));  // result += part
            break;
        }
    }
    return std::move(result);
}

}  // namespace

TQ_METHOD(computeBoostedRanking, (rankingRule, "Copeland")) { return boosted(a[P::self], a[P::rankingRule], false); }

TQ_METHOD(computeBoostedOrdering, (orderingRule, "Copeland")) {
    return boosted(a[P::self], a[P::orderingRule], true);
}

}  // namespace lentivo::analysis
