// The HTML performance heat map: the page comes from the inherited generator
// _htmlPerformanceHeatmap, which wants the tableau in the standard decimal
// form; it is written to a new .html file in the working directory (removed
// again when the page fails) and opened in the web browser.
//
// The tableau is converted in place to the standard form for the generator
// and afterwards put back exactly as it was: a snapshot of every number the
// conversion replaces (weights, performances, threshold pairs) is taken
// first and restored at the end, on success and on failure alike.  Converting
// back instead would round every performance to two decimals and turn
// decimal weights into integers.
#include "flat_tableau.hpp"
#include "items.hpp"
#include "page_file.hpp"
#include "tableau.hpp"

#include <utility>
#include <vector>

namespace quillet {

namespace {

namespace it = items;

// The numbers of a tableau that the in-place conversions replace, held by
// reference together with the containers they stand in.
class NumberSnapshot {
public:
    explicit NumberSnapshot(py::handle self) : self_(tq::borrow(self)) {
        // A missing attribute is reported by the conversion itself; any
        // other error of the read is the call's.
        criteria_ = tq::attr_if_present(self_, "criteria");
        evaluation_ = tq::attr_if_present(self_, "evaluation");
        PyObject* const k_weight = tq::flat::weight_key();
        PyObject* const k_thresholds = tq::flat::thresholds_key();
        if (criteria_ && PyDict_Check(criteria_.ptr())) {
            PyObject *g, *rec;
            Py_ssize_t pos = 0;
            while (PyDict_Next(criteria_.ptr(), &pos, &g, &rec)) {
                if (!PyDict_Check(rec)) continue;
                Record r;
                r.record = tq::borrow(rec);
                if (PyObject* w = PyDict_GetItemWithError(rec, k_weight)) r.weight = tq::borrow(w);
                else if (PyErr_Occurred()) tq::throw_error();
                if (PyObject* th = PyDict_GetItemWithError(rec, k_thresholds)) {
                    if (PyDict_Check(th)) {
                        r.thresholds = tq::borrow(th);
                        r.pairs = tq::steal(PyDict_Copy(th));
                    }
                } else if (PyErr_Occurred()) {
                    tq::throw_error();
                }
                records_.push_back(std::move(r));
            }
        }
        if (evaluation_ && PyDict_Check(evaluation_.ptr())) {
            PyObject *g, *row;
            Py_ssize_t pos = 0;
            while (PyDict_Next(evaluation_.ptr(), &pos, &g, &row)) {
                if (!PyDict_Check(row)) continue;
                // Held before the copy is made: the copy's allocation may
                // start a collection, whose finalizers may rebind the entry.
                py::object held = tq::borrow(row);
                py::object saved = tq::steal(PyDict_Copy(row));
                rows_.emplace_back(std::move(held), std::move(saved));
            }
        }
    }

    // Puts every snapshot value back into its own container, and the two
    // mappings back on the tableau, going on past a failing store.  Runs
    // while an error may be pending: that error is kept, by the clean-up rule
    // of tq::FirstError; without one, the first error of the restore is left
    // pending (the caller raises it).
    void restore() noexcept {
        tq::FirstError first;
        PyObject* const k_weight = tq::flat::weight_key();  // made by the constructor
        for (Record& r : records_) {
            if (r.weight && PyDict_SetItem(r.record.ptr(), k_weight, r.weight.ptr()) < 0) first.absorb();
            if (r.thresholds) put_back(r.thresholds, r.pairs, first);
        }
        for (auto& [row, saved] : rows_) put_back(row, saved, first);
        if (criteria_ && PyObject_SetAttrString(self_.ptr(), "criteria", criteria_.ptr()) < 0) first.absorb();
        if (evaluation_ && PyObject_SetAttrString(self_.ptr(), "evaluation", evaluation_.ptr()) < 0) first.absorb();
    }

private:
    struct Record {
        py::object record, weight, thresholds, pairs;
    };

    // Values are stored under their existing keys, in place, so the
    // containers keep their identity and their order.
    static void put_back(const py::object& target, const py::object& saved, tq::FirstError& first) {
        PyObject *k, *val;
        Py_ssize_t pos = 0;
        while (PyDict_Next(saved.ptr(), &pos, &k, &val))
            if (PyDict_SetItem(target.ptr(), k, val) < 0) first.absorb();
    }

    py::object self_, criteria_, evaluation_;
    std::vector<Record> records_;
    std::vector<std::pair<py::object, py::object>> rows_;
};

}  // namespace

TQ_METHOD(showHTMLPerformanceHeatmap, (actionsList, None), (criteriaList, None), (colorLevels, 7),
          (pageTitle, None), (ndigits, 2), (SparseModel, False), (minimalComponentSize, 1),
          (rankingRule, "NetFlows"), (quantiles, None), (strategy, "average"), (Correlations, False),
          (Threading, False), (nbrOfCPUs, None), (Debug, False)) {
    py::handle self = a[P::self];
    py::handle actionsList = a[P::actionsList], criteriaList = a[P::criteriaList], colorLevels = a[P::colorLevels],
               pageTitle_arg = a[P::pageTitle], ndigits = a[P::ndigits], SparseModel = a[P::SparseModel],
               minimalComponentSize = a[P::minimalComponentSize], rankingRule = a[P::rankingRule],
               quantiles = a[P::quantiles], strategy = a[P::strategy], Correlations = a[P::Correlations],
               Threading = a[P::Threading], Debug = a[P::Debug];
    // nbrOfCPUs has no effect: the generator always works on one CPU.

    py::object webbrowser = tq::import("webbrowser");
    NumberSnapshot snapshot(self);
    try {
        tq::call_method(self, "convertInsite2Standard");
        tq::PageFile file = tq::PageFile::fresh();
        py::object pageTitle = tq::borrow(pageTitle_arg);
        if (tq::compare(pageTitle, Py_None, Py_EQ))
            pageTitle = tq::percent(py::str("Heatmap of Performance Tableau '%s'"), tq::get_attr(self, "name"));
        py::object generator = tq::get_attr(self, "_htmlPerformanceHeatmap");
        py::object page = tq::call_with(generator, {},
                                        {{"argCriteriaList", criteriaList},
                                         {"argActionsList", actionsList},
                                         {"SparseModel", SparseModel},
                                         {"minimalComponentSize", minimalComponentSize},
                                         {"rankingRule", rankingRule},
                                         {"quantiles", quantiles},
                                         {"strategy", strategy},
                                         {"ndigits", ndigits},
                                         {"colorLevels", colorLevels},
                                         {"pageTitle", pageTitle},
                                         {"Correlations", Correlations},
                                         {"Threading", Threading},
                                         {"nbrOfCPUs", tq::new_int(1)},
                                         {"Debug", Debug}});
        file.write(page);
        py::object url = tq::steal(PyNumber_Add(py::str("file://").ptr(), file.name().ptr()));
        tq::call_method_with(webbrowser, "open_new", {url});
    } catch (py::error_already_set& e) {
        e.restore();
        snapshot.restore();
        throw py::error_already_set();
    }
    snapshot.restore();
    if (PyErr_Occurred()) tq::throw_error();  // the tableau could not be put back
    return py::none();
}

}  // namespace quillet
