// Method implementations of IntegerQuantilesSortingDigraph; bound in the
// class table of module.cpp, the instance is a[0].
#pragma once

#include "binding.hpp"
#include "objects.hpp"

namespace morvane {

using tq::Args;
namespace py = pybind11;

py::object sorting_init(Args a);                    // constructor.cpp
py::object sorting_repr(Args a);                    // description.cpp
py::object constructRelationWithThreading(Args a);  // sorting_relation.cpp
py::object computeQuantiles(Args a);                // quantiles.cpp
py::object computeLimitingQuantiles(Args a);        // quantiles.cpp
py::object orderedCategoryKeys(Args a);             // categories.cpp

// The module object (it is in sys.modules from the start of its
// initialisation); borrowed.
PyObject* module_object();

// The construction context that the constructor hands to the relation step
// and its workers: morvane.<name> = value, and the value of morvane.<name>
// (NameError like the interpreter when it was never bound).
void set_context(const char* name, py::handle value);
py::object context(const char* name);

}  // namespace morvane

namespace morvane {

// print(*items, end=end): the items' str() forms separated by one blank.
void print_items(std::initializer_list<py::handle> items, std::string_view end = "\n");

// Raises UnboundLocalError for the local `name`, worded as the running
// interpreter words it.
[[noreturn]] void raise_unbound_local(const char* name);

}  // namespace morvane
