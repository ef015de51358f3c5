// Initialisation of quillet: takes over velmora's public names and creates
// the tableau classes, in source order, with their method tables.
#include "tableau.hpp"

namespace quillet {

static const char* const kModuleDoc =
    "Performance tableau classes of the big-data type (integer action keys and real "
    "performances): stored tableaux, conversions between the standard and the big-data "
    "form, reports, and random performance tableau generators.";

static void exec_module(py::handle m) {
    tq::register_module(m);
    if (PyObject_SetAttrString(m.ptr(), "__version__", py::str("1.0.0").ptr()) < 0) tq::throw_error();
    tq::take_over(m, "velmora");
    if (PyObject_SetAttrString(m.ptr(), "OrderedDict", tq::import("collections").attr("OrderedDict").ptr()) < 0)
        tq::throw_error();

    tq::make_class(m, "cPerformanceTableau", {"PerformanceTableau"},
                   "Root performance tableau of the big-data form: integer action keys, real "
                   "performances and integer weights.  Given the name of a stored tableau file "
                   "(without its .py extension) it loads that file.",
                   {
                       {"__init__", tableau_init},
                       {"convertInsite2BigData", convertInsite2BigData,
                        "Converts the tableau in place to the big-data form."},
                       {"convert2Standard", convert2Standard,
                        "Returns a standard-form copy of the tableau, keyed by action names."},
                       {"convertInsite2Standard", convertInsite2Standard,
                        "Converts the tableau in place to the standard decimal form."},
                       {"convertWeight2Integer", convertWeight2Integer,
                        "Converts the criteria weights to integers."},
                       {"convertWeight2Decimal", convertWeight2Decimal,
                        "Converts the criteria weights to decimals."},
                       {"convertEvaluation2Float", convertEvaluation2Float,
                        "Converts the performances to reals."},
                       {"convertEvaluation2Decimal", convertEvaluation2Decimal,
                        "Converts the performances to decimals with ndigits decimals."},
                       {"convertDiscriminationThresholds2Float", convertDiscriminationThresholds2Float,
                        "Converts the threshold pairs to pairs of reals."},
                       {"convertDiscriminationThresholds2Decimal", convertDiscriminationThresholds2Decimal, "Converts the threshold pairs to pairs of decimals."},
                       {"showCriteria", showCriteria,
                        "Prints the criteria."},
                       {"showPerformanceTableau", showPerformanceTableau,
                        "Prints the performance table."},
                       {"normalizeEvaluations", normalizeEvaluations,
                        "Rescales every performance to the range [lowValue, highValue]."},
                       {"showHTMLPerformanceHeatmap", showHTMLPerformanceHeatmap,
                        "Shows the performances as an HTML heat map in the web browser."},
                       {"save", save,
                        "Saves the tableau as a stored tableau file <fileName>.py."},
                   });

    tq::make_class(m, "cPartialPerformanceTableau", {"cPerformanceTableau"},
                   "A tableau restricted to given action, criterion or objective keys, with deep "
                   "copies of the kept records; it takes the class of its source tableau.",
                   {
                       {"__init__", partial_init},
                   });

    // The random generator classes, in this order: cRandomPerformanceTableau,
    // cRandomRankPerformanceTableau, _cRandomCoalitionsPerformanceTableau,
    // cRandom3ObjectivesPerformanceTableau, cRandomCBPerformanceTableau.
    tq::make_class(m, "cRandomPerformanceTableau", {"cPerformanceTableau"},
                   "Random performance tableau of the big-data form: criteria sharing one scale, "
                   "direction 'max' and one common thresholds setting, evaluations drawn from one "
                   "random law ('uniform', 'triangular', 'beta' or 'normal'), weights by mode, "
                   "and missing values.  A seed of the process-wide random generator reproduces it "
                   "(the triangular law draws from its own generator).",
                   {
                       {"__init__", random_tableau_init},
                   });

    tq::make_class(m, "cRandomRankPerformanceTableau", {"cPerformanceTableau"},
                   "Random rank performance tableau: on every criterion the performances of the "
                   "actions are a random permutation of the ranks 1 to n.",
                   {
                       {"__init__", random_rank_tableau_init},
                   });

    tq::make_class(m, "_cRandomCoalitionsPerformanceTableau", {"cPerformanceTableau"},
                   "Full automatic generation of performance tableaux with random coalitions of criteria\n\n"
                   "The criteria form three fixed coalitions A, B and C (Coalitions) or a random partition "
                   "lettered by decreasing size (RandomCoalitions).  With VariableGenerators every action "
                   "carries a random sign +, ~ or - per coalition, and the law of each performance "
                   "('triangular' by default, 'uniform' or 'beta', commonMode) takes low, medium or high "
                   "parameters.  Weights by weightDistribution: 'equisignificant' (default), 'random', "
                   "'fixed', 'equiobjectives' or 'equicoalitions' (every coalition weighs the same); "
                   "vetoProbability keeps each criterion's veto threshold with that probability.",
                   {
                       {"__init__", coalitions_tableau_init},
                   });

    tq::make_class(m, "cRandom3ObjectivesPerformanceTableau", {"cPerformanceTableau"},
                   "Random performance tableau of three objectives: economical (Eco), societal (Soc) and "
                   "environmental (Env).  Every action is good (+), fair (~) or weak (-) on each objective "
                   "(its profile), which moves the variable laws of its performances ('triangular' by "
                   "default, 'uniform' or 'beta', commonMode); criteria keep a veto threshold with "
                   "vetoProbability and performances are missing with missingDataProbability.  Weights by "
                   "weightDistribution: 'equiobjectives' (default: every objective weighs the same), "
                   "'equisignificant' or 'random'.",
                   {
                       {"__init__", three_objectives_tableau_init},
                       {"showObjectives", showObjectives,
                        "Prints the objectives with their criteria, weights and total weight."},
                       {"showActions", showActions,
                        "Prints the decision actions with their short name, name and profile."},
                   });

    tq::make_class(m, "cRandomCBPerformanceTableau", {"cPerformanceTableau"},
                   "Random cost versus benefit performance tableau: cheap, neutral and advantageous "
                   "actions evaluated on cost and benefit criteria (cardinal or ordinal) by laws "
                   "centred on the action's type; the thresholds of the cardinal criteria are "
                   "percentiles of the performance differences.",
                   {
                       {"__init__", random_cb_tableau_init},
                   });

    tq::make_class(m, "cNormalizedPerformanceTableau", {"cPerformanceTableau"},
                   "A copy of a tableau whose performances are rescaled to a common range.",
                   {
                       {"__init__", normalized_init},
                       {"normalizeEvaluations", normalized_normalizeEvaluations,
                        "Rescales every performance to the range [lowValue, highValue]."},
                   });
}

}  // namespace quillet

TQ_MODULE(quillet, quillet::kModuleDoc, quillet::exec_module)
