// The parallel helper's thread count under a narrowed CPU affinity: the
// process is restricted to one and then two of its CPUs (as taskset would
// start it), the helper must count those and start no more threads, and the
// original mask is put back.
#include "check.hpp"
#include "kernel/parallel.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>

using namespace tq::par;

namespace {

// The calling thread's affinity mask, in a set sized for the kernel's CPUs;
// restored by the destructor.
class SavedMask {
public:
    SavedMask() {
        for (cpus_ = CPU_SETSIZE; cpus_ <= (1 << 22); cpus_ *= 2) {
            set_ = CPU_ALLOC(cpus_);
            size_ = CPU_ALLOC_SIZE(cpus_);
            if (sched_getaffinity(0, size_, set_) == 0) return;
            CPU_FREE(set_);
            set_ = nullptr;
        }
    }
    ~SavedMask() {
        if (!set_) return;
        CHECK(sched_setaffinity(0, size_, set_) == 0);
        CPU_FREE(set_);
    }
    SavedMask(const SavedMask&) = delete;
    SavedMask& operator=(const SavedMask&) = delete;

    bool ok() const { return set_ != nullptr; }
    // The first `k` CPUs of the mask.
    std::vector<int> first(size_t k) const {
        std::vector<int> out;
        for (int c = 0; c < cpus_ && out.size() < k; ++c)
            if (CPU_ISSET_S(c, size_, set_)) out.push_back(c);
        return out;
    }
    // Restricts the calling thread to `chosen`.
    bool narrow(const std::vector<int>& chosen) const {
        cpu_set_t* set = CPU_ALLOC(cpus_);
        CPU_ZERO_S(size_, set);
        for (int c : chosen) CPU_SET_S(c, size_, set);
        const bool done = sched_setaffinity(0, size_, set) == 0;
        CPU_FREE(set);
        return done;
    }

private:
    int cpus_ = 0;
    size_t size_ = 0;
    cpu_set_t* set_ = nullptr;
};

// The slots and the distinct threads of one for_ranges call that has work
// enough for every thread the limits allow.
struct Run {
    size_t used;
    size_t threads;
};
Run big_run() {
    std::mutex mu;
    std::set<std::thread::id> threads;
    Host host;
    const size_t used = for_ranges(kMaxThreads * 4, size_t{1} << 24, kMaxThreads, [&](size_t, size_t, size_t) {
        std::lock_guard<std::mutex> lk(mu);
        threads.insert(std::this_thread::get_id());
    }, host);
    return Run{used, threads.size()};
}

}  // namespace

TEST(the_thread_count_follows_the_affinity_mask) {
    unsetenv("TARQUELL_PARALLEL_TEST");
    size_t all = 0;
    {
        SavedMask saved;  // put back at the end of this block
        CHECK(saved.ok());
        if (!saved.ok()) return;
        all = saved.first(size_t{1} << 22).size();
        CHECK_EQ(usable_cpus(), all);
        for (size_t k : {size_t{1}, size_t{2}}) {
            const std::vector<int> chosen = saved.first(k);
            if (chosen.size() < k) continue;  // a machine of one CPU has no case of two
            CHECK(saved.narrow(chosen));
            CHECK_EQ(usable_cpus(), k);
            CHECK_EQ(limits().threads, k);
            const Run r = big_run();
            CHECK_EQ(r.used, k);
            CHECK_EQ(r.threads, k);
        }
    }
    // The whole mask again: the count comes back, at most kMaxThreads.
    CHECK_EQ(usable_cpus(), all);
    CHECK_EQ(limits().threads, std::min(all, kMaxThreads));
}
