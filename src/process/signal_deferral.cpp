// The deferral of signals over the worker roads' short steps, as the
// process keeps it (deferred_signals.hpp says what it does).
#include "owner.hpp"

#include "objects.hpp"
#include "waits.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <pthread.h>

namespace tq::process::owner {

namespace {

// The guards alive (they are made and ended with the interpreter lock held),
// and this thread's share of them.
std::atomic<int> deferring{0};
thread_local int guards_here = 0;

// The interpreter's own C handler of signals, the action that signal.signal
// installs for a Python handler and the only one the deferral stands in for.
// Learnt once, in the main thread (learn_signal_handling); until then nothing
// is deferred.
using Action = void (*)(int);
std::atomic<Action> interpreter_handler{nullptr};

// The thread that runs the interpreter's signal handlers (its identifier;
// 0: not yet known).  A fork's child runs them in the forking thread.
std::atomic<unsigned long> main_thread{0};

// What the recorder keeps while a guard lives: the signals in the order they
// came, one entry for each delivery, so that each is handed on as the
// interpreter would have received it (its handler's count of calls, a
// wake-up fd's bytes); deliveries past the queue's room are counted by
// signal.  A spin lock guards it: the recorder takes it on whatever thread the
// signal lands, with every signal blocked meanwhile (its sa_mask), and the
// guards' own code takes it with every signal blocked in its thread, so that
// no thread ever waits for a holder that it has interrupted.
constexpr int kQueued = 1024;
std::atomic_flag queue_lock = ATOMIC_FLAG_INIT;
bool recording = false;
int queued[kQueued];
int queued_count = 0;
uint32_t beyond[NSIG];
// Per signal, whether the recorder stands in for the interpreter's handler,
// and the action it replaced (written with the interpreter lock held, while
// it does not stand in).
std::atomic<bool> standing[NSIG];
struct sigaction saved[NSIG];

void take_queue() noexcept {
    while (queue_lock.test_and_set(std::memory_order_acquire)) {
    }
}
void give_queue() noexcept { queue_lock.clear(std::memory_order_release); }

// The errors that no caller could be given (raise_after_guards).  Only the
// main thread runs handlers, so only it holds errors.
PyObject* held = nullptr;

// Never deferred: the signals the system does not let a process catch, and
// those a fault raises synchronously in the thread that caused it (deferred,
// the faulting instruction would run again at once).
bool never_deferred(int sig) {
    return sig == SIGKILL || sig == SIGSTOP || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL ||
           sig == SIGTRAP || sig == SIGSYS || sig == SIGABRT;
}

bool is_plain(const struct sigaction& a, Action handler) {
    return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == handler;
}

// True when `handler` is the action of `sig` now.
bool acts_as(int sig, Action handler) {
    struct sigaction now;
    return sigaction(sig, nullptr, &now) == 0 && is_plain(now, handler);
}

// True in the thread that runs the interpreter's signal handlers; a look-up
// that fails answers false (its error is reported as unraisable).
bool runs_signal_handlers() {
    unsigned long main = main_thread.load();
    if (main == 0) {
        reported([&] {
            py::object thread = call_method(import("threading"), "main_thread");
            main = PyLong_AsUnsignedLong(get_attr(thread, "ident").ptr());
            if (PyErr_Occurred()) throw_error();
        });
        if (main == 0) return false;
        main_thread.store(main);
    }
    return main == PyThread_get_thread_ident();
}

// A real-time signal that nobody handles, from SIGRTMAX down: its action
// and the interpreter's record both the default; 0 when every one is taken.
// With the interpreter lock held.
int free_realtime_signal() {
    py::object get = get_attr(import("_signal"), "getsignal");
    py::object plain = get_attr(import("_signal"), "SIG_DFL");
    for (int sig = SIGRTMAX; sig >= SIGRTMIN; --sig)
        if (acts_as(sig, SIG_DFL) && equals(call_with(get, {py::int_(sig)}), plain)) return sig;
    return 0;
}

// The signal that wakes the main thread when deliveries kept over a step of
// another thread have been handed on: a real-time signal that nobody
// handles, given an action of ours for as long as a wake is on its way.  A
// wait of the main thread's (a join, a lock, a sleep, a select) ends with
// EINTR, and the interpreter then runs the handlers of the signals handed
// on, as it would have had they come to the main thread.  The deliveries
// themselves go to the interpreter's handler once each, in the order they
// came: sending one of them again to wake the main thread would run its
// handler a second time had the main thread run it already, and another
// library's handler in front of the interpreter's a second time in any case.
// Real-time signals queue, one delivery per send, so the wakes on their way
// are counted (under the queue's lock): the last one to arrive puts the
// default action back, and the process's signal handling is as it was.
// Chosen at the first such hand-on; 0 when every real-time signal is taken.
std::atomic<int> wake_signal{0};
int wakes_on_their_way = 0;  // these two under the queue's lock
bool wake_action_ours = false;

// The default action back on the wake signal, once no wake is on its way.
void give_back_wake_signal(int sig) noexcept {
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(sig, &plain, nullptr);
    wake_action_ours = false;
}

// In the main thread, all signals blocked (its sa_mask).  The main thread
// holds the queue's lock only with every signal blocked, so the lock is
// never held by the thread it interrupts.
extern "C" void on_wake_signal(int sig) {
    const int saved_errno = errno;
    take_queue();
    if (wakes_on_their_way > 0 && --wakes_on_their_way == 0 && wake_action_ours) give_back_wake_signal(sig);
    give_queue();
    errno = saved_errno;
}

// Chooses the wake signal, once; with the interpreter lock held.
void choose_wake_signal() {
    static bool chosen = false;
    if (chosen) return;
    chosen = true;
    reported([] { wake_signal.store(free_realtime_signal()); });
}

// Sends a wake to the main thread; with the queue's lock held and every
// signal blocked in this thread.  Nothing is sent where the wake signal has
// been taken since by another handler (the program's own, say).
void wake_main_thread() noexcept {
    const int sig = wake_signal.load();
    if (sig == 0) return;
    if (!wake_action_ours) {
        if (!acts_as(sig, SIG_DFL)) return;
        struct sigaction wake = {};
        wake.sa_handler = on_wake_signal;
        sigfillset(&wake.sa_mask);
        if (sigaction(sig, &wake, nullptr) != 0) return;
        wake_action_ours = true;
    } else if (!acts_as(sig, on_wake_signal)) {
        // Replaced: the wakes on their way are the new action's now.
        wake_action_ours = false;
        wakes_on_their_way = 0;
        return;
    }
    const unsigned long main = main_thread.load();
    if (main != 0 && pthread_kill(static_cast<pthread_t>(main), sig) == 0) {
        ++wakes_on_their_way;
    } else if (wakes_on_their_way == 0) {
        give_back_wake_signal(sig);
    }
}

// A Python handler that does nothing: the probe's (a signal that came while
// it stood would be dropped instead of taking its default action).
PyObject* ignore_probe_signal(PyObject*, PyObject*) { Py_RETURN_NONE; }
PyMethodDef probe_handler_def = {"_probe_signal_handler", ignore_probe_signal, METH_VARARGS,
                                 "Does nothing: the handler set for a moment to learn the interpreter's own."};

// For a guard begun before the main thread could learn the handler: the
// main thread learns it at its next check of pending calls, asked once in
// each interpreter.
std::atomic<bool> learning_asked{false};
extern "C" int learn_in_main_thread(void*) {
    learn_signal_handling();
    return 0;
}

// True when SIGINT is handled by the interpreter's default_int_handler,
// which raises KeyboardInterrupt and runs no code of the program's: the
// signal handled once more then raises a KeyboardInterrupt again, and does
// nothing else.
bool interrupt_raises_only() {
    bool only = false;
    reported([&] {
        py::object module = import("_signal");
        only = call_with(get_attr(module, "getsignal"), {py::int_(SIGINT)}).is(get_attr(module, "default_int_handler"));
    });
    return only;
}

// Keeps the delivery of `sig` for the end of the guards when the recorder
// stands in for it; true when kept.  Called by the recorder, and by the
// guards' code with every signal blocked.
bool keep_delivery(int sig) noexcept {
    bool kept = false;
    take_queue();
    if (recording && standing[sig].load(std::memory_order_relaxed)) {
        if (queued_count < kQueued) queued[queued_count++] = sig;
        else ++beyond[sig];
        kept = true;
    }
    give_queue();
    return kept;
}

// The recorder: while a guard lives, a signal that it stands in for is kept;
// any other delivery (after the guards, or one that another library's
// handler, set over it meanwhile, hands on to it) goes to the interpreter's
// handler at once.  It never calls an action but the interpreter's.
extern "C" void record_signal(int sig) {
    const int saved_errno = errno;
    if (!keep_delivery(sig))
        if (Action handler = interpreter_handler.load()) handler(sig);
    errno = saved_errno;
}

// The first guard: the recorder takes the place of the interpreter's handler
// wherever that handler stands.
void install() {
    learn_signal_handling();
    const Action handler = interpreter_handler.load();
    if (!handler) {
        if (!learning_asked.exchange(true)) Py_AddPendingCall(learn_in_main_thread, nullptr);
        return;
    }
    const SignalsBlocked blocked;
    take_queue();
    recording = true;
    give_queue();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (never_deferred(sig)) continue;
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) != 0 || !is_plain(current, handler)) continue;
        struct sigaction recorder = current;
        recorder.sa_handler = record_signal;
        sigfillset(&recorder.sa_mask);
        saved[sig] = current;
        standing[sig].store(true);
        if (sigaction(sig, &recorder, nullptr) != 0) standing[sig].store(false);
    }
}

