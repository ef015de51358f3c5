// Methods not built yet.
#include "pending.hpp"
#include "tableau.hpp"

// normalisation, normalized tableau, reports, heat map
TQ_PENDING(quillet, showCriteria)
TQ_PENDING(quillet, showPerformanceTableau)
TQ_PENDING(quillet, normalizeEvaluations)
TQ_PENDING(quillet, showHTMLPerformanceHeatmap)
TQ_PENDING(quillet, normalized_init)
TQ_PENDING(quillet, normalized_normalizeEvaluations)
