#include "construction_lock.hpp"

#include "gil_parallel.hpp"

#include <chrono>
#include <new>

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

extern "C" void prepare_fork() { ConstructionLock::before_fork(); }
extern "C" void parent_after_fork() { ConstructionLock::after_fork_in_parent(); }
extern "C" void child_after_fork() { ConstructionLock::after_fork_in_child(); }

// How long a waiting thread stays without the interpreter lock before it
// runs the signal handlers.
constexpr std::chrono::milliseconds kWaitSlice{20};

}  // namespace

ConstructionLock::ConstructionLock() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(prepare_fork, parent_after_fork, child_after_fork); });
    if (g_lock_count < kMaxLocks) g_locks[g_lock_count++] = this;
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
    for (;;) {
        bool taken = false;
        {
            LockRelease interpreter;
            interpreter.release();
            std::unique_lock<std::mutex> lk(mu_);  // given back before the interpreter lock is taken
            taken = cv_.wait_for(lk, kWaitSlice, [&] { return take(me); });
        }
        if (taken) return;
        check_signals();
    }
}

void ConstructionLock::release() {
    std::lock_guard<std::mutex> lk(mu_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        cv_.notify_one();
    }
}

ConstructionLock::Hold::Hold(ConstructionLock& lock) : lock_(lock), pid_(getpid()) { lock_.acquire(); }

ConstructionLock::Hold::~Hold() {
    if (getpid() == pid_) lock_.release();
}

}  // namespace tq
