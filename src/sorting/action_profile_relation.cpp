// The action versus profile relation of the sorting digraph.
//
// The relation step calls the base class's routine _constructRelationSimple,
// with the class imported from bivalor at every call.  When that routine is
// bivalor's own, omax (when vetoes count) is nodara's own, every weight,
// threshold and performance reads in machine form, every needed performance
// is present and no row key equals a column key, the kernel layer computes
// the block into a flat int32 matrix with the interpreter lock released, and
// the relation mapping is made from it: the routine would compute exactly
// those values.  In every other case the routine itself is called (it also
// raises the errors of faulty tableaux) and its mapping is used as it is.
#include "flat_tableau.hpp"
#include "gil_parallel.hpp"
#include "kernel/relation_block.hpp"
#include "nodara_omax.hpp"
#include "performance_handover.hpp"
#include "private_functions.hpp"
#include "relation_step.hpp"

#include <algorithm>
#include <memory>

namespace morvane {
namespace {

PyObject* base_routine = nullptr;  // bivalor's own _constructRelationSimple
uint64_t base_routine_of = 0;      // its interpreter (per_interpreter.hpp)


py::object current_routine() { return tq::get_attr(base_class(), "_constructRelationSimple"); }

py::object call_routine(py::handle routine, py::handle digraph, py::handle criteria, py::handle evaluation,
                        py::handle initial, py::handle terminal, bool hasNoVeto, bool hasBipolarVeto, bool debug,
                        bool symmetric) {
    return tq::call_with(routine, {digraph, criteria, evaluation},
                         {{"initial", initial}, {"terminal", terminal}, {"hasNoVeto", tq::truth(hasNoVeto)},
                          {"hasBipolarVeto", tq::truth(hasBipolarVeto)}, {"Debug", tq::truth(debug)},
                          {"hasSymmetricThresholds", tq::truth(symmetric)}});
}

// Some row key equal to some column key (a dict of the shorter side; a
// match that the dict finds but == denies only sends the call to the
// routine, which decides).
bool any_equal_keys(const std::vector<py::object>& rows, const std::vector<py::object>& cols) {
    const auto& small = rows.size() < cols.size() ? rows : cols;
    const auto& large = rows.size() < cols.size() ? cols : rows;
    if (small.empty()) return false;
    py::object set = tq::steal(PySet_New(nullptr));
    for (const auto& k : small)
        if (PySet_Add(set.ptr(), k.ptr()) < 0) tq::throw_error();
    for (const auto& k : large) {
        int r = PySet_Contains(set.ptr(), k.ptr());
        if (r < 0) tq::throw_error();
        if (r) return true;
    }
    return false;
}


// {row: {col: value}} from the row-major matrix; the other threads may have
// their turn between two rows (the mapping is not handed out yet).  The rows
// hold ints, so the collector does not track them; the mapping, which holds
// them, is made last, with no allocation while it fills, so that no young
// collection walks it half made (collector_walks.hpp).
py::object relation_mapping(const std::vector<py::object>& rows, const std::vector<py::object>& cols,
                            const int32_t* v, int32_t tw) {
    tq::IntObjects values(-static_cast<int64_t>(tw), tw, rows.size() * cols.size());
    const size_t m = cols.size();
    std::vector<py::object> made(rows.size());
    tq::LockTurns turns(static_cast<unsigned>(std::max<size_t>(1, 4096 / std::max<size_t>(m, 1))));
    for (size_t i = 0; i < rows.size(); ++i) {
        turns.pass();
        if ((i & 0xFFFF) == 0xFFFF) tq::check_signals();
        made[i] = tq::steal(tq::new_presized_dict(static_cast<Py_ssize_t>(m)));
        const int32_t* r = v + i * m;
        for (size_t j = 0; j < m; ++j) tq::dict_set_stealing(made[i].ptr(), cols[j].ptr(), values.get(r[j]));
    }
    py::object result = tq::steal(tq::new_presized_dict(static_cast<Py_ssize_t>(rows.size())));
    for (size_t i = 0; i < rows.size(); ++i)
        if (PyDict_SetItem(result.ptr(), rows[i].ptr(), made[i].ptr()) < 0) tq::throw_error();
    return result;
}

}  // namespace

py::object base_class() {
    py::object bivalor = tq::import("bivalor");
    py::object cls = tq::attr_if_present(bivalor, "IntegerBipolarOutrankingDigraph");
    if (!cls) tq::raise(PyExc_ImportError, "cannot import name 'IntegerBipolarOutrankingDigraph' from 'bivalor'");
    return cls;
}

void remember_base_routine() {
    // Without the class (ImportError) or its routine (AttributeError) the
    // import fails later, at the class creation; any other error is raised.
    // One of an ended interpreter is forgotten, never released.
    if (base_routine_of != tq::interpreter_generation()) base_routine = nullptr;
    base_routine_of = tq::interpreter_generation();
    try {
        py::object r = current_routine();
        Py_XSETREF(base_routine, r.release().ptr());
    } catch (py::error_already_set& e) {
        if (!tq::is_expected(e, PyExc_ImportError) && !tq::is_expected(e, PyExc_AttributeError)) throw;
    }
}

BlockRelation compute_relation(py::handle digraph, py::handle criteria, py::handle evaluation, py::handle initial,
                               py::handle terminal, bool hasNoVeto, bool hasBipolarVeto, bool debug, bool symmetric,
                               std::vector<py::object>& rows, std::vector<py::object>& cols) {
    BlockRelation out;
    py::object routine = current_routine();
    auto actions = [&]() { return tq::get_attr(digraph, "actions"); };
    rows = tq::key_list(initial.is_none() ? actions() : tq::borrow(initial));
    cols = tq::key_list(terminal.is_none() ? actions() : tq::borrow(terminal));

    bool machine = routine.ptr() == base_routine && (hasNoVeto || tq::bivalor_omax_is_nodaras());
    tq::flat::CriteriaTable ct;
    tq::flat::PerformanceTable rp, cp;
    int32_t med = 0;
    py::object NA;
    // The sparse construction that runs this sorting may take the actions'
    // table over once the relation is computed (performance_handover.hpp).
    std::unique_ptr<tq::handover::Offer> offer;
    if (machine) {
        ct = tq::flat::read_criteria(criteria);
        med = tq::to_int32(tq::get_item(tq::get_attr(digraph, "valuationdomain"), "med"));
        NA = tq::get_attr(digraph, "NA");
        machine = ct.native && !any_equal_keys(rows, cols);
        if (machine) {
            offer = std::make_unique<tq::handover::Offer>(evaluation, ct);
            rp = tq::flat::read_performances(evaluation, ct, rows, NA);
            cp = tq::flat::read_performances(evaluation, ct, cols, NA);
            machine = rp.native && cp.native && !rp.any_absent && !cp.any_absent;
        }
    }
    if (!machine) {
        out.relation = call_routine(routine, digraph, criteria, evaluation, initial, terminal, hasNoVeto,
                                    hasBipolarVeto, debug, symmetric);
        return out;
    }
    const size_t n = rows.size(), m = cols.size();
    tq::without_gil([&] { out.values.resize(n * m); });
    const tq::kernel::Kernel kernel(ct.kernel_criteria(), ct.total_weight, symmetric);
    // Blocks of some million cells without the interpreter lock, each
    // shared among the helper threads by its rows, or by its columns when it
    // has fewer rows than columns (a few profiles against many actions); a
    // pending signal stops the loop between two blocks.
    const size_t block = std::max<size_t>(1, (size_t{1} << 20) / std::max<size_t>(m, 1));
    const size_t per_cell = std::max<size_t>(1, ct.kernel_criteria().size());
    for (size_t i0 = 0; i0 < n; i0 += block) {
        const size_t i1 = std::min(n, i0 + block);
        const bool byRows = i1 - i0 >= m;
        int32_t* const at = out.values.data() + i0 * m;
        tq::parallel_for(byRows ? i1 - i0 : m, (byRows ? m : i1 - i0) * per_cell, tq::par::kMaxThreads,
                         [&](size_t b, size_t e, size_t) {
                             if (byRows)
                                 kernel.values(rp, i0 + b, i0 + e, cp, 0, m, hasNoVeto, med, at + b * m, m);
                             else
                                 kernel.values(rp, i0, i1, cp, b, e, hasNoVeto, med, at + b, m);
                         });
        tq::check_signals();
    }
    out.flat = true;
    if (rows.size() >= cols.size())
        offer->give(rows, NA, std::move(rp));
    else
        offer->give(cols, NA, std::move(cp));
    out.relation = relation_mapping(rows, cols, out.values.data(), ct.total_weight);
    return out;
}

}  // namespace morvane
