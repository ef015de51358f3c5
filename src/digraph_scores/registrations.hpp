// The register function of _digraph_scores' module functions
// (score_functions.cpp), that module.cpp calls once set_tables is bound.
#pragma once

#include "binding.hpp"

namespace digraph_scores {

namespace py = pybind11;

void register_score_functions(py::handle m);

}  // namespace digraph_scores
