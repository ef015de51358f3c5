#include "gil_parallel.hpp"
#include "objects.hpp"

#include <algorithm>
#include <cmath>

namespace tq {

namespace {

// Two switch intervals as sys.getswitchinterval() gives them now (the
// interpreter counts the interval in whole microseconds, at least one).
std::chrono::steady_clock::duration two_switch_intervals() {
    // The builtin as the interpreter first gave it: calling it runs no code
    // of the caller's.  Kept for the life of the interpreter.
    static const PerInterpreter get([] { return get_attr(import("sys"), "getswitchinterval"); });
    const py::object seconds = steal(PyObject_CallNoArgs(get));
    const double interval = PyFloat_AsDouble(seconds.ptr());
    if (interval == -1.0 && PyErr_Occurred()) throw_error();
    const double micros = std::isfinite(interval) ? std::min(std::max(1.0, std::floor(interval * 1e6)), 1e12) : 1.0;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::micro>(2.0 * micros));
}

// The period of the turns: read at the first LockTurns of each interpreter,
// and again at each turn given, so that a change of the interval holds from
// the next turn on (a loop of ours makes no call per element to read it).
std::chrono::steady_clock::duration& turn_period() {
    static std::chrono::steady_clock::duration period{};
    static uint64_t read_in = 0;
    if (read_in != interpreter_generation()) {
        period = two_switch_intervals();
        read_in = interpreter_generation();
    }
    return period;
}

}  // namespace

LockTurns::LockTurns(unsigned stride) : stride_(stride ? stride : 1), period_(turn_period()) {}

void LockTurns::give() {
    {
        LockRelease lock;
        lock.release();
        lock.hold();
    }
    period_ = turn_period() = two_switch_intervals();
}

}  // namespace tq
