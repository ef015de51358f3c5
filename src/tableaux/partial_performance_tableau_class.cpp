// cPartialPerformanceTableau, the restriction of a tableau to given keys: its
// method table with the help texts (the constructor is in partial_tableau.cpp).
#include "registrations.hpp"
#include "tableau.hpp"

namespace quillet {

// Adds to the module a class whose method table holds a constructor alone, so whatever else it
// offers comes from cPerformanceTableau. The base is given by name, and exec_module registers it
// just before this class; keep that order when adding classes.
void register_cPartialPerformanceTableau(py::handle m) {
    // As the help text has it, a built object takes its source's class, so a method added to this
    // table would not be found on an object that has become, say, a cRandomCBPerformanceTableau.
    // Shared methods belong in the base. None and an empty sequence are opposites for the subsets:
    // None sets no limit, while an empty sequence keeps nothing.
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
}

}  // namespace quillet
