// The register function of morvane's class (its file:
// integer_quantiles_sorting_digraph_class.cpp), that module.cpp calls once
// bivalor's names are taken over: it creates the class from its base (looked
// up in the module namespace), with its help text and method table, and binds
// it in the module.
#pragma once

#include "binding.hpp"

namespace morvane {

namespace py = pybind11;

void register_IntegerQuantilesSortingDigraph(py::handle m);

}  // namespace morvane
