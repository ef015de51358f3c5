#include "parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace tq::par {

size_t usable_cpus() {
    // A set of CPU_SETSIZE CPUs on the stack does for most machines; a
    // kernel that knows more CPUs refuses it (EINVAL), and the set is then
    // made larger until it holds the kernel's whole mask.
    cpu_set_t fixed;
    if (sched_getaffinity(0, sizeof fixed, &fixed) == 0) return std::max(CPU_COUNT(&fixed), 1);
    bool larger = errno == EINVAL;
    for (int cpus = 2 * CPU_SETSIZE; larger && cpus <= (1 << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        const bool read = sched_getaffinity(0, size, set) == 0;
        larger = !read && errno == EINVAL;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) return std::max(count, 1);
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

Limits limits() {
    if (const char* v = std::getenv("TARQUELL_PARALLEL_TEST")) {
        char* end = nullptr;
        const long k = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && k >= 1 && k <= static_cast<long>(kMaxThreads))
            return Limits{static_cast<size_t>(k), 1, 1, 1, true};
    }
    // About a quarter of a million cells pays for a thread's start; a poll
    // every 64k cells answers a signal within a fraction of a millisecond of
    // arithmetic.
    const size_t threads = std::clamp<size_t>(usable_cpus(), 1, kMaxThreads);
    return Limits{threads, size_t{1} << 18, size_t{1} << 16, size_t{1} << 18, false};
}

namespace {

struct Range {
    size_t begin, end, slot;
};

// A set of ranges run by helper threads (and the calling thread for what
// could not be started), joined on every road.
class Batch {
public:
    Batch(Body body, size_t chunk, size_t threads) : body_(std::move(body)), chunk_(std::max<size_t>(chunk, 1)) {
        threads_.reserve(threads);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            stop_.store(true);
            cv_.notify_all();
        }
        join();
    }

    // Starts a helper thread on the range; without a thread to be had the
    // range is left to the calling thread.
    void start(Range r) {
        {
            std::lock_guard<std::mutex> lk(mu_);
            ++running_;
        }
        try {
            threads_.emplace_back([this, r] {
                try {
                    run(r, nullptr);
                } catch (...) {
                    fail(std::current_exception());
                }
                // Every end is announced, not only the last: a quiet poll may
                // be waiting for the helpers still running to park, and one
                // that ends instead leaves the others parked already.
                std::lock_guard<std::mutex> lk(mu_);
                --running_;
                cv_.notify_all();
            });
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lk(mu_);
            --running_;
            inline_.push_back(r);
        }
    }
    // A range for the calling thread.
    void keep(Range r) { inline_.push_back(r); }

    // Runs the calling thread's ranges, waits for the helpers, joins them and
    // rethrows the first exception.
    void finish(Host& host) {
        try {
            for (const Range& r : inline_) run(r, &host);
        } catch (...) {
            fail(std::current_exception());
        }
        inline_.clear();
        wait(host);
        join();
        if (error_) std::rethrow_exception(error_);
    }

private:
    // host: the calling thread's (which polls); null on helper threads
    // (which park while the calling thread polls quietly).
    void run(const Range& r, Host* host) {
        for (size_t b = r.begin; b < r.end && !stop_.load(std::memory_order_relaxed); b += chunk_) {
            body_(b, std::min(r.end, b + chunk_), r.slot);
            if (stop_.load(std::memory_order_relaxed)) break;
            if (host)
                poll(*host);
            else if (pause_.load())
                park();
        }
    }
    void park() {
        std::unique_lock<std::mutex> lk(mu_);
        ++parked_;
        cv_.notify_all();
        cv_.wait(lk, [this] { return !pause_.load() || stop_.load(); });
        --parked_;
    }
    // The host's poll; a quiet host polls with every helper parked.
    void poll(Host& host) {
        if (!host.quiet()) {
            host.poll();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_poll_ < std::chrono::milliseconds(10)) return;
        last_poll_ = now;
        struct Resume {
            Batch* b;
            ~Resume() {
                std::lock_guard<std::mutex> lk(b->mu_);
                b->pause_.store(false);
                b->cv_.notify_all();
            }
        } resume{this};
        {
            std::unique_lock<std::mutex> lk(mu_);
            pause_.store(true);
            cv_.wait(lk, [this] { return parked_ == running_ || stop_.load(); });
            // Stopping: the helpers finish their chunks rather than park,
            // and the work ends without this poll.
            if (stop_.load()) return;
        }
        host.poll();
    }
    void fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> lk(mu_);
        if (!error_) error_ = e;
        stop_.store(true);
        cv_.notify_all();
    }
    void wait(Host& host) {
        std::unique_lock<std::mutex> lk(mu_);
        while (running_ > 0) {
            if (cv_.wait_for(lk, std::chrono::milliseconds(20), [this] { return running_ == 0; })) break;
            if (error_) continue;  // stopping: only wait
            lk.unlock();
            try {
                poll(host);
            } catch (...) {
                fail(std::current_exception());
            }
            lk.lock();
        }
    }
    void join() {
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    Body body_;
    size_t chunk_;
    std::vector<std::thread> threads_;
    std::vector<Range> inline_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pause_{false};
    size_t parked_ = 0;
    std::chrono::steady_clock::time_point last_poll_ = std::chrono::steady_clock::now();
    std::mutex mu_;
    std::condition_variable cv_;
    size_t running_ = 0;
    std::exception_ptr error_;
};

size_t items_of(size_t work, size_t work_per_item) { return std::max<size_t>(1, work / std::max<size_t>(work_per_item, 1)); }

// Cuts [b0, b1) into at most `parts` consecutive non-empty ranges.
std::vector<Range> cut(size_t b0, size_t b1, size_t parts) {
    std::vector<Range> out;
    const size_t n = b1 - b0;
    if (n == 0) return out;
    parts = std::clamp<size_t>(parts, 1, n);
    const size_t size = (n + parts - 1) / parts;
    for (size_t b = b0, s = 0; b < b1; b += size, ++s) out.push_back(Range{b, std::min(b1, b + size), s});
    return out;
}

// Finishes the batch with the interpreter given up, taken back on every road.
void finish_released(Batch& batch, Host& host) {
    host.release();
    try {
        batch.finish(host);
    } catch (...) {
        host.hold();
        throw;
    }
    host.hold();
}

}  // namespace

