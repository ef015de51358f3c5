// Initialisation of quillet: takes over velmora's public names and creates
// the tableau classes, in source order, with their method tables.
#include "tableau.hpp"

namespace quillet {

static const char* const kModuleDoc =
    "Performance tableaux of the big-data form and random tableau generators.\n\n"
    "A big-data tableau has integer action keys, real performances and integer\n"
    "criteria weights.  The module loads and saves stored tableau files, converts\n"
    "tableaux to and from the standard decimal form of velmora, prints criteria\n"
    "and performance reports, shows an HTML heat map, builds partial and\n"
    "normalized tableaux, and generates random tableaux: standard, ranks, cost\n"
    "versus benefit, criteria coalitions and three objectives.  Every class\n"
    "derives from velmora.PerformanceTableau through cPerformanceTableau.";

// Help texts of the methods that one table binds under two classes.
static const char* const kNormalizeDoc =
    "Returns the performances rescaled to the range [lowValue, highValue].\n\n"
    "Every performance is mapped linearly from its criterion's scale to the range\n"
    "(and negated on a criterion of direction 'min'); missing performances (equal\n"
    "to NA) are kept.\n\n"
    "Parameters:\n"
    "    lowValue, highValue: ends of the target range (0.0 and 100.0);\n"
    "    Debug: print the intermediate values.\n\n"
    "Returns a new mapping criterion key -> action key -> performance; the\n"
    "tableau's evaluation is left as it is, but a criterion without a\n"
    "preferenceDirection gets 'max' in its record.";

static void exec_module(py::handle m) {
    tq::register_module(m);
    if (PyObject_SetAttrString(m.ptr(), "__version__", py::str("1.0.0").ptr()) < 0) tq::throw_error();
    tq::take_over(m, "velmora");
    if (PyObject_SetAttrString(m.ptr(), "OrderedDict", tq::import("collections").attr("OrderedDict").ptr()) < 0)
        tq::throw_error();

    tq::make_class(m, "cPerformanceTableau", {"PerformanceTableau"},
                   "Performance tableau of the big-data form, root of the tableau classes.\n\n"
                   "Integer action keys, real performances and integer criteria weights.  Its\n"
                   "attributes: name, actions (action key -> record with 'name'), criteria\n"
                   "(criterion key -> record with 'name', 'weight', 'scale', 'thresholds' and\n"
                   "'preferenceDirection'), evaluation (criterion key -> action key ->\n"
                   "performance), NA (the marker of a missing performance, -999) and\n"
                   "weightPreorder; objectives when the tableau has some.  The digraph classes\n"
                   "of bivalor and lentivo carry the same record.\n\n"
                   "Example:\n"
                   "    >>> t = cPerformanceTableau('mytableau')    # reads mytableau.py\n"
                   "    >>> t.showPerformanceTableau()\n",
                   {
                       {"__init__", tableau_init,
                        "Creates an empty tableau, or loads a stored tableau file.\n\n"
                        "Parameters:\n"
                        "    filePerfTab: name of a stored tableau file without its .py extension,\n"
                        "        relative to the current directory (as written by save); None\n"
                        "        (default) gives an empty tableau named 'empty_instance' with NA\n"
                        "        -999.\n\n"
                        "A loaded tableau is in the big-data form.  Prints nothing."},
                       {"convertInsite2BigData", convertInsite2BigData,
                        "Converts the whole tableau in place to the big-data form.\n\n"
                        "Runs convertWeight2Integer, convertEvaluation2Float and\n"
                        "convertDiscriminationThresholds2Float, in this order.  Returns None."},
                       {"convert2Standard", convert2Standard,
                        "Returns a standard-form copy of the tableau, keyed by action names.\n\n"
                        "The copy is a velmora PerformanceTableau named 'std_' + name, with decimal\n"
                        "weights, performances and thresholds; its actions map each action's name to\n"
                        "a record with 'id' (the action key), 'name' and 'shortname'.  The tableau\n"
                        "itself is left unchanged."},
                       {"convertInsite2Standard", convertInsite2Standard,
                        "Converts the whole tableau in place to the standard decimal form.\n\n"
                        "Runs convertWeight2Decimal, convertEvaluation2Decimal (2 decimals) and\n"
                        "convertDiscriminationThresholds2Decimal, in this order.  Returns None."},
                       {"convertWeight2Integer", convertWeight2Integer,
                        "Converts the criteria weights in place to integers.\n\n"
                        "Reals and decimals are truncated toward zero.  Returns None."},
                       {"convertWeight2Decimal", convertWeight2Decimal,
                        "Converts the criteria weights in place to exact decimals.\n\n"
                        "Returns None."},
                       {"convertEvaluation2Float", convertEvaluation2Float,
                        "Converts the performances in place to reals.\n\n"
                        "Missing performances (equal to NA) are kept as they are.  Returns None."},
                       {"convertEvaluation2Decimal", convertEvaluation2Decimal,
                        "Converts the performances in place to exact decimals.\n\n"
                        "Parameters:\n"
                        "    ndigits: number of decimals kept (2).\n\n"
                        "Missing performances (equal to NA) are kept as they are.  Returns None."},
                       {"convertDiscriminationThresholds2Float", convertDiscriminationThresholds2Float,
                        "Converts the threshold pairs in place to pairs of reals.\n\n"
                        "Each criterion's thresholds map a kind ('ind', 'pref', 'veto', ...) to an\n"
                        "(intercept, slope) pair.  Returns None."},
                       {"convertDiscriminationThresholds2Decimal", convertDiscriminationThresholds2Decimal,
                        "Converts the threshold pairs in place to pairs of exact decimals.\n\n"
                        "Returns None."},
                       {"showCriteria", showCriteria,
                        "Prints the criteria with their scales, weights and thresholds.\n\n"
                        "Each threshold is shown as the formula intercept + slope x.\n\n"
                        "Parameters:\n"
                        "    IntegerWeights: show each weight as an integer (True), else as its share\n"
                        "        of the total weight;\n"
                        "    Alphabetic: list the criteria in key order (False: stored order); flat\n"
                        "        listing only;\n"
                        "    ByObjectives: list the criteria objective by objective when the tableau\n"
                        "        has objectives (True);\n"
                        "    Debug: also print each raw threshold pair.\n\n"
                        "Returns None."},
                       {"showPerformanceTableau", showPerformanceTableau,
                        "Prints the performance table with the criteria weights.\n\n"
                        "Missing performances are shown as NA.\n\n"
                        "Parameters:\n"
                        "    Transposed: criteria in the rows and actions in the columns (False:\n"
                        "        actions in the rows);\n"
                        "    actionsSubset: the action keys to show, in that order (None: all);\n"
                        "    fromIndex, toIndex: window of positions in that action list, toIndex\n"
                        "        excluded (-1: from the first, up to the last);\n"
                        "    Sorted: sort the criterion keys, and the action keys when no subset is\n"
                        "        given (False);\n"
                        "    ndigits: decimals of the performances (2).\n\n"
                        "Returns None."},
                       {"normalizeEvaluations", normalizeEvaluations, kNormalizeDoc},
                       {"showHTMLPerformanceHeatmap", showHTMLPerformanceHeatmap,
                        "Shows the performances as an HTML heat map in the web browser.\n\n"
                        "The page is made by velmora's heat-map generator on the tableau in the\n"
                        "standard form (the tableau is converted in place and back to the big-data\n"
                        "form), written to a new tmp*.html file in the current directory, which is\n"
                        "kept, and opened in the browser.\n\n"
                        "Parameters:\n"
                        "    actionsList, criteriaList: the actions and criteria to show, in that\n"
                        "        order (None: the generator's choice and order);\n"
                        "    colorLevels: number of colour levels (7);\n"
                        "    pageTitle: page title (None: \"Heatmap of Performance Tableau '<name>'\");\n"
                        "    ndigits: decimals shown (2);\n"
                        "    SparseModel, minimalComponentSize, rankingRule ('NetFlows'), quantiles,\n"
                        "        strategy ('average'), Correlations, Threading, Debug: the\n"
                        "        generator's options for ordering the actions;\n"
                        "    nbrOfCPUs: ignored (the generator runs in one process).\n\n"
                        "Returns None."},
                       {"save", save,
                        "Writes the tableau to the stored tableau file <fileName>.py.\n\n"
                        "The file, in the current directory unless fileName holds a path, holds the\n"
                        "actions, objectives, criteria, NA and evaluation, and\n"
                        "cPerformanceTableau(fileName) reads it back.\n\n"
                        "Parameters:\n"
                        "    fileName: file name without the .py extension ('tempperftab');\n"
                        "    valueDigits: decimals written for the performances (2).\n\n"
                        "Returns None."},
                   });

    tq::make_class(m, "cPartialPerformanceTableau", {"cPerformanceTableau"},
                   "Tableau restricted to given actions, criteria or objectives.\n\n"
                   "The new tableau holds deep copies of the kept records and takes the class of\n"
                   "its source, so a restricted generated tableau keeps its generator's class.",
                   {
                       {"__init__", partial_init,
                        "Builds the restriction of a tableau to the given keys.\n\n"
                        "Parameters:\n"
                        "    inPerfTab: the source, left unchanged: a tableau of this module or of\n"
                        "        velmora; a digraph object of bivalor or lentivo gives an object of\n"
                        "        the digraph's class that holds only the tableau record (no relation,\n"
                        "        no components), to be used as a tableau;\n"
                        "    actionsSubset: the action keys to keep, in that order (None: all); the\n"
                        "        kept keys become integers, so they must be integer keys;\n"
                        "    criteriaSubset: the criterion keys to keep (None: all criteria, of the\n"
                        "        kept objectives when objectivesSubset is given);\n"
                        "    objectivesSubset: the objective keys to keep (None: no restriction by\n"
                        "        objective).\n\n"
                        "An empty sequence keeps nothing.  The new tableau is named 'partial-' + the\n"
                        "source's name; from a cost-benefit or three-objectives tableau it counts\n"
                        "the source's actions by type or profile in actionsTypeStatistics."},
                   });

    // The random generator classes, in this order: cRandomPerformanceTableau,
    // cRandomRankPerformanceTableau, _cRandomCoalitionsPerformanceTableau,
    // cRandom3ObjectivesPerformanceTableau, cRandomCBPerformanceTableau.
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

    tq::make_class(m, "cRandom3ObjectivesPerformanceTableau", {"cPerformanceTableau"},
                   "Random performance tableau of three objectives: Eco, Soc and Env.\n\n"
                   "Every criterion serves the economical (Eco), societal (Soc) or environmental\n"
                   "(Env) objective.  Every action is good (+), fair (~) or weak (-) on each\n"
                   "objective (its profile), which moves the laws of its performances.",
                   {
                       {"__init__", three_objectives_tableau_init,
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

    tq::make_class(m, "cNormalizedPerformanceTableau", {"cPerformanceTableau"},
                   "Copy of a tableau with its performances rescaled to a common range.\n\n"
                   "The performances, the scales and the discrimination thresholds of every\n"
                   "criterion are rescaled from the criterion's scale to [lowValue, highValue];\n"
                   "the source tableau is never changed.",
                   {
                       {"__init__", normalized_init,
                        "Builds the normalized copy of a tableau.\n\n"
                        "Parameters:\n"
                        "    argPerfTab: a tableau, or the name of a stored tableau to load; None\n"
                        "        prints an error line and fails;\n"
                        "    lowValue, highValue: ends of the common range (0.0 and 100.0);\n"
                        "    coalition: accepted and ignored;\n"
                        "    Debug: print the intermediate values of the rescaling.\n\n"
                        "The copy holds deep copies of the source's records and is named 'norm_' +\n"
                        "the source's name."},
                       {"normalizeEvaluations", normalized_normalizeEvaluations, kNormalizeDoc},
                   });
}

}  // namespace quillet

TQ_MODULE(quillet, quillet::kModuleDoc, quillet::exec_module)
