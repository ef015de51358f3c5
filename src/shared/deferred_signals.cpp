#include "deferred_signals.hpp"

#include "failure_road.hpp"
#include "objects.hpp"
#include "process_state.hpp"

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <utility>

namespace tq::workers {

DeferredSignals::DeferredSignals() {
    // The check of the signals that came before runs the program's
    // handlers; the error pending here (if any) is not theirs to see.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    const process::Table& state = process::state();
    if (state.defer_begin() < 0 && !handler_error_settled_on_road()) state.raise_after_guards();
    PyErr_Restore(type, value, trace);
}

DeferredSignals::~DeferredSignals() {
    // The handlers of the signals recorded run as the last guard ends: their
    // error is settled as that of a handler run as a guard begins.
    const process::Table& state = process::state();
    if (state.defer_end() < 0 && !handler_error_settled_on_road()) state.raise_after_guards();
}

void end_guards_of_parked_thread() { process::state().end_guards_of_thread(); }

void raise_after_guards() { process::state().raise_after_guards(); }

}  // namespace tq::workers

// ---- The owner's state ------------------------------------------------------

namespace tq::process::owner {

namespace {

// The guards alive (they are made and ended with the interpreter lock held),
// and this thread's share of them.
std::atomic<int> deferring{0};
thread_local int guards_here = 0;

// Per signal, the action the recorder replaced, while it stands (`replaced`,
// read and written with the interpreter lock held only), and the order in
// which the signals recorded came (0: none came).  A signal may be handled
// on another thread at the very moment the last guard ends, so exactly one of
// the two hands it on: the guard's end, or the recorder once it sees no
// guard active (the exchange of its stamp decides).
struct sigaction saved[NSIG];
bool replaced[NSIG];
std::atomic<uint64_t> arrival[NSIG];
std::atomic<uint64_t> arrivals{0};
std::atomic<bool> active{false};

// The error of a signal handler (or a fatal one) that no caller could be
// given: raised once no guard lives, by a call the interpreter runs at its
// next check (Py_AddPendingCall), as it raises a signal handler's error.
// Only the main thread runs handlers, so only it holds errors.
PyObject* held = nullptr;

// Never deferred: the signals the system does not let a process catch, and
// those a fault raises synchronously in the thread that caused it (deferred,
// the faulting instruction would run again at once).
bool never_deferred(int sig) {
    switch (sig) {
    case SIGKILL: case SIGSTOP: case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGTRAP: case SIGSYS:
    case SIGABRT:
        return true;
    default:
        return false;
    }
}

// _signal.getsignal, kept for the life of the process.
PyObject* getsignal() {
    static PyObject* f = [] {
        PyObject* m = PyImport_ImportModule("_signal");
        PyObject* g = m ? PyObject_GetAttrString(m, "getsignal") : nullptr;
        Py_XDECREF(m);
        return g;
    }();
    return f;
}

// True when the interpreter runs a Python function of the program's (or its
// own default_int_handler) for `sig`.  Called with no error pending; a
// look-up that fails counts as no such handler (its error is reported as
// unraisable).
bool python_handles(PyObject* get, int sig) {
    PyObject* number = PyLong_FromLong(sig);
    PyObject* handler = number ? PyObject_CallOneArg(get, number) : nullptr;
    Py_XDECREF(number);
    const bool callable = handler && !PyLong_Check(handler) && PyCallable_Check(handler);
    Py_XDECREF(handler);
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    return callable;
}

// True when SIGINT is handled by the interpreter's default_int_handler,
// which raises KeyboardInterrupt and runs no code of the program's: the
// signal handled once more then raises a KeyboardInterrupt again, and does
// nothing else.  Called with no error pending.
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

extern "C" void record_signal(int sig) {
    const int saved_errno = errno;
    uint64_t none = 0;
    arrival[sig].compare_exchange_strong(none, arrivals.fetch_add(1) + 1);
    if (!active.load() && arrival[sig].exchange(0)) saved[sig].sa_handler(sig);
    errno = saved_errno;
}

// The first guard: the recorder takes the place of every plain handler that
// runs a Python function.
void install() {
    PyObject* get = getsignal();
    if (!get) {
        PyErr_WriteUnraisable(nullptr);
        return;
    }
    active.store(true);
    for (int sig = 1; sig < NSIG; ++sig) {
        replaced[sig] = false;
        if (never_deferred(sig) || !python_handles(get, sig)) continue;
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) continue;
        struct sigaction recorder = current;
        recorder.sa_handler = record_signal;
        saved[sig] = current;
        if (sigaction(sig, &recorder, nullptr) == 0) replaced[sig] = true;
    }
}

// `exc` follows `earlier`: the last exception of exc's chain of contexts
// gets earlier as its context (both references taken; the chain keeps them).
PyObject* chained(PyObject* exc, PyObject* earlier) {
    if (!earlier) return exc;
    PyObject* last = exc;
    for (int depth = 0; depth < 64; ++depth) {
        if (last == earlier) {
            Py_DECREF(earlier);
            return exc;
        }
        PyObject* next = PyException_GetContext(last);
        if (!next) break;
        Py_DECREF(next);  // held by the chain
        last = next;
    }
    PyException_SetContext(last, earlier);
    return exc;
}

extern "C" int raise_held(void*) {
    // A guard begun since is not cut in two: its end queues this again.
    if (!held || deferring.load() > 0) return 0;
    PyObject* exc = held;
    held = nullptr;
    restore_exception(exc);
    return -1;
}

// Hands the held error to the interpreter once no guard lives.  Should the
// interpreter's queue of such calls be full, the error waits for the end of
// the next guard.
void queue_held() {
    if (held && deferring.load() == 0) Py_AddPendingCall(raise_held, nullptr);
}

// Keeps the pending error until the last guard ends, after those held
// already.
void hold_pending() {
    if (PyObject* exc = fetch_exception()) held = chained(exc, held);
}

// True in the thread that runs the interpreter's signal handlers.  Called
// with no error pending; a look-up that fails answers false.
bool in_main_thread_of_main_interpreter() {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) return false;
    bool main = false;
    if (PyObject* threading = PyImport_ImportModule("threading")) {
        if (PyObject* thread = PyObject_CallMethod(threading, "main_thread", nullptr)) {
            if (PyObject* ident = PyObject_GetAttrString(thread, "ident")) {
                main = PyLong_AsUnsignedLong(ident) == PyThread_get_thread_ident();
                Py_DECREF(ident);
            }
            Py_DECREF(thread);
        }
        Py_DECREF(threading);
    }
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    return main;
}

