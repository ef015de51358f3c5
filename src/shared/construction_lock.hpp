// The lock that serialises a module's constructions across the threads of a
// process.
//
// lentivo's sparse constructions and morvane's sorting construction hand
// their context to later steps and to forked workers through module-level
// names (and a few C++ globals); two constructions overlapping in two
// threads would read each other's context.  Each of the two modules holds
// one ConstructionLock, and every construction of the module holds it from
// its first step to its last (ConstructionLock::Hold), so overlapping
// constructions give the results they give one after the other.
//
// - Re-entrant: a construction nested in the same thread (a subclass
//   callback that constructs again) takes it again and goes on as it would
//   without the lock; the owner thread and the depth are kept.  Hold::nested()
//   tells such a construction that it runs within another one of the module
//   (which then saves and puts back the module-level context around it,
//   nested_context.hpp).
// - A thread that waits for it gives up the interpreter lock while it waits.
//   The main thread waits in slices of 20 ms and runs the signal handlers
//   between two slices: Ctrl-C (any handler that raises) stops the wait with
//   the handler's exception.  Another thread, which runs no signal handler,
//   takes the interpreter lock back only once the lock is its own, so that a
//   daemon thread left waiting lets the process exit.
// - Released on every road: Hold's destructor, also while an exception
//   unwinds.
// - Across fork: the child of a fork starts with the lock free (a handler
//   registered with pthread_atfork), whichever thread held it in the parent;
//   a Hold inherited from the parent's stack releases nothing in the child.
//   The constructions under way in the forking thread stay under way in the
//   child's one thread (the forking thread, by its identifier): a forked
//   worker of a construction runs within that construction, and a
//   construction it starts is nested in it.
// - A thread parked for good as the interpreter exits (exit_stage.hpp) gives
//   up every turn it holds, of every module (each module lists the function
//   that gives up its own with the process's state, process_state.hpp):
//   a program's atexit handler that constructs, or another daemon thread,
//   then takes the turn instead of waiting for it for ever.  The module-level
//   context stays as the parked construction left it; the next construction
//   binds it anew, and the parked one never reads it again.
// - Order: a module whose construction runs another module's (lentivo's
//   sparse constructions build a morvane sorting digraph) takes its own lock
//   first; morvane's construction takes no other.
//
// Made and used with the interpreter lock held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include <sys/types.h>

namespace tq {

class ConstructionLock {
public:
    // The module's lock, made once and never destroyed: a daemon thread may
    // still wait for it while the process exits, and destroying a condition
    // variable that has a waiter waits for that waiter, for ever.
    static ConstructionLock& make() { return *new ConstructionLock; }
    ConstructionLock(const ConstructionLock&) = delete;
    ConstructionLock& operator=(const ConstructionLock&) = delete;

    // Holds the lock for its lifetime: waits (see above) until the lock is
    // free or held by the calling thread; a signal handler's exception
    // leaves as py::error_already_set, the lock not taken.
    class Hold {
    public:
        explicit Hold(ConstructionLock& lock);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // True when another construction of the module was already under
        // way in this thread when this one took the lock (in this process,
        // or in the thread that forked it, within that construction).
        bool nested() const { return nested_; }

    private:
        ConstructionLock& lock_;
        pid_t pid_;  // the process that took it
        bool nested_ = false;
    };

    // Frees this lock when `me` holds it, whatever the depth: for a thread
    // parked for good, which gives up every turn it holds.
    void give_up(std::thread::id me);

    // For the fork handlers: every lock of this module.
    static void before_fork();
    static void after_fork_in_parent();
    static void after_fork_in_child();

private:
    ConstructionLock();
    ~ConstructionLock() = default;
    void acquire();
    void release();
    // Takes the lock for the calling thread when it is free or already its
    // own; mu_ held.
    bool take(std::thread::id me);
    // Hold::nested() for the calling thread, which has just taken the lock.
    bool nested_here();

    std::mutex mu_;
    std::condition_variable cv_;
    std::thread::id owner_;
    size_t depth_ = 0;
    // In a forked child: the depth at which the forking thread held the lock
    // in the parent (0: it did not), and that thread.
    size_t inherited_ = 0;
    std::thread::id heir_;
};

}  // namespace tq
