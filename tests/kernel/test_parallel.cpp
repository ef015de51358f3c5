// The parallel helper: coverage of the items, joining and exceptions on every
// road, stops asked by the poll, quiet polls, the pipeline's order and the
// test switch.
#include "check.hpp"
#include "kernel/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tq::par;

namespace {

// Sets the test switch for the life of the object.
struct TestSwitch {
    explicit TestSwitch(const char* v) {
        if (v)
            setenv("TARQUELL_PARALLEL_TEST", v, 1);
        else
            unsetenv("TARQUELL_PARALLEL_TEST");
    }
    ~TestSwitch() { unsetenv("TARQUELL_PARALLEL_TEST"); }
};

struct CountingHost : Host {
    std::atomic<int> polls{0};
    int throw_at = -1;  // the poll that throws, -1 none
    bool held = true;
    int releases = 0, holds = 0;
    void poll() override {
        if (++polls == throw_at) throw std::runtime_error("stop");
    }
    void release() override {
        held = false;
        ++releases;
    }
    void hold() override {
        held = true;
        ++holds;
    }
};

}  // namespace

TEST(limits_cap_and_test_switch) {
    {
        TestSwitch off(nullptr);
        const Limits L = limits();
        CHECK(L.threads >= 1 && L.threads <= kMaxThreads);
        CHECK(!L.test);
    }
    {
        TestSwitch on("3");
        const Limits L = limits();
        CHECK_EQ(L.threads, size_t{3});
        CHECK(L.test);
        CHECK_EQ(block_items(1000), size_t{3});
    }
    for (const char* bad : {"0", "9", "x", "", "2x"}) {
        TestSwitch s(bad);
        CHECK(!limits().test);
    }
}

TEST(every_item_once_on_every_road) {
    for (const char* mode : {(const char*)nullptr, "1", "2", "8"}) {
        TestSwitch s(mode);
        for (size_t n : {0, 1, 2, 7, 64, 1000}) {
            for (size_t work : {size_t{1}, size_t{1000}, size_t{1} << 20}) {
                std::vector<std::atomic<int>> seen(n);
                std::mutex mu;
                std::set<size_t> slots;
                std::set<std::thread::id> threads;
                CountingHost host;
                const size_t used = for_ranges(n, work, kMaxThreads, [&](size_t b, size_t e, size_t slot) {
                    for (size_t i = b; i < e; ++i) seen[i]++;
                    std::lock_guard<std::mutex> lk(mu);
                    slots.insert(slot);
                    threads.insert(std::this_thread::get_id());
                }, host);
                for (size_t i = 0; i < n; ++i) CHECK_EQ(seen[i].load(), 1);
                CHECK(used >= 1 && used <= kMaxThreads);
                for (size_t s : slots) CHECK(s < used);
                if (mode && std::atoi(mode) > 1 && n >= 8) {
                    // the test switch: a thread per slot, that many slots
                    CHECK_EQ(used, static_cast<size_t>(std::atoi(mode)));
                    CHECK(threads.size() >= 2);
                }
            }
        }
    }
}

TEST(ranges_of_a_slot_arrive_in_order) {
    TestSwitch s("4");
    std::vector<std::vector<size_t>> order(kMaxThreads);
    CountingHost host;
    const size_t used = for_ranges(103, 1, 4, [&](size_t b, size_t e, size_t slot) {
        for (size_t i = b; i < e; ++i) order[slot].push_back(i);
    }, host);
    CHECK_EQ(used, size_t{4});
    size_t next = 0;
    for (size_t s = 0; s < used; ++s)
        for (size_t i : order[s]) CHECK_EQ(i, next++);
    CHECK_EQ(next, size_t{103});
}

TEST(an_exception_in_any_thread_reaches_the_caller_after_all_joined) {
    TestSwitch s("8");
    for (size_t bad : {0, 50, 99}) {  // slot 0 (calling thread), a middle and the last helper
        std::atomic<int> inside{0};
        CountingHost host;
        bool caught = false;
        try {
            for_ranges(100, 1, 8, [&](size_t b, size_t e, size_t) {
                inside++;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                for (size_t i = b; i < e; ++i)
                    if (i == bad) {
                        inside--;
                        throw std::out_of_range("item");
                    }
                inside--;
            }, host);
        } catch (const std::out_of_range&) {
            caught = true;
        }
        CHECK(caught);
        CHECK_EQ(inside.load(), 0);  // no body still running: every thread joined
    }
}