size_t for_ranges(size_t n, size_t work_per_item, size_t max_slots, const Body& body, Host& host,
                  const Limits& L) {
    const size_t work = n * std::max<size_t>(work_per_item, 1);
    const size_t want = std::min({max_slots, L.threads, std::max<size_t>(work / L.thread_work, 1)});
    std::vector<Range> ranges = cut(0, n, want);
    if (ranges.empty()) ranges.push_back(Range{0, 0, 0});
    Batch batch(body, items_of(L.chunk_work, work_per_item), ranges.size());
    for (size_t s = 1; s < ranges.size(); ++s) batch.start(ranges[s]);
    // The calling thread takes the first range, and whatever found no thread.
    batch.keep(ranges[0]);
    batch.finish(host);
    return ranges.size();
}

std::vector<size_t> largest_first(const std::vector<uint64_t>& cost) {
    std::vector<size_t> order(cost.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&cost](size_t a, size_t b) { return cost[a] > cost[b]; });
    return order;
}

namespace {

// One by_cost call: the items in largest_first order, taken from the front by
// the helpers and from the back by the calling thread; each item's end is
// published, and the calling thread settles the items in the order they end
// and consumes the settled prefix in item order.
class CostRun {
public:
    CostRun(const std::vector<uint64_t>& cost, const ItemProduce& produce, size_t chunk)
        : cost_(cost), produce_(produce), chunk_(std::max<size_t>(chunk, 1)), order_(largest_first(cost)),
          done_(new std::atomic<bool>[cost.size()]), ended_(cost.size()), published_(new std::atomic<bool>[cost.size()]),
          back_(cost.size()) {
        for (size_t i = 0; i < cost.size(); ++i) {
            done_[i].store(false, std::memory_order_relaxed);
            published_[i].store(false, std::memory_order_relaxed);
        }
    }
    CostRun(const CostRun&) = delete;
    CostRun& operator=(const CostRun&) = delete;
    // Every road: the helpers stop at their next item and are joined.
    ~CostRun() {
        stop_.store(true);
        for (std::thread& t : threads_) t.join();
    }

