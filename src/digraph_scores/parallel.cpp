/*
 * Splits loops over index ranges among a few threads. The chunked entry point cuts the range into
 * stretches of bounded work, releases the interpreter lock for each and hands it to the range
 * splitter, then retakes the lock to look at signals. Loop bodies therefore run without the lock
 * there and must not touch Python objects.
 */
#include "parallel.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace digraph_scores {

namespace {

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
size_t max_threads() {
    static const size_t n = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    return n;
}

// About a quarter of a million units of work pay for a thread's start.
constexpr size_t kWorkPerThread = size_t(1) << 18;
// Signals are looked at after about this much work (a few milliseconds).
constexpr size_t kWorkPerChunk = size_t(1) << 23;

}  // namespace

void parallel_ranges(size_t n, size_t work, const std::function<void(size_t, size_t)>& body) {
    if (n == 0) return;
    size_t slots = std::min({max_threads(), std::max<size_t>(work / kWorkPerThread, 1), n});
    if (slots <= 1) {
        body(0, n);
        return;
    }
    const size_t chunk = (n + slots - 1) / slots;
    // Rounding the chunk up can leave fewer ranges than slots: n = 10 with 8 slots gives chunks of
    // 2, hence 5 ranges; a slot 6 would begin at 12, past the end.
    slots = (n + chunk - 1) / chunk;
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&](size_t s) {
        // An exception leaving a thread's function would end the process, so the first one caught
        // is kept for the caller.
        try {
            body(s * chunk, std::min(n, s * chunk + chunk));
        } catch (...) {
            std::lock_guard<std::mutex> g(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(slots - 1);
    size_t s = 1;
    for (; s < slots; ++s) {
        try {
            threads.emplace_back(run, s);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the remaining ranges run here
        }
    }
    run(0);
    for (size_t r = s; r < slots; ++r) run(r);
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

void chunks_without_gil(size_t n, size_t cellsPerItem, const std::function<void(size_t, size_t)>& body) {
    const size_t per = std::max<size_t>(cellsPerItem, 1);
    const size_t items = std::max<size_t>(kWorkPerChunk / per, 1);
    for (size_t b = 0; b < n; b += items) {
        const size_t e = std::min(n, b + items);
        {
            pybind11::gil_scoped_release nogil;
            parallel_ranges(e - b, (e - b) * per, [&](size_t lo, size_t hi) { body(b + lo, b + hi); });
        }
        if (PyErr_CheckSignals() < 0) tq::throw_error();
    }
}

}  // namespace digraph_scores
