// cPerformanceTableau, the root of quillet's tableau classes: its method
// table with the help texts (tableau.hpp names the file of each method).
#include "registrations.hpp"
#include "tableau.hpp"

namespace quillet {

// The help text of normalizeEvaluations, which cNormalizedPerformanceTableau's
// table binds as well (registrations.hpp).
const char* const kNormalizeDoc =
    "Returns the performances rescaled to the range [lowValue, highValue].\n\n"
    "Every performance is mapped linearly from its criterion's scale to the range.\n"
    "On a criterion of direction 'min' the performances are stored negated: each\n"
    "is mapped as the cost it stands for and the result stays stored negated (a\n"
    "stored -32.38 on the scale (0, 100) gives -32.38 for the range (0, 100)).\n"
    "Missing performances (equal to NA) are kept.\n\n"
    "Parameters:\n"
    "    lowValue, highValue: ends of the target range (0.0 and 100.0);\n"
    "    Debug: print the intermediate values.\n\n"
    "Returns a new mapping criterion key -> action key -> performance; the\n"
    "tableau's evaluation is left as it is, but a criterion without a\n"
    "preferenceDirection gets 'max' in its record.";

// Adds the class to the module m with a single make_class call, so the whole Python-visible
// interface of the class is the table below. Each entry joins the Python name, the function that
// runs and its help text. The quoted name is separate from the function's own: "__init__" runs
// tableau_init, so renaming a C++ function leaves the Python name as it was. The defaults quoted
// in the help texts, such as 2 decimals or 7 colour levels, are plain text and must be edited by
// hand when a method's defaults change.
void register_cPerformanceTableau(py::handle m) {
    // The help texts are adjacent string literals that the compiler joins into one: a comma inside
    // a text would end it early and start another argument, and a line break shows only where \n
    // is written. In the table, normalizeEvaluations alone takes its text from a shared constant,
    // so an edit to kNormalizeDoc also changes the help of the other class that binds it. The sign
    // rule in the class text is one that callers rely on: a cost of 30 is held as -30.0 and a cost
    // of 50 as -50.0, so the larger stored number, -30.0, is the cheaper and better action.
    tq::make_class(m, "cPerformanceTableau", {"PerformanceTableau"},
                   "Performance tableau of the big-data form, root of the tableau classes.\n\n"
                   "Integer action keys, real performances and integer criteria weights.  Its\n"
                   "attributes: name, actions (action key -> record with 'name'), criteria\n"
                   "(criterion key -> record with 'name', 'weight', 'scale', 'thresholds' and\n"
                   "'preferenceDirection'), evaluation (criterion key -> action key ->\n"
                   "performance), NA (the marker of a missing performance, -999) and\n"
                   "weightPreorder; objectives when the tableau has some.  The digraph classes\n"
                   "of bivalor and lentivo carry the same record.\n\n"
                   "On every criterion a larger performance is the better one: the performances\n"
                   "of a criterion whose preferenceDirection is 'min' (a cost) are stored\n"
                   "negated, a cost of 30 as -30.0, while its scale keeps its positive bounds.\n"
                   "The generators store them so, save writes them so and a stored tableau file\n"
                   "is read as it stands: type a cost's performances as negative numbers.  Costs\n"
                   "typed as positive numbers are read as benefits: on that criterion the\n"
                   "digraphs built on them prefer the higher cost, without a warning.\n\n"
                   "Example:\n"
                   "    >>> t = cPerformanceTableau('mytableau')    # reads mytableau.py\n"
                   "    >>> t.showPerformanceTableau()\n",
                   {
                       {"__init__", tableau_init,
                        "Creates an empty tableau, or loads a stored tableau file.\n\n"
                        "Parameters:\n"
                        "    filePerfTab: name of a stored tableau file without its .py extension,\n"
                        "        a str or a path object (os.PathLike, as save takes it), relative to\n"
                        "        the current directory (as written by save); None (default) gives an\n"
                        "        empty tableau named 'empty_instance' with NA -999.\n\n"
                        "A loaded tableau is in the big-data form; its performances are the file's\n"
                        "as they stand (negated on a criterion of direction 'min', as save writes\n"
                        "them).  Prints nothing."},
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
                        "cPerformanceTableau(fileName) reads it back.  Prints one line first:\n"
                        "    *--- Saving cPerformanceTableau instance in file: <fileName.py> ---*\n\n"
                        "Parameters:\n"
                        "    fileName: file name without the .py extension, a str or a path object\n"
                        "        (os.PathLike of str, such as pathlib.Path or os.DirEntry: the file\n"
                        "        is os.fspath(fileName) + '.py') ('tempperftab');\n"
                        "    valueDigits: decimals written for the performances (2).\n\n"
                        "Returns None."},
                   });
}

}  // namespace quillet
