#include "objects.hpp"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace tq {

namespace detail {

namespace {

// True when the str `s` spells `text`.
bool spells(PyObject* s, const char* text) {
    const char* kept = PyUnicode_AsUTF8(s);  // only a MemoryError can stop it: raised
    if (!kept) throw_error();
    return std::strcmp(kept, text) == 0;
}

// The keyword-name tuples of the calls made lately, by the addresses of
// their names: a call repeated in a loop finds its tuple here instead of
// making one each time.  A slot serves only a call whose names are at the
// same addresses and still spell the slot's names, so a buffer that held
// other names before is never taken for them.  Used with the lock held.
constexpr size_t kCachedNames = 8;  // the longest name lists kept
constexpr size_t kSlots = 64;
struct NamesSlot {
    const char* names[kCachedNames];
    size_t n = 0;
    PyObject* tuple = nullptr;
};
NamesSlot name_slots[kSlots];

// The tuple of the n names (new reference).
PyObject* names_tuple(const char* const* names, size_t n) {
    size_t h = n;
    for (size_t i = 0; i < n; ++i) h = (h ^ reinterpret_cast<uintptr_t>(names[i])) * 0x9E3779B97F4A7C15ull;
    NamesSlot* slot = n <= kCachedNames ? &name_slots[(h >> 32) % kSlots] : nullptr;
    if (slot && slot->n == n && std::memcmp(slot->names, names, n * sizeof names[0]) == 0) {
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) same = spells(PyTuple_GET_ITEM(slot->tuple, i), names[i]);
        if (same) {
            Py_INCREF(slot->tuple);
            return slot->tuple;
        }
    }
    py::object t = steal(PyTuple_New(static_cast<Py_ssize_t>(n)));
    for (size_t i = 0; i < n; ++i) {
        PyObject* s = name_object(names[i]);
        Py_INCREF(s);
        PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i), s);
    }
    if (slot) {
        // The tuple replaced may still be in use by a call under way, which
        // holds its own reference.
        Py_XDECREF(slot->tuple);
        std::memcpy(slot->names, names, n * sizeof names[0]);
        slot->n = n;
        slot->tuple = t.inc_ref().ptr();
    }
    return t.release().ptr();
}

}  // namespace

PyObject* name_object(const char* name) {
    // Keyed by the text's address (the names are literals): a slot serves
    // only while its str still spells the text.  Used with the lock held.
    struct Slot {
        const char* text = nullptr;
        PyObject* name = nullptr;
    };
    static Slot slots[256];
    Slot& slot = slots[(reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 56];
    if (slot.text == name && spells(slot.name, name)) return slot.name;
    static std::unordered_map<std::string, PyObject*> made;  // every name made, kept for the life of the process
    PyObject*& s = made[name];
    if (!s) s = interned(name);
    slot.text = name;
    slot.name = s;
    return s;
}

py::object call(PyObject* callable, PyObject* self, std::initializer_list<py::handle> positional,
                const Keyword* begin, const Keyword* end) {
    // [spare slot, self?, positional..., keyword values...]: the spare slot
    // lets the callee bind a method without copying the arguments.
    const size_t nargs = (self ? 1 : 0) + positional.size();
    const size_t listed = static_cast<size_t>(end - begin);
    PyObject* small_args[16];
    const char* small_names[16];
    std::vector<PyObject*> large_args;
    std::vector<const char*> large_names;
    PyObject** argv = small_args;
    const char** names = small_names;
    if (1 + nargs + listed > 16) {
        large_args.resize(1 + nargs + listed);
        large_names.resize(listed);
        argv = large_args.data();
        names = large_names.data();
    }
    size_t i = 0;
    argv[i++] = nullptr;
    if (self) argv[i++] = self;
    for (py::handle p : positional) argv[i++] = p.ptr();
    size_t given = 0;
    for (const Keyword* k = begin; k != end; ++k) {
        if (!k->second) continue;
        names[given++] = k->first;
        argv[i++] = k->second.ptr();
    }
    py::object kwnames;
    if (given) kwnames = steal(names_tuple(names, given));
    const size_t nargsf = nargs | PY_VECTORCALL_ARGUMENTS_OFFSET;
    if (self) return steal(PyObject_VectorcallMethod(callable, argv + 1, nargsf, kwnames.ptr()));
    return steal(PyObject_Vectorcall(callable, argv + 1, nargsf, kwnames.ptr()));
}

}  // namespace detail

// ---- Clean-up while an error is on its way out -----------------------------

void FirstError::absorb() {
    if (!PyErr_Occurred()) return;
    if (!type_) {
        PyErr_Fetch(&type_, &value_, &trace_);
        own_ = true;
        return;
    }
    if (!fatal_error_pending() || is_fatal_error(type_)) {
        PyErr_Clear();
        return;
    }
    // The fatal error wins; the first one becomes its context.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    PyErr_NormalizeException(&type_, &value_, &trace_);
    if (value && value_ && value != value_ && PyExceptionInstance_Check(value) && PyExceptionInstance_Check(value_)) {
        if (trace_) PyException_SetTraceback(value_, trace_);
        PyException_SetContext(value, value_);  // takes the reference
        value_ = nullptr;
    }
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(trace_);
    type_ = type;
    value_ = value;
    trace_ = trace;
}

void FirstError::hand_on() {
    if (!type_) return;
    if (!own_) {
        restore();
        return;
    }
    const bool fatal = is_fatal_error(type_);
    const bool interrupt = PyErr_GivenExceptionMatches(type_, PyExc_KeyboardInterrupt);
    restore();
    if (!fatal) {
        PyErr_Clear();
    } else if (interrupt) {
        PyErr_Clear();
        PyErr_SetInterrupt();  // raised again at the interpreter's next check of signals
    } else {
        PyErr_WriteUnraisable(nullptr);
    }
}

namespace {

// Whether the exception being handled is a fatal error (a C++ bad_alloc
// counts as the MemoryError it becomes).
bool handling_fatal() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        return is_fatal(e);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void rethrow_after_step(const std::function<void()>& step) {
    const bool first_fatal = handling_fatal();
    try {
        step();
    } catch (py::error_already_set& e) {
        if (!first_fatal && is_fatal(e)) throw;
    } catch (const std::bad_alloc&) {
        if (!first_fatal) throw;
    } catch (...) {
    }
    throw;
}

}  // namespace tq