// Hands the signals recorded on to the interpreter, in the order they came.
// In the main thread, where the interpreter runs the handlers, each handler
// runs here, before the next signal is handed on (the interpreter would run
// them by their numbers); their errors are chained in that order, each the
// __context__ of the next, and the last is left pending (-1), after the
// error pending before, if any, which becomes the first one's context.
// Elsewhere they wait for the main thread.
int hand_on(const std::pair<uint64_t, int>* came, int n) {
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    const bool main = in_main_thread_of_main_interpreter();
    PyObject* errors = nullptr;
    for (int k = 0; k < n; ++k) {
        saved[came[k].second].sa_handler(came[k].second);
        if (main && PyErr_CheckSignals() < 0) errors = chained(fetch_exception(), errors);
    }
    if (!errors) {
        PyErr_Restore(type, value, trace);
        return 0;
    }
    if (type) {
        PyErr_Restore(type, value, trace);
        errors = chained(errors, fetch_exception());
    }
    restore_exception(errors);
    return -1;
}

// Ends one guard of this thread (a destructor's work); -1 as hand_on.
int end_one() {
    --guards_here;
    if (deferring.fetch_sub(1) > 1) return 0;
    active.store(false);
    std::pair<uint64_t, int> came[NSIG];
    int n = 0;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!replaced[sig]) continue;
        replaced[sig] = false;
        // The action replaced is put back only where the recorder still
        // stands: signal.signal made meanwhile (by the main thread, while a
        // guard lived in another) has put its own action in the recorder's
        // place, and that one stays.  Both run with the interpreter lock
        // held, so the action cannot change in between.
        struct sigaction now;
        const bool ours = sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
                          now.sa_handler == record_signal;
        if (ours) sigaction(sig, &saved[sig], nullptr);
        if (const uint64_t stamp = arrival[sig].exchange(0)) came[n++] = {stamp, sig};
    }
    std::sort(came, came + n);
    const int handed = n > 0 ? hand_on(came, n) : 0;
    queue_held();
    return handed;
}

}  // namespace

int defer_begin() {
    ++guards_here;
    if (deferring.fetch_add(1) == 0) install();
    // A signal handled just before (a SIGINT whose KeyboardInterrupt, or a
    // SIGTERM whose handler's SystemExit, is not yet raised) would be raised
    // by the first code run in the guarded step, where the step's clean-up
    // might drop it: its handler runs here, its error the caller's to settle.
    return PyErr_CheckSignals() < 0 ? -1 : 0;
}

int defer_end() { return end_one(); }

void end_guards_of_thread() {
    // A parked thread raises nothing more: an error of the handlers run here
    // is the interpreter's to report.
    while (guards_here > 0)
        if (end_one() < 0) PyErr_WriteUnraisable(nullptr);
}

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
            uint64_t none = 0;
            if (replaced[SIGINT] && deferring.load() > 0)  // handed on by the last guard's end
                arrival[SIGINT].compare_exchange_strong(none, arrivals.fetch_add(1) + 1);
            else
                PyErr_SetInterrupt();
            return;
        }
        PyErr_Restore(type, value, trace);
    }
    hold_pending();
    queue_held();
}

void signals_after_fork_in_child() {
    // The guards are the parent's: the child handles the signals as the
    // parent did before them, and raises nothing of the parent's (the held
    // error is left to the child's memory, untouched).
    for (int sig = 1; sig < NSIG; ++sig) {
        if (replaced[sig]) sigaction(sig, &saved[sig], nullptr);
        replaced[sig] = false;
        arrival[sig].store(0);
    }
    active.store(false);
    deferring.store(0);
    guards_here = 0;
    held = nullptr;
}

}  // namespace tq::process::owner
