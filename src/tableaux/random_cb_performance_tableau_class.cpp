// cRandomCBPerformanceTableau, the generator of cost versus benefit tableaux:
// its method table with the help texts (the constructor is in
// random_cb.cpp).
#include "registrations.hpp"
#include "tableau.hpp"

namespace quillet {

// Publishes the class in module m with one make_class call, which takes the class name, the list
// of bases, the class help and the method table. The table ties "__init__" to
// random_cb_tableau_init, so registering draws no random numbers and the work waits until an
// instance is constructed. The handle m does not own the module, so the caller must keep it alive
// during the call.
void register_cRandomCBPerformanceTableau(py::handle m) {
    // The base is passed as text, so the compiler cannot catch a misspelt name. Each help text is
    // one string made of adjacent literals: line breaks come only from the written \n, and a comma
    // between two pieces would split the text into separate arguments. Defaults quoted in the
    // help, such as 13 actions and 7 criteria, are plain text that sets nothing; a changed default
    // in the constructor has to be repeated here by hand.
    tq::make_class(m, "cRandomCBPerformanceTableau", {"cPerformanceTableau"},
                   "Random cost versus benefit performance tableau.\n\n"
                   "Cheap, neutral and advantageous actions are evaluated on cost criteria\n"
                   "(smaller is better, stored negated) and benefit criteria, cardinal or\n"
                   "ordinal, by laws centred on the action's type; the thresholds of the\n"
                   "cardinal criteria are percentiles of the performance differences.",
                   {
                       {"__init__", random_cb_tableau_init,
                        "Generates the random cost versus benefit tableau.\n\n"
                        "Parameters:\n"
                        "    numberOfActions, numberOfCriteria: 13 actions keyed 1 to n and 7\n"
                        "        criteria by default;\n"
                        "    weightDistribution: 'equiobjectives' (default: costs and benefits weigh\n"
                        "        the same), 'equisignificant', 'random' or 'fixed';\n"
                        "    weightScale: (low, high) of the weights of the modes 'random' and\n"
                        "        'fixed';\n"
                        "    commonScale, commonThresholds: accepted and ignored;\n"
                        "    commonPercentiles: mapping threshold kind -> percentile of the\n"
                        "        performance differences (None: 'ind' 0.05, 'pref' 0.10, 'veto'\n"
                        "        0.95);\n"
                        "    samplingSize: most pairs of actions sampled per criterion for the\n"
                        "        percentiles (100000);\n"
                        "    commonMode: the law of the performances (None: triangular);\n"
                        "    valueDigits: decimals of the performances (2);\n"
                        "    missingDataProbability: probability that a performance is NA (0.05);\n"
                        "    NA: the missing-value marker (-999);\n"
                        "    seed: seed of the process-wide random generator, kept as randomSeed;\n"
                        "    Threading, nbrCores: accepted and ignored;\n"
                        "    Debug, Comments: print intermediate values and progress.\n\n"
                        "Sets the objectives 'Costs' and 'Benefits' and each action's type besides\n"
                        "the tableau record."},
                   });
}

}  // namespace quillet