// `exc` follows `earlier` (objects.hpp): both references taken; the chain
// keeps them.
PyObject* chained(PyObject* exc, PyObject* earlier) {
    chain_after(exc, earlier);
    return exc;
}

// The exception being handled where the interpreter runs a pending call (an
// except or finally block of the program's), or null: a new reference.
PyObject* handled_exception() {
#if PY_VERSION_HEX >= 0x030B0000
    return PyErr_GetHandledException();
#else
    PyObject *type, *value, *trace;
    PyErr_GetExcInfo(&type, &value, &trace);
    Py_XDECREF(type);
    Py_XDECREF(trace);
    if (value == Py_None) Py_CLEAR(value);
    return value;
#endif
}

extern "C" int raise_held(void*) {
    // A guard begun since is not cut in two: its end queues this again.
    if (!held || deferring.load() > 0) return 0;
    PyObject* exc = held;
    held = nullptr;
    // Raised where another exception is being handled (a KeyboardInterrupt
    // raised just before, say), it follows that one, as an exception raised
    // in an except block does: that one stays in its chain.
    if (PyObject* handled = handled_exception()) chain_after(exc, handled);
    restore_exception(exc);
    return -1;
}

// Hands the held error to the interpreter once no guard lives.  Should the
// interpreter's queue of such calls be full, the error waits for the end of
// the next guard.
void queue_held() {
    if (held && deferring.load() == 0) Py_AddPendingCall(raise_held, nullptr);
}

