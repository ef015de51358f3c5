#include "construction_lock.hpp"

#include "gil_parallel.hpp"
#include "objects.hpp"
#include "process_state.hpp"
#include "waits.hpp"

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

// Gives up the turns of this module's locks that the calling thread holds.
extern "C" void leave_this_modules_turns() noexcept {
    const std::thread::id me = std::this_thread::get_id();
    for (size_t i = 0; i < g_lock_count; ++i) g_locks[i]->give_up(me);
}

}  // namespace

ConstructionLock::ConstructionLock() {
    // The first lock of the module (made with the interpreter lock held, as
    // every other) registers the module's fork handlers and its turns.
    if (g_lock_count == 0) {
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        if (process::state().register_turns(leave_this_modules_turns) < 0) throw_error();
    }
    if (g_lock_count >= kMaxLocks) raise(PyExc_SystemError, "a module has more construction locks than it keeps");
    g_locks[g_lock_count++] = this;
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
    const std::thread::id me = std::this_thread::get_id();
    for (size_t i = 0; i < g_lock_count; ++i) {
        ConstructionLock* l = g_locks[i];
        // The forking thread's constructions under way are still under way
        // in the child's thread (the same thread, by its identifier): what
        // it constructs there is nested in them.
        l->inherited_ = (l->depth_ != 0 && l->owner_ == me ? l->depth_ : 0) + (l->heir_ == me ? l->inherited_ : 0);
        l->heir_ = me;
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

bool ConstructionLock::nested_here() {
    std::lock_guard<std::mutex> lk(mu_);
    return depth_ > 1 || (inherited_ > 0 && heir_ == std::this_thread::get_id());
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

ConstructionLock::Hold::Hold(ConstructionLock& lock) : lock_(lock), pid_(getpid()) {
    lock_.acquire();
    nested_ = lock_.nested_here();
}

ConstructionLock::Hold::~Hold() {
    if (getpid() == pid_) lock_.release();
}

}  // namespace tq
