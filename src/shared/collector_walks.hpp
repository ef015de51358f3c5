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
// last walk (the interpreter's rule): after a settle of many containers
// that walk is due at the next collection that allocations set off.  Where
// it falls is chosen by what comes after the result is made:
//
//   - a construction that returns once its result is made fills the
//     containers at once, with no allocation: the walk falls on the
//     program's later allocations, as for every long-lived object, and
//     never comes if the program lets the result go or ends first;
//   - a construction nested in another one that goes on allocating
//     (AllocationsFollow below: the sparse constructions' sorting digraph)
//     would meet that walk in the outer one, over full containers.  There
//     the atomic records of its last few containers, enough to pass the
//     youngest generation's threshold, are made after the settle, each
//     container holding a shared stand-in until it is filled in place of
//     the stand-in (a full collection untracks the empty dicts, which the
//     interpreter would track again, young, at their first store): before
//     3.12, where collections run among allocations, those records set the
//     walk off as the nested construction ends, about where it would have
//     fallen anyway, and it finds the containers nearly empty (at 300,000
//     sorting rows, half the time).
//
// A reader cannot order its allocations so: it makes each container as the
// text or the pickle gives it.  Two forms serve it, while no code but its
// own can reach what it makes:
//
//   - the unpickler of the workers' records (plain_unpickling.hpp) makes
//     the atomic records at once and the dicts of dicts empty, and puts off
//     every store of a container (FilledAfterSettling): once all the files
//     are read, the empty dicts are tracked, settled as in step 3, and
//     filled;
//   - the reader of a stored tableau, whose lists are tracked from their
//     making, keeps each container out of the collector's lists while it is
//     made (MadeUntracked) and tracks it again, as the interpreter had it,
//     before it hands the literal out; then settles it.
//
// None of this changes the collector's state for the process: it is never
// disabled, its thresholds and generations are left as the program set
// them, and nothing is frozen.  The settle is one gc.collect(1), run only
// while the program lets the collector collect by itself (enabled, a
// threshold above 0), as the allocations would have run young collections
// anyway.  On interpreters after 3.13 the collector is incremental and a
// collection of the young generations does not move them to the oldest
// one in the same way: there the settle is not run until it has been
// measured.
//
// The untracked atomic records rest on the lazy untracking of dicts, which
// CPython 3.10 to 3.13 do and 3.14 removed: there every dict is tracked from
// its making, so the atomic records cost the collector as much as the
// containers of containers.  This layout is built and tried for 3.10 to
// 3.13; what it saves on 3.14 and later has not been measured.
#pragma once

#include "binding.hpp"
#include "per_interpreter.hpp"
#include "thread_entries.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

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

// The threshold of the collector's youngest generation (gc.get_threshold()
// [0]): how many new containers set off a young collection (0: none).
inline int64_t young_threshold() {
    static const PerInterpreter get_threshold_name("get_threshold");
    py::object gc = steal(PyImport_ImportModule("gc"));
    py::object thresholds = steal(PyObject_CallMethodObjArgs(gc.ptr(), get_threshold_name, nullptr));
    return to_int64(steal(PySequence_GetItem(thresholds.ptr(), 0)));
}

// gc.collect(1) when `containers` reaches kSettleAbove and the program lets
// the collector collect by itself: it is enabled and the threshold of its
// youngest generation is above 0 (gc.set_threshold(0) turns automatic
// collection off; then nothing is collected here either).  The young
// generations, holding the caller's new containers while they are still
// empty, are walked once and moved to the oldest generation.  Not run after
// 3.13 (head of this file).
inline void settle_young_generations(size_t containers) {
#if PY_VERSION_HEX >= 0x030E0000
    (void)containers;
#else
    if (containers < kSettleAbove || !PyGC_IsEnabled() || young_threshold() == 0) return;
    static const PerInterpreter collect_name("collect");
    py::object gc = steal(PyImport_ImportModule("gc"));
    py::object one = steal(PyLong_FromLong(1));
    steal(PyObject_CallMethodObjArgs(gc.ptr(), collect_name, one.ptr(), nullptr));
#endif
}

// The mark of a construction that goes on allocating once another one that
// it nests has returned, for the nested call's time (an entry of the
// thread's state dict: the nested construction is another module's).
class AllocationsFollow {
public:
    AllocationsFollow() { entry_.set(kKey, Py_True); }
    // Whether this thread runs a construction nested in one that marked it.
    static bool marked() { return ThreadEntry::find(kKey).ptr() == Py_True; }

private:
    static constexpr const char* kKey = "tarquell.allocations_follow";
    ThreadEntry entry_;
};

