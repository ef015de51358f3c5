// The phases of the sparse pre-ranked digraph constructors, as functions that
// both constructor classes of lentivo run in their own order.
//
// A construction binds the tableau and the decomposition as lentivo's module
// variables `perfTab` and `decomposition` (the forked workers read them from
// the memory they inherit), takes the tableau's data over, sorts the actions
// with morvane's quantiles sorting digraph, orders them into components
// (best first), builds each component (in this process or by forked
// workers) and closes the record.  The typical order:
//
//   construction::Bindings with;
//   auto in = construction::data_input(self, module, argPerfTab, copy, /*keepNA*/ true, with);
//   construction::set_sorting_parameters(self, {q, strategy, lowerClosed, threading});
//   tq::set_attr(self, "nbrOfCPUs", ...);
//   py::object sorter = construction::quantiles_sorting(self, in.perfTab, call, in.runTimes, with);
//   ... self._computeQuantileOrdering(...) -> entries
//   py::list decomposition = construction::bind_decomposition(self, module, entries, debug);
//   const int32_t nc = construction::count_components(self, decomposition);
//   construction::Components step = threading ? construction::components_by_workers(...) : ...;
//
// Every failure is the interpreter's own error of the failing step; what the
// earlier phases did (module variables, integer weights) stays done.
//
// Both constructors hold construction_lock() from their first step to their
// last, so that constructions in several threads of a process run one after
// the other; the sorting digraph they build takes morvane's lock inside it.
#pragma once

#include "construction_lock.hpp"
#include "sparse.hpp"

#include <functional>
#include <string>
#include <vector>

