// Method implementations of IntegerBipolarOutrankingDigraph; bound in the
// class table of module.cpp, the instance is a[0].
#pragma once

#include "binding.hpp"

namespace bivalor {

using tq::Args;
namespace py = pybind11;

py::object digraph_init(Args a);                       // constructor.cpp
py::object digraph_repr(Args a);                       // analysis
py::object computeCriterionRelation(Args a);           // characteristic.cpp
py::object computeSize(Args a);                        // analysis
py::object constructRelationWithThreading(Args a);     // parallel_relation.cpp
py::object constructRelationSimple(Args a);            // relation_kernel.cpp
py::object computeOrdinalCorrelation(Args a);          // analysis
py::object computeOrderCorrelation(Args a);            // analysis
py::object computeRankingCorrelation(Args a);          // analysis
py::object computeOrdinalCorrelationMP(Args a);        // analysis
py::object criterionCharacteristicFunction(Args a);    // characteristic.cpp
py::object computeDeterminateness(Args a);             // analysis
py::object convertValuation2Decimal(Args a);           // analysis
py::object showActions(Args a);                        // analysis

}  // namespace bivalor
