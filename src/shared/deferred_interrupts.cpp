#include "deferred_interrupts.hpp"

#include "binding.hpp"
#include "failure_road.hpp"
#include "objects.hpp"

#include <atomic>
#include <csignal>
#include <mutex>

#include <pthread.h>

namespace tq::workers {

namespace {

// The guards alive (they are made and ended with the interpreter lock held)
// and the SIGINT action they replaced.  A SIGINT that comes meanwhile is
// `pending`; the signal may be handled on another thread at the very moment
// the last guard ends, so exactly one of the two hands it on: the guard's
// end, or the recorder once it sees no guard active (the exchange decides).
std::atomic<int> deferring{0};
struct sigaction replaced_action;
bool replaced = false;
std::atomic<bool> active{false};
std::atomic<int> pending{0};
// The guards alive in this thread, of those counted in `deferring`.
thread_local int guards_here = 0;

// The error that another signal handler of the interpreter's (a SIGTERM
// handler's SystemExit, say) raised as the first guard began: it is raised
// again once the last guard has ended, as the interpreter raises a signal
// handler's error, by a call it runs at its next check (Py_AddPendingCall).
PyObject* held_type = nullptr;
PyObject* held_value = nullptr;
PyObject* held_trace = nullptr;

extern "C" int raise_held(void*) {
    // A guard begun since is not cut in two: its end queues this again.
    if (!held_type || deferring.load() > 0) return 0;
    PyErr_Restore(held_type, held_value, held_trace);
    held_type = held_value = held_trace = nullptr;
    return -1;
}

// Takes over the pending error of a signal handler: kept until the last
// guard ends, unless one is kept already; then the one kept stays, unless
// only the new one is fatal.  The error left out is reported as unraisable.
void hold_handler_error() {
    if (held_type && !(fatal_error_pending() && !is_fatal_error(held_type))) {
        PyErr_WriteUnraisable(nullptr);
        return;
    }
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    if (held_type) {
        PyErr_Restore(held_type, held_value, held_trace);
        PyErr_WriteUnraisable(nullptr);
    }
    held_type = type;
    held_value = value;
    held_trace = trace;
}

// Hands the held error to the interpreter once no guard lives.  Should the
// interpreter's queue of such calls be full, the error waits for the end of
// the next guard.
void queue_held() {
    if (held_type && deferring.load() == 0) Py_AddPendingCall(raise_held, nullptr);
}

// True when SIGINT is handled by the interpreter's default_int_handler,
// which raises KeyboardInterrupt and runs no code of the program's: the
// signal handled once more then raises a KeyboardInterrupt again, and does
// nothing else.  Called with no error pending; a look-up that fails counts
// as another handler (its error is reported as unraisable).
bool interrupt_raises_only() {
    bool only = false;
    if (PyObject* m = PyImport_ImportModule("_signal")) {
        if (PyObject* handler = PyObject_CallMethod(m, "getsignal", "i", SIGINT)) {
            PyObject* plain = PyObject_GetAttrString(m, "default_int_handler");
            only = plain && plain == handler;
            Py_XDECREF(plain);
            Py_DECREF(handler);
        }
        Py_DECREF(m);
    }
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    return only;
}

extern "C" void record_interrupt(int sig) {
    pending.store(1);
    if (!active.load() && pending.exchange(0)) replaced_action.sa_handler(sig);
}

// In a process forked while a guard lives: the guard is the parent's, the
// child handles SIGINT as the parent did before it.
extern "C" void restore_in_child() {
    if (replaced) sigaction(SIGINT, &replaced_action, nullptr);
    replaced = false;
    active.store(false);
    pending.store(0);
    deferring.store(0);
    guards_here = 0;
    // The parent's to raise (left to the child's memory, untouched).
    held_type = held_value = held_trace = nullptr;
}

// Ends the last guard of this thread (the destructor's work).
void end_guard();

}  // namespace

DeferredInterrupts::DeferredInterrupts() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, restore_in_child); });
    ++guards_here;
    if (deferring.fetch_add(1) > 0) return;
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    // Only a plain handler (the interpreter's) is deferred; an ignored
    // signal, the default action and other handlers are left alone.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) return;
    struct sigaction recorder {};
    recorder.sa_handler = record_interrupt;
    sigemptyset(&recorder.sa_mask);
    recorder.sa_flags = SA_RESTART;
    replaced_action = current;
    active.store(true);
    if (sigaction(SIGINT, &recorder, nullptr) != 0) {
        active.store(false);
        return;
    }
    replaced = true;
    // A signal handled just before (a SIGINT whose KeyboardInterrupt, or a
    // SIGTERM whose handler's SystemExit, is not yet raised) would be raised
    // by the first code run in the guarded step, where the step's clean-up
    // might drop it.  Its error, whatever its type, is no error of the step:
    // inside a failure road it takes the place of the road's error, as a
    // fatal one does; elsewhere it is raised after the last guard.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    if (PyErr_CheckSignals() < 0 && !handler_error_settled_on_road()) raise_after_guards();
    PyErr_Restore(type, value, trace);
}

DeferredInterrupts::~DeferredInterrupts() { end_guard(); }

void end_guards_of_parked_thread() {
    while (guards_here > 0) end_guard();
}

namespace {

void end_guard() {
    --guards_here;
    if (deferring.fetch_sub(1) > 1) return;
    if (replaced) {
        active.store(false);
        replaced = false;
        // The action replaced is put back only where the recorder still
        // stands: signal.signal(SIGINT, ...) made meanwhile (by the main
        // thread, while a guard lived in another) has put its own action in
        // the recorder's place, and that one stays.  Both run with the
        // interpreter lock held, so the action cannot change in between.
        struct sigaction now;
        const bool ours = sigaction(SIGINT, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
                          now.sa_handler == record_interrupt;
        if (ours) sigaction(SIGINT, &replaced_action, nullptr);
        // A SIGINT recorded goes to the interpreter's handler, which was the
        // action when it came: KeyboardInterrupt (or the program's handler)
        // at the interpreter's next check.
        if (pending.exchange(0)) {
            if (ours) ::raise(SIGINT);
            else replaced_action.sa_handler(SIGINT);
        }
    }
    queue_held();
}

}  // namespace

void raise_after_guards() {
    if (!PyErr_Occurred()) return;
    if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
        // Under the default SIGINT handler the signal is handled again: its
        // KeyboardInterrupt comes at the next check of signals, native
        // loops' checks included.  A handler of the program's is not run a
        // second time for one signal: the exception itself is kept.
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        if (interrupt_raises_only()) {
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(trace);
            if (replaced && deferring.load() > 0) pending.store(1);  // raised by the last guard's end
            else PyErr_SetInterrupt();
            return;
        }
        PyErr_Restore(type, value, trace);
    }
    hold_handler_error();
    queue_held();
}

}  // namespace tq::workers
