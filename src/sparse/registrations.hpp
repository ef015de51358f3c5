// The register functions of lentivo's classes, one file each
// (<class>_class.cpp), and of its module functions (worker_functions.cpp),
// that module.cpp calls in the order they are created.  A class is created
// from its bases (looked up in the module namespace), with its help text and
// method table, and bound in the module.
#pragma once

#include "binding.hpp"

namespace lentivo {

namespace py = pybind11;

void register_SparseIntegerDigraph(py::handle m);
void register_SparseIntegerOutrankingDigraph(py::handle m);
void register_cQuantilesRankingDigraph(py::handle m);

// _worker and _decompose, the worker process functions of
// SparseIntegerOutrankingDigraph's construction.
void register_component_digraph_workers(py::handle m);
// _worker1 and _decompose1, those of cQuantilesRankingDigraph's construction.
void register_component_ranking_workers(py::handle m);
// _die_with_parent, the initializer of the workers of the process pool of
// computeMarginalVersusGlobalOutrankingCorrelations.
void register_pool_initializer(py::handle m);

// ---- Help texts that the tables of both sparse classes bind -----------------

// The parameters that the two sparse constructors share, after the first ones.
#define LENTIVO_CONSTRUCTOR_TAIL_DOC                                                 \
    "    LowerClosed: lower-closed quantile classes (False: upper-closed);\n"        \
    "    minimalComponentSize: least number of actions of a component (1):\n"        \
    "        consecutive classes are joined until a component is that large;\n"      \
    "    Threading: sort and build the components by forked worker processes\n"      \
    "        (False);\n"                                                             \
    "    tempDir: directory in which the workers' temporary directories are made,\n" \
    "        a str, bytes or path object (os.PathLike) (None: the system's);\n"      \
    "    nbrOfCPUs: number of worker processes (1);\n"                               \
    "    save2File: name of a file to which the short report is appended at the\n"   \
    "        end, as showShort's fileName takes it (None);\n"                        \
    "    CopyPerfTab: work on deep copies of the tableau's records, so that its\n"   \
    "        action records gain no 'component' entry (False: the tableau's own\n"   \
    "        records are used and changed); either way the sorting makes the\n"      \
    "        tableau's weights integers and adds the limit profiles' performances\n" \
    "        to its evaluation: pass a copy.deepcopy to keep it;\n"                  \
    "    Comments: print progress lines and run times;\n"                            \
    "    Debug: print the decomposition and intermediate values.\n\n"

// The help texts of the methods that both tables bind, defined beside the
// first (sparse_integer_outranking_digraph_class.cpp).
extern const char* const kActionCategoriesDoc;
extern const char* const kCriterion2RankingDoc;
extern const char* const kMarginalCorrelationsDoc;
extern const char* const kShowMarginalDoc;
extern const char* const kShowActionsSortingResultDoc;
extern const char* const kShowShortDoc;
extern const char* const kShowCriteriaDoc;
extern const char* const kShowComponentsDoc;
extern const char* const kDeterminatenessDoc;

}  // namespace lentivo
