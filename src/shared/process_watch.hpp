// Watching the process objects of multiprocessing end, and stopping them:
// those Group starts and those a pool of the fork context has.
#pragma once

#include "binding.hpp"

#include <string>
#include <vector>

namespace tq::workers {

// How a process object of multiprocessing ended, for an error message: "exited
// with code N", "was killed by signal N (name)", "ended, its exit status
// taken by another wait of this process" or "has not ended"; the same from
// its exit code (None: not ended).
std::string how_it_ended(py::handle process);
std::string how_it_ended_with(py::handle exitcode);

// True when the process has ended: process.exitcode is not None (reading it
// reaps the process), or the process has ended and its status was taken by a
// wait that is not multiprocessing's (a reaper of the program's: its exitcode
// then stays None).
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
// running then, and a bounded wait for these; then each is joined (join(0)).
// Whether a process runs is the system's word on its pid (waitid, without
// taking its exit status), and the signals go by the pid: a process whose
// status has been taken already is left alone, its pid maybe another
// process's by now.  The signals are deferred meanwhile; it never raises and
// leaves any pending error as it was (the clean-up rule of tq::FirstError).
void stop_processes(const std::vector<py::object>& processes, double grace = 1.0);
// The same with the processes' pids, as the caller kept them when it
// started them (0: read from the process object).  An empty object, or one
// that does not know the pid given (a start cut short after its fork), is a
// process that multiprocessing does not know: it is stopped by its pid and
// reaped here.  A pid met twice is stopped once.
void stop_processes(const std::vector<py::object>& processes, const std::vector<long>& pids, double grace = 1.0);

}  // namespace tq::workers