// The deliveries kept while the guards lived: those of the queue, in the
// order they came, then those past its room, by signal.
struct Kept {
    int queued[kQueued];
    int count = 0;
    uint32_t beyond[NSIG] = {};
};

// Hands the deliveries kept on to the interpreter's handler in the main
// thread, where the interpreter runs the Python handlers, one call each:
// each run of deliveries of one signal is followed by its handler, before
// the next signal is handed on (the interpreter would run them by their
// numbers); their errors are chained in that order, each the __context__ of
// the next, and the last is left pending (-1), after the error pending
// before, if any, which becomes the first one's context.
int hand_on(const Kept& kept) {
    const Action handler = interpreter_handler.load();
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyObject* errors = nullptr;
    auto run_handlers = [&] {
        if (PyErr_CheckSignals() < 0) errors = chained(fetch_exception(), errors);
    };
    for (int k = 0; k < kept.count; ++k) {
        const int sig = kept.queued[k];
        handler(sig);
        if (k + 1 == kept.count || kept.queued[k + 1] != sig) run_handlers();
    }
    for (int sig = 1; sig < NSIG; ++sig) {
        if (kept.beyond[sig] == 0) continue;
        for (uint32_t k = 0; k < kept.beyond[sig]; ++k) handler(sig);
        run_handlers();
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

// Elsewhere than in the main thread: the deliveries kept go to the
// interpreter's handler in the order they came, with the queue's lock held,
// so that a signal that comes meanwhile reaches the handler after them (it
// waits for the lock), never before; the main thread runs their handlers.
// True when any was kept.
bool hand_on_elsewhere(Action handler) noexcept {
    if (!handler) return false;  // nothing is kept before the handler is known
    bool any = queued_count > 0;
    for (int k = 0; k < queued_count; ++k) handler(queued[k]);
    for (int sig = 1; sig < NSIG; ++sig)
        for (uint32_t k = 0; k < beyond[sig]; ++k, any = true) handler(sig);
    return any;
}

// No guard, no delivery kept, no error held (the queue's lock is the
// caller's): what the guards held was another process's or interpreter's.
void forget_guards() noexcept {
    recording = false;
    queued_count = 0;
    for (int sig = 1; sig < NSIG; ++sig) {
        standing[sig].store(false);
        beyond[sig] = 0;
    }
    deferring.store(0);
    guards_here = 0;
    held = nullptr;
}

}  // namespace

// Ends one guard of this thread (a destructor's work); -1 as hand_on.
int defer_end() noexcept {
    --guards_here;
    if (deferring.fetch_sub(1) > 1) return 0;
    const bool main = runs_signal_handlers();
    if (!main) choose_wake_signal();
    Kept kept;
    {
        const SignalsBlocked blocked;
        take_queue();
        if (!main && hand_on_elsewhere(interpreter_handler.load())) wake_main_thread();
        recording = false;
        kept.count = queued_count;
        std::copy(queued, queued + queued_count, kept.queued);
        std::copy(beyond, beyond + NSIG, kept.beyond);
        queued_count = 0;
        std::fill(beyond, beyond + NSIG, 0u);
        give_queue();
        // Deliveries go from now on straight to the interpreter's handler.
        // The action replaced is put back only where the recorder still
        // stands: signal.signal made meanwhile (by the main thread, while a
        // guard lived in another), or another library's handler set over
        // the recorder, stays.  Both run with the interpreter lock held, so
        // the action cannot change in between.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (!standing[sig].load()) continue;
            standing[sig].store(false);
            if (acts_as(sig, record_signal)) sigaction(sig, &saved[sig], nullptr);
        }
    }
    const int handed = main ? hand_on(kept) : 0;
    queue_held();
    return handed;
}

