// cQuantilesRankingDigraph: the sparse pre-ranked digraph that keeps only a
// ranking per component and reads its relation from the global ranking.
#pragma once

#include "construction.hpp"
#include "flat_tableau.hpp"

#include <memory>
#include <vector>

namespace lentivo::ranking {

// __init__ and the class's own pre-ordering.
extern const tq::Declared quantilesInit;
extern const tq::Declared quantilesQuantileOrdering;  // _computeQuantileOrdering

// The component step in this process: `nbrOfCPUs` set to 1, then per
// component of lentivo.decomposition the partial tableau, its integer
// outranking digraph and its ranking (Copeland when rankingRule equals
// "Copeland", net flows otherwise); only the ranking is kept.  `largest`
// receives the size of the largest component (0 without components).
construction::Components component_rankings_in_process(py::handle self, py::handle module, int32_t nc,
                                                       py::handle rankingRule, const construction::Bindings& with,
                                                       int32_t& largest);

// The component rankings on flat arrays (component_relations.cpp): what the
// road of partial tableau, integer outranking digraph and ranking method
// returns, computed without those objects while every class and method of
// the road is the one loaded with lentivo and the data are plain.
//
// The module initialisation calls remember_own_pieces() once; a ranker is
// then opened per construction (or task) on the tableau, the partial tableau
// class the one-process road calls (empty on the worker road, whose digraph
// takes the tableau itself with actionsSubset) and the digraph class, and
// rank() gives, per component key list, its ranking best first, or an empty
// object where the component must take the Python road.
void remember_own_pieces();

class FlatRanker {
public:
    FlatRanker(py::handle perfTab, py::handle partial, py::handle digraphClass, bool copeland);
    ~FlatRanker();
    bool usable() const { return usable_; }
    std::vector<py::object> rank(const std::vector<py::handle>& components);

private:
    bool keys_of(PyObject* compActions, std::vector<py::object>& keys) const;
    bool copeland_, viaPartial_;
    bool usable_ = false;
    py::object evaluation_, NA_, actions_;
    tq::flat::CriteriaTable criteria_;
    std::unique_ptr<tq::kernel::Kernel> kernel_;
};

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
