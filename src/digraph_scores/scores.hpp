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

// The correlation sums of the outranking relation of the criteria (a mapping
// of criterion records, the integer outranking digraph's arithmetic with
// symmetric thresholds and bipolar veto, on the scale of the sum W of the
// absolute weights) with the preorder relation of `levels` (one exact int per
// action of `actions`, in order: x at least as good as y when its level is
// not lower, +W, and -W otherwise), over every ordered pair of different
// actions: (correlation sum, determination sum, W), computed on up to
// `threads` threads (1 to the parallel helper's most); None when the tableau
// is not in machine form.
py::object coalition_correlation(PyObject* criteria, PyObject* evaluation, PyObject* actions, PyObject* NA,
                                 PyObject* levels, int64_t threads);

}  // namespace digraph_scores