// The helpers' chunks wait for the 3rd poll, which throws: a calling thread
// kept from a CPU between its polls would otherwise leave the helpers
// running through a large share of the items before its 3rd poll.
TEST(a_throwing_poll_stops_the_work_early) {
    TestSwitch s("4");
    std::atomic<size_t> done{0};
    CountingHost host;
    host.throw_at = 3;
    CHECK_THROWS(std::runtime_error, for_ranges(100000, 1, 4, [&](size_t b, size_t e, size_t slot) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (slot != 0 && host.polls.load() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        done += e - b;
    }, host));
    CHECK(done.load() < 1000);
}

TEST(a_quiet_poll_runs_while_no_body_does) {
    TestSwitch s("4");
    struct QuietHost : Host {
        std::atomic<int>* inside;
        int polls = 0, busy = 0;
        bool quiet() const override { return true; }
        void poll() override {
            ++polls;
            if (inside->load() != 0) ++busy;
        }
    } host;
    std::atomic<int> inside{0};
    host.inside = &inside;
    for_ranges(400, 1, 4, [&](size_t b, size_t e, size_t) {
        inside++;
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (e - b)));
        inside--;
    }, host);
    CHECK(host.polls >= 2);  // about 120 ms of work, a poll at most every 10 ms
    CHECK_EQ(host.busy, 0);
}

// Helpers that end their ranges while the calling thread starts a quiet
// poll: the poll waits for the helpers still running to park, so each end
// must wake it.  Every call's chunks end together, a few microseconds around
// the moment the calling thread's first poll falls due; a missed wake-up
// leaves the call waiting for ever, which the watchdog reports.  The calls
// go on for 1.5 s and at least 11 calls, however slowly a loaded machine
// runs them; the watchdog reports a call that has not ended for 10 s.
TEST(helpers_that_end_during_a_quiet_poll_do_not_stall_it) {
    using Clock = std::chrono::steady_clock;
    TestSwitch s("8");
    struct QuietHost : Host {
        bool quiet() const override { return true; }
    };
    std::atomic<bool> done{false};
    std::atomic<long> calls{0};
    std::thread caller([&] {
        const auto t0 = Clock::now();
        while (Clock::now() - t0 < std::chrono::milliseconds(1500) || calls.load() <= 10) {
            QuietHost host;
            const auto start = Clock::now();
            const long spread = calls % 50;
            for_ranges(8, 1, 8, [&](size_t, size_t, size_t slot) {
                const long offset = slot ? (static_cast<long>(slot) * spread) % 41 - 20 : 0;
                const auto until = start + std::chrono::microseconds(10200 + offset);
                while (Clock::now() < until) {
                }
            }, host);
            ++calls;
        }
        done = true;
    });
    long seen = -1;
    for (int still = 0; still < 100 && !done; ++still) {
        const long now = calls.load();
        if (now != seen) still = 0;
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!done) {
        std::fprintf(stderr, "a quiet poll stalled after %ld calls\n", calls.load());
        std::fflush(stderr);
        std::_Exit(1);  // the stalled threads cannot be joined
    }
    caller.join();
    CHECK(calls.load() > 10);
}

TEST(pipeline_consumes_every_block_in_order_from_its_buffer) {
    for (const char* mode : {(const char*)nullptr, "1", "2", "8"}) {
        TestSwitch s(mode);
        for (size_t n : {0, 1, 5, 100}) {
            const size_t block = mode ? block_items(10) : 7;
            std::vector<size_t> buf[2] = {std::vector<size_t>(block), std::vector<size_t>(block)};
            std::vector<size_t> consumed;
            CountingHost host;
            bool held_in_consume = true;
            pipeline(n, block, 10, [&](size_t b, size_t e, int which) {
                for (size_t i = b; i < e; ++i) buf[which][i % block] = i * 3 + 1;
            }, [&](size_t b, size_t e, int which) {
                held_in_consume = held_in_consume && host.held;
                for (size_t i = b; i < e; ++i) {
                    CHECK_EQ(buf[which][i - b], i * 3 + 1);
                    consumed.push_back(i);
                }
            }, host);
            CHECK(held_in_consume);
            CHECK(host.held);
            CHECK_EQ(consumed.size(), n);
            for (size_t i = 0; i < consumed.size(); ++i) CHECK_EQ(consumed[i], i);
        }
    }
}

