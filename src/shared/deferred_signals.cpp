#include "deferred_signals.hpp"

#include "failure_road.hpp"
#include "objects.hpp"
#include "process_state.hpp"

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

void raise_after_guards() { process::state().raise_after_guards(); }

}  // namespace tq::workers
