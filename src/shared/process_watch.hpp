// Watching the process objects of multiprocessing end, and stopping them:
// those Group starts and those a pool of the fork context has.
#pragma once

#include "binding.hpp"

#include <string>
#include <vector>

namespace tq::workers {

// How a process object of multiprocessing ended, for an error message: "exited
// with code N", "was killed by signal N (name)" or "has not ended"; the same
// from its exit code (None: not ended).
std::string how_it_ended(py::handle process);
std::string how_it_ended_with(py::handle exitcode);

// True when the process has ended: process.exitcode is not None (reading it
// reaps the process).
bool ended(py::handle process);

// One wait of at most `seconds` for the end of any of `processes`, on their
// sentinels (multiprocessing.connection.wait): Ctrl-C interrupts it, and the
// signals that came meanwhile are handled on waking (a SIGINT that another
// thread took leaves this one asleep), so KeyboardInterrupt is raised here.
// Callers wait in slices (0.1 s) for that reason.  The positions of the
// processes seen ended, in order.
std::vector<size_t> wait_for_ends(const std::vector<py::object>& processes, double seconds);

// Stops the given started processes: SIGTERM to those still running, a wait
// of at most `grace` seconds for all of them together, SIGKILL to those still
// running then, and a bounded wait for these.  Ctrl-C is deferred meanwhile;
// it never raises and leaves any pending error as it was.
void stop_processes(const std::vector<py::object>& processes, double grace = 1.0);

}  // namespace tq::workers
