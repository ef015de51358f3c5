// The performance table that a quantiles sorting read, handed to the sparse
// construction that called it, so that a construction reads its tableau once.
//
// The sparse constructions run morvane's sorting on their tableau and then
// rank each component on the performances of its actions: the same values,
// which the sorting has just read into a flat table (flat_tableau.hpp).  The
// caller asks for that table for the length of its construction (Request, in
// the calling thread); the first sorting of that thread and process that
// reads the performances in machine form offers its table (Offer), which the
// request keeps; the caller then takes it (Request::take) when it would read
// the performances again, and uses it only if nothing it was read from has
// changed since: the same evaluation mapping and criterion rows, each one an
// exact dict that no change has touched since the reading began (the dicts'
// version tags), the same criteria in the same order and the same
// missing-value marker.  Anything else gives no table, and the caller reads
// the tableau itself as before: the table is a saving, never a difference.
//
// The table crosses from one module to another (each links its own copy of
// this layer): it travels as a capsule holding a plain view of arrays that
// belong to the module that made them, freed by that module's destructor.
// Without the dicts' version tags (a build on the public API alone) nothing is
// handed over.
#pragma once

#include "flat_tableau.hpp"
#include "thread_entries.hpp"

#include <cstdint>
#include <vector>

namespace tq::handover {

// The view inside the capsule: plain data and strong references, laid out
// alike in every module of one build.  Of a table, which is complete and in
// machine form, only the values are kept: an entry is missing where its value
// is NaN and present otherwise, and its magnitude follows from its value
// (kernel::Performances::set), so that the table takes a little over half
// the memory while it waits, through the sorting's largest step.
struct TableView {
    size_t nkeys, ncrit;
    const double* value;       // [c * nkeys + k], as kernel::Performances
    PyObject* keys;            // tuple of the row keys, in table order
    PyObject* evaluation;      // the mapping read
    PyObject* criteria;        // tuple of the criterion keys, in table order
    PyObject* rows;            // tuple of the criterion rows read, in table order
    PyObject* NA;              // the missing-value marker compared with
    uint64_t evaluationVersion;
    const uint64_t* rowVersions;
};

// The sorting's side: made before the sorting reads the performances of
// `evaluation` on `criteria` (it notes then the version of every mapping the
// reading will meet, when the calling thread's construction asked for the
// table of that mapping); give() then moves the table read, the
// performances of `keys` (complete, every value in machine form), to that
// request.  Inert without a request.
class Offer {
public:
    Offer(py::handle evaluation, const tq::flat::CriteriaTable& criteria);
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;
    void give(const std::vector<py::object>& keys, py::handle NA, tq::flat::PerformanceTable&& table);

private:
    py::object slot_;  // the request's, when there is one
    py::object evaluation_, criteria_, rows_;
    uint64_t evaluationVersion_ = 0;
    std::vector<uint64_t> rowVersions_;
};

// The caller's side: the request lives across the call of the sorting, in the
// calling thread (a request of an outer construction in the same thread is
// put back when this one ends).
class Request {
public:
    Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // The table offered, when it is still the table of `evaluation` read on
    // `criteria` (in that order) with the marker `NA`: the performances of
    // the keys of the values `keys` (exact integers, found by value among the
    // table's keys), in that order.  false when there is none, or anything
    // has changed, or some key is not there; `out` is then untouched.  The
    // offered table goes with the first call.
    bool take(py::handle evaluation, const tq::flat::CriteriaTable& criteria, py::handle NA,
              const std::vector<int64_t>& keys, tq::flat::PerformanceTable& out);

private:
    py::object slot_;    // [this process's id] and, once offered, the capsule
    ThreadEntry entry_;  // the slot under the request's key, for this scope
};

}  // namespace tq::handover
