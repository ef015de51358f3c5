// cRandomRankPerformanceTableau, the generator of rank tableaux: its method
// table with the help texts (the constructor is in random_rank.cpp).
#include "registrations.hpp"
#include "tableau.hpp"

namespace quillet {

// Adds one class to the module handed in as m, with cPerformanceTableau named as its base. The
// method table has a single entry, __init__, bound to random_rank_tableau_init; other behaviour
// has to come from the base. The function generates nothing itself: drawing starts when Python
// constructs an instance.
void register_cRandomRankPerformanceTableau(py::handle m) {
    // The defaults quoted in the help texts (13 actions, 7 criteria, veto n) are plain text, not
    // read from the initializer, so a changed default must be changed here as well.
    tq::make_class(m, "cRandomRankPerformanceTableau", {"cPerformanceTableau"},
                   "Random tableau of ranks: each criterion ranks all actions without ties.\n\n"
                   "On every criterion the performances of the actions are a random permutation\n"
                   "of the ranks 1 to n; the criteria carry no preference direction and there is\n"
                   "no missing value.",
                   {
                       {"__init__", random_rank_tableau_init,
                        "Generates the random rank tableau.\n\n"
                        "Parameters:\n"
                        "    numberOfActions, numberOfCriteria: 13 actions keyed 1 to n and 7\n"
                        "        criteria by default;\n"
                        "    weightDistribution: 'equisignificant' (default: every weight 1) or\n"
                        "        'random' (integers drawn from weightScale);\n"
                        "    weightScale: (low, high) of the weights (None: (1, numberOfCriteria));\n"
                        "    commonThresholds: mapping 'ind', 'pref', 'veto' -> (intercept, slope)\n"
                        "        (None: indifference 0, preference 1, veto n);\n"
                        "    seed: seed of the process-wide random generator (None: not\n"
                        "        reproducible), kept as randomSeed;\n"
                        "    Debug: accepted and ignored."},
                   });
}

}  // namespace quillet