int defer_begin() noexcept {
    ++guards_here;
    if (deferring.fetch_add(1) == 0) install();
    // A signal handled just before (a SIGINT whose KeyboardInterrupt, or a
    // SIGTERM whose handler's SystemExit, is not yet raised) would be raised
    // by the first code run in the guarded step, where the step's clean-up
    // might drop it: its handler runs here, its error the caller's to settle.
    return PyErr_CheckSignals() < 0 ? -1 : 0;
}

int in_main_thread() noexcept { return runs_signal_handlers() ? 1 : 0; }

void end_guards_of_thread() noexcept {
    // A parked thread raises nothing more: an error of the handlers run here
    // is the interpreter's to report.
    while (guards_here > 0)
        if (defer_end() < 0) PyErr_WriteUnraisable(nullptr);
}

void raise_after_guards() noexcept {
    if (!PyErr_Occurred()) return;
    if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
        // Under the default SIGINT handler the signal is handled again: its
        // KeyboardInterrupt comes at the next check of signals, native
        // loops' checks included.  A handler of the program's is not run a
        // second time for one signal: the exception itself is kept.
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyErr_NormalizeException(&type, &value, &trace);
        // One that carries the errors of other handlers (its __context__)
        // is kept as it is, with them.
        PyObject* context = value ? PyException_GetContext(value) : nullptr;
        Py_XDECREF(context);
        if (!context && interrupt_raises_only()) {
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(trace);
            bool kept = false;
            {
                // Kept by the recorder while a guard lives (handed on by the
                // last guard's end).
                const SignalsBlocked blocked;
                kept = deferring.load() > 0 && keep_delivery(SIGINT);
            }
            if (!kept) PyErr_SetInterrupt();
            return;
        }
        PyErr_Restore(type, value, trace);
    }
    // Kept until the last guard ends, after those held already.
    if (PyObject* exc = fetch_exception()) held = chained(exc, held);
    queue_held();
}

