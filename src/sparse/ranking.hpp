// cQuantilesRankingDigraph: the sparse pre-ranked digraph that keeps only a
// ranking per component and reads its relation from the global ranking.
#pragma once

#include "construction.hpp"
#include "flat_tableau.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace lentivo::ranking {

// __init__ and the class's own pre-ordering.
extern const tq::Declared quantilesInit;
extern const tq::Declared quantilesQuantileOrdering;  // _computeQuantileOrdering

// The component step in this process: `nbrOfCPUs` set to 1, then per
// component of lentivo.decomposition the partial tableau, its integer
// outranking digraph and its ranking (Copeland when rankingRule equals
// "Copeland", net flows otherwise); only the ranking is kept.  The
// rankings of the flat road are computed on helper threads while this
// thread makes the records of the components finished, in component order;
// their performances come from `sortingTable` (the sorting phase's table,
// when it is still the tableau's; may be null) and their action records
// from `walked` (the pre-ordering's walk; may be null).  The components
// returned keep the records found for the closing record.  `largest`
// receives the size of the largest component (0 without components).
construction::Components component_rankings_in_process(py::handle self, py::handle module, int32_t nc,
                                                       py::handle rankingRule, const construction::Imports& imports,
                                                       tq::handover::Request* sortingTable,
                                                       const construction::ActionRecords* walked, int32_t& largest);

// The component rankings on flat arrays (flat_component_ranker.cpp): what the
// road of partial tableau, integer outranking digraph and ranking method
// returns, computed without those objects while every class and method of
// the road is the one loaded with lentivo and the data are plain.
//
// The module initialisation calls remember_loaded_road_classes() once; a
// ranker is then opened per construction (or task) on the tableau, the
// partial tableau class the one-process road calls (empty on the worker
// road, whose digraph takes the tableau itself with actionsSubset) and the
// digraph class, and rank() gives, per component key list, its ranking best
// first, or an empty object where the component must take the Python road.
void remember_loaded_road_classes();

class FlatRanker {
public:
    FlatRanker(py::handle perfTab, py::handle partial, py::handle digraphClass, bool copeland);
    ~FlatRanker();
    bool usable() const { return usable_; }
    // The performances are taken from the table that the sorting phase read
    // when it is still the tableau's (performance_handover.hpp), else read.
    void reuse(tq::handover::Request* sortingTable) { sortingTable_ = sortingTable; }
    // The action records are taken from the pre-ordering's walk while it is
    // still that of the tableau's `actions` (action_records.hpp; may be null).
    void reuse(const construction::ActionRecords* walked) { walked_ = walked; }
    std::vector<py::object> rank(const std::vector<py::object>& components);
    // The same, each ranking (or empty object) handed to sink(c, ranking) in
    // component order, on the calling thread with the GIL held, as soon as
    // it and those before it are finished, while the helpers compute the
    // others.  With `ranked`, the records found for the rankings handed on
    // are kept there for the closing record.
    using RankingSink = std::function<void(size_t c, py::object ranking)>;
    void rank(const std::vector<py::object>& components, const RankingSink& sink,
              construction::RankedRecords* ranked = nullptr);

private:
    friend class InheritedInputs;
    friend py::object rank_inherited(long, py::handle, py::handle, py::handle);
    // The keys and performances of the components, one after the other.
    struct Inputs {
        std::vector<py::object> lists;  // the key lists read
        std::vector<py::object> keys;
        std::vector<int64_t> values;    // the keys' values
        std::vector<size_t> begin;      // component c: keys [begin[c], begin[c + 1])
        std::vector<char> flat;         // the component's keys qualify
        tq::flat::PerformanceTable table;
        bool complete = false;          // every performance in machine form
        // Per key, its action record once checked (borrowed from the
        // tableau's `actions`); per component, whether that mapping held
        // still while they were found, and its version tag then.
        std::vector<PyObject*> records;
        std::vector<char> found;
        std::vector<char> dicts;  // per component: every record found is a dict
        std::vector<uint64_t> versions;
    };
    Inputs read(const std::vector<py::object>& components);
    void order_of(const Inputs& in, size_t c, std::vector<int32_t>& relation, std::vector<int64_t>& score,
                  size_t* order) const;
    static py::object ranking_list(const Inputs& in, size_t c, const size_t* order);
    bool keys_of(PyObject* compActions, std::vector<py::object>& keys, std::vector<int64_t>& values) const;
    enum class Records { Plain, NotPlain, Unread };
    Records records_plain(Inputs& in, size_t c, bool lookups) const;
    bool copeland_, viaPartial_;
    bool usable_ = false;
    py::object evaluation_, NA_, actions_, perfTab_;
    tq::flat::CriteriaTable criteria_;
    std::unique_ptr<tq::kernel::Kernel> kernel_;
    Inputs prepared_;
    tq::handover::Request* sortingTable_ = nullptr;
    const construction::ActionRecords* walked_ = nullptr;
};

// The worker road's inputs, read by the parent before it forks: while an
// InheritedInputs lives, the component tasks of the processes forked from
// it (and of the parent itself) rank component i from these arrays when the
// task reads the same tableau and key list and the digraph class and its
// methods are still the collection's own; rank_inherited() then returns the
// Copeland ranking, otherwise an empty object.  The inputs of a
// construction nested in one whose inputs live replace those while they
// live, and the outer ones are in force again once they go.
class InheritedInputs {
public:
    InheritedInputs(py::handle perfTab, py::handle digraphClass, const std::vector<py::object>& components,
                    tq::handover::Request* sortingTable);
    ~InheritedInputs();
    InheritedInputs(const InheritedInputs&) = delete;
    InheritedInputs& operator=(const InheritedInputs&) = delete;

private:
    FlatRanker ranker_;
    const FlatRanker* outer_;  // the inputs of the construction this one is nested in, if any
};
py::object rank_inherited(long i, py::handle perfTab, py::handle compActions, py::handle digraphClass);

// The key list (item 1) of every entry of a decomposition that is a list of
// nc lists or tuples (None for another entry); empty for another
// decomposition.
std::vector<py::object> key_lists_of(py::handle decomposition, long nc);

// Module functions of the worker road: _worker1(input) serves the task
// queue with _decompose1(i, nc, tempDirName), which ranks component i by
// the Copeland rule and writes its record.
extern const tq::Declared worker1;
extern const tq::Declared decompose1;

// relation(x, y) from the positions in boostedRanking, and the views.
extern const tq::Declared quantilesRelation;
extern const tq::Declared quantilesShowDecomposition;
extern const tq::Declared quantilesShowComponents;
extern const tq::Declared quantilesShowActions;
extern const tq::Declared quantilesShowRelationTable;

}  // namespace lentivo::ranking
