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
//   without the lock; the owner thread and the depth are kept.
// - A thread that waits for it gives up the interpreter lock while it waits,
//   in slices of 20 ms, and runs the signal handlers between two slices:
//   Ctrl-C (any handler that raises) stops the wait with the handler's
//   exception.
// - Released on every road: Hold's destructor, also while an exception
//   unwinds.
// - Across fork: the child of a fork starts with the lock free (a handler
//   registered with pthread_atfork), whichever thread held it in the parent;
//   a Hold inherited from the parent's stack releases nothing in the child.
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
    ConstructionLock();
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

    private:
        ConstructionLock& lock_;
        pid_t pid_;  // the process that took it
    };

    // For the fork handlers: every lock of this module.
    static void before_fork();
    static void after_fork_in_parent();
    static void after_fork_in_child();

private:
    void acquire();
    void release();
    // Takes the lock for the calling thread when it is free or already its
    // own; mu_ held.
    bool take(std::thread::id me);

    std::mutex mu_;
    std::condition_variable cv_;
    std::thread::id owner_;
    size_t depth_ = 0;
};

}  // namespace tq