namespace lentivo::construction {

// The lock of lentivo's constructions (construction_lock.hpp).
tq::ConstructionLock& construction_lock();

// Wall-clock readings in seconds (time.time()).
class Clock {
public:
    Clock();
    double now() const;

private:
    py::object time_;
};

// The classes and functions of other modules that a construction uses,
// obtained at its start: a module that cannot be imported fails there,
// before any attribute or module variable is set.
struct Bindings {
    py::object Digraph;                          // nodara
    py::object IntegerQuantilesSortingDigraph;   // morvane
    py::object IntegerBipolarOutrankingDigraph;  // bivalor
    py::object deepcopy;                         // copy
    Clock clock;
    Bindings();
};

// runTimes[key] = seconds, as a float.
void record_time(py::handle runTimes, const char* key, double seconds);

// print(format % value) for one value.
void print_formatted(const char* format, py::handle value);
void print_formatted(const char* format, double value);

// ---- Data input ------------------------------------------------------------

struct DataInput {
    py::object perfTab;   // the caller's tableau object itself
    py::object runTimes;  // the object's runTimes mapping
    double start = 0;     // the construction's first reading
    int32_t weightSum = 0;
};

// Starts the clock, sets `runTimes` (empty), binds lentivo.perfTab to the
// tableau, sets `name` (the tableau's name + "_mp"), `actions`, `criteria`,
// `evaluation` and, with keepNA, `NA` (deep copies with copyPerfTab, else the
// tableau's own objects, taken in this order; without keepNA the tableau's
// NA is read and converted to a 32-bit integer only), `order` and
// `dimension`; rewrites every weight of `criteria` as int(weight), summing
// them (with their signs) in 32 bits; records "dataInput".
DataInput data_input(py::handle self, py::handle module, py::handle argPerfTab, bool copyPerfTab, bool keepNA,
                     const Bindings& with);

// ---- Sorting ---------------------------------------------------------------

struct SortingParameters {
    int32_t quantiles;
    py::handle strategy;  // passed on unconverted
    bool lowerClosed;
    bool threading;
};

// `sortingParameters` = {"limitingQuantiles", "strategy", "LowerClosed",
// "Threading", "PrefThresholds": False, "hasNoVeto": False}.
void set_sorting_parameters(py::handle self, const SortingParameters& p);

struct SortingCall {
    int32_t quantiles;
    bool lowerClosed;
    bool copyPerfTab;
    bool threading;
    py::handle tempDir;
    int32_t nbrOfCPUs;
    bool comments;
    bool debug;
    bool printSorter = false;  // under Comments, print the sorting digraph before the time line
};

// The quantiles sorting phase: prints "Computing the q-quantiles sorting
// digraph of order n ..." under Comments, builds morvane's
// IntegerQuantilesSortingDigraph on the tableau (CompleteOutranking false,
// StoreSorting true), records "sorting", takes over `valuationdomain`,
// `profiles`, `categories` and `sorting` (the same objects) and prints
// "execution time: %.4f" under Comments.  Returns the sorting digraph, which
// the caller keeps alive until the construction ends.
py::object quantiles_sorting(py::handle self, py::handle perfTab, const SortingCall& call, py::handle runTimes,
                             const Bindings& with);

// Phases 2 to 4 of both constructors: the data input (NA kept with keepNA),
// the sorting parameters ("Threading" = call.threading), `nbrOfCPUs` =
// call.nbrOfCPUs and the quantiles sorting on lentivo.perfTab.
struct Opening {
    DataInput in;
    py::object sorter;  // kept alive by the caller until the construction ends
};
Opening open_construction(py::handle self, py::handle module, py::handle argPerfTab, py::handle strategy,
                          const SortingCall& call, bool keepNA, const Bindings& with);

// ---- Category intervals (computeActionCategories) --------------------------

// The category interval of one action: its lowest and highest category whose
// `categoryMembership` reaches the median, and the last limits above the
// median among those categories.
struct CategoryInterval {
    bool qualifies = false;  // false: no category reaches the median
    py::object low, high;    // the category key objects of `categories`
    int32_t lowLimit = 0, notHighLimit = 0;
    int32_t credibility() const { return lowLimit < notHighLimit ? lowLimit : notHighLimit; }
};

// The object's categories and median, read once for many actions.
struct CategoryScan {
    int32_t med;
    py::object categories;              // the object's `categories`
    std::vector<py::object> keys;       // its keys, in its order
    py::object sorting;                 // the object's `sorting`
    explicit CategoryScan(py::handle self);
};

// Scans the action's sorting entry over the categories; with debug prints
// "action c record" for each qualifying category.
CategoryInterval category_interval(const CategoryScan& scan, int32_t action, bool debug);

// The interval line "<low label> - <high label>: <action> with credibility:
// c.cc = min(l.ll,n.nn)".
void print_category_interval(const CategoryScan& scan, int32_t action, const CategoryInterval& ci);

// The class's own computeActionCategories (bound on both sparse classes).
extern const tq::Declared computeActionCategories;

// The category interval of every action of `actions`, in its order, as the
// pre-ordering reads it: (action key, lowest key, highest key, lowLimit,
// notHighLimit).  When the object's computeActionCategories is the class's
// own, the intervals are read in C++ from `sorting`; otherwise the method is
// called per action with (x, Comments=, Debug=False, Threading=, nbrOfCPUs=)
// and its six-field result unpacked (None fails as an unpacking would).
struct ActionInterval {
    py::object action, low, high;
    int32_t lowLimit, notHighLimit;
};
std::vector<ActionInterval> action_intervals(py::handle self, bool comments, bool threading, int32_t nbrOfCPUs);

// The quantile classes of the actions, best first, joined into components
// of at least `minimalComponentSize` actions: the pre-ordering of both
// sparse classes.  A class is the actions of one category pair whose scores
// (by the rule, from lc, hc, lowLimit L and notHighLimit N) are equal; with
// allScores the classes keep apart by all four scores and sort on them,
// otherwise by the category pair and sort on the first score.  Entries:
// [(high, low) label pair (low first without descending), action keys,
// score1, lowCateg, highCateg].  printClasses prints the sorted class keys.
enum class OrderingRule { Optimal, Average, Optimistic, Pessimistic };
struct OrderingCall {
    OrderingRule rule;
    bool allScores, descending, comments, threading;
    int32_t cpus;
    bool printClasses;
};
py::list quantile_components(py::handle self, const OrderingCall& call);

// The pre-ordering phase: sets `minimalComponentSize`, calls
// self._computeQuantileOrdering(strategy=sortingParameters["strategy"],
// [Optimal=optimal,] Descending=True, Threading=, nbrOfCPUs=) (Optimal only
// when `optimal` is not null), binds the decomposition from its entries
// (printed under Debug), records "preordering" and prints "weak ordering
// execution time: %.4f" under Comments.  Returns the decomposition.
py::list run_preordering(py::handle self, py::handle module, int32_t minimalSize, py::handle optimal, bool threading,
                         int32_t cpus, bool comments, bool debug, py::handle runTimes, const Bindings& with);

// The ordering phase and totals: `componentRankingRule`, `boostedRanking`
// (timed as "ordering", printed under Comments), "totalTime" from `start`,
// the runTimes printed under Comments, and showShort(fileName=save2File,
// WithFileSize=False) when save2File is not None.
void close_ordering(py::handle self, py::handle rankingRule, py::handle boostedRanking, py::handle save2File,
                    const DataInput& in, bool comments, const Bindings& with);

// ---- Decomposition ----------------------------------------------------------

// From each entry of the pre-ordering's result the list [(e[0][0], e[0][1]),
// e[1]]; the list is bound to lentivo.decomposition, printed under Debug and
// stored as `decomposition`.
py::list bind_decomposition(py::handle self, py::handle module, py::handle entries, bool debug);

// `nbrComponents` and `nd` (the number of digits of nbrComponents); returns
// the number of components.
int32_t count_components(py::handle self, py::handle decomposition);

// "c" + k zero-padded to nd digits.
std::string component_key(long k, long nd);
// The number of decimal digits of n (1 for 0).
long digits_of(long n);

// ---- Component step --------------------------------------------------------

struct Components {
    py::object components;     // OrderedDict component key -> record, best first
    py::list boostedRanking;   // the component rankings joined, best first
};

// One process: sets `nbrOfCPUs` to 1, then per component builds the partial
// tableau (velmora's PartialPerformanceTableau of lentivo.perfTab), the
// component digraph (bivalor's IntegerBipolarOutrankingDigraph, no copy),
// ranks it (computeCopelandRanking), drops criteria, evaluation and NA and
// makes it a nodara Digraph, stored as the record's `subGraph`.
Components component_digraphs_in_process(py::handle self, py::handle module, int32_t nc, const Bindings& with);

// The closing record of a construction: `components`, `fillRate` (the sum
// of n_c(n_c - 1) over n(n - 1); 0.0 when `order` is below 2),
// `maximalComponentSize` and `valuationdomain` {"min": -W, "med": 0, "max":
// W}; every action key that members(record) lists gets `component` = the
// component key in the object's `actions`, each key first converted to a
// 32-bit integer with asInt32, else used as it is.
struct ComponentMembers {
    py::object order;  // n_c
    py::object keys;   // the component's action keys
    bool asInt32 = true;
};
void close_record(py::handle self, py::handle components, int32_t weightSum,
                  const std::function<ComponentMembers(py::handle record)>& members);

// The worker road shared by both constructors: the tasks (comments, (i, nc,
// directory)) for i in 0..nc-1, largest component first, go into one task
// queue of the fork context; `workers` processes run the module function
// `workerFunction` on it; the parent joins them and reads back
// "splitComponent-<i>.py" in component order, inserting compDict under
// compKey and joining the rankings that `ranking(compDict)` gives.  The
// private directory lives inside tempDir and is removed on every road.
// Under Comments prints "Processing the %d components", "Threading ...",
// "started" and "Exit %d threads"; under Debug "job j" and the file records.
// With the options of the ranking-only road: maximalSize receives the size
// of the largest component (printed "Maximal component size: %d" under
// Comments before any worker starts; no component fails with IndexError
// there), and the Debug line of each file record also shows its index.
struct WorkerRoadOptions {
    int32_t* maximalSize = nullptr;
    bool debugIndex = false;
};
Components components_by_workers(py::handle module, py::handle decomposition, int32_t nc, int32_t workers,
                                 py::handle tempDir, bool comments, bool debug, const char* workerFunction,
                                 const std::function<py::object(py::handle compDict)>& ranking,
                                 const WorkerRoadOptions& options = {});

// {"rank": rank, "lowQtileLimit": entry[0][1], "highQtileLimit": entry[0][0]}
py::dict component_record(long rank, py::handle entry);
// The body of a worker function: serves the task queue `input`, calling the
// module-level function `taskFunction` with the items of each task's
// argument triple and printing its text when the task's Comments is true.
void serve_component_tasks(py::handle module, py::handle input, const char* taskFunction);

// Writes {"compKey": key, "compDict": record} to
// tempDirName + "/splitComponent-" + i + ".py".
void write_component_file(py::handle tempDirName, long i, py::handle key, py::handle record);

// The body of a component task: component i of lentivo.decomposition gets
// its record (rank, bounds) and its integer outranking digraph on
// lentivo.perfTab restricted to its actions (no workers, no copy); keep()
// completes the record from the digraph, which is then written as
// "splitComponent-<i>.py"; returns "i/nc (order)".
// With `flat`, the task first offers it the tableau, the component's key
// list and the record: when it completes the record without the digraph it
// returns the component's order (the digraph is then not built), otherwise
// an empty object.
using FlatTask = std::function<py::object(py::handle perfTab, py::handle compActions, py::dict& record)>;
py::object run_component_task(py::handle module, py::handle i, py::handle nc, py::handle tempDirName,
                              const std::function<void(py::dict& record, py::handle digraph)>& keep,
                              const FlatTask& flat = {});

// The text "i/nc (order)" that a component task returns.
py::object progress_text(long i, long nc, py::handle order);

// The module functions of the worker road: _worker(input) serves the task
// queue with _decompose(i, nc, tempDirName), which builds, ranks, reduces and
// writes component i and returns "i/nc (order)".
extern const tq::Declared worker;
extern const tq::Declared decompose;

// ---- The methods of SparseIntegerOutrankingDigraph -------------------------

extern const tq::Declared sparseOutrankingInit;     // __init__
extern const tq::Declared computeQuantileOrdering;  // _computeQuantileOrdering

// ---- Short report -----------------------------------------------------------

// showShort(fileName=None, WithFileSize=False), bound on both sparse classes.
extern const tq::Declared showShort;

// The report file must be named by a path (str, bytes or os.PathLike): any
// other object is refused with TypeError, as os.fspath refuses it.  open()
// would take an integer for a file descriptor and write the report into
// whatever that descriptor is, then close it.  None (no report file) passes.
// Checked without calling the object.
void require_report_path(py::handle fileName);

// Without a worker no component could come back: both constructors refuse
// Threading with fewer than one CPU before anything is built or forked.
inline void require_workers(bool threading, int32_t cpus) {
    if (threading && cpus < 1)
        tq::raise(PyExc_ValueError, "nbrOfCPUs must be at least 1 with Threading, not " + std::to_string(cpus));
}

}  // namespace lentivo::construction
