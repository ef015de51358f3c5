// Native work without the interpreter lock, and the interpreter's side of
// the parallel helper (kernel/parallel.hpp).
//
// without_gil(work) is the one way the modules give the lock up around native
// code: the calling thread gives up the interpreter lock while `work` runs
// and takes it back when it returns or throws.  `work` touches no Python
// object.  Long work that runs the parallel helper takes the helper's host
// and limits (see without_gil below): the host checks for signals between
// chunks, so that Ctrl-C stops a long loop with KeyboardInterrupt.  Shorter
// native stretches inside a loop check for signals between two stretches,
// with the lock held (check_signals).  Everything here is called with the
// lock held and returns (or throws) with it held.
#pragma once

#include "binding.hpp"
#include "kernel/parallel.hpp"

#include <chrono>
#include <type_traits>
#include <utility>

namespace tq {

// The calling thread's hold on the interpreter lock: release() gives it up,
// hold() takes it back (each does nothing when already done), and the
// destructor takes it back.
class LockRelease {
public:
    LockRelease() = default;
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;
    ~LockRelease() { hold(); }
    void release() {
        if (!saved_) saved_ = PyEval_SaveThread();
    }
    void hold() {
        if (saved_) {
            PyEval_RestoreThread(saved_);
            saved_ = nullptr;
        }
    }
    bool released() const { return saved_ != nullptr; }

private:
    PyThreadState* saved_ = nullptr;
};

// The parallel helper's host for work without the lock.
class InterpreterHost : public par::Host {
public:
    InterpreterHost() = default;
    InterpreterHost(const InterpreterHost&) = delete;
    InterpreterHost& operator=(const InterpreterHost&) = delete;

    // Runs the signal handlers (taking the lock back for them when it was
    // given up, at most every 10 ms: taking it may wait for another thread);
    // a handler's exception leaves as py::error_already_set, with the lock
    // held.
    void poll() override {
        const bool released = lock_.released();
        if (released) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_ < std::chrono::milliseconds(10)) return;
            last_ = now;
        }
        lock_.hold();
        if (PyErr_CheckSignals() < 0) throw py::error_already_set();
        if (released) lock_.release();
    }
    void release() override { lock_.release(); }
    void hold() override { lock_.hold(); }

private:
    LockRelease lock_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Runs `work` with the interpreter lock given up and returns what it
// returns, the lock held again (also when it throws).  `work` is either
//   work()                              a native stretch, or
//   work(par::Host& host, const par::Limits& limits)
//                                       work that runs the parallel helper:
//                                       `host` polls for signals between its
//                                       chunks, `limits` were read with the
//                                       lock held.
template <class F>
decltype(auto) without_gil(F&& work) {
    if constexpr (std::is_invocable_v<F&, par::Host&, const par::Limits&>) {
        const par::Limits limits = par::limits();  // read with the lock held
        InterpreterHost host;
        host.release();
        return work(static_cast<par::Host&>(host), limits);
    } else {
        LockRelease lock;
        lock.release();
        return work();
    }
}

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
    return without_gil([&](par::Host& host, const par::Limits& limits) {
        return par::for_ranges(n, work_per_item, max_slots, std::forward<F>(body), host, limits);
    });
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