    // Helper threads for slots 1 .. helpers; a thread that cannot be started
    // leaves its items to the others.
    void start(size_t helpers) {
        for (size_t s = 1; s <= helpers; ++s) {
            try {
                threads_.emplace_back([this, s] { help(s); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    // The calling thread's part, with the interpreter held on entry and on
    // every exit: settle what has ended, consume what is settled, else
    // produce from the back, else wait for the next item to end.
    void run(const ItemConsume& consume, const ItemSettle& settle, Host& host) {
        const size_t n = cost_.size();
        size_t next = 0;     // the first item not consumed (not waited for, without a consumer)
        size_t settled = 0;  // the items of ended_[0, settled) are settled
        std::vector<char> ready(settle ? n : 0);
        bool released = false;
        auto hold = [&] {
            if (released) host.hold();
            released = false;
        };
        auto release = [&] {
            if (!released) host.release();
            released = true;
        };
        try {
            while (next < n) {
                if (error()) break;
                if (settle) {
                    size_t upto = settled;
                    while (upto < n && published_[upto].load(std::memory_order_acquire)) ++upto;
                    if (upto > settled) hold();
                    for (; settled < upto; ++settled) {
                        settle(ended_[settled]);
                        ready[ended_[settled]] = 1;
                    }
                }
                size_t end = next;
                if (settle)
                    while (end < n && ready[end]) ++end;
                else
                    while (end < n && done_[end].load(std::memory_order_acquire)) ++end;
                if (end > next) {
                    if (consume) {
                        hold();
                        consume(next, end);
                    }
                    next = end;
                    host.poll();
                    continue;
                }
                std::vector<size_t> mine = take_back();
                if (!mine.empty()) {
                    release();
                    for (size_t i : mine) {
                        if (stop_.load(std::memory_order_relaxed)) break;
                        produce_(i, 0);
                        finished(i);
                    }
                    host.poll();
                    continue;
                }
                release();
                wait_for(next, settle ? settled : n);
                host.poll();
            }
        } catch (...) {
            fail(std::current_exception());
        }
        stop_.store(true);
        release();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        hold();
        if (error_) std::rethrow_exception(error_);
    }

private:
    void help(size_t slot) {
        try {
            for (size_t i; !stop_.load(std::memory_order_relaxed) && take_front(i);) {
                produce_(i, slot);
                finished(i);
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }
    bool take_front(size_t& item) {
        std::lock_guard<std::mutex> lk(mu_);
        if (front_ == back_) return false;
        item = order_[front_++];
        return true;
    }
    // The smallest items left, up to a chunk of work (at least one item).
    std::vector<size_t> take_back() {
        std::vector<size_t> items;
        std::lock_guard<std::mutex> lk(mu_);
        for (size_t work = 0; back_ > front_ && (items.empty() || work < chunk_);) {
            const size_t i = order_[--back_];
            work += std::max<uint64_t>(cost_[i], 1);
            items.push_back(i);
        }
        return items;
    }
    // Item i has ended: its place in the order of the ends, then its flag.
    void finished(size_t i) {
        const size_t at = ends_.fetch_add(1);
        ended_[at] = i;
        published_[at].store(true, std::memory_order_release);
        done_[i].store(true);
        if (waiting_.load()) {
            std::lock_guard<std::mutex> lk(mu_);
            cv_.notify_all();
        }
    }
    // Until item i has ended, or the end at place `end` is published (n:
    // none is awaited), a helper fails, or 20 ms have passed (the caller
    // polls).
    void wait_for(size_t i, size_t end) {
        std::unique_lock<std::mutex> lk(mu_);
        waiting_.store(true);
        cv_.wait_for(lk, std::chrono::milliseconds(20), [&] {
            return done_[i].load() || (end < cost_.size() && published_[end].load()) || error_ != nullptr;
        });
        waiting_.store(false);
    }
    void fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> lk(mu_);
        if (!error_) error_ = e;
        stop_.store(true);
        cv_.notify_all();
    }
    bool error() {
        std::lock_guard<std::mutex> lk(mu_);
        return error_ != nullptr;
    }

    const std::vector<uint64_t>& cost_;
    const ItemProduce& produce_;
    const size_t chunk_;
    const std::vector<size_t> order_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    // The items in the order they ended: ended_[k] is published once
    // published_[k] is set.
    std::vector<size_t> ended_;
    std::unique_ptr<std::atomic<bool>[]> published_;
    std::atomic<size_t> ends_{0};
    size_t front_ = 0, back_;  // order_[front_, back_) not taken yet (under mu_)
    std::atomic<bool> stop_{false}, waiting_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

}  // namespace

size_t by_cost(const std::vector<uint64_t>& cost, size_t max_slots, const ItemProduce& produce,
               const ItemConsume& consume, Host& host, const Limits& L, const ItemSettle& settle) {
    const size_t n = cost.size();
    uint64_t total = 0;
    for (uint64_t c : cost) total += std::max<uint64_t>(c, 1);
    const size_t want = std::min<uint64_t>({max_slots, L.threads, std::max<uint64_t>(total / L.thread_work, 1), n});
    if (want <= 1) {
        // One slot: in index order, a chunk of work at a time, each chunk
        // settled and consumed as soon as it is made.
        for (size_t b = 0; b < n;) {
            size_t e = b;
            for (uint64_t work = 0; e < n && (e == b || work < L.chunk_work); ++e) work += std::max<uint64_t>(cost[e], 1);
            host.release();
            try {
                for (size_t i = b; i < e; ++i) produce(i, 0);
            } catch (...) {
                host.hold();
                throw;
            }
            host.hold();
            if (settle)
                for (size_t i = b; i < e; ++i) settle(i);
            if (consume) consume(b, e);
            host.poll();
            b = e;
        }
        return 1;
    }
    CostRun run(cost, produce, L.chunk_work);
    run.start(want - 1);
    run.run(consume, settle, host);
    return want;
}

size_t block_items(size_t work_per_item, const Limits& L) {
    if (L.test) return 3;  // several items, each on a thread of its own
    return items_of(L.block_work, work_per_item);
}

void pipeline(size_t n, size_t block, size_t work_per_item, const Produce& produce, const Consume& consume,
              Host& host, const Limits& L) {
    if (n == 0) return;
    block = std::max<size_t>(block, 1);
    const size_t chunk = items_of(L.chunk_work, work_per_item);
    auto parts = [&](size_t b0, size_t b1) {
        const size_t work = (b1 - b0) * std::max<size_t>(work_per_item, 1);
        return std::min(L.threads, std::max<size_t>(work / L.thread_work, 1));
    };
    // The first block: the calling thread works on it with the helpers.
    {
        const size_t b1 = std::min(n, block);
        Batch first([&produce](size_t b, size_t e, size_t) { produce(b, e, 0); }, chunk, L.threads);
        std::vector<Range> ranges = cut(0, b1, parts(0, b1));
        for (size_t s = 1; s < ranges.size(); ++s) first.start(ranges[s]);
        first.keep(ranges[0]);
        finish_released(first, host);
    }
    // Then each block is consumed while the helpers produce the next one;
    // the calling thread, which consumes, leaves them at least one thread.
    for (size_t b0 = 0, which = 0; b0 < n; b0 += block, which ^= 1) {
        const size_t b1 = std::min(n, b0 + block);
        const size_t n0 = b1, n1 = std::min(n, b1 + block);
        const int other = static_cast<int>(which ^ 1);
        Batch next([&produce, other](size_t b, size_t e, size_t) { produce(b, e, other); }, chunk, L.threads);
        if (n0 < n1) {
            const size_t helpers = std::max<size_t>(1, std::min(parts(n0, n1), L.threads - (L.threads > 1 ? 1 : 0)));
            for (const Range& r : cut(n0, n1, helpers)) {
                if (L.threads > 1)
                    next.start(r);
                else
                    next.keep(r);
            }
        }
        consume(b0, b1, static_cast<int>(which));
        host.poll();
        finish_released(next, host);
    }
}

}  // namespace tq::par
