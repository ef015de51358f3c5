// Flat, machine-typed views of the tableau mappings that the relation
// routines read: criterion weights and threshold coefficients, and the
// performances of a list of keys with their missing-value masks.
//
// The views are read once per call, with the GIL held; the hot loops then run
// on the arrays without touching Python objects.  A value is kept in machine
// form only when double-precision arithmetic on it gives exactly what the
// interpreter's arithmetic on the stored object gives (floats, and integers
// small enough to be exact); anything else (exact decimals, huge integers,
// foreign number types, unusual containers) marks the view as not native, and
// the caller then takes its generic road on the Python objects.
//
// Reading never raises for faults that the relation routines must report at
// the first pair that meets them (a missing performance, malformed threshold
// data): those are recorded (kAbsent, native = false) and left for the caller.
// Only a missing key counts as such a fault; any other error of a look-up or
// of the comparison with NA (a key's __eq__, a value's __eq__) propagates.
#pragma once

#include "kernel/relation_block.hpp"
#include "objects.hpp"

#include <cstdint>
#include <vector>

namespace tq::flat {

// Threshold kinds, in the order the relation kernel reads them.
using tq::kernel::Kind;
using tq::kernel::kInd;
using tq::kernel::kWeakPreference;
using tq::kernel::kPref;
using tq::kernel::kWeakVeto;
using tq::kernel::kVeto;
using tq::kernel::kKinds;
extern const char* const kKindNames[kKinds];
// The interned key objects of the kind names and of "weight", "thresholds".
PyObject* kind_key(int kind);
PyObject* weight_key();
PyObject* thresholds_key();

using tq::kernel::Threshold;

// A criterion as the kernel computes it, with the objects it was read from.
struct Criterion : tq::kernel::Criterion {
    py::object key;     // the criterion key
    py::object record;  // the criterion record
    py::object weight;  // record["weight"] as stored
    bool native = false;  // weight and thresholds in machine form
};

struct CriteriaTable {
    std::vector<Criterion> list;
    int32_t total_weight = 0;  // sum of abs(weight), truncated once to a 32-bit int
    bool native = true;        // every criterion native

    // The criteria in the kernel's form, in order.
    std::vector<tq::kernel::Criterion> kernel_criteria() const;
};

// Iterates `criteria` in order; for each record reads "weight" and sums
// abs(weight) in the weights' arithmetic; total_weight is that sum converted
// to a signed 32-bit integer.  Faults of the sum (missing "weight": KeyError;
// no absolute value or integer conversion: TypeError; outside 32 bits:
// OverflowError) raise at once.  The thresholds are then
// read in machine form where possible.
CriteriaTable read_criteria(py::handle criteria);

// True for the errors by which read_criteria reports a fault of the data (a
// missing "weight": KeyError; a weight without an absolute value or integer
// conversion: TypeError; a total beyond 32 bits: OverflowError), which a
// caller with a road of its own for such data leaves to that road.  Any
// other error (an interrupt, a MemoryError, an error raised by the data's
// own code) is the call's.
inline bool is_data_fault(const py::error_already_set& e) {
    return tq::is_expected(e, PyExc_KeyError) || tq::is_expected(e, PyExc_TypeError) ||
           tq::is_expected(e, PyExc_OverflowError);
}

using tq::kernel::State;
using tq::kernel::kPresent;
using tq::kernel::kMissing;
using tq::kernel::kAbsent;

// Performances of `keys` on every criterion, criterion-major: entry
// [c * nkeys + k].  kMissing: the stored value equals NA (the interpreter's
// equality); kAbsent: evaluation has no entry for the criterion or the key.
using PerformanceTable = tq::kernel::Performances;

PerformanceTable read_performances(py::handle evaluation, const CriteriaTable& criteria,
                                   const std::vector<py::object>& keys, py::handle NA);

// The same table for many keys of a large evaluation table: each row of an
// exact dict is read in one pass over its entries (in memory order, which
// the lookups of keys in another order lose to cache misses) when the keys
// are exact integers of a compact range; every other key is looked up.
PerformanceTable read_performances_scanning(py::handle evaluation, const CriteriaTable& criteria,
                                            const std::vector<py::object>& keys, py::handle NA);

}  // namespace tq::flat
