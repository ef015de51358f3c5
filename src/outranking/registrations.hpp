// The register function of bivalor's class (its file:
// integer_bipolar_outranking_digraph_class.cpp), that module.cpp calls once
// the bases are bound: it creates the class from its bases (looked up in the
// module namespace), with its help text and method table, and binds it in the
// module.
#pragma once

#include "binding.hpp"

namespace bivalor {

namespace py = pybind11;

void register_IntegerBipolarOutrankingDigraph(py::handle m);

}  // namespace bivalor
