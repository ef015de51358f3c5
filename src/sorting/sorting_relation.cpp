// _constructRelationWithThreading: the relation step of the sorting digraph
// constructor.  It computes the action versus profile relation, the sorting
// records and the category contents, in the calling process (this file) or
// by forked worker processes (parallel_sorting.cpp), and returns the
// relation.
#include "fork_workers.hpp"
#include "relation_step.hpp"

namespace morvane {

py::object constructRelationWithThreading(Args a) {
    StepArgs s;
    s.self = a[0];
    s.initial = a[1];
    s.terminal = a[2];
    s.hasNoVeto = tq::to_bool(a[3]);
    s.hasBipolarVeto = tq::to_bool(a[4]);
    s.debug = tq::to_bool(a[5]);
    s.symmetric = tq::to_bool(a[6]);
    const bool threading = tq::to_bool(a[7]);
    s.tempDir = a[8];
    tq::to_bool(a[9]);   // WithConcordanceRelation: accepted, no effect
    tq::to_bool(a[10]);  // WithVetoCounts: accepted, no effect
    s.storeSorting = a[11];
    s.nbrCores = a[12];
    s.comments = a[13];

    tq::import("array");
    tq::import("multiprocessing");
    base_class();
    s.lowerClosed = tq::to_bool(tq::get_item(tq::get_attr(s.self, "criteriaCategoryLimits"), "LowerClosed"));
    if (threading && tq::workers::cpu_count() >= 2) return worker_road(s);
    return one_process_road(s);
}

py::object one_process_road(const StepArgs& s) {
    py::handle self = s.self;
    tq::set_attr(self, "nbrThreads", tq::steal(PyLong_FromLong(1)));
    const Bounds b = read_bounds(context("valuationdomain"));
    std::vector<py::object> rows, cols;
    const BlockRelation rel = compute_relation(self, context("criteria"), context("evaluation"), s.initial, s.terminal,
                                               s.hasNoVeto, s.hasBipolarVeto, s.debug, s.symmetric, rows, cols);
    // The argument that holds the decision actions.
    py::handle actions_side = s.lowerClosed ? s.initial : s.terminal;
    set_context("actions", actions_side);
    py::object categories = tq::call_method(tq::get_attr(self, "categories"), "keys");
    set_context("categories", categories);
    const Py_ssize_t nq = PyObject_Length(tq::get_attr(self, "limitingQuantiles").ptr());
    if (nq < 0) tq::throw_error();
    if (actions_side.is_none()) tq::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    const std::vector<py::object>& actions = s.lowerClosed ? rows : cols;
    const Sorting sorting = sort_actions(rel, rows, cols, actions, categories, s.lowerClosed, nq - 1, b, false);
    if (tq::to_bool(s.storeSorting)) tq::set_attr(self, "sorting", sorting.records);
    py::object order = tq::call_method(self, "orderedCategoryKeys");
    tq::set_attr(self, "categoryContent", category_members(sorting, actions, order, b.med, false));
    return rel.relation;
}

ChunkResult compute_chunk(py::handle digraph, py::handle chunk, bool initialSplit, bool hasNoVeto,
                          bool hasBipolarVeto, bool symmetric, bool as_workers,
                          const std::function<void(const char*, py::handle)>& written) {
    ChunkResult out;
    const Bounds b = read_bounds(context("valuationdomain"));
    py::object profiles = context("profiles");
    std::vector<py::object> rows, cols;
    const BlockRelation rel =
        compute_relation(digraph, context("criteria"), context("evaluation"), initialSplit ? chunk : profiles,
                         initialSplit ? profiles : chunk, hasNoVeto, hasBipolarVeto, false, symmetric, rows, cols);
    out.relation = rel.relation;
    written("relation", out.relation);
    const bool lowerClosed =
        tq::to_bool(tq::get_item(tq::get_attr(digraph, "criteriaCategoryLimits"), "LowerClosed"));
    const Py_ssize_t nq = PyObject_Length(tq::get_attr(digraph, "limitingQuantiles").ptr());
    if (nq < 0) tq::throw_error();
    py::object categories = tq::steal(PySequence_List(tq::get_attr(digraph, "categories").ptr()));
    // The chunk's keys as 32-bit integers.
    for (const auto& k : initialSplit ? rows : cols)
        out.actions.push_back(as_workers ? tq::steal(PyLong_FromLong(tq::to_int32(k))) : k);
    const Sorting sorting =
        sort_actions(rel, rows, cols, out.actions, categories, lowerClosed, nq - 1, b, as_workers);
    out.records = sorting.records;
    written("sorting", out.records);
    py::object order = tq::call_method(digraph, "orderedCategoryKeys");
    out.contents = category_members(sorting, out.actions, order, b.med, as_workers);
    written("contents", out.contents);
    return out;
}

}  // namespace morvane
