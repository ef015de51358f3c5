// How the large results are laid out for the interpreter's cyclic collector,
// so that it walks each of their containers as few times as the
// interpreter's own rules allow, without turning it off for the process.
//
// What the collector walks: the tracked containers.  A dict that holds only
// atomic values (ints, floats, texts, untracked tuples) is untracked until a
// container is stored in it, when the interpreter tracks it again; such a
// record costs the collector nothing, whatever its number.  A dict that
// holds dicts, a list, a set or a tuple of containers stays tracked, and a
// young one is walked, with all it holds, by each young collection that
// finds it, and again by each older one as it moves up.  So a result of
// many tracked containers is made in three steps:
//
//   1. every atomic record, and every tracked container empty, each kept in
//      a vector: the young collections that these allocations set off walk
//      the empty containers only;
//   2. the containers of the outer level filled with the inner ones, with
//      no allocation in between (presized dicts), so that no collection runs
//      while the outer level is young and large;
//   3. settle_young_generations(): one collection of the young generations
//      moves the new containers, still empty or nearly, to the oldest
//      generation, where no young collection walks them again; then they
//      are filled.
//
// The oldest generation is walked when it has grown by a quarter since its
// last walk (the interpreter's rule): that walk falls on the program's
// later allocations, once per such growth, as for every long-lived object.
#pragma once

#include "binding.hpp"
#include "per_interpreter.hpp"

#include <cstddef>

namespace tq {

// Tracks a container that the caller has just made and that no other code
// can reach yet, so that it enters the collector's lists while it is empty
// (a dict is tracked by the interpreter at its first container anyway).
inline void track_new_container(PyObject* o) {
    if (!PyObject_GC_IsTracked(o)) PyObject_GC_Track(o);
}

// From how many new tracked containers (or members of new tracked sets) a
// collection of the young generations pays for itself: below, the young
// collections that the allocations set off walk them few times.
constexpr size_t kSettleAbove = size_t{1} << 16;

// gc.collect(1) when the collector is enabled and `containers` reaches
// kSettleAbove: the young generations, holding the caller's new containers
// while they are still empty, are walked once and moved to the oldest
// generation.  With the collector disabled nothing is collected.
inline void settle_young_generations(size_t containers) {
    if (containers < kSettleAbove || !PyGC_IsEnabled()) return;
    static const PerInterpreter collect_name("collect");
    py::object gc = steal(PyImport_ImportModule("gc"));
    py::object one = steal(PyLong_FromLong(1));
    steal(PyObject_CallMethodObjArgs(gc.ptr(), collect_name, one.ptr(), nullptr));
}

}  // namespace tq