TEST(pipeline_exceptions_leave_the_interpreter_held) {
    TestSwitch s("3");
    for (int where : {0, 1, 2}) {  // produce of the first block, of a later block, consume
        CountingHost host;
        std::atomic<int> inside{0};
        bool caught = false;
        try {
            pipeline(30, 3, 1, [&](size_t b, size_t e, int) {
                inside++;
                const bool fail = (where == 0 && b == 1) || (where == 1 && b == 20);
                inside--;
                if (fail) throw std::logic_error("produce");
            }, [&](size_t b, size_t, int) {
                if (where == 2 && b == 9) throw std::logic_error("consume");
            }, host);
        } catch (const std::logic_error&) {
            caught = true;
        }
        CHECK(caught);
        CHECK(host.held);
        CHECK_EQ(inside.load(), 0);
    }
}

namespace {

// Costs of every shape: a few large items among many small ones, in an order
// that consecutive ranges would share out badly.
std::vector<uint64_t> uneven_costs(size_t n) {
    std::vector<uint64_t> cost(n);
    for (size_t i = 0; i < n; ++i) cost[i] = (i % 17 == 5) ? 40000 + i : (i % 3 == 0 ? 0 : i % 7 + 1);
    return cost;
}

}  // namespace

TEST(largest_first_is_by_decreasing_cost_ties_in_index_order) {
    const std::vector<uint64_t> cost = {3, 9, 0, 9, 1, 3};
    const std::vector<size_t> want = {1, 3, 0, 5, 4, 2};
    CHECK(largest_first(cost) == want);
    CHECK(largest_first({}).empty());
}

// Every item produced once, on a slot below the count returned, settled (when
// asked) once after it was produced, and consumed once, in item order, after
// it was produced and settled, with the interpreter held; produced with it
// given up.
TEST(by_cost_produces_each_item_once_and_consumes_in_order) {
    for (const char* mode : {(const char*)nullptr, "1", "2", "8"}) {
        TestSwitch s(mode);
        for (size_t n : {0, 1, 2, 7, 300}) {
            for (uint64_t scale : {uint64_t{1}, uint64_t{1} << 12}) {
              for (bool settling : {false, true}) {
                std::vector<uint64_t> cost = uneven_costs(n);
                for (uint64_t& c : cost) c *= scale;
                std::vector<std::atomic<int>> made(n);
                std::vector<int> settled(n, 0);
                std::vector<size_t> consumed;
                std::atomic<bool> produced_held{false};
                std::atomic<size_t> bad_slot{0};
                CountingHost host;
                bool in_order = true, held = true, settled_after = true;
                std::atomic<size_t> top{0};
                ItemSettle settle;
                if (settling)
                    settle = [&](size_t i) {
                        held = held && host.held;
                        settled_after = settled_after && made[i].load() == 1;
                        settled[i]++;
                    };
                const size_t used = by_cost(cost, kMaxThreads, [&](size_t i, size_t slot) {
                    made[i]++;
                    if (slot >= kMaxThreads) bad_slot++;
                    if (slot == 0 && host.held) produced_held = true;
                    size_t t = top.load();
                    while (slot > t && !top.compare_exchange_weak(t, slot)) {
                    }
                }, [&](size_t b, size_t e) {
                    held = held && host.held;
                    for (size_t i = b; i < e; ++i) {
                        in_order = in_order && made[i].load() == 1 && i == consumed.size() &&
                                   settled[i] == (settling ? 1 : 0);
                        consumed.push_back(i);
                    }
                }, host, tq::par::limits(), settle);
                for (size_t i = 0; i < n; ++i) CHECK_EQ(made[i].load(), 1);
                for (size_t i = 0; i < n; ++i) CHECK_EQ(settled[i], settling ? 1 : 0);
                CHECK_EQ(consumed.size(), n);
                CHECK(in_order);
                CHECK(settled_after);
                CHECK(held);
                CHECK(host.held);
                CHECK(!produced_held.load());
                CHECK_EQ(bad_slot.load(), size_t{0});
                CHECK(used >= 1 && top.load() < used);
                if (mode && std::atoi(mode) > 1 && n >= 8) CHECK_EQ(used, static_cast<size_t>(std::atoi(mode)));
              }
            }
        }
    }
}

