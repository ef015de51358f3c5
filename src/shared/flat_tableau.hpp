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
#pragma once

#include "objects.hpp"

#include <cstdint>
#include <vector>

namespace tq::flat {

// Threshold kinds, in the order the relation kernel reads them.
enum Kind : int { kInd = 0, kWeakPreference, kPref, kWeakVeto, kVeto, kKinds };
extern const char* const kKindNames[kKinds];
// The interned key objects of the kind names and of "weight", "thresholds".
PyObject* kind_key(int kind);
PyObject* weight_key();
PyObject* thresholds_key();

// One threshold kind of a criterion: intercept + slope * base.
struct Threshold {
    bool present = false;
    double intercept = 0.0;
    double slope = 0.0;
};

struct Criterion {
    py::object key;     // the criterion key
    py::object record;  // the criterion record
    py::object weight;  // record["weight"] as stored
    bool int_weight = false;   // the weight is an int (within 32 bits)
    int32_t iweight = 0;
    double rweight = 0.0;      // the weight as a double (float weights)
    bool reverse = false;      // weight < 0: differences are taken the other way
    Threshold th[kKinds];
    bool native = false;       // weight and thresholds in machine form
};

struct CriteriaTable {
    std::vector<Criterion> list;
    int32_t total_weight = 0;  // sum of abs(weight), truncated once to a 32-bit int
    bool native = true;        // every criterion native
};

// Iterates `criteria` in order; for each record reads "weight" and sums
// abs(weight) in the weights' arithmetic; total_weight is that sum converted
// to a signed 32-bit integer.  Faults of the sum (missing "weight": KeyError;
// no absolute value or integer conversion: TypeError; outside 32 bits:
// OverflowError) raise at once.  The thresholds are then
// read in machine form where possible.
CriteriaTable read_criteria(py::handle criteria);

// The list of the keys of an iterable (a mapping gives its keys): the one of
// objects.hpp, also reachable under this namespace.
using tq::key_list;

enum State : uint8_t { kPresent = 0, kMissing = 1, kAbsent = 2 };

// Performances of `keys` on every criterion, criterion-major: entry
// [c * nkeys + k].  kMissing: the stored value equals NA (the interpreter's
// equality); kAbsent: evaluation has no entry for the criterion or the key.
struct PerformanceTable {
    size_t nkeys = 0, ncrit = 0;
    std::vector<double> value;     // the stored value (present entries)
    std::vector<float> magnitude;  // |value rounded to single precision|
    std::vector<uint8_t> state;
    bool native = true;            // every present value in machine form
    bool any_absent = false;

    size_t at(size_t c, size_t k) const { return c * nkeys + k; }
};

PerformanceTable read_performances(py::handle evaluation, const CriteriaTable& criteria,
                                   const std::vector<py::object>& keys, py::handle NA);

}  // namespace tq::flat