// The stores of containers into dicts that a reader puts off until those
// dicts are settled: the dicts of dicts stay empty and untracked while the
// reader allocates, so that no young collection walks them or moves them to
// the oldest generation; fill() tracks them, settles them with one
// collection of the young generations (settle_young_generations, step 3)
// and then makes the stores, in the order they were put off, with no
// allocation of a container in between.  The reader puts off every store
// of a container into a dict that no other code can reach, and each later
// store into such a dict, so that its keys keep their order; the dicts it
// stores into directly then hold atomic values only, and stay untracked as
// the interpreter keeps them.  Let go of unfilled (a failing road), the
// dicts are freed with what holds them.
class FilledAfterSettling {
public:
    // d[key] = value, put off; takes the references over.
    void put_off(PyObject* d, py::object key, py::object value) {
        if (runs_.empty() || runs_.back().dict.ptr() != d) runs_.push_back({borrow(d), pairs_.size()});
        pairs_.push_back(std::move(key));
        pairs_.push_back(std::move(value));
    }
    // A mark for drop(): the stores put off so far.
    size_t mark() const { return runs_.size(); }
    // Drops the stores put off after `mark` (a reader that gives up).
    void drop(size_t mark) {
        if (mark >= runs_.size()) return;
        pairs_.resize(runs_[mark].begin);
        runs_.resize(mark);
    }
    // Tracks and settles the dicts, then makes the stores.
    void fill() {
        size_t dicts = 0;
        for (const Run& r : runs_)
            if (!PyObject_GC_IsTracked(r.dict.ptr())) {
                PyObject_GC_Track(r.dict.ptr());
                ++dicts;
            }
        settle_young_generations(dicts);
        // The values were made long before: each one's count is fetched a
        // few stores ahead.
        constexpr size_t kAhead = 16;
        for (size_t r = 0; r < runs_.size(); ++r) {
            if ((r & 0xFFFF) == 0xFFFF) check_signals();
            PyObject* d = runs_[r].dict.ptr();
            const size_t end = r + 1 < runs_.size() ? runs_[r + 1].begin : pairs_.size();
            for (size_t i = runs_[r].begin; i < end; i += 2) {
                if (i + kAhead + 1 < pairs_.size()) __builtin_prefetch(pairs_[i + kAhead + 1].ptr(), 1);
                if (PyDict_SetItem(d, pairs_[i].ptr(), pairs_[i + 1].ptr()) < 0) throw_error();
                pairs_[i] = py::object();  // let go while the pair is at hand
                pairs_[i + 1] = py::object();
            }
        }
        runs_.clear();
        pairs_.clear();
    }

private:
    struct Run {  // consecutive stores into one dict
        py::object dict;
        size_t begin;  // its first key in pairs_
    };
    std::vector<Run> runs_;
    std::vector<py::object> pairs_;  // key, value, key, value, ...
};

// The containers that a reader makes while it builds a result that no other
// code can reach yet.  The reader keeps each container out of the
// collector's lists from the moment the interpreter tracks it (keep_out, at
// its making and again after each store into a dict, which the interpreter
// tracks again when a container is stored into it) and hands each one that
// the interpreter tracked to completed() once complete.  So the young
// collections that the reader's allocations set off do not walk the growing
// result, nor move its containers to the oldest generation one by one.
// release() tracks again every completed container that is still held
// elsewhere, as the interpreter had it, and lets go of the rest: the reader
// calls it once it has dropped what it does not hand out, which is then
// freed without any walk.  The destructor does the same on a failing road.
// No cycle through a container can be missed: no one but the reader can
// store into it before release().
class MadeUntracked {
public:
    MadeUntracked() = default;
    ~MadeUntracked() { release(); }
    MadeUntracked(const MadeUntracked&) = delete;
    MadeUntracked& operator=(const MadeUntracked&) = delete;

    // Takes o, a container being made, out of the collector's lists if the
    // interpreter tracks it; returns whether it did.
    static bool keep_out(PyObject* o) {
        if (!PyObject_GC_IsTracked(o)) return false;
        PyObject_GC_UnTrack(o);
        return true;
    }
    // Whether storing key and value into a dict makes the interpreter track
    // the dict (either is an object the collector can track): only then has
    // keep_out() to take the dict out again.
    static bool tracks(PyObject* key, PyObject* value) {
        return PyType_IS_GC(Py_TYPE(key)) || PyType_IS_GC(Py_TYPE(value));
    }
    // A complete container that keep_out() took out (held here until
    // release(); one handed in twice is tracked again once).
    void completed(PyObject* o) { held_.push_back(borrow(o)); }
    // Tracks again the container completed last, which the reader only used
    // and dropped (a pair read for a mapping), and lets go of it.
    void forget(PyObject* o) {
        if (held_.empty() || held_.back().ptr() != o) return;
        track_new_container(o);
        held_.pop_back();
    }
    // Tracks again the completed containers held elsewhere and lets go of
    // all of them, the last completed first: a container is completed after
    // what it holds, so that a dropped one frees what it holds before it
    // comes up.  Returns how many were tracked again.
    size_t release() {
        size_t tracked = 0;
        while (!held_.empty()) {
            PyObject* o = held_.back().ptr();
            if (Py_REFCNT(o) > 1 && !PyObject_GC_IsTracked(o)) {
                PyObject_GC_Track(o);
                ++tracked;
            }
            held_.pop_back();
        }
        return tracked;
    }

private:
    std::deque<py::object> held_;  // grows without copying, a few bytes a container
};

}  // namespace tq
