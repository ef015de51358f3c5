// Method implementations of IntegerQuantilesSortingDigraph; bound in the
// class table of integer_quantiles_sorting_digraph_class.cpp, the instance is
// a[0].
#pragma once

#include "binding.hpp"
#include "construction_lock.hpp"
#include "objects.hpp"

namespace morvane {

namespace py = pybind11;

extern const tq::Declared sorting_init;                    // constructor.cpp
extern const tq::Declared sorting_repr;                    // description.cpp
extern const tq::Declared constructRelationWithThreading;  // sorting_relation.cpp
extern const tq::Declared computeQuantiles;                // quantiles.cpp
extern const tq::Declared computeLimitingQuantiles;        // quantiles.cpp
extern const tq::Declared orderedCategoryKeys;             // categories.cpp
extern const tq::Declared computeQuantileOrderingPrivate;  // quantile_ordering.cpp (_computeQuantileOrdering)
extern const tq::Declared computeQuantileOrdering;         // quantile_ordering.cpp
extern const tq::Declared showQuantileOrdering;            // quantile_ordering.cpp
extern const tq::Declared showHTMLQuantileOrdering;        // quantile_ordering.cpp
extern const tq::Declared computeWeakOrder;                // weak_order.cpp
extern const tq::Declared showWeakOrder;                   // weak_order.cpp
extern const tq::Declared showOrderedRelationTable;        // weak_order.cpp

// The limits of each criterion of `keys` as the class's own
// _computeLimitingQuantiles(g, PrefThresholds=prefThresholds) gives them,
// the order statistics of several criteria selected at once on the helper
// threads; empty when some criterion does not read in machine form (plain
// int action keys, float or exact int performances), and the caller then
// calls the method for each criterion.
std::vector<py::object> all_limiting_quantiles(py::handle self, const std::vector<py::object>& keys,
                                               bool prefThresholds);  // quantiles.cpp

// The construction context that the constructor hands to the relation step
// and its workers, as variables of the module: module.<name> = value, and the
// value of module.<name> (NameError like the interpreter when it was never
// bound).
void set_context(py::handle module, const char* name, py::handle value);
py::object context(py::handle module, const char* name);

// The lock of morvane's constructions (construction_lock.hpp): the
// constructor and the relation step hold it for their whole run, so that
// sorting constructions in several threads of a process run one after the
// other, each on its own context and its own StoreSorting switch.
tq::ConstructionLock& construction_lock();

// _context_bindings() and _bind_context(bindings): the context variables
// read and bound in morvane's turn (nested_context.hpp).
void register_context_functions(py::handle m);

// literal % (value,) with the host's formatting.
inline py::object percent(const char* literal, py::handle value) {
    return tq::percent(py::str(literal), tq::steal(PyTuple_Pack(1, value.ptr())));
}

}  // namespace morvane
