// The registry of every module's construction turns, which a thread parked
// for good gives up (construction_lock.hpp).
#include "owner.hpp"

#include <vector>

namespace tq::process::owner {

namespace {

using Leave = void (*)() noexcept;

// Every module's function that gives up its own turns (the list lives as
// long as the process).
std::vector<Leave>& turns() {
    static auto* leaves = new std::vector<Leave>;
    return *leaves;
}

}  // namespace

int register_turns(Leave leave) noexcept {
    return guarded([&] {
        turns().push_back(leave);
        return 0;
    });
}

void leave_all_turns() noexcept {
    for (Leave leave : turns()) leave();
}

}  // namespace tq::process::owner
