/*
 * Gives a module access to one table of process-wide state, which a single owner module holds and
 * the others reach through a capsule attribute of it. The owner registers its own table directly;
 * another module imports the owner, checks the capsule's name, then the table's version and size,
 * and keeps the pointer. Both paths set the same pointer, which every later read goes through, so
 * one of them must succeed first.
 */
#include "process_state.hpp"

namespace tq::process {

namespace {

// The table this copy calls: the owner's, once attached.
const Table* found = nullptr;

}  // namespace

// Dereferences without a check: calling it before a table is attached is undefined behaviour.
const Table& state() { return *found; }

void attach_owner(const Table* own) { found = own; }

// Failure is reported only as a pending Python exception, so the caller must test PyErr_Occurred()
// afterwards.
void attach(PyObject* module) {
    const char* name = PyModule_GetName(module);
    if (!name) return;
    // Tested before the early return below, so a subinterpreter is refused even when a table is
    // already attached.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_Format(PyExc_ImportError, "module %s does not support loading in subinterpreters", name);
        return;
    }
    if (found) return;  // imported again (a new module object)
    PyObject* owner = PyImport_ImportModule(kOwnerModule);
    if (!owner) return;
    PyObject* capsule = PyObject_GetAttrString(owner, kTableAttribute);
    Py_DECREF(owner);
    if (!capsule) {
        // The attribute missing (an AttributeError, named here) is the
        // owner's fault, which the import reports.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "module %s cannot share the process state: module %s has no attribute %s",
                     name, kOwnerModule, kTableAttribute);
        return;
    }
    if (!PyCapsule_IsValid(capsule, kCapsuleName)) {
        const char* given = PyCapsule_CheckExact(capsule) ? PyCapsule_GetName(capsule) : nullptr;
        // A capsule may have a null name without any error; that case goes on to the type message
        // below.
        if (PyErr_Occurred()) {
            Py_DECREF(capsule);
            return;
        }
        if (given)
            PyErr_Format(PyExc_ImportError,
                         "module %s cannot share the process state: %s.%s is a capsule named \"%s\", not \"%s\"", name,
                         kOwnerModule, kTableAttribute, given, kCapsuleName);
        else
            PyErr_Format(PyExc_ImportError,
                         "module %s cannot share the process state: %s.%s is a %.200s object, not the capsule \"%s\"",
                         name, kOwnerModule, kTableAttribute, Py_TYPE(capsule)->tp_name, kCapsuleName);
        Py_DECREF(capsule);
        return;
    }
    auto* table = static_cast<const Table*>(PyCapsule_GetPointer(capsule, kCapsuleName));
    Py_DECREF(capsule);  // the owner's module keeps it, and the module is never unloaded
    if (!table) return;
    if (table->version != kTableVersion) {
        PyErr_Format(PyExc_ImportError,
                     "module %s cannot share the process state of module %s: it was built for version %u of its "
                     "table, and %s holds version %u (build them together)",
                     name, kOwnerModule, static_cast<unsigned>(kTableVersion), kOwnerModule,
                     static_cast<unsigned>(table->version));
        return;
    }
    // A larger table passes: with a sizeof(Table) of 64, 72 bytes are accepted and 56 refused.
    if (table->size < sizeof(Table)) {
        PyErr_Format(PyExc_ImportError,
                     "module %s cannot share the process state of module %s: its table of version %u has %u bytes, "
                     "and this build needs %u (build them together)",
                     name, kOwnerModule, static_cast<unsigned>(table->version), static_cast<unsigned>(table->size),
                     static_cast<unsigned>(sizeof(Table)));
        return;
    }
    // Set only after every check, so a failed import leaves it null and the next one tries again.
    found = table;
}

}  // namespace tq::process
