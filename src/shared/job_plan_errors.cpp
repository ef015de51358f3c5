/*
 * Checks a requested worker count and turns it into a job plan, raising a Python error for a count
 * that cannot be used. Zero passes workers_asked and is refused only when planning.
 */
#include "job_plan_errors.hpp"

#include "objects.hpp"

namespace tq::workers {

namespace {

[[noreturn]] void refuse(const char* requirement, const std::string& count) {
    raise(PyExc_ValueError, std::string(requirement) + ", not " + count);
}

}  // namespace

// None gives a null object. The count stays a Python int, so one beyond 64 bits is still compared
// exactly.
py::object workers_asked(py::handle count, const char* requirement) {
    if (count.is_none()) return py::object();
    py::object index = steal(PyNumber_Index(count.ptr()));
    if (compare(index, new_int(0), Py_LT)) refuse(requirement, text_of(index));
    return index;
}

int64_t workers_asked(int64_t count, const char* requirement) {
    if (count < 0) refuse(requirement, std::to_string(count));
    return count;
}

JobPlan plan_for_workers(int64_t n, int64_t workers, const char* parameter) {
    if (workers == 0) raise(PyExc_ZeroDivisionError, std::string(parameter) + "=0: at least one worker is needed");
    return plan_jobs(n, workers);
}

JobPlan plan_for_workers(int64_t n, py::handle workers, const char* parameter) {
    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(workers.ptr(), &overflow);
    // -1 is also a valid result, so only a pending error marks a failure.
    if (count == -1 && PyErr_Occurred()) throw_error();
    // On overflow the count holds no usable value, so the text comes from the object.
    if (overflow < 0) raise(PyExc_ValueError, "cannot split keys over " + text_of(workers) + " worker processes");
    // More workers than 64 bits hold: every key has a job of its own.
    if (overflow > 0) return plan_for_workers(n, n > 0 ? n : 1, parameter);
    return plan_for_workers(n, static_cast<int64_t>(count), parameter);
}

}  // namespace tq::workers
