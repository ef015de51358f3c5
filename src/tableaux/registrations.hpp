// The register functions of quillet's classes, one file each
// (<class>_class.cpp), that module.cpp calls in the order the classes are
// created.  Each creates its class from its bases (looked up in the module
// namespace), with its help text and method table, and binds it in the module.
#pragma once

#include "binding.hpp"

namespace quillet {

namespace py = pybind11;

void register_cPerformanceTableau(py::handle m);
void register_cPartialPerformanceTableau(py::handle m);
void register_cRandomPerformanceTableau(py::handle m);
void register_cRandomRankPerformanceTableau(py::handle m);
void register_cRandomCoalitionsPerformanceTableau(py::handle m);  // _cRandomCoalitionsPerformanceTableau
void register_cRandom3ObjectivesPerformanceTableau(py::handle m);
void register_cRandomCBPerformanceTableau(py::handle m);
void register_cNormalizedPerformanceTableau(py::handle m);

// The help text of normalizeEvaluations, bound by the tables of
// cPerformanceTableau (beside which it stands) and
// cNormalizedPerformanceTableau.
extern const char* const kNormalizeDoc;

}  // namespace quillet
