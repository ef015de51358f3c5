// Methods not built yet.
#include "digraph.hpp"
#include "pending.hpp"

// analysis
TQ_PENDING(bivalor, digraph_repr)
TQ_PENDING(bivalor, computeSize)
TQ_PENDING(bivalor, computeOrdinalCorrelation)
TQ_PENDING(bivalor, computeOrderCorrelation)
TQ_PENDING(bivalor, computeRankingCorrelation)
TQ_PENDING(bivalor, computeOrdinalCorrelationMP)
TQ_PENDING(bivalor, computeDeterminateness)
TQ_PENDING(bivalor, convertValuation2Decimal)
TQ_PENDING(bivalor, showActions)
