// _constructRelationWithThreading: the relation step of the sorting digraph
// constructor.  It computes the action versus profile relation, the sorting
// records and the category contents, in the calling process (this file) or
// by forked worker processes (parallel_sorting.cpp), and returns the
// relation.
#include "fork_workers.hpp"
#include "relation_step.hpp"

namespace morvane {

// Copies the arguments into a StepArgs and chooses the road that does the work. The forked road is
// taken only when Threading is true and at least two CPUs are counted; a single-CPU machine goes
// through one_process_road whatever the flag says.
TQ_METHOD(constructRelationWithThreading, (initial, None), (terminal, None), (hasNoVeto, False),
          (hasBipolarVeto, True), (Debug, False), (hasSymmetricThresholds, True), (Threading, False), (tempDir, None),
          (WithConcordanceRelation, False), (WithVetoCounts, False), (StoreSorting, True), (nbrCores, None),
          (Comments, False)) {
    // Taken again under the constructor; called on its own, the step still
    // runs alone on the context and the StoreSorting switch it sets.
    tq::ConstructionLock::Hold hold(construction_lock());
    StepArgs s;
    s.module = a.module();
    s.self = a[P::self];
    s.initial = a[P::initial];
    s.terminal = a[P::terminal];
    s.hasNoVeto = tq::to_bool(a[P::hasNoVeto]);
    s.hasBipolarVeto = tq::to_bool(a[P::hasBipolarVeto]);
    s.debug = tq::to_bool(a[P::Debug]);
    s.symmetric = tq::to_bool(a[P::hasSymmetricThresholds]);
    const bool threading = tq::to_bool(a[P::Threading]);
    s.tempDir = a[P::tempDir];
    tq::to_bool(a[P::WithConcordanceRelation]);  // accepted, no effect
    tq::to_bool(a[P::WithVetoCounts]);           // accepted, no effect
    s.storeSorting = a[P::StoreSorting];
    s.nbrCores = a[P::nbrCores];
    s.comments = a[P::Comments];

    tq::import("array");
    tq::import("multiprocessing");
    base_class();
    // Read without a fallback, whereas computeSortingCharacteristics counts a missing entry as
    // lower-closed.
    s.lowerClosed = tq::to_bool(tq::get_item(tq::get_attr(s.self, "criteriaCategoryLimits"), "LowerClosed"));
    if (threading && tq::workers::cpu_count() >= 2) return worker_road(s);
    return one_process_road(s);
}

// Needs valuationdomain, criteria and evaluation bound in the module's context beforehand; an
// unbound one raises NameError. The sorting results are left on the digraph as attributes, and
// only the relation is returned.
py::object one_process_road(const StepArgs& s) {
    py::handle self = s.self;
    tq::set_attr(self, "nbrThreads", tq::new_int(1));
    const tq::ValuationBounds b = tq::valuation_bounds(context(s.module, "valuationdomain"));
    std::vector<py::object> rows, cols;
    const BlockRelation rel = compute_relation(self, context(s.module, "criteria"), context(s.module, "evaluation"), s.initial, s.terminal,
                                               s.hasNoVeto, s.hasBipolarVeto, s.debug, s.symmetric, rows, cols);
    // The argument that holds the decision actions.
    py::handle actions_side = s.lowerClosed ? s.initial : s.terminal;
    set_context(s.module, "actions", actions_side);
    py::object categories = tq::call_method(tq::get_attr(self, "categories"), "keys");
    set_context(s.module, "categories", categories);
    // The rule gets this length less one as its last category value. With five entries it gets 4:
    // in the lower-closed case category "3" reads profile "4-m" for notHighLimit, while "4" reads
    // none and takes Max.
    const Py_ssize_t nq = PyObject_Length(tq::get_attr(self, "limitingQuantiles").ptr());
    if (nq < 0) tq::throw_error();
    if (actions_side.is_none()) tq::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    const std::vector<py::object>& actions = s.lowerClosed ? rows : cols;
    const Sorting sorting = sort_actions(rel, rows, cols, actions, categories, s.lowerClosed, nq - 1, b, false);
    if (tq::to_bool(s.storeSorting)) tq::set_attr(self, "sorting", sorting.records);
    py::object order = tq::call_method(self, "orderedCategoryKeys");
    // An action is listed under each category whose membership is at least med, so equality counts
    // and one action may stand in several lists.
    tq::set_attr(self, "categoryContent", category_members(sorting, actions, order, b.med, false));
    return rel.relation;
}

// Does for one chunk of actions, against the context's profiles, what one_process_road does for
// the whole, but sets no attribute of the digraph here. The callback `written` gets each result as
// soon as it is ready, in the order relation, sorting, contents, so a later failure leaves the
// earlier ones already delivered.
ChunkResult compute_chunk(py::handle module, py::handle digraph, py::handle chunk, bool initialSplit, bool hasNoVeto,
                          bool hasBipolarVeto, bool symmetric, bool as_workers,
                          const std::function<void(const char*, py::handle)>& written) {
    ChunkResult out;
    const tq::ValuationBounds b = tq::valuation_bounds(context(module, "valuationdomain"));
    py::object profiles = context(module, "profiles");
    std::vector<py::object> rows, cols;
    // initialSplit and the digraph's LowerClosed have to agree: the first puts the chunk on the
    // row or the column side, the second tells sort_actions on which side to look for the
    // profiles.
    const BlockRelation rel =
        compute_relation(digraph, context(module, "criteria"), context(module, "evaluation"), initialSplit ? chunk : profiles,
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
        out.actions.push_back(as_workers ? tq::int32_object(k) : k);
    // With as_workers the values are held to 32 bits: in the flat computation one outside that
    // range raises OverflowError.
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
