// The sparse pre-ranked digraph constructors of lentivo: the construction
// that both constructor classes run (construct), the component steps by which
// they differ, and the pieces of their component roads.
//
// construct() runs the phases in this order:
//   1. the checks of the arguments (Threading with fewer than one CPU, a
//      report file that is not a path), the imports of the other modules'
//      classes (Imports), so that a missing module fails before any
//      attribute or module variable is set, and the banner under Comments;
//   2. the data input: `runTimes`, the tableau bound as lentivo's module
//      variable `perfTab` (the forked workers read it from the memory they
//      inherit), its data taken over and its weights made integers;
//   3. `sortingParameters` and `nbrOfCPUs`, then the quantiles sorting of the
//      actions by morvane's sorting digraph;
//   4. the pre-ordering: self._computeQuantileOrdering orders the quantile
//      classes best first and joins them into components, bound as lentivo's
//      `decomposition`;
//   5. the class's component step, by forked workers when the sorting
//      parameters hold Threading, else in this process, and the closing
//      record, timed together as "decomposing";
//   6. the boosted ranking, the run times and the short report.
//
// Every failure is the interpreter's own error of the failing step; what the
// earlier phases did (module variables, integer weights) stays done.
//
// Both constructors hold construction_lock() from their first step to their
// last (a Turn), so that constructions in several threads of a process run
// one after the other; the sorting digraph they build takes morvane's lock
// inside it.  A construction nested in another one of the same thread puts
// back the context it found (nested_context.hpp) when it ends.
#pragma once

#include "action_records.hpp"
#include "construction_lock.hpp"
#include "nested_context.hpp"
#include "performance_handover.hpp"
#include "sparse.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lentivo::construction {

// The lock of lentivo's constructions (construction_lock.hpp).
tq::ConstructionLock& construction_lock();

// A construction's turn, from its first step to its last: lentivo's lock
// held and, when the construction is nested in another one of lentivo in
// this thread (or in the worker process of one), the bindings of lentivo's
// context names kept, and, when morvane is loaded, those of morvane's (which
// the sorting digraph it builds binds anew), read and put back in morvane's
// turn.  end() puts them back at the construction's end; on a failing road
// the destructor does.
class Turn {
public:
    explicit Turn(py::handle module);
    void end() { context_.put_back(); }

private:
    tq::ConstructionLock::Hold hold_;
    tq::NestedContext context_;
};

// Wall-clock readings in seconds (time.time()).
class Clock {
public:
    Clock();
    double now() const;

private:
    py::object time_;
};

// The classes and functions of other modules that a construction uses,
// imported at its start: a module that cannot be imported fails there,
// before any attribute or module variable is set.
struct Imports {
    py::object Digraph;                          // nodara
    py::object IntegerQuantilesSortingDigraph;   // morvane
    py::object IntegerBipolarOutrankingDigraph;  // bivalor
    py::object deepcopy;                         // copy
    Clock clock;
    Imports();
};

// runTimes[key] = seconds, as a float.
void record_time(py::handle runTimes, const char* key, double seconds);

// print(format % value) for one value.
void print_formatted(const char* format, py::handle value);
void print_formatted(const char* format, double value);

// ---- The construction -------------------------------------------------------

// The action records that a component step found for the rankings it made,
// handed to the closing record, which writes their `component` entries
// without looking them up again.  Component c is the c-th key of the
// components mapping; its ranking list as made is lists[c] (empty where the
// step kept none), and its items and their records are keys[i] and
// records[i] for i in [begin[c], begin[c + 1]).  The records are borrowed
// from `actions`: they are its own while it keeps the version tag
// versions[c], which it had when they were found; dicts[c] tells that they
// are all dicts (which take an item); `held` keeps the keys alive.
struct RankedRecords {
    py::object actions;
    std::vector<py::object> lists;
    std::vector<uint64_t> versions;
    std::vector<char> dicts;
    std::vector<size_t> begin{0};
    std::vector<PyObject*> keys, records;
    std::vector<py::object> held;
};

