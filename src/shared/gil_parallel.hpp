// The interpreter's side of the parallel helper (kernel/parallel.hpp): the
// calling thread gives up the interpreter lock while it computes or waits,
// and checks for signals between chunks, so that Ctrl-C stops a long loop
// with KeyboardInterrupt.  Everything here is called with the lock held and
// returns (or throws) with it held.
#pragma once

#include "binding.hpp"
#include "kernel/parallel.hpp"

#include <chrono>
#include <utility>

namespace tq {

class InterpreterHost : public par::Host {
public:
    InterpreterHost() = default;
    InterpreterHost(const InterpreterHost&) = delete;
    InterpreterHost& operator=(const InterpreterHost&) = delete;
    ~InterpreterHost() override { hold(); }

    // Runs the signal handlers (taking the lock back for them when it was
    // given up, at most every 10 ms: taking it may wait for another thread);
    // a handler's exception leaves as py::error_already_set, with the lock
    // held.
    void poll() override {
        const bool released = saved_ != nullptr;
        if (released) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_ < std::chrono::milliseconds(10)) return;
            last_ = now;
        }
        hold();
        if (PyErr_CheckSignals() < 0) throw py::error_already_set();
        if (released) release();
    }
    void release() override {
        if (!saved_) saved_ = PyEval_SaveThread();
    }
    void hold() override {
        if (saved_) {
            PyEval_RestoreThread(saved_);
            saved_ = nullptr;
        }
    }

private:
    PyThreadState* saved_ = nullptr;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// A host that keeps the lock for the whole call: helper threads may then read
// (never change, count references to or allocate) Python objects, since no
// other Python code can run meanwhile; the signal handlers, which could,
// run only while the helpers are parked (quiet).
class LockedHost : public par::Host {
public:
    void poll() override {
        if (PyErr_CheckSignals() < 0) throw py::error_already_set();
    }
    bool quiet() const override { return true; }
};

// body(begin, end, slot) over [0, n) (see par::for_ranges) with the lock
// given up: the bodies touch no Python object.
template <class F>
size_t parallel_for(size_t n, size_t work_per_item, size_t max_slots, F&& body) {
    const par::Limits limits = par::limits();  // read with the lock held
    InterpreterHost host;
    host.release();
    return par::for_ranges(n, work_per_item, max_slots, std::forward<F>(body), host, limits);
}

// The same with the lock kept by the calling thread, for bodies that read
// Python objects.
template <class F>
size_t parallel_for_locked(size_t n, size_t work_per_item, size_t max_slots, F&& body) {
    LockedHost host;
    return par::for_ranges(n, work_per_item, max_slots, std::forward<F>(body), host);
}

// produce on helper threads without the lock, consume on the calling thread
// with it (see par::pipeline).
template <class P, class C>
void pipeline(size_t n, size_t block, size_t work_per_item, P&& produce, C&& consume) {
    InterpreterHost host;
    par::pipeline(n, block, work_per_item, std::forward<P>(produce), std::forward<C>(consume), host);
}

}  // namespace tq
