// Method implementations of the tableau classes of quillet, each declared
// with its parameters (TQ_METHOD) in the file named beside it and bound in the
// class tables of the <class>_class.cpp files.
#pragma once

#include "binding.hpp"

namespace quillet {

namespace py = pybind11;

// cPerformanceTableau
extern const tq::Declared tableau_init;                                  // stored_tableau_reader.cpp
extern const tq::Declared convertInsite2BigData;                         // conversions.cpp
extern const tq::Declared convert2Standard;                              // standard_copy.cpp
extern const tq::Declared convertInsite2Standard;                        // conversions.cpp
extern const tq::Declared convertWeight2Integer;                         // conversions.cpp
extern const tq::Declared convertWeight2Decimal;                         // conversions.cpp
extern const tq::Declared convertEvaluation2Float;                       // conversions.cpp
extern const tq::Declared convertEvaluation2Decimal;                     // conversions.cpp
extern const tq::Declared convertDiscriminationThresholds2Float;         // conversions.cpp
extern const tq::Declared convertDiscriminationThresholds2Decimal;       // conversions.cpp
extern const tq::Declared showCriteria;                                  // reports.cpp
extern const tq::Declared showPerformanceTableau;                        // reports.cpp
extern const tq::Declared normalizeEvaluations;                          // normalization.cpp
extern const tq::Declared showHTMLPerformanceHeatmap;                    // heatmap.cpp
extern const tq::Declared save;                                          // stored_tableau_writer.cpp

// cPartialPerformanceTableau
extern const tq::Declared partial_init;                                  // partial_tableau.cpp

// Random tableau generators
extern const tq::Declared random_tableau_init;                           // random_standard.cpp
extern const tq::Declared random_rank_tableau_init;                      // random_rank.cpp
extern const tq::Declared coalitions_tableau_init;                       // random_coalitions.cpp
extern const tq::Declared random_3_objectives_tableau_init;              // random_3_objectives.cpp
extern const tq::Declared showObjectives;                                // random_3_objectives.cpp
extern const tq::Declared showActions;                                   // random_3_objectives.cpp
extern const tq::Declared random_cb_tableau_init;                        // random_cb.cpp

// cNormalizedPerformanceTableau
extern const tq::Declared normalized_init;                               // normalization.cpp
extern const tq::Declared normalized_normalizeEvaluations;               // normalization.cpp

}  // namespace quillet