// The components of a construction.
struct Components {
    py::object components;     // OrderedDict component key -> record, best first
    py::list boostedRanking;   // the component rankings joined, best first
    // The size of the largest component, as the step found it: stored as
    // `maximalComponentSize` over the closing record's own count when given.
    std::optional<int32_t> maximalSize;
    std::shared_ptr<RankedRecords> ranked;  // may be empty
};

// What the closing record reads of one component record: its number of
// actions n_c and its action keys, each first converted to a 32-bit integer
// with asInt32, else used as it is.
struct ComponentMembers {
    py::object order;  // n_c
    py::object keys;   // the component's action keys
    bool asInt32 = true;
};

// The arguments of a constructor, converted and checked by it.
struct Construction {
    const char* banner = "";  // printed under Comments once the imports are made
    int32_t quantiles = 0;
    py::handle strategy;      // quantilesOrderingStrategy, passed on unconverted
    py::object optimal;       // OptimalQuantileOrdering of the pre-ordering; null: not passed
    bool lowerClosed = false;
    py::handle rankingRule;   // componentRankingRule
    int32_t minimalSize = 0;  // minimalComponentSize
    bool threading = false;
    py::handle tempDir;
    int32_t nbrOfCPUs = 0;
    py::handle save2File;
    bool copyPerfTab = false;
    bool comments = false;
    bool debug = false;
    bool keepNA = true;        // the tableau's NA taken over (else only read, as a 32-bit integer)
    bool printSorter = false;  // under Comments, the sorting digraph printed before its time line
};

// What a class's component step is given.
struct StepInput {
    py::handle self, module;
    const Construction& call;
    py::handle perfTab;  // the caller's tableau object
    int32_t nc;          // the number of components
    const Imports& imports;
    // The performance table that the sorting phase read, when the step
    // reuses it (ComponentStep::reusesSortingTable).
    tq::handover::Request* sortingTable;
    // The action records that the pre-ordering walked, when the step asked
    // for them (ComponentStep::readsActionRecords).
    const ActionRecords* actionRecords;
};

// The component step of a constructor class: its components and their
// rankings by forked workers or in this process, and what the closing
// record reads of each of its component records.
struct ComponentStep {
    std::function<Components(const StepInput&)> byWorkers, inProcess;
    std::function<ComponentMembers(py::handle record)> members;
    // The step reads the components' performances: the sorting phase is then
    // asked for the table it reads.
    bool reusesSortingTable = false;
    // The step reads the action records: the pre-ordering is then asked to
    // walk them.
    bool readsActionRecords = false;
};

// The construction of a sparse digraph object `self` from the tableau
// argPerfTab, phase by phase as the comment at the top of this file says.
void construct(py::handle self, py::handle module, py::handle argPerfTab, const Construction& call,
               const ComponentStep& step);

// "c" + k zero-padded to nd digits.
std::string component_key(long k, long nd);
// The number of decimal digits of n (1 for 0).
long digits_of(long n);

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

// The rule of a pre-ordering's strategy: the strategy given, else
// sortingParameters["strategy"], compared with the interpreter's == to
// "optimal" (only when the class knows that strategy), "average" and
// "optimistic", in this order; anything else is pessimistic.
OrderingRule strategy_rule(py::handle self, py::handle strategy, bool knowsOptimal);

// ---- Component step --------------------------------------------------------

// One process: sets `nbrOfCPUs` to 1, then per component builds the partial
// tableau (velmora's PartialPerformanceTableau of lentivo.perfTab), the
// component digraph (bivalor's IntegerBipolarOutrankingDigraph, no copy),
// ranks it (computeCopelandRanking), drops criteria, evaluation and NA and
// makes it a nodara Digraph, stored as the record's `subGraph`.
Components component_digraphs_in_process(py::handle self, py::handle module, int32_t nc, const Imports& imports);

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

}  // namespace lentivo::construction
