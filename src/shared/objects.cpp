#include "objects.hpp"

#include "deferred_signals.hpp"
#include "per_thread.hpp"
#include "process_state.hpp"

#include <cstdint>
#include <cstring>
#include <exception>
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
// other names before is never taken for them, and only in the interpreter
// that made its tuple (per_interpreter.hpp).  Used with the lock held.
constexpr size_t kCachedNames = 8;  // the longest name lists kept
constexpr size_t kSlots = 64;
struct NamesSlot {
    const char* names[kCachedNames];
    size_t n = 0;
    PyObject* tuple = nullptr;
    uint64_t generation = 0;  // the tuple's interpreter
};
NamesSlot name_slots[kSlots];

// The tuple of the n names (new reference).
PyObject* names_tuple(const char* const* names, size_t n) {
    size_t h = n;
    for (size_t i = 0; i < n; ++i) h = (h ^ reinterpret_cast<uintptr_t>(names[i])) * 0x9E3779B97F4A7C15ull;
    NamesSlot* slot = n <= kCachedNames ? &name_slots[(h >> 32) % kSlots] : nullptr;
    const uint64_t generation = interpreter_generation();
    if (slot && slot->generation != generation) {
        // An ended interpreter's tuple: left as it is.
        slot->n = 0;
        slot->tuple = nullptr;
    }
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
        slot->generation = generation;
    }
    return t.release().ptr();
}

}  // namespace

