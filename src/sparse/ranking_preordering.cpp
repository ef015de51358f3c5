// cQuantilesRankingDigraph._computeQuantileOrdering: the quantile classes of
// the actions, kept apart and sorted by all four scores of the strategy
// ("optimal", "average", "optimistic", any other text: pessimistic), joined
// into components of at least `minimalComponentSize` actions.
#include "ranking.hpp"

namespace lentivo::ranking {

using namespace construction;

TQ_METHOD(quantilesQuantileOrdering, (strategy, None), (Descending, True), (Threading, False), (nbrOfCPUs, 1),
          (Debug, False), (Comments, False)) {
    py::handle self = a[P::self];
    py::object strategy = tq::borrow(a[P::strategy]);
    const bool descending = tq::to_bool(a[P::Descending]);
    const bool threading = tq::to_bool(a[P::Threading]);
    const int32_t cpus = tq::to_int32(a[P::nbrOfCPUs]);
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool comments = tq::to_bool(a[P::Comments]);
    if (strategy.is_none()) strategy = get_item(get_attr(self, "sortingParameters"), "strategy");
    const OrderingRule rule = tq::equals(strategy, py::str("optimal"))      ? OrderingRule::Optimal
                              : tq::equals(strategy, py::str("average"))    ? OrderingRule::Average
                              : tq::equals(strategy, py::str("optimistic")) ? OrderingRule::Optimistic
                                                                            : OrderingRule::Pessimistic;
    py::list result = quantile_components(self, {rule, true, descending, comments, threading, cpus, debug});
    get_attr(self, "minimalComponentSize");  // read also when there is no class
    return result;
}

}  // namespace lentivo::ranking
