// Methods not built yet.
#include "pending.hpp"
#include "tableau.hpp"

// stored file, record, conversions, standard copy, partial tableau
TQ_PENDING(quillet, tableau_init)
TQ_PENDING(quillet, save)
TQ_PENDING(quillet, convertInsite2BigData)
TQ_PENDING(quillet, convertInsite2Standard)
TQ_PENDING(quillet, convertWeight2Integer)
TQ_PENDING(quillet, convertWeight2Decimal)
TQ_PENDING(quillet, convertEvaluation2Float)
TQ_PENDING(quillet, convertEvaluation2Decimal)
TQ_PENDING(quillet, convertDiscriminationThresholds2Float)
TQ_PENDING(quillet, convertDiscriminationThresholds2Decimal)
TQ_PENDING(quillet, convert2Standard)
TQ_PENDING(quillet, partial_init)

