// Methods not built yet.
#include "digraph.hpp"
#include "pending.hpp"

// constructor and relation
TQ_PENDING(bivalor, digraph_init)
TQ_PENDING(bivalor, computeCriterionRelation)
TQ_PENDING(bivalor, constructRelationWithThreading)
TQ_PENDING(bivalor, constructRelationSimple)
TQ_PENDING(bivalor, criterionCharacteristicFunction)

