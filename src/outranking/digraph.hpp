// Method implementations of IntegerBipolarOutrankingDigraph; bound in the
// class table of module.cpp, the instance is a[0].
#pragma once

#include "binding.hpp"

namespace bivalor {

using tq::Args;
namespace py = pybind11;

py::object digraph_init(Args a);                       // constructor.cpp
py::object digraph_repr(Args a);                       // description.cpp
py::object computeCriterionRelation(Args a);           // characteristic.cpp
py::object computeSize(Args a);                        // description.cpp
py::object constructRelationWithThreading(Args a);     // parallel_relation.cpp
py::object constructRelationSimple(Args a);            // relation_kernel.cpp
py::object computeOrdinalCorrelation(Args a);          // correlation.cpp
py::object computeOrderCorrelation(Args a);            // correlation.cpp
py::object computeRankingCorrelation(Args a);          // correlation.cpp
py::object computeOrdinalCorrelationMP(Args a);        // parallel_correlation.cpp
py::object criterionCharacteristicFunction(Args a);    // characteristic.cpp
py::object computeDeterminateness(Args a);             // description.cpp
py::object convertValuation2Decimal(Args a);           // description.cpp
py::object showActions(Args a);                        // description.cpp

}  // namespace bivalor
