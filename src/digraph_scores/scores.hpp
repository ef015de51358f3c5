// Gamma sets and rankings of integer relations, each the native road of a
// method of the collection's digraph classes.  Every function returns None
// when the relation is not plain (see relation_rows.hpp): the caller then
// takes its Python road.
#pragma once

#include "relation_rows.hpp"

namespace digraph_scores {

// {x: (succ, pred)} over `actions` (a list): succ holds the actions y with
// r(x, y) above `med` (below it when `below`), pred the actions y with r(y, x)
// so; each set made as the Python road makes it, from its members in the
// order of `actions`, so that the sets iterate alike.  `tables`: lay the
// sets' tables out directly (see set_tables.hpp) rather than by calls.
py::object gamma_sets(PyObject* relation, PyObject* actions, PyObject* med, bool below, bool tables);

// The actions best first by Copeland score (arcs out above `med` minus arcs
// in above it); equal scores keep the order of `actions`.
py::object copeland_ranking(PyObject* relation, PyObject* actions, PyObject* med);

// The actions best first by net flow (sum over y of r(x, y) - r(y, x)); equal
// flows keep the order of `actions`.
py::object net_flows_ranking(PyObject* relation, PyObject* actions);

}  // namespace digraph_scores
