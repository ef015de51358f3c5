// The analysis and printed views of a finished sparse digraph object: the
// boosted rankings and orderings by fossane's rules, the determinateness of
// the global relation, and the views of the actions, criteria, sorting result
// and decomposition.
#pragma once

#include "sparse.hpp"

namespace lentivo::analysis {

// SparseIntegerOutrankingDigraph (inherited by cQuantilesRankingDigraph).
extern const tq::Declared computeBoostedRanking;
extern const tq::Declared computeBoostedOrdering;

// computeDeterminateness of each class: the same sum, the percentage divided
// in double (SparseIntegerOutrankingDigraph) or single precision
// (cQuantilesRankingDigraph).
extern const tq::Declared sparseDeterminateness;
extern const tq::Declared quantilesDeterminateness;

// Views of SparseIntegerOutrankingDigraph; showActionsSortingResult and
// showCriteria serve cQuantilesRankingDigraph too.
extern const tq::Declared showActions;
extern const tq::Declared showActionsSortingResult;
extern const tq::Declared showCriteria;
extern const tq::Declared showDecomposition;
extern const tq::Declared showComponents;
extern const tq::Declared showRelationTable;

// What the decomposition views print of one component record: the record's
// entry `entry`, and after the component's key either the keys of that
// digraph's actions, with its relation table when it has more than one
// action (`digraph`), or the entry itself, a ranking.
struct ComponentListing {
    const char* entry;
    bool digraph;
};
constexpr ComponentListing kDigraphListing{"subGraph", true};
constexpr ComponentListing kRankingListing{"componentRanking", false};

// The decomposition view: header, then one line per component (component
// order for "decreasing", descending keys otherwise).
void print_decomposition(py::handle self, py::handle direction, const ComponentListing& how);
// The decomposed relation table: every component under a header, or the
// components of compKeys, in their order.
void print_relation_tables(py::handle self, py::handle integerValues, py::handle compKeys,
                           const ComponentListing& how);

}  // namespace lentivo::analysis