// Learns the interpreter's own handler from what signal.signal installs: a
// real-time signal that nobody handles (its action and the interpreter's
// record both the default) gets a Python handler that does nothing, the
// action the interpreter put in its place is read, and the default is set
// back, both in the action and in the interpreter's record.  Only the main
// thread may set a handler; with the interpreter lock held.  Where every
// real-time signal is taken, nothing is learnt and nothing deferred.
void learn_signal_handling() noexcept {
    if (interpreter_handler.load() || !runs_signal_handlers()) return;
    reported([] {
        const int sig = free_realtime_signal();
        if (sig == 0) return;
        py::object set = get_attr(import("_signal"), "signal");
        py::object probe = steal(PyCFunction_New(&probe_handler_def, nullptr));
        call_with(set, {py::int_(sig), probe});
        struct sigaction installed;
        const bool read = sigaction(sig, nullptr, &installed) == 0;
        call_with(set, {py::int_(sig), get_attr(import("_signal"), "SIG_DFL")});
        if (read && !(installed.sa_flags & SA_SIGINFO) && installed.sa_handler != SIG_DFL &&
            installed.sa_handler != SIG_IGN)
            interpreter_handler.store(installed.sa_handler);
    });
}

void signals_after_fork_in_child() noexcept {
    // The guards are the parent's: the child handles the signals as the
    // parent did before them, and raises nothing of the parent's (the held
    // error is left to the child's memory, untouched).  The queue's lock may
    // have been held by a recorder on a thread that the child has not.
    for (int sig = 1; sig < NSIG; ++sig)
        if (standing[sig].load()) sigaction(sig, &saved[sig], nullptr);
    queue_lock.clear();
    forget_guards();
    // No wake of the parent's reaches the child.
    if (wake_action_ours) give_back_wake_signal(wake_signal.load());
    wakes_on_their_way = 0;
    // The forking thread is the child's main thread.
    main_thread.store(PyThread_get_thread_ident());
}

void signals_in_new_interpreter() noexcept {
    // The guards, their deliveries and the error held were the ended
    // interpreter's (its threads that did not park never run again).  Its end
    // put the default action back on every signal it handled, those the
    // recorder stood in for; a recorder left in place (another library's
    // handler chaining to it) hands its deliveries on to the interpreter's
    // handler, the new interpreter's too (the same library).  Its main thread
    // is learnt at the next question; the call the ended one was asked to
    // make, if any, is gone with it.
    {
        const SignalsBlocked blocked;
        take_queue();
        forget_guards();
        give_queue();
    }
    main_thread.store(0);
    learning_asked.store(false);
}

}  // namespace tq::process::owner
