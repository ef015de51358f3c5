// Worker processes of the fork context fed from one task queue, and the
// worker loop that serves it.
#pragma once

#include "binding.hpp"
#include "per_interpreter.hpp"
#include "worker_group.hpp"

#include <string>
#include <vector>

namespace tq::workers {

// Worker processes of the fork context fed from one task queue.
class QueueWorkers {
public:
    QueueWorkers();
    ~QueueWorkers();
    QueueWorkers(const QueueWorkers&) = delete;
    QueueWorkers& operator=(const QueueWorkers&) = delete;

    // queue.put(item) on the queue (a Queue of the fork context)
    void put(py::handle item);
    // queue.put(item) for each item, in order, under one deferral of the
    // signals (one guard for all: a guard's begin and end cost far more
    // than a put).
    void put_all(const std::vector<py::object>& items);
    // Starts n processes of the fork context, one after the other, each with
    // the target and the queue as its single argument; n below 1 starts none.
    // Called before the first put: a put starts the queue's feeder thread,
    // and a process forked while it runs is a copy of a multi-threaded one.
    void start(py::handle target, long n);
    // Puts the sentinel "STOP" once for every worker started.
    void stop();
    // Waits for every process started (and only for them), then closes the
    // queue; a worker that fails
    // while one of `results` (the files of all the tasks) is missing ends
    // the wait at once (Group::join).
    void join(const std::vector<std::string>& results = {});
    // The pids of the processes started, in order: "123, 124".
    std::string pids() const { return group_.pids(); }

private:
    py::object queue_;
    Group group_;
    size_t stopped_ = 0;
    bool done_ = false;
};

// The worker loop: takes items from `input` with a blocking get() until one
// equals the text "STOP" (it takes exactly one) and hands every other item
// to `run`, whose errors pass through and end the worker.
template <class F>
void serve_queue(py::handle input, F&& run) {
    static const PerInterpreter stop("STOP");
    for (;;) {
        py::object item = steal(PyObject_CallMethod(input.ptr(), "get", nullptr));
        const int is_stop = PyObject_RichCompareBool(item.ptr(), stop, Py_EQ);
        if (is_stop < 0) throw_error();
        if (is_stop) return;
        run(item);
    }
}

}  // namespace tq::workers