PyObject* name_object(const char* name) {
    // Keyed by the text's address (the names are literals): a slot serves
    // only while its str still spells the text, and only in the interpreter
    // that made the str (per_interpreter.hpp).  Used with the lock held.
    struct Slot {
        const char* text = nullptr;
        PyObject* name = nullptr;
        uint64_t generation = 0;
    };
    static Slot slots[256];
    const uint64_t generation = interpreter_generation();
    Slot& slot = slots[(reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 56];
    if (slot.text == name && slot.generation == generation && spells(slot.name, name)) return slot.name;
    // Every name made, kept for the life of its interpreter: those of an
    // ended one are forgotten, never released.
    static std::unordered_map<std::string, PyObject*> made;
    static uint64_t made_in = 0;
    if (made_in != generation) {
        made.clear();
        made_in = generation;
    }
    PyObject*& s = made[name];
    if (!s) s = interned(name);
    slot.text = name;
    slot.name = s;
    slot.generation = generation;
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

// ---- Conversions -------------------------------------------------------------

static PyObject* integer_of(PyObject* o) {
    if (PyLong_Check(o)) {
        Py_INCREF(o);
        return o;
    }
    PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    if (nb && nb->nb_int) {
        PyObject* r = nb->nb_int(o);
        if (r && !PyLong_Check(r)) {
            Py_DECREF(r);
            PyErr_SetString(PyExc_TypeError, "an integer is required");
            return nullptr;
        }
        return r;
    }
    if (nb && nb->nb_index) return PyNumber_Index(o);
    PyErr_SetString(PyExc_TypeError, "an integer is required");
    return nullptr;
}

int64_t to_int64(py::handle h) {
    PyObject* i = integer_of(h.ptr());
    if (!i) throw_error();
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(i, &overflow);
    Py_DECREF(i);
    if (overflow) raise(PyExc_OverflowError, "value too large to convert to int");
    if (v == -1 && PyErr_Occurred()) throw_error();
    return v;
}

int32_t narrow_to_int32(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) raise(PyExc_OverflowError, "value too large to convert to int");
    return static_cast<int32_t>(v);
}

int32_t to_int32(py::handle h) { return narrow_to_int32(to_int64(h)); }

bool to_bool(py::handle h) {
    int r = PyObject_IsTrue(h.ptr());
    if (r < 0) throw_error();
    return r != 0;
}

double to_double(py::handle h) {
    double d = PyFloat_Check(h.ptr()) ? PyFloat_AS_DOUBLE(h.ptr()) : PyFloat_AsDouble(h.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw_error();
    return d;
}

// ---- Text --------------------------------------------------------------------

std::string utf8_lossless(py::handle h) {
    PyObject* s = h.ptr();
    if (!PyUnicode_Check(s)) {
        PyErr_Format(PyExc_TypeError, "expected a str, not %.200s", Py_TYPE(s)->tp_name);
        throw_error();
    }
    Py_ssize_t n = 0;
    if (const char* p = PyUnicode_AsUTF8AndSize(s, &n)) return std::string(p, static_cast<size_t>(n));
    if (!drop_error_if(PyExc_UnicodeEncodeError)) throw_error();
    // Lone surrogates: the strict codec refuses them, the same codec with
    // "surrogatepass" writes them as the three bytes from_utf8_lossless reads back.
    py::object b = steal(PyUnicode_AsEncodedString(s, "utf-8", "surrogatepass"));
    return std::string(PyBytes_AS_STRING(b.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(b.ptr())));
}

py::object from_utf8_lossless(std::string_view text) {
    return steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
}

// ---- Printing ----------------------------------------------------------------

static void write_stdout(std::string_view text) {
    // Held for the call: write() runs without a bound method holding the
    // stream, and Python code it runs may replace sys.stdout.
    const py::object out = borrow_or_empty(PySys_GetObject("stdout"));
    if (!out || out.is_none()) return;  // print() writes nothing then
    py::object s = from_utf8_lossless(text);
    static const PerInterpreter write_name("write");
    PyObject* args[2] = {out.ptr(), s.ptr()};
    steal(PyObject_VectorcallMethod(write_name, args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

void print(std::string_view text) { print(text, "\n"); }

void print(std::string_view text, std::string_view end) {
    std::string line;
    line.reserve(text.size() + end.size());
    line.append(text);
    line.append(end);
    write_stdout(line);
}

void print_object(py::handle obj) {
    py::object s = steal(PyObject_Str(obj.ptr()));
    print(utf8_lossless(s));
}

void flush_stdout() {
    PyObject* out = PySys_GetObject("stdout");
    if (!out || out == Py_None) return;
    // A courtesy before a fork: a stream that cannot flush leaves its text
    // to be written later, and the step goes on; a fatal error propagates.
    PyObject* r = PyObject_CallMethod(out, "flush", nullptr);
    if (!r && !drop_error_if(PyExc_Exception)) throw_error();
    Py_XDECREF(r);
}

// ---- Clean-up while an error is on its way out -----------------------------

// The pending error as a normalized exception instance carrying its
// traceback (a new reference); the error is cleared.  Null when none is
// pending.
PyObject* fetch_exception() {
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    if (!type) return nullptr;
    PyErr_NormalizeException(&type, &value, &trace);
    if (value && trace) PyException_SetTraceback(value, trace);
    Py_XDECREF(type);
    Py_XDECREF(trace);
    return value;
}

// Makes the exception instance `exc` the pending error (takes the reference).
void restore_exception(PyObject* exc) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc));
    Py_INCREF(type);
    PyErr_Restore(type, exc, PyException_GetTraceback(exc));
}

namespace {

// Calls visit(o, c) for each exception o of the chain of contexts from
// `exc` with its context c (a borrowed reference), until visit answers
// false, the chain ends, or it comes round: a chain may have a cycle of its
// own (a __context__ set by hand), which the walk finds with a slow walker,
// one step in two.  The one walk of a chain of contexts.
template <class Visit>
void walk_contexts(PyObject* exc, Visit&& visit) {
    PyObject* o = exc;
    PyObject* slow = exc;
    for (bool step = false;; step = !step) {
        PyObject* c = PyException_GetContext(o);
        if (!c) return;
        Py_DECREF(c);  // held by o
        if (!visit(o, c)) return;
        o = c;
        if (step) {
            PyObject* s = PyException_GetContext(slow);
            Py_DECREF(s);
            slow = s;
        }
        if (o == slow) return;
    }
}

}  // namespace

void set_context(PyObject* exc, PyObject* first) {
    if (exc == first) {
        Py_DECREF(first);
        return;
    }
    walk_contexts(first, [&](PyObject* o, PyObject* c) {
        if (c != exc) return true;
        PyException_SetContext(o, nullptr);
        return false;
    });
    PyException_SetContext(exc, first);
}

void chain_after(PyObject* exc, PyObject* earlier) {
    if (!earlier) return;
    PyObject* last = exc;
    bool there = exc == earlier;
    walk_contexts(exc, [&](PyObject*, PyObject* c) {
        there = c == earlier;
        last = c;
        return !there;
    });
    if (there) {
        Py_DECREF(earlier);
        return;
    }
    set_context(last, earlier);
}

namespace {

// A fatal error of a clean-up that could not raise it while a C++ exception
// was on its way out: it waits to take the place of that exception's error
// (take_waiting_error), which happens where fewer than `below` exceptions
// unwind (the exception caught again).  Errors of several clean-ups wait as
// one chain, the last one first: its contexts lead to the first one
// (`oldest`), whose context the exception's error becomes.  One per thread:
// the exception that carries the road's error unwinds on the thread of the
// road.
struct WaitingError {
    PyObject* exc = nullptr;
    PyObject* oldest = nullptr;  // held by the chain from exc
    int below = 0;
};
NeverDestroyed<PerThread<WaitingError>> waiting_rows;
PerThread<WaitingError>& waiting_errors() noexcept { return waiting_rows.get(); }

// True while a C++ exception is on its way out of the code running: it
// unwinds through the caller's frames (a destructor runs), or a catch block
// that handles it is running.
bool exception_on_its_way_out() { return std::uncaught_exceptions() > 0 || std::current_exception() != nullptr; }

// Keeps the pending (fatal) error for the exception on its way out.  A
// replacement already waiting came first: the new one follows it.
void wait_with_pending_error() {
    PyObject* exc = fetch_exception();
    if (!exc) return;
    WaitingError* waiting = nullptr;
    try {
        waiting = &waiting_errors().make();
    } catch (const std::bad_alloc&) {
        // No room to keep it: the error stays the one pending, in place of
        // the exception's own.
        restore_exception(exc);
        return;
    }
    if (waiting->exc) set_context(exc, waiting->exc);
    else waiting->oldest = exc;
    waiting->exc = exc;
    // Unwinding, the exception is caught again with one fewer on its way;
    // rethrown by the catch block running, with as many as now.
    const int unwinding = std::uncaught_exceptions();
    waiting->below = unwinding > 0 ? unwinding : 1;
}

}  // namespace

void take_waiting_error() {
    WaitingError* waiting = waiting_errors().find();
    if (!waiting || std::uncaught_exceptions() >= waiting->below) return;
    PyObject* exc = waiting->exc;
    PyObject* oldest = waiting->oldest;
    waiting_errors().drop();
    if (PyObject* first = fetch_exception()) set_context(oldest, first);
    restore_exception(exc);
}

void FirstError::absorb(bool handlers) {
    if (!PyErr_Occurred()) return;
    if (!type_) {
        PyErr_Fetch(&type_, &value_, &trace_);
        own_ = true;
        reaches_ = handlers;
        return;
    }
    if (!handlers && !fatal_error_pending()) {
        PyErr_Clear();
        return;
    }
    reaches_ = true;
    // The fatal error (or the signal handler's) takes the place of the kept
    // one, which becomes its context, as in a finally: block.
    PyObject* exc = fetch_exception();
    PyErr_Restore(type_, value_, trace_);
    type_ = value_ = trace_ = nullptr;
    PyObject* first = fetch_exception();
    if (exc && first) set_context(exc, first);
    else Py_XDECREF(first);
    if (exc) {
        restore_exception(exc);
        PyErr_Fetch(&type_, &value_, &trace_);
    }
}

void FirstError::hand_on() {
    if (!type_) return;
    if (!own_) {
        restore();
        return;
    }
    const bool reaches = must_reach_caller();
    restore();
    if (!reaches) {
        PyErr_Clear();
    } else if (exception_on_its_way_out()) {
        wait_with_pending_error();
    } else {
        workers::raise_after_guards();
    }
}

namespace {

// The handled error, of the exception `handled`, becomes the context of the
// fatal error `e` that replaces it.
void follows(py::error_already_set& e, const std::exception_ptr& handled) {
    PyObject* first = nullptr;
    try {
        std::rethrow_exception(handled);
    } catch (py::error_already_set& h) {
        first = h.value().ptr();
        if (first && h.trace() && PyExceptionInstance_Check(first)) PyException_SetTraceback(first, h.trace().ptr());
    } catch (...) {
    }
    PyObject* exc = e.value().ptr();
    if (!first || !exc || !PyExceptionInstance_Check(first) || !PyExceptionInstance_Check(exc)) return;
    Py_INCREF(first);
    set_context(exc, first);
}

}  // namespace

py::object loaded_module(const char* name) {
    py::object module = steal_or_empty(PyImport_GetModule(detail::name_object(name)));
    if (!module && PyErr_Occurred()) throw_error();
    return module;
}

bool in_main_thread() { return process::state().in_main_thread() != 0; }

void rethrow_after_step(const std::function<void()>& step) {
    const std::exception_ptr handled = std::current_exception();
    try {
        step();
    } catch (py::error_already_set& e) {
        if (is_fatal(e)) {
            follows(e, handled);
            throw;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
    }
    throw;
}

}  // namespace tq
