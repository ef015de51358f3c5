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
// with the lock held (check_signals).  Long loops that need the lock (those
// that make or read Python objects) give the other threads their turn
// (LockTurns).  Everything here is called with the lock held and returns (or
// throws) with it held.
#pragma once

#include "binding.hpp"
#include "kernel/parallel.hpp"
#include "lock_clock.hpp"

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
            lock_taken_at() = std::chrono::steady_clock::now();
        }
    }
    bool released() const { return saved_ != nullptr; }

private:
    PyThreadState* saved_ = nullptr;
};

// The other threads' turns in a long loop that holds the interpreter lock.
//
// The interpreter's own loop gives the lock up when another thread has asked
// for it; a loop of ours that makes or reads Python objects keeps it to its
// end, and every other Python thread waits that long.  Such a loop calls
// pass() at the points where it may give the lock up: every `stride` calls
// (a count that takes some microseconds of the loop's work) pass() reads the
// clock, and when the thread has held the lock for two switch intervals
// (sys.getswitchinterval(), read at the first LockTurns and after each
// turn), it gives the lock up and takes it back.  Two, because a waiting
// thread asks for the lock only when it has waited one whole interval
// without the lock changing hands, and a release that it does not win starts
// its wait over: releases spaced by more than one interval let its request
// land, and the next one hands it the lock (the interpreter's forced
// switching makes the releasing thread wait until the waiting one has it).
// So a waiting thread has its turn within three intervals (the interpreter's
// loop: within two), and a release that no thread waits for costs the two
// calls alone.
//
// A point is safe when the loop holds there no borrowed reference, and no
// position of an iteration (a PyDict_Next position, a sequence's item array),
// into an object that another thread can reach, and walks a sequence of its
// own (a C++ array of strong references, objects it made and has not handed
// out): the other threads may run any code during the turn, and change the
// caller's objects; what the loop reads of those after pass() it reads again
// through the interpreter's functions, as the same loop written in Python
// would.  A loop that iterates or borrows from a caller's object between two
// such points is not cut there.  No pass() with a Python error pending, nor
// in the bodies of parallel_for_locked (the helpers read objects under the
// calling thread's hold).
//
// The turn goes through LockRelease: a daemon thread that the interpreter
// ends at its exit as it takes the lock back is parked as after every other
// release (thread_end.cpp).  pass() runs no signal handler: a Ctrl-C stops
// the loop where check_signals stops it; a main thread waiting for the turn
// of a construction (construction_lock.cpp) runs its handlers in the turns.
class LockTurns {
public:
    explicit LockTurns(unsigned stride = 1);
    LockTurns(const LockTurns&) = delete;
    LockTurns& operator=(const LockTurns&) = delete;
    void pass() {
        if (++count_ < stride_) return;
        count_ = 0;
        if (std::chrono::steady_clock::now() - lock_taken_at() >= period_) give();
    }

private:
    void give();
    unsigned stride_, count_ = 0;
    std::chrono::steady_clock::duration period_;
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

// Items of uneven cost produced on helper threads (and the calling thread)
// without the lock, the finished ones consumed in item order on the calling
// thread with it (see par::by_cost; consume may be empty), and with `settle`
// first settled there, one at a time, in the order they end.
template <class P, class C>
size_t by_cost(const std::vector<uint64_t>& cost, size_t max_slots, P&& produce, C&& consume) {
    const par::Limits limits = par::limits();  // read with the lock held
    InterpreterHost host;
    return par::by_cost(cost, max_slots, std::forward<P>(produce), std::forward<C>(consume), host, limits);
}
template <class P, class C, class S>
size_t by_cost(const std::vector<uint64_t>& cost, size_t max_slots, P&& produce, C&& consume, S&& settle) {
    const par::Limits limits = par::limits();  // read with the lock held
    InterpreterHost host;
    return par::by_cost(cost, max_slots, std::forward<P>(produce), std::forward<C>(consume), host, limits,
                        std::forward<S>(settle));
}

// produce on helper threads without the lock, consume on the calling thread
// with it (see par::pipeline).
template <class P, class C>
void pipeline(size_t n, size_t block, size_t work_per_item, P&& produce, C&& consume) {
    InterpreterHost host;
    par::pipeline(n, block, work_per_item, std::forward<P>(produce), std::forward<C>(consume), host);
}

}  // namespace tq
