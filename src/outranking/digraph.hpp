// Method implementations of IntegerBipolarOutrankingDigraph, each declared
// with its parameters (TQ_METHOD) in the file named beside it and bound in the
// class table of integer_bipolar_outranking_digraph_class.cpp.
#pragma once

#include "objects.hpp"

namespace bivalor {

namespace py = pybind11;

extern const tq::Declared digraph_init;                       // constructor.cpp
extern const tq::Declared digraph_repr;                       // description.cpp
extern const tq::Declared computeCriterionRelation;           // characteristic.cpp
extern const tq::Declared computeSize;                        // description.cpp
extern const tq::Declared constructRelationWithThreading;     // parallel_relation.cpp
extern const tq::Declared constructRelationSimple;            // relation_kernel.cpp
extern const tq::Declared computeOrdinalCorrelation;          // correlation.cpp
extern const tq::Declared computeOrderCorrelation;            // correlation.cpp
extern const tq::Declared computeRankingCorrelation;          // correlation.cpp
extern const tq::Declared computeOrdinalCorrelationMP;        // parallel_correlation.cpp
extern const tq::Declared criterionCharacteristicFunction;    // characteristic.cpp
extern const tq::Declared computeDeterminateness;             // description.cpp
extern const tq::Declared convertValuation2Decimal;           // description.cpp
extern const tq::Declared showActions;                        // description.cpp

}  // namespace bivalor
