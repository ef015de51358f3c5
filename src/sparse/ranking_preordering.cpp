// cQuantilesRankingDigraph._computeQuantileOrdering: the quantile classes of
// the actions, kept apart and sorted by all four scores of the strategy
// ("optimal", "average", "optimistic", any other text: pessimistic), joined
// into components of at least `minimalComponentSize` actions.
#include "ranking.hpp"

namespace lentivo::ranking {

TQ_METHOD(quantilesQuantileOrdering, (strategy, None), (Descending, True), (Threading, False), (nbrOfCPUs, 1),
          (Debug, False), (Comments, False)) {
    py::handle self = a[P::self];
    py::handle strategy = a[P::strategy];
    const bool descending = tq::to_bool(a[P::Descending]);
    const bool threading = tq::to_bool(a[P::Threading]);
    const int32_t cpus = tq::to_int32(a[P::nbrOfCPUs]);
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool comments = tq::to_bool(a[P::Comments]);
    const construction::OrderingRule rule = construction::strategy_rule(self, strategy, /*knowsOptimal=*/true);
    py::list result =
        construction::quantile_components(self, {rule, true, descending, comments, threading, cpus, debug});
    tq::get_attr(self, "minimalComponentSize");  // read also when there is no class
    return result;
}

}  // namespace lentivo::ranking
