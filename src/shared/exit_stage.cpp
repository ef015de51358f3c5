/*
 * Ties the steps of a worker road to the interpreter's exit, through the process table and
 * Python's threading module. Table calls that can fail pass through answered(), which throws the
 * pending Python error on a negative result. RoadUnderWay and PoolCreation keep whether the table
 * counted them, so that only a counted beginning is matched by an ending.
 */
#include "exit_stage.hpp"

#include "gil_parallel.hpp"
#include "objects.hpp"
#include "process_state.hpp"
#include "waits.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unordered_set>
#include <vector>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

namespace tq::workers {

namespace {

// True for the interpreter's refusal of a start (a fork, a thread) once its
// exit has begun.
bool refused_at_exit(const py::error_already_set& e) {
#if PY_VERSION_HEX >= 0x030D0000
    return e.matches(PyExc_PythonFinalizationError);
#else
    if (!e.matches(PyExc_RuntimeError)) return false;
    const std::string what = text_of(e.value());
    static const std::string refusal = " at interpreter shutdown";
    // The size is tested first, since the subtraction would wrap around for a message shorter than
    // the suffix.
    return what.size() >= refusal.size() &&
           what.compare(what.size() - refusal.size(), refusal.size(), refusal) == 0;
#endif
}

// The table's answer: -1 with the error pending.
int answered(int r) {
    if (r < 0) throw_error();
    return r;
}

}  // namespace

bool shutting_down() {
    const py::object threading = loaded_module("threading");
    if (!threading) return false;
    // Where threading has no such flag, the answer is false.
    py::object flag = attr_if_present(threading, "_SHUTTING_DOWN");
    return flag && to_bool(flag);
}

bool nothing_joins_this_thread() {
    const py::object threading = loaded_module("threading");
    if (!threading) return true;  // not threading's: nothing of threading joins it
    return to_bool(get_attr(call_method(threading, "current_thread"), "daemon"));
}

bool left_by_exit() { return answered(process::state().left_by_exit()) != 0; }

// If the table answers with an error, the constructor throws, so the destructor does not run and
// no road_leave() follows.
RoadUnderWay::RoadUnderWay() { counted_ = answered(process::state().road_enter()) != 0; }

RoadUnderWay::~RoadUnderWay() {
    if (counted_) process::state().road_leave();
}

PoolCreation::PoolCreation() { counted_ = answered(process::state().pool_creation_begin()) != 0; }

void PoolCreation::done() {
    if (!counted_) return;
    // Cleared before the call, so that the destructor after an explicit done() does not end the
    // creation twice.
    counted_ = false;
    process::state().pool_creation_done();
}

void park_if_left_by_exit(py::handle pool) {
    if (left_by_exit()) process::state().park(pool.ptr());
}

void park_if_refused_at_exit(const py::error_already_set& e, py::handle pool) {
    if (refused_at_exit(e) && nothing_joins_this_thread()) process::state().park(pool.ptr());
}

void track_worker(long pid) { answered(process::state().track_worker(pid)); }
void untrack_worker(long pid) { process::state().untrack_worker(pid); }
void track_pool(py::handle pool) { answered(process::state().track_pool(pool.ptr())); }
void untrack_pool(py::handle pool) { process::state().untrack_pool(pool.ptr()); }

}  // namespace tq::workers
