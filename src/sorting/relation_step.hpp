// The pieces of the sorting digraph's relation step, shared by the
// one-process road and the worker processes.
//
//   1. the action versus profile relation (compute_relation): computed by the
//      kernel layer into a flat int32 matrix when the base class's routine and
//      omax are the system's own and the tableau reads natively, otherwise by
//      calling the routine itself; either way the relation mapping it returns;
//   2. the sorting rule (sort_actions) from the flat values (or, for relation
//      values that are not plain 32-bit ints, from the objects), giving the
//      sorting records and each action's membership in each category;
//   3. the category contents (category_members) from the memberships.
#pragma once

#include "record_keys.hpp"
#include "sorting.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace morvane {

// The relation of rows x columns and, when the kernel computed it, its
// values row-major (rows.size() x cols.size()).
struct BlockRelation {
    py::object relation;
    std::vector<int32_t> values;
    bool flat = false;
};

// IntegerBipolarOutrankingDigraph._constructRelationSimple(digraph, criteria,
// evaluation, initial=..., terminal=..., hasNoVeto=..., hasBipolarVeto=...,
// Debug=..., hasSymmetricThresholds=...), the class imported from bivalor at
// each call.  rows and cols receive the key lists of initial and terminal
// (the digraph's actions for None).
BlockRelation compute_relation(py::handle digraph, py::handle criteria, py::handle evaluation, py::handle initial,
                               py::handle terminal, bool hasNoVeto, bool hasBipolarVeto, bool debug, bool symmetric,
                               std::vector<py::object>& rows, std::vector<py::object>& cols);

// The sorting records of `actions` over the categories, and every
// action's categoryMembership per category (in category key order).
struct Sorting {
    py::object records;                  // {action: {category: {lowLimit, notHighLimit, categoryMembership}}}
    std::vector<py::object> categories;  // the category keys, in order
    bool flat = false;
    std::vector<int64_t> membership;     // [i * k + c], when flat
    std::vector<py::object> objects;     // [i * k + c], otherwise
};

// The sorting rule.  The relation is indexed action first when lowerClosed
// (rows = actions, cols = profiles), profile first otherwise.  With
// `narrow` (the workers) lowLimit and notHighLimit are taken as 32-bit
// integers as soon as they are computed.
Sorting sort_actions(const BlockRelation& rel, const std::vector<py::object>& rows,
                     const std::vector<py::object>& cols, const std::vector<py::object>& actions,
                     py::handle categoryKeys, bool lowerClosed, Py_ssize_t nq, const tq::ValuationBounds& b, bool narrow);

// For the category keys `order` (in that order): the actions whose
// membership is at least Med, as a list of the action keys, or (as_arrays)
// as an array('i') of them.
py::object category_members(const Sorting& s, const std::vector<py::object>& actions, py::handle order, int32_t med,
                            bool as_arrays);

// Keeps bivalor's own _constructRelationSimple (at the import of morvane), so
// that the relation step knows when the routine it is to call is that one.
void remember_base_routine();

// from bivalor import IntegerBipolarOutrankingDigraph
py::object base_class();

// The parameters of _constructRelationWithThreading, as the method takes
// them on entry.
struct StepArgs {
    py::handle module, self, initial, terminal, tempDir, storeSorting, nbrCores, comments;
    bool hasNoVeto = false, hasBipolarVeto = true, debug = false, symmetric = true;
    bool lowerClosed = false;
};

// One chunk of actions against the profiles, as a worker computes it: the
// relation (rows the chunk when initialSplit, else the profiles), the
// sorting records and the category contents (arrays or lists).
struct ChunkResult {
    py::object relation, records, contents;
    std::vector<py::object> actions;  // the chunk's keys, as the records hold them
};
// `written(step, object)` is called with "relation", then "sorting", then
// "contents" as soon as each result is made (a worker writes its files so).
ChunkResult compute_chunk(py::handle module, py::handle digraph, py::handle chunk, bool initialSplit, bool hasNoVeto,
                          bool hasBipolarVeto, bool symmetric, bool as_workers,
                          const std::function<void(const char*, py::handle)>& written);

py::object one_process_road(const StepArgs& s);  // sorting_relation.cpp
py::object worker_road(const StepArgs& s);       // parallel_sorting.cpp

}  // namespace morvane
