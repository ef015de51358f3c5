// cNormalizedPerformanceTableau, the rescaled copy of a tableau: its method
// table with the help texts (the methods are in normalization.cpp).
#include "registrations.hpp"
#include "tableau.hpp"

namespace quillet {

// Adds to the module a class whose constructor deep-copies a source tableau and then calls
// normalizeEvaluations through self, so the second table entry is the step that does the
// rescaling. That step reads the old scales, which the constructor replaces only after the
// performances and thresholds are converted.
void register_cNormalizedPerformanceTableau(py::handle m) {
    // Both entries take the bounds in single precision. With bounds 0 and 100, a threshold
    // intercept of 5 on a scale from 0 to 200 becomes 5 / 200 * 100 = 2.5, its slope unchanged.
    tq::make_class(m, "cNormalizedPerformanceTableau", {"cPerformanceTableau"},
                   "Copy of a tableau with its performances rescaled to a common range.\n\n"
                   "The performances, the scales and the discrimination thresholds of every\n"
                   "criterion are rescaled from the criterion's scale to [lowValue, highValue];\n"
                   "the source tableau is never changed.",
                   {
                       {"__init__", normalized_init,
                        "Builds the normalized copy of a tableau.\n\n"
                        "Parameters:\n"
                        "    argPerfTab: a tableau, or the name (a str) of a stored tableau to load;\n"
                        "        None prints an error line and fails;\n"
                        "    lowValue, highValue: ends of the common range (0.0 and 100.0);\n"
                        "    coalition: accepted and ignored;\n"
                        "    Debug: print the intermediate values of the rescaling.\n\n"
                        "The copy holds deep copies of the source's records and is named 'norm_' +\n"
                        "the source's name."},
                       {"normalizeEvaluations", normalized_normalizeEvaluations, kNormalizeDoc},
                   });
}

}  // namespace quillet