// The items are settled in the order they end, not in item order: the
// first item, taken by a helper at once, ends only once another item has
// been settled, while the items after it wait for it to be consumed.  (On
// the calling thread, slot 0, it could wait for no one: it is taken there
// only when no helper ran, and then nothing is asked of the order.)
TEST(by_cost_settles_the_items_in_the_order_they_end) {
    TestSwitch s("4");
    std::vector<uint64_t> cost(60, 10);
    cost[0] = 1000;
    std::vector<size_t> settled, consumed;
    std::atomic<bool> one_settled{false}, first_on_helper{false};
    CountingHost host;
    by_cost(cost, 4, [&](size_t i, size_t slot) {
        if (i != 0 || slot == 0) return std::this_thread::sleep_for(std::chrono::microseconds(200));
        first_on_helper.store(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!one_settled.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) consumed.push_back(i);
    }, host, tq::par::limits(), [&](size_t i) {
        settled.push_back(i);
        one_settled.store(true);
    });
    CHECK_EQ(settled.size(), cost.size());
    if (first_on_helper.load()) CHECK(settled.front() != 0);
    CHECK_EQ(consumed.size(), cost.size());
    for (size_t i = 0; i < consumed.size(); ++i) CHECK_EQ(consumed[i], i);
}

// The helpers take the items largest first, the calling thread smallest
// first: each helper's items come by non-increasing cost, the calling
// thread's by non-decreasing cost, and the largest item is a helper's.  The
// calling thread's first item waits until a helper has taken one: helpers
// that a loaded machine starts late would otherwise find every item taken
// from the back, the largest too.
TEST(by_cost_helpers_take_the_largest_the_caller_the_smallest) {
    TestSwitch s("4");
    const std::vector<uint64_t> cost = uneven_costs(200);
    std::vector<std::vector<size_t>> taken(kMaxThreads);
    std::mutex mu;
    std::atomic<bool> a_helper_took{false};
    CountingHost host;
    by_cost(cost, 4, [&](size_t i, size_t slot) {
        if (slot != 0) a_helper_took.store(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (slot == 0 && !a_helper_took.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(cost[i] > 1000 ? 300 : 20));
        std::lock_guard<std::mutex> lk(mu);
        taken[slot].push_back(i);
    }, nullptr, host);
    const std::vector<size_t> order = largest_first(cost);
    size_t helpers_took = 0;
    for (size_t slot = 0; slot < kMaxThreads; ++slot) {
        for (size_t k = 1; k < taken[slot].size(); ++k) {
            const uint64_t before = cost[taken[slot][k - 1]], now = cost[taken[slot][k]];
            CHECK(slot == 0 ? before <= now : before >= now);
        }
        if (slot > 0) helpers_took += taken[slot].size();
    }
    CHECK(helpers_took > 0);
    CHECK(std::find(taken[0].begin(), taken[0].end(), order[0]) == taken[0].end());
}

// The 4th poll's exception: the helpers' items wait for that poll, since
// the helpers could otherwise end all the items before the calling thread
// has polled 4 times (by_cost polls between its own items and while it
// waits, at no fixed count).
TEST(by_cost_exceptions_reach_the_caller_after_all_joined_interpreter_held) {
    for (const char* mode : {"1", "4"}) {
        TestSwitch s(mode);
        // produce of a large item (a helper's), of the smallest (the
        // calling thread's), consume, the 4th poll, settle
        for (int where : {0, 1, 2, 3, 4}) {
            const std::vector<uint64_t> cost = uneven_costs(120);
            const std::vector<size_t> order = largest_first(cost);
            CountingHost host;
            if (where == 3) host.throw_at = 4;
            std::atomic<int> inside{0};
            bool caught = false;
            try {
                by_cost(cost, 4, [&](size_t i, size_t slot) {
                    inside++;
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (where == 3 && slot != 0 && host.polls.load() < 4 &&
                           std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    const bool fail = (where == 0 && i == order[1]) || (where == 1 && i == order.back());
                    inside--;
                    if (fail) throw std::logic_error("produce");
                }, [&](size_t b, size_t e) {
                    if (where == 2 && b <= 60 && 60 < e) throw std::logic_error("consume");
                }, host, tq::par::limits(), [&](size_t i) {
                    if (where == 4 && i == 60) throw std::logic_error("settle");
                });
            } catch (const std::logic_error&) {
                caught = true;
            } catch (const std::runtime_error&) {
                caught = where == 3;
            }
            CHECK(caught);
            CHECK(host.held);
            CHECK_EQ(inside.load(), 0);
        }
    }
}
