#include "construction_lock.hpp"

#include "gil_parallel.hpp"
#include "objects.hpp"
#include "process_state.hpp"
#include "waits.hpp"

#include <chrono>
#include <new>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace tq {

namespace {

// The locks of this module (one each for the modules that construct), for
// the fork handlers; filled at their creation, with the interpreter lock
// held, and never emptied (the locks live as long as the process).
constexpr size_t kMaxLocks = 4;
ConstructionLock* g_locks[kMaxLocks] = {};
size_t g_lock_count = 0;

// Per thread, the constructions under way of each lock of the module, by its
// slot.  A forked child's thread starts with the forking thread's counts.
thread_local size_t t_under_way[kMaxLocks] = {};

// Gives up the turns of this module's locks that the calling thread holds.
extern "C" void leave_this_modules_turns() {
    const std::thread::id me = std::this_thread::get_id();
    for (size_t i = 0; i < g_lock_count; ++i) g_locks[i]->give_up(me);
}

// Lists this module's function with the process's (the first lock of the
// module).
void register_turns() {
    if (process::state().register_turns(leave_this_modules_turns) < 0) throw_error();
}

extern "C" void prepare_fork() { ConstructionLock::before_fork(); }
extern "C" void parent_after_fork() { ConstructionLock::after_fork_in_parent(); }
extern "C" void child_after_fork() { ConstructionLock::after_fork_in_child(); }

}  // namespace

ConstructionLock::ConstructionLock() : slot_(kMaxLocks) {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(prepare_fork, parent_after_fork, child_after_fork); });
    if (g_lock_count == 0) register_turns();
    if (g_lock_count < kMaxLocks) {
        slot_ = g_lock_count;
        g_locks[g_lock_count++] = this;
    }
}

// The fork runs with every lock's mutex taken, so that no other thread is
// inside one of its short sections at that moment; the child, whose only
// thread is the forking one, makes each lock anew and free: a thread that
// held it in the parent does not exist there, and the forking thread's own
// hold belongs to frames that the child never returns through.
void ConstructionLock::before_fork() {
    for (size_t i = 0; i < g_lock_count; ++i) g_locks[i]->mu_.lock();
}

void ConstructionLock::after_fork_in_parent() {
    for (size_t i = g_lock_count; i-- > 0;) g_locks[i]->mu_.unlock();
}

void ConstructionLock::after_fork_in_child() {
    for (size_t i = 0; i < g_lock_count; ++i) {
        ConstructionLock* l = g_locks[i];
        // Made over the old ones without destroying them: their waiters
        // were threads of the parent.
        new (&l->mu_) std::mutex;
        new (&l->cv_) std::condition_variable;
        l->owner_ = std::thread::id();
        l->depth_ = 0;
    }
}

bool ConstructionLock::take(std::thread::id me) {
    if (depth_ != 0 && owner_ != me) return false;
    owner_ = me;
    ++depth_;
    return true;
}

void ConstructionLock::acquire() {
    const std::thread::id me = std::this_thread::get_id();
    {
        // A holder of mu_ never waits for the interpreter lock, so it may be
        // taken with the interpreter lock held.
        std::lock_guard<std::mutex> lk(mu_);
        if (take(me)) return;
    }
    // Only the main thread runs the signal handlers: it waits in slices and
    // runs them between two.  Another thread waits without the interpreter
    // lock until the lock is its own: a daemon thread still waiting when the
    // interpreter finalizes then never takes the interpreter lock back (the
    // interpreter would end the thread there, unwinding through these frames,
    // and abort the process).
    const bool in_slices = in_main_thread();
    wait_in_slices(kNoLimit, slices::construction_turn, [&](std::chrono::milliseconds slice) {
        bool taken = false;
        {
            LockRelease interpreter;
            interpreter.release();
            std::unique_lock<std::mutex> lk(mu_);  // given back before the interpreter lock is taken
            if (in_slices) {
                taken = cv_.wait_for(lk, slice, [&] { return take(me); });
            } else {
                cv_.wait(lk, [&] { return take(me); });
                taken = true;
            }
        }
        if (!taken) check_signals();
        return taken;
    });
}

bool ConstructionLock::enter() {
    // A lock without a slot (more locks than kMaxLocks) counts by its own
    // depth, in this process only.
    if (slot_ >= kMaxLocks) {
        std::lock_guard<std::mutex> lk(mu_);
        return depth_ > 1;
    }
    return t_under_way[slot_]++ > 0;
}

void ConstructionLock::leave() {
    if (slot_ < kMaxLocks && t_under_way[slot_] > 0) --t_under_way[slot_];
}

void ConstructionLock::release() {
    std::lock_guard<std::mutex> lk(mu_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        cv_.notify_one();
    }
}

void ConstructionLock::give_up(std::thread::id me) {
    std::lock_guard<std::mutex> lk(mu_);
    if (depth_ == 0 || owner_ != me) return;
    depth_ = 0;
    owner_ = std::thread::id();
    cv_.notify_all();
}

void ConstructionLock::leave_turns_of_parked_thread() { process::state().leave_all_turns(); }

ConstructionLock::Hold::Hold(ConstructionLock& lock) : lock_(lock), pid_(getpid()) {
    lock_.acquire();
    nested_ = lock_.enter();
}

ConstructionLock::Hold::~Hold() {
    if (getpid() != pid_) return;
    lock_.leave();
    lock_.release();
}

}  // namespace tq

// ---- The owner's registry -----------------------------------------------------

namespace tq::process::owner {

namespace {

// Every module's function that gives up its own turns (the list lives as
// long as the process).
std::vector<void (*)()>& turns() {
    static auto* leaves = new std::vector<void (*)()>;
    return *leaves;
}

}  // namespace

int register_turns(void (*leave)()) {
    try {
        turns().push_back(leave);
        return 0;
    } catch (...) {
        PyErr_NoMemory();
        return -1;
    }
}

void leave_all_turns() {
    for (void (*leave)() : turns()) leave();
}

}  // namespace tq::process::owner
