// The sorting results of a built sorting digraph: its sorting
// characteristics (in one process or by forked workers), the category
// interval of an action, the category contents, the sorting relation between
// the actions and the text and HTML reports.
#pragma once

#include "relation_step.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace morvane {

extern const tq::Declared showActionCategories;           // sorting_reports.cpp
extern const tq::Declared showActionsSortingResult;       // sorting_reports.cpp
extern const tq::Declared getActionsKeys;                 // sorting_characteristics.cpp
extern const tq::Declared computeCategoryContents;        // category_contents.cpp
extern const tq::Declared computeSortingCharacteristics;  // sorting_characteristics.cpp
extern const tq::Declared showSortingCharacteristics;     // sorting_reports.cpp
extern const tq::Declared showHTMLSorting;                // sorting_reports.cpp
extern const tq::Declared showSorting;                    // sorting_reports.cpp
extern const tq::Declared computeSortingRelation;         // category_contents.cpp

// "%.2f" % v, as the interpreter formats it.
std::string two_decimals(py::handle v);

// What the worker branch of computeSortingCharacteristics is given: the
// action list, the category keys, the relation as read by the caller, the
// closure of the categories and the call's switches.
struct CharacteristicsJob {
    py::handle module, self;
    py::object actions;     // list
    py::object categories;  // list of the category keys
    py::object relation;
    bool lowerClosed = true, comments = false, debug = false;
    int32_t nbrOfCPUs = 1;
};
// Returns the merged sorting record of all the actions.
py::object characteristics_by_workers(const CharacteristicsJob& job);  // parallel_characteristics.cpp

// The sorting record of `actions` (a list) by the sorting rule, from a
// relation indexed action first when lowerClosed, profile first otherwise.
py::object characteristics_of(py::handle relation, py::handle actions, py::handle categories, bool lowerClosed,
                              Py_ssize_t nq, const tq::ValuationBounds& b);

}  // namespace morvane
