// Method implementations of the tableau classes of quillet.  Each is bound in
// the class tables of module.cpp; the instance is a[0].
#pragma once

#include "binding.hpp"

namespace quillet {

using tq::Args;
namespace py = pybind11;

// cPerformanceTableau
py::object tableau_init(Args a);                                  // stored_tableau.cpp
py::object convertInsite2BigData(Args a);                         // conversions.cpp
py::object convert2Standard(Args a);                              // standard_copy.cpp
py::object convertInsite2Standard(Args a);                        // conversions.cpp
py::object convertWeight2Integer(Args a);                         // conversions.cpp
py::object convertWeight2Decimal(Args a);                         // conversions.cpp
py::object convertEvaluation2Float(Args a);                       // conversions.cpp
py::object convertEvaluation2Decimal(Args a);                     // conversions.cpp
py::object convertDiscriminationThresholds2Float(Args a);         // conversions.cpp
py::object convertDiscriminationThresholds2Decimal(Args a);       // conversions.cpp
py::object showCriteria(Args a);                                  // reports.cpp
py::object showPerformanceTableau(Args a);                        // reports.cpp
py::object normalizeEvaluations(Args a);                          // normalization.cpp
py::object showHTMLPerformanceHeatmap(Args a);                    // heatmap.cpp
py::object save(Args a);                                          // stored_tableau.cpp

// cPartialPerformanceTableau
py::object partial_init(Args a);                                  // partial_tableau.cpp

// Random tableau generators
py::object random_tableau_init(Args a);                           // random_standard.cpp
py::object random_rank_tableau_init(Args a);                      // random_rank.cpp
py::object coalitions_tableau_init(Args a);                       // random_coalitions.cpp
py::object three_objectives_tableau_init(Args a);                 // random_three_objectives.cpp
py::object showObjectives(Args a);                                // random_three_objectives.cpp
py::object showActions(Args a);                                   // random_three_objectives.cpp
py::object random_cb_tableau_init(Args a);                        // random_cost_benefit.cpp

// cNormalizedPerformanceTableau
py::object normalized_init(Args a);                               // normalization.cpp
py::object normalized_normalizeEvaluations(Args a);               // normalization.cpp

}  // namespace quillet
