// _cRandomCoalitionsPerformanceTableau, the generator of tableaux with
// coalitions of criteria: its method table with the help texts (the
// constructor is in random_coalitions.cpp).
#include "registrations.hpp"
#include "tableau.hpp"

namespace quillet {

// Makes the Python class _cRandomCoalitionsPerformanceTableau in module m, as a subclass of
// cPerformanceTableau with a single method of its own, the constructor. Registration draws
// nothing: the work starts when Python code creates an instance and __init__ hands over to
// coalitions_tableau_init. Whatever else an instance can do comes from the base class named in the
// list, so a change here touches only the class name, its base, its constructor binding and the
// texts that help() shows.
void register_cRandomCoalitionsPerformanceTableau(py::handle m) {
    // The help texts are plain strings that nothing here ties to the constructor: the defaults
    // they quote, such as 13 actions, 7 criteria and 2 decimals, have to be edited together with
    // coalitions_tableau_init. Adjacent literals are joined without a separator, so each line
    // needs its own \n, and the spaces inside the quotes show up in the printed help.
    tq::make_class(m, "_cRandomCoalitionsPerformanceTableau", {"cPerformanceTableau"},
                   "Full automatic generation of performance tableaux with random coalitions of criteria\n\n"
                   "The criteria form three fixed coalitions A, B and C (Coalitions) or a random\n"
                   "partition lettered by decreasing size (RandomCoalitions).  With\n"
                   "VariableGenerators every action carries a random sign +, ~ or - per\n"
                   "coalition, and the law of each performance ('triangular' by default,\n"
                   "'uniform' or 'beta', commonMode) takes low, medium or high parameters.\n"
                   "Weights by weightDistribution: 'equisignificant' (default), 'random',\n"
                   "'fixed', 'equiobjectives' or 'equicoalitions' (every coalition weighs the\n"
                   "same); vetoProbability keeps each criterion's veto threshold with that\n"
                   "probability.",
                   {
                       {"__init__", coalitions_tableau_init,
                        "Generates the random tableau of criteria coalitions.\n\n"
                        "Parameters:\n"
                        "    numberOfActions, numberOfCriteria: 13 actions keyed 1 to n and 7\n"
                        "        criteria by default;\n"
                        "    weightDistribution, weightScale: the weight mode and its pair of weights\n"
                        "        (None: every weight 1);\n"
                        "    commonScale: (low, high) scale of every criterion (None: (0.0, 100.0));\n"
                        "    commonThresholds: the discrimination thresholds of the criteria;\n"
                        "    commonMode: the random law of the evaluations;\n"
                        "    valueDigits: decimals of the evaluations (2);\n"
                        "    Coalitions: group the criteria into the coalitions A, B and C (True);\n"
                        "    VariableGenerators: draw the law's parameters per action and coalition\n"
                        "        (True);\n"
                        "    RandomCoalitions: a random partition into coalitions instead (False);\n"
                        "    vetoProbability: probability that a criterion keeps its veto threshold\n"
                        "        (None: always);\n"
                        "    seed: seed of the process-wide random generator, kept as randomSeed;\n"
                        "    Debug: print intermediate values."},
                   });
}

}  // namespace quillet
