#include "queue_workers.hpp"

#include "deferred_signals.hpp"
#include "exit_stage.hpp"
#include "failure_road.hpp"
#include "objects.hpp"
#include "worker_class.hpp"

namespace tq::workers {

namespace {

py::object stop_sentinel() { return py::str("STOP"); }

}  // namespace

// The queue's feeder thread is released from the start: the process never
// waits for it at exit.  The road reads every task it puts (or stops the
// workers that would), so nothing it needs is lost; a feeder stuck on a
// full pipe whose readers are gone (the workers stopped by a failure, or
// killed as the interpreter exits while a daemon thread's road is under
// way) would otherwise hold up the process's exit for ever.
QueueWorkers::QueueWorkers()
    : queue_(call_method(call_method_with(import("multiprocessing"), "get_context", {py::str("fork")}), "Queue")) {
    call_method(queue_, "cancel_join_thread");
}

QueueWorkers::~QueueWorkers() {
    if (done_) return;
    // Failure road.  The workers started still need their sentinel to end;
    // the queue's feeder thread writes it; then the Group's destructor
    // terminates and joins the workers.  The error on its way out stays the one
    // raised, unless a fatal one comes here (the clean-up rule of FirstError).
    on_failure_road([&] {
        py::object sentinel = stop_sentinel();
        for (; stopped_ < group_.size(); ++stopped_) {
            PyObject* r = PyObject_CallMethod(queue_.ptr(), "put", "O", sentinel.ptr());
            if (!r) drop_on_road();
            Py_XDECREF(r);
        }
        call_quietly(queue_, "close");
        // Its connections' finalizers run where no signal handler runs.
        queue_ = py::object();
    });
}

// The queue's put() runs with the signals deferred: a KeyboardInterrupt raised
// between its taking the queue's lock and the block that gives it back would
// leave the lock taken, and the queue's next use (the sentinels, close())
// waiting for ever.  The first put() starts the feeder thread, which the
// interpreter refuses once its exit has begun.
void QueueWorkers::put(py::handle item) {
    DeferredSignals defer;
    start_unless_refused_at_exit([&] { call_method_with(queue_, "put", {item}); });
}

void QueueWorkers::put_all(const std::vector<py::object>& items) {
    DeferredSignals defer;
    start_unless_refused_at_exit([&] {
        for (const py::object& item : items) call_method_with(queue_, "put", {item});
    });
}

void QueueWorkers::start(py::handle target, long n) {
    py::object process = fork_process_class();
    for (long j = 0; j < n; ++j)
        group_.start(call_with(process, {}, {{"target", target}, {"args", tq::tuple_of({queue_})}}));
}

void QueueWorkers::stop() {
    py::object sentinel = stop_sentinel();
    DeferredSignals defer;
    for (; stopped_ < group_.size(); ++stopped_) put(sentinel);
}

void QueueWorkers::join(const std::vector<std::string>& results) {
    group_.join(results);
    // Every worker has ended: what is left in the queue (the tasks and
    // sentinels of a worker that failed) will never be read.
    {
        DeferredSignals defer;  // close() takes the queue's lock too
        call_method(queue_, "close");
    }
    done_ = true;
    release_deferred([&] { queue_ = py::object(); });
}

}  // namespace tq::workers
