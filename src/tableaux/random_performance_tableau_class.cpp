// cRandomPerformanceTableau, the generator of tableaux on one common scale:
// its method table with the help texts (the constructor is in
// random_standard.cpp).
#include "registrations.hpp"
#include "tableau.hpp"

namespace quillet {

// Publishes the random generator on one common scale as a Python class: a name, a base class, a
// class help text and a table whose one entry ties __init__ to random_tableau_init. No tableau is
// built here; that function runs when Python code creates an instance. The help texts are plain
// literals that repeat defaults such as 13 actions, 7 criteria and 2 decimals, and nothing ties
// them to the constructor's own defaults, so a change there has to be made here by hand.
void register_cRandomPerformanceTableau(py::handle m) {
    // The base class is given by its name as text, so a misspelling is not caught by the compiler.
    // Adjacent literals are joined without a separator: each piece has to carry its own line break
    // and indentation, or two lines of the help run together.
    tq::make_class(m, "cRandomPerformanceTableau", {"cPerformanceTableau"},
                   "Random performance tableau with criteria on one common scale.\n\n"
                   "All criteria share one scale, the direction 'max' and one thresholds\n"
                   "setting; the evaluations are drawn from one random law ('uniform',\n"
                   "'triangular', 'beta' or 'normal'), with missing values at random.  A seed of\n"
                   "the process-wide random generator reproduces it (the triangular law draws\n"
                   "from its own generator).\n\n"
                   "Example:\n"
                   "    >>> t = cRandomPerformanceTableau(numberOfActions=100, seed=1)\n"
                   "    >>> t.showCriteria()\n",
                   {
                       {"__init__", random_tableau_init,
                        "Generates the random tableau.\n\n"
                        "Parameters:\n"
                        "    numberOfActions, numberOfCriteria: 13 actions keyed 1 to n and 7\n"
                        "        criteria by default;\n"
                        "    weightDistribution: 'equisignificant' (default: every weight 1),\n"
                        "        'random' (integers drawn from weightScale), 'fixed' (the last\n"
                        "        criterion weighs weightScale[1], the others weightScale[0]) or\n"
                        "        'equiobjectives' (as 'equisignificant');\n"
                        "    weightScale: (low, high) of the weights (None: (1, numberOfCriteria));\n"
                        "    commonScale: (low, high) scale of every criterion ((0.0, 100.0));\n"
                        "    commonThresholds: (percent of the scale's amplitude, slope) pairs for\n"
                        "        'ind', 'pref', optionally 'weakVeto', and 'veto';\n"
                        "    commonMode: (law, parameter 1, parameter 2) of the evaluations (None:\n"
                        "        uniform);\n"
                        "    valueDigits: decimals of the evaluations and thresholds (2);\n"
                        "    missingDataProbability: probability that a performance is NA (0.0);\n"
                        "    NA: the missing-value marker (-999);\n"
                        "    BigData: accepted and ignored;\n"
                        "    seed: seed of the process-wide random generator (None: not\n"
                        "        reproducible), kept as randomSeed;\n"
                        "    Debug: print the parameters and draws of the beta law.\n\n"
                        "An unknown weight mode or law prints an error line."},
                   });
}

}  // namespace quillet
