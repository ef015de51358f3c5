// When the calling thread last took the interpreter lock back: the clock of
// the other threads' turns (gil_parallel.hpp: LockRelease sets it, LockTurns
// reads it), which every module also touches as it is imported
// (binding.cpp: run_exec; CMakeLists.txt says why).
#pragma once

#include <chrono>

namespace tq {

// The start of the calling thread's present hold on the interpreter lock, as
// far as this module's copy of this folder can tell (the epoch before its
// first release through a LockRelease).
inline std::chrono::steady_clock::time_point& lock_taken_at() {
    static thread_local std::chrono::steady_clock::time_point taken{};
    return taken;
}

}  // namespace tq
