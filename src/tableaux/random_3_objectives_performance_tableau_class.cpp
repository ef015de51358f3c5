// cRandom3ObjectivesPerformanceTableau, the generator of tableaux of three
// objectives: its method table with the help texts (the methods are in
// random_3_objectives.cpp).
#include "registrations.hpp"
#include "tableau.hpp"

namespace quillet {

// Adds the three-objectives tableau class to the module handle it receives, in a single call that
// passes the class name, its base, the class help and a table of methods. Each table entry ties
// the name seen from Python to a C++ function and to the help shown for it, so no tableau is drawn
// while this runs. The parameter lists and defaults quoted in the help are plain text: editing
// them here changes what users read, not what the functions accept, so both have to be changed
// together.
void register_cRandom3ObjectivesPerformanceTableau(py::handle m) {
    // The class and its base are named by strings, so the compiler does not catch a misspelling in
    // either. Adjacent string literals are joined with nothing between them, which is why each
    // help line carries its own \n: without the one after "environmental", the text would read
    // "environmental(Env)". The commas matter for the same reason, since they alone separate a
    // method's name, function and help.
    tq::make_class(m, "cRandom3ObjectivesPerformanceTableau", {"cPerformanceTableau"},
                   "Random performance tableau of three objectives: Eco, Soc and Env.\n\n"
                   "Every criterion serves the economical (Eco), societal (Soc) or environmental\n"
                   "(Env) objective.  Every action is good (+), fair (~) or weak (-) on each\n"
                   "objective (its profile), which moves the laws of its performances.",
                   {
                       {"__init__", random_3_objectives_tableau_init,
                        "Generates the random tableau of three objectives.\n\n"
                        "Parameters:\n"
                        "    numberOfActions, numberOfCriteria: 20 actions keyed 1 to n and 13\n"
                        "        criteria by default;\n"
                        "    weightDistribution: 'equiobjectives' (default: every objective weighs\n"
                        "        the same), 'equisignificant' or 'random';\n"
                        "    weightScale: (low, high) of the random weights;\n"
                        "    OrdinalScales: ordinal default scale (0, 10) and thresholds (False);\n"
                        "    commonScale: (low, high) scale of every criterion (None: (0.0, 100.0),\n"
                        "        or (0.0, 10.0) with OrdinalScales);\n"
                        "    commonThresholds: (percent of the scale span, slope) pairs for 'ind',\n"
                        "        'pref' and 'veto' (None: the defaults of the scale);\n"
                        "    commonMode: the law of the performances ('triangular' by default,\n"
                        "        'uniform' or 'beta');\n"
                        "    valueDigits: decimals of the performances (2);\n"
                        "    vetoProbability: probability that a criterion keeps a veto threshold\n"
                        "        (0.5);\n"
                        "    missingDataProbability: probability that a performance is NA (0.05);\n"
                        "    NA: the missing-value marker (-999);\n"
                        "    seed: seed of the process-wide random generator, kept as randomSeed;\n"
                        "    Debug: print intermediate values.\n\n"
                        "Sets objectives (with their criteria and total weight) and each action's\n"
                        "profile besides the tableau record."},
                       {"showObjectives", showObjectives,
                        "Prints the objectives with their criteria, weights and total weight.\n\n"
                        "Returns None."},
                       {"showActions", showActions,
                        "Prints the decision actions with their short name, name and profile.\n\n"
                        "Parameters:\n"
                        "    Alphabetic: list the actions in key order (False: stored order).\n\n"
                        "Returns None."},
                   });
}

}  // namespace quillet
