// The waits of the worker roads and of the construction turns, the parking of
// a thread for good, and the blocking of signals in a thread.
#pragma once

#include <chrono>
#include <csignal>

#include <pthread.h>
#include <unistd.h>

namespace tq {

// How long each wait stays away (without the interpreter lock, or asleep)
// before it looks again: at the signals (in the main thread), at its
// processes, at the exit.  A longer slice costs the latency of that look; a
// shorter one wakes the thread more often for nothing.
namespace slices {
constexpr std::chrono::milliseconds construction_turn{20};  // then the signals' check
constexpr std::chrono::milliseconds process_end{20};  // a poll of the sentinels, then the system's word
// multiprocessing's wait on the sentinels of a road's workers, then the
// signals' check (a SIGINT that another thread took leaves that wait asleep)
constexpr std::chrono::milliseconds sentinels{100};
constexpr std::chrono::milliseconds pool_results{2};  // a poll of a pool's sentinels, then a look at its results
constexpr std::chrono::milliseconds pool_stop{10};  // a look at terminate()'s thread and the task queue
constexpr std::chrono::milliseconds exit_status{1};  // an exit code another thread of multiprocessing is storing
constexpr std::chrono::milliseconds parent_watch{50};  // a worker's look at its parent
}  // namespace slices

// Runs `step(slice)` until it answers true (done) or `limit` has passed
// since the call, each time with the time to wait: `slice`, or what is left
// of the limit when that is less.  `step` waits (at most that long) and
// answers whether the awaited thing has come; it is called once more,
// with a slice of zero, when the limit has passed.  True when done.
template <class Step>
bool wait_in_slices(std::chrono::steady_clock::duration limit, std::chrono::milliseconds slice, Step&& step) {
    using clock = std::chrono::steady_clock;
    const auto deadline = limit == clock::duration::max() ? clock::time_point::max() : clock::now() + limit;
    for (;;) {
        const auto left = deadline - clock::now();
        if (left <= clock::duration::zero()) return step(std::chrono::milliseconds::zero());
        const auto wait = left < slice ? std::chrono::duration_cast<std::chrono::milliseconds>(left) : slice;
        if (step(wait)) return true;
    }
}

// No limit: the wait ends only when its step says so.
constexpr std::chrono::steady_clock::duration kNoLimit = std::chrono::steady_clock::duration::max();

// Parks the calling thread for good: it blocks every signal (they reach the
// other threads) and sleeps until the process ends.  For a thread that must
// never run again (exit_stage.hpp, thread_end.cpp); it holds no lock then.
[[noreturn]] inline void park_forever() noexcept {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) ::pause();
}

// While it lives (or until end()), signal `only` (0: every signal) is blocked
// in the calling thread; the mask it had comes back after.
class SignalsBlocked {
public:
    explicit SignalsBlocked(int only = 0) noexcept {
        sigset_t set;
        sigfillset(&set);
        if (only != 0) {
            sigemptyset(&set);
            sigaddset(&set, only);
        }
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~SignalsBlocked() { end(); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
    void end() noexcept {
        if (ended_) return;
        ended_ = true;
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

private:
    sigset_t before_;
    bool ended_ = false;
};

}  // namespace tq
