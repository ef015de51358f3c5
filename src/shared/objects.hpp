// The vocabulary over Python objects through the C API, shared by every
// module: the errors and what each helper drops, conversions, text,
// printing, attributes and items, calls, comparisons and key lists.
//
// Each helper stands for one line of Python (getattr(o, name), m[k], ...) and
// raises the interpreter's own error (AttributeError, KeyError, TypeError ...)
// as a C++ exception, so the callers read like the Python they stand for.
// Mapping access takes the C fast path for exact dicts, which behaves exactly
// as the generic protocol does on them (an exact dict has no __missing__).
// binding.hpp holds what this builds on (steal, borrow, throw_error, raise)
// and the binding of functions, classes and modules; int_values.hpp the int
// readers and makers.
#pragma once

#include "binding.hpp"
#include "int_values.hpp"
#include "per_interpreter.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tq {

// ---- Errors: what each helper drops ------------------------------------------
//
//   helper                          drops                             returns
//   is_fatal_error, is_fatal,       nothing                           true for a fatal error
//     fatal_error_pending
//   drop_error_if(expected)         the pending error, when it is     true when it dropped it
//                                   `expected` and not fatal
//   is_expected(e, expected)        nothing (a catch block's test)    true when e is `expected`
//                                                                     and not fatal
//   attr_if_present(o, name)        AttributeError                    getattr(o, name), or empty
//   try_attr(o, name)               any ordinary exception            getattr(o, name), or empty
//   try_item(m, k)                  any ordinary exception            m[k], or empty
//   try_call(f, arg)                any ordinary exception            f(arg), or empty
//   or_nothing(step)                any ordinary exception            step(), or empty
//   succeeds(step)                  any ordinary exception            false when it dropped one
//   FirstError, rethrow_after       a clean-up step's ordinary error  the road's own error, as a
//                                                                     finally: block leaves it
//   take_waiting_error()            nothing                           (a waiting fatal error
//                                                                     replaces the pending one)
//
// A road that cannot take an object steps aside only for the error that
// means "not this road" at that step, named where it is dropped
// (AttributeError for a missing attribute, KeyError for a missing key, ...);
// every other error propagates as the failing step's own.  Where any failure
// of a read counts as absence, an ordinary exception is dropped.  Some errors
// are never dropped anywhere, whatever the site names: KeyboardInterrupt,
// SystemExit, MemoryError, and every BaseException that is not an Exception.
// They are the "fatal" errors; every dropping helper checks for them, on its
// failure path only.

// True for an exception type (or instance) that is never dropped.
inline bool is_fatal_error(PyObject* type) {
    return !PyErr_GivenExceptionMatches(type, PyExc_Exception) || PyErr_GivenExceptionMatches(type, PyExc_MemoryError);
}
// The same for the pending error (false when none is pending).
inline bool fatal_error_pending() {
    PyObject* t = PyErr_Occurred();
    return t && is_fatal_error(t);
}
// The same for a caught error.
inline bool is_fatal(const py::error_already_set& e) { return is_fatal_error(e.type().ptr()); }

// Drops the pending error when it is an `expected` one (a type, or a tuple
// of types, derived types included) and not fatal, and answers true;
// otherwise leaves it pending and answers false (the caller raises it).
inline bool drop_error_if(PyObject* expected) {
    if (!PyErr_ExceptionMatches(expected) || fatal_error_pending()) return false;
    PyErr_Clear();
    return true;
}
// The same test for a caught error: a catch block rethrows unless it holds.
inline bool is_expected(const py::error_already_set& e, PyObject* expected) {
    return e.matches(expected) && !is_fatal(e);
}

namespace detail {
// Takes the new reference of a C API call, or nothing when the call failed
// with an exception of the type `dropped` (or derived from it) that is not
// fatal; raises any other error.
inline py::object or_nothing_on(PyObject* v, PyObject* dropped) {
    if (v) return steal(v);
    if (!drop_error_if(dropped)) throw_error();
    return py::object();
}
}  // namespace detail

// getattr(o, name) when o has that attribute, else an empty object: only an
// AttributeError is dropped, as hasattr drops it; any other error propagates.
inline py::object attr_if_present(py::handle o, py::handle name) {
    return detail::or_nothing_on(PyObject_GetAttr(o.ptr(), name.ptr()), PyExc_AttributeError);
}
inline py::object attr_if_present(py::handle o, const char* name) {
    return detail::or_nothing_on(PyObject_GetAttrString(o.ptr(), name), PyExc_AttributeError);
}

// The optional steps, for those where any failure counts as absence.  Each
// stands for `try: v = <step> except Exception: v = <nothing>`: an ordinary
// exception raised inside is dropped and an empty object returned; the fatal
// errors propagate.

// The result of step(), or an empty object.
template <class F>
py::object or_nothing(F&& step) {
    try {
        return step();
    } catch (py::error_already_set& e) {
        if (!is_expected(e, PyExc_Exception)) throw;
        return py::object();
    }
}

// Runs `step`; false when an ordinary exception was dropped.
template <class F>
bool succeeds(F&& step) {
    try {
        step();
        return true;
    } catch (py::error_already_set& e) {
        if (!is_expected(e, PyExc_Exception)) throw;
        return false;
    }
}

// getattr(o, name), or nothing.
inline py::object try_attr(py::handle o, const char* name) {
    return detail::or_nothing_on(PyObject_GetAttrString(o.ptr(), name), PyExc_Exception);
}

// m[k], or nothing.
inline py::object try_item(py::handle m, py::handle k) {
    return detail::or_nothing_on(PyObject_GetItem(m.ptr(), k.ptr()), PyExc_Exception);
}
inline py::object try_item(py::handle m, const char* k) { return try_item(m, py::str(k)); }

// f(arg), or nothing.
inline py::object try_call(py::handle f, py::handle arg) {
    return detail::or_nothing_on(PyObject_CallOneArg(f.ptr(), arg.ptr()), PyExc_Exception);
}

// Clean-up while an error is on its way out.
//
// The rule of every clean-up that runs on a failure road (closing a file,
// restoring a tableau, stopping workers) is that of a `finally:` block: an
// ordinary error of the clean-up itself is dropped, so that the error that
// started the road is the one the caller gets; a fatal error of the clean-up
// (a Ctrl-C, a signal handler's SystemExit, a MemoryError) takes the place of
// the one in flight, even of a fatal one, which becomes its __context__.
// Where the clean-up cannot raise, a fatal error of its own is handed on:
// while a C++ exception carries the road's error (a destructor run as that
// exception unwinds, or a catch block that rethrows it), the fatal error
// waits to take the place of that exception's error where it becomes the
// pending error again (at the binding of the call, or in the catch block of
// an enclosing failure road); with no error on its way out, the
// interpreter raises it at its next check, as it raises a signal handler's
// error (tq::workers::raise_after_guards, without running a SIGINT handler
// of the program's a second time).

// The error of a signal handler that a clean-up's Ctrl-C deferral meets as
// it begins (it checks the signals, and so runs the handlers of those that
// came before) is no error of the clean-up: whatever its type, it is settled
// as a fatal one is, and so reaches the caller.

// The first error of a failure road, taken out of the way of its clean-up
// steps.  Made with the road's error pending (or none: the clean-up's own
// first error then counts as the first); each step that fails calls
// absorb() with its error pending (absorb(true) for a signal handler's
// error); restore() (or the destructor) puts the surviving error back as
// the pending one, hand_on() settles it where nothing can be raised.
class FirstError {
public:
    FirstError() { PyErr_Fetch(&type_, &value_, &trace_); }
    ~FirstError() { restore(); }
    FirstError(const FirstError&) = delete;
    FirstError& operator=(const FirstError&) = delete;

    // Settles the pending error of a clean-up step against the kept one;
    // `handlers` says that it is a signal handler's error, settled as a
    // fatal one.
    void absorb(bool handlers = false);
    // True when the kept error is one that must reach the caller: a fatal
    // one, or a signal handler's.
    bool must_reach_caller() const { return type_ && (reaches_ || is_fatal_error(type_)); }
    // Puts the kept error back as the pending one; true when there is one.
    bool restore() {
        if (!type_) return false;
        PyErr_Restore(type_, value_, trace_);
        type_ = value_ = trace_ = nullptr;
        reaches_ = false;
        return true;
    }
    // For a clean-up that cannot raise: an error pending when the road began
    // (or a fatal one that replaced it) is put back as pending; an error of
    // the clean-up alone is dropped when ordinary and handed on when fatal
    // (or a signal handler's), by the rule above.
    void hand_on();

private:
    PyObject *type_ = nullptr, *value_ = nullptr, *trace_ = nullptr;
    bool own_ = false;      // the kept error is the clean-up's own (none was pending at the start)
    bool reaches_ = false;  // the kept error is a signal handler's
};

// Inside a catch block: runs the clean-up `step`, then rethrows the error
// being handled, by the rule above (the step's own error replaces it when
// that one is fatal, the handled one becoming its __context__).
[[noreturn]] void rethrow_after_step(const std::function<void()>& step);
template <class F>
[[noreturn]] void rethrow_after(F&& step) {
    rethrow_after_step(std::function<void()>(std::forward<F>(step)));
}

// With the error of a C++ exception just made pending again (the exception
// being handled): a fatal clean-up error that waits for that exception (see
// above) takes its place, the pending one becoming its __context__.  The
// binding of calls and the failure roads call it where they turn a caught
// exception into the pending error.
void take_waiting_error();

// The pending error as a normalized exception instance carrying its
// traceback (a new reference); the error is cleared.  Null when none is
// pending.
PyObject* fetch_exception();
// Makes the exception instance `exc` the pending error (takes the reference).
void restore_exception(PyObject* exc);

// exc.__context__ = first, as the interpreter sets it for an exception raised
// while `first` is being handled (a finally: block): the chain of first's
// contexts is cut where it reaches exc, so that no cycle is made.  Takes the
// reference to first.
void set_context(PyObject* exc, PyObject* first);
// `exc` follows `earlier`: the last exception of exc's chain of contexts gets
// earlier as its context (set_context), unless the chain holds earlier
// already.  Takes the reference to earlier (null: nothing to chain).
void chain_after(PyObject* exc, PyObject* earlier);

// ---- Conversions with the system's own messages --------------------------

// A 32-bit signed integer: an int (or bool) as it is, otherwise the object's
// integer conversion (4.9 gives 4); TypeError "an integer is required" when
// it has none; OverflowError "value too large to convert to int" out of range.
int32_t to_int32(py::handle o);
// 64-bit variant with the same rules.
int64_t to_int64(py::handle o);
// A 64-bit value held to the 32-bit range, with to_int32's OverflowError.
int32_t narrow_to_int32(int64_t v);
// The int object of x taken as a 32-bit integer, by to_int32's rule and
// with its errors (an action key, a count passed on to a worker).
inline py::object int32_object(py::handle x) { return new_int(to_int32(x)); }
// Truth value of the object (its __bool__ / __len__).
bool to_bool(py::handle o);
// The other way: True or False, borrowed (the two live as long as the
// interpreter), for an argument or a value that is stored.
inline py::handle truth(bool b) { return b ? Py_True : Py_False; }
// The object as a double through its real conversion.
double to_double(py::handle o);
// The object rounded to single precision through its real conversion.
inline float to_float(py::handle o) { return static_cast<float>(to_double(o)); }

// ---- Text --------------------------------------------------------------------
//
// Two encodings of a str: the lossless one keeps every code point (a lone
// surrogate, which strict UTF-8 refuses, as its three-byte form) and is the
// one of every text that is printed or formatted, so that what reaches the
// stream is what the interpreter's own print would hand it (the stream, not
// the conversion, then refuses what it cannot encode); the strict one is the
// interpreter's own UTF-8 of the str, and refuses a lone surrogate.

// The UTF-8 bytes of a str, every code point kept, so that
// from_utf8_lossless gives the very same str back.  TypeError for an object
// that is not a str.
std::string utf8_lossless(py::handle str);
// The str of UTF-8 bytes made by utf8_lossless (or any valid UTF-8).
py::object from_utf8_lossless(std::string_view text);

// The strict UTF-8 text of a str, valid as long as the str lives; a lone
// surrogate raises UnicodeEncodeError.
inline std::string_view utf8_strict(py::handle s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p) throw_error();
    return std::string_view(p, static_cast<size_t>(n));
}

// str(o) as UTF-8, every code point kept (utf8_lossless), for printed and
// formatted texts.
inline std::string text_of(py::handle o) {
    py::object s = steal(PyObject_Str(o.ptr()));
    return utf8_lossless(s);
}

// repr(o)
inline py::object repr_of(py::handle o) { return steal(PyObject_Repr(o.ptr())); }

// fmt % args, with the interpreter's formatting operator (args a single
// value or a tuple, as on the right of `%`).
inline py::object percent(py::handle fmt, py::handle args) { return steal(PyUnicode_Format(fmt.ptr(), args.ptr())); }

// ---- Printing through sys.stdout with print's semantics -------------------

// print(text): writes the text and a newline to the current sys.stdout.
void print(std::string_view text);
// print(text, end=end).
void print(std::string_view text, std::string_view end);
// print(obj): writes str(obj) and a newline.
void print_object(py::handle obj);
// Flushes sys.stdout (before a fork, so that children do not repeat lines).
void flush_stdout();

// print(*items, end=end): the str of each item, separated by blanks.  As
// print() writes item by item, an item whose str() fails leaves the items
// before it and their separating blanks on the stream before its error
// propagates.
inline void print_items(std::initializer_list<py::handle> items, std::string_view end = "\n") {
    std::string line;
    bool first = true;
    for (py::handle h : items) {
        if (!first) line += ' ';
        first = false;
        try {
            line += text_of(h);
        } catch (py::error_already_set&) {
            // The item's error is reported, over an ordinary failure of that write.
            rethrow_after([&] {
                if (!line.empty()) print(line, "");
            });
        }
    }
    print(line, end);
}

// ---- Attributes and items ----------------------------------------------------

// getattr(o, name)
inline py::object get_attr(py::handle o, const char* name) { return steal(PyObject_GetAttrString(o.ptr(), name)); }
inline py::object get_attr(py::handle o, py::handle name) { return steal(PyObject_GetAttr(o.ptr(), name.ptr())); }

// setattr(o, name, v)
inline void set_attr(py::handle o, const char* name, py::handle v) {
    if (PyObject_SetAttrString(o.ptr(), name, v.ptr()) < 0) throw_error();
}

// d[key] for a dict d and a text key, borrowed; null when the key is missing;
// the error of the look-up (a key's __eq__) propagates.
inline PyObject* dict_entry(PyObject* d, const char* key) {
    py::object k = steal(PyUnicode_FromString(key));
    PyObject* v = PyDict_GetItemWithError(d, k.ptr());
    if (!v && PyErr_Occurred()) throw_error();
    return v;
}

// m[k]; for an exact dict a missing key raises KeyError(k) directly, as
// dict.__getitem__ does, without a second lookup.
inline py::object get_item(py::handle m, py::handle k) {
    if (PyDict_CheckExact(m.ptr())) {
        PyObject* v = PyDict_GetItemWithError(m.ptr(), k.ptr());
        if (v) return borrow(v);
        if (!PyErr_Occurred()) {
            // KeyError's argument is the key itself, also when it is a tuple.
            PyObject* t = PyTuple_Pack(1, k.ptr());
            if (t) {
                PyErr_SetObject(PyExc_KeyError, t);
                Py_DECREF(t);
            }
        }
        throw_error();
    }
    return steal(PyObject_GetItem(m.ptr(), k.ptr()));
}

// m["key"]
inline py::object get_item(py::handle m, const char* k) { return get_item(m, py::str(k)); }

// o[i] for an integer index (sequence or mapping), as `o[i]` in Python.
inline py::object get_index(py::handle o, Py_ssize_t i) {
    py::object k = new_int(i);
    return steal(PyObject_GetItem(o.ptr(), k.ptr()));
}

// (o[0], o[1]): the two items of a pair, read by subscription in this order,
// so that any object indexable at 0 and 1 serves (a tuple, a list, a mapping
// with the keys 0 and 1), and anything else fails as `o[0]` fails.
inline std::pair<py::object, py::object> pair_items(py::handle o) {
    py::object first = get_index(o, 0);
    py::object second = get_index(o, 1);
    return {std::move(first), std::move(second)};
}

// m[k] = v
inline void set_item(py::handle m, py::handle k, py::handle v) {
    int r = PyDict_CheckExact(m.ptr()) ? PyDict_SetItem(m.ptr(), k.ptr(), v.ptr())
                                       : PyObject_SetItem(m.ptr(), k.ptr(), v.ptr());
    if (r < 0) throw_error();
}
// m["key"] = v
inline void set_item(py::handle m, const char* k, py::handle v) { set_item(m, py::str(k), v); }

// d[k] = v for a dict d, taking over the new reference v_new, which is
// released also when the store fails (set_item above borrows its value).
// For the loops that make a new value for each cell.
inline void dict_set_stealing(PyObject* d, PyObject* k, PyObject* v_new) {
    const int rc = PyDict_SetItem(d, k, v_new);
    Py_DECREF(v_new);
    if (rc < 0) throw_error();
}

// collections.OrderedDict (the type is immutable, so one lookup serves each
// interpreter).
inline py::handle ordered_dict_type() {
    static const PerInterpreter t([] { return get_attr(import("collections"), "OrderedDict"); });
    return t.get();
}

// True for dict and collections.OrderedDict: mappings whose item lookup is the
// dict's own, so PyDict_GetItemWithError reads them exactly as the
// interpreter's subscript does.  Their order is another matter: PyDict_Next
// walks the underlying dict, which keeps insertion order, while an
// OrderedDict iterates in its own order (move_to_end changes it, the dict
// does not see that).  PyDict_Next may serve readers to whom order does not
// matter (sums, lookups by key, values replaced in place); a reader whose
// result depends on the order must iterate the mapping (key_list, list_of).
inline bool has_dict_lookup(PyObject* o) {
    return PyDict_CheckExact(o) || Py_TYPE(o) == reinterpret_cast<PyTypeObject*>(ordered_dict_type().ptr());
}

// m[k] when m is a mapping with the dict's own lookup (has_dict_lookup), as
// a reference of our own; null when m is null or any other object (another
// mapping is not read at all: the fast roads that call this step aside for
// it), or k is missing.  The error of the look-up itself (a key's __hash__
// or __eq__) propagates.  For a value that is looked into further, or kept
// while other look-ups run: a look-up may run the __eq__ of a key of the
// data, which may drop the mapping's own reference to the value (or to the
// mapping being read).
inline py::object held_item_if_dict_lookup(PyObject* m, PyObject* k) {
    if (!m || !has_dict_lookup(m)) return py::object();
    PyObject* v = PyDict_GetItemWithError(m, k);
    if (!v && PyErr_Occurred()) throw_error();
    return borrow_or_empty(v);
}

// collections.OrderedDict()
inline py::object new_ordered_dict() { return steal(PyObject_CallNoArgs(ordered_dict_type().ptr())); }

// ---- Calls -----------------------------------------------------------------
//
// Every call that passes keyword arguments goes through call_with or
// call_method_with: f(*positional, **keywords), the keywords in the order
// given, which is the order in which the callee sees them (as from a dict
// built in that order).  The call runs on the interpreter's vectorcall
// protocol: no argument tuple or keyword dict is made for it (a callee that
// wants them makes them), and the tuple of the keyword names is made once
// for a call repeated in a loop.

// One keyword argument: its name (a string literal, or a text that lives as
// long as the process) and its value.  An entry whose value is null is left
// out: a keyword given only when there is a value for it.  The keywords of a
// call are a braced list at the call, or a vector made beforehand (a call
// repeated in a loop).
using Keyword = std::pair<const char*, py::handle>;
using Keywords = std::initializer_list<Keyword>;

namespace detail {
// The interned str of a name given as text (a keyword's or a method's),
// borrowed: made once per text and kept for the life of the process.
PyObject* name_object(const char* name);
// callable(*positional, **keywords[begin, end)), or, with `self` not null,
// self.<callable>(*positional, **keywords), `callable` being the name.
py::object call(PyObject* callable, PyObject* self, std::initializer_list<py::handle> positional,
                const Keyword* begin, const Keyword* end);
}  // namespace detail

// o.name(), looked up on the instance.
inline py::object call_method(py::handle o, const char* name) {
    return steal(PyObject_CallMethod(o.ptr(), name, nullptr));
}

// f(*positional, **keywords)
inline py::object call_with(py::handle f, std::initializer_list<py::handle> positional, Keywords keywords = {}) {
    return detail::call(f.ptr(), nullptr, positional, keywords.begin(), keywords.end());
}
inline py::object call_with(py::handle f, std::initializer_list<py::handle> positional,
                            const std::vector<Keyword>& keywords) {
    return detail::call(f.ptr(), nullptr, positional, keywords.data(), keywords.data() + keywords.size());
}

// o.method(*positional, **keywords), the method looked up on the object as
// getattr(o, method) looks it up.
inline py::object call_method_with(py::handle o, const char* method, std::initializer_list<py::handle> positional,
                                   Keywords keywords = {}) {
    return detail::call(detail::name_object(method), o.ptr(), positional, keywords.begin(), keywords.end());
}
inline py::object call_method_with(py::handle o, const char* method, std::initializer_list<py::handle> positional,
                                   const std::vector<Keyword>& keywords) {
    return detail::call(detail::name_object(method), o.ptr(), positional, keywords.data(),
                        keywords.data() + keywords.size());
}

// (a, b, ...): a new tuple of the given objects, in the order given (the
// items of a braced list are made left to right, as the display makes
// them).  An item that is no object (an empty handle) raises RuntimeError.
inline py::tuple tuple_of(std::initializer_list<py::handle> items) {
    py::object t = steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (py::handle item : items) {
        if (!item) raise(PyExc_RuntimeError, "tuple_of: an item is not an object");
        PyTuple_SET_ITEM(t.ptr(), i++, item.inc_ref().ptr());
    }
    return py::reinterpret_steal<py::tuple>(t.release());
}

// fmt % (value,): the one value formatted by the interpreter's operator,
// whatever it is (a tuple too).
inline py::object percent_one(const char* fmt, py::handle value) { return percent(py::str(fmt), tuple_of({value})); }

// ---- Loaded modules and the main thread -------------------------------------

// sys.modules[name] when that module is loaded, or an empty object: nothing
// is imported, for a question that must not run a module's initialisation.
// Raises the look-up's own error.
py::object loaded_module(const char* name);

// True when the calling thread is the interpreter's main thread
// (threading.main_thread(); in a forked child, the forking thread).
bool in_main_thread();

// ---- Equality and comparison ---------------------------------------------

// bool(a == b), as the expression computes it: the comparison is always
// called (no identity shortcut), so a NaN never equals itself.
inline bool equals(py::handle a, py::handle b) {
    PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
    if (!r) throw_error();
    int t = PyObject_IsTrue(r);
    Py_DECREF(r);
    if (t < 0) throw_error();
    return t != 0;
}

// a <op> b as a truth value with the containers' rule (op one of Py_LT ...
// Py_GE): for Py_EQ and Py_NE an object is equal to itself without a call.
inline bool compare(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw_error();
    return r != 0;
}

// ---- Key lists ---------------------------------------------------------------

// list(o): the keys of a mapping, the items of any iterable, in iteration order.
inline py::list list_of(py::handle o) { return py::list(steal(PySequence_List(o.ptr()))); }

// The same keys as owned references.
inline std::vector<py::object> key_list(py::handle o) {
    py::list l = list_of(o);
    const Py_ssize_t n = PyList_GET_SIZE(l.ptr());
    std::vector<py::object> out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(borrow(PyList_GET_ITEM(l.ptr(), i)));
    return out;
}

// list.extend(items) for a list (any iterable items, the errors of
// list.extend), through the list's in-place concatenation, which is that
// method on every version.
inline void extend_list(py::handle list, py::handle items) {
    steal(PySequence_InPlaceConcat(list.ptr(), items.ptr()));
}

// The items of `o` unpacked into exactly n values, as `a, b = o` does: the
// interpreter's TypeError for a non-iterable, its ValueError for another
// number of items.
inline std::vector<py::object> unpack(py::handle o, size_t n) {
    PyObject* it = PyObject_GetIter(o.ptr());
    if (!it) {
        if (drop_error_if(PyExc_TypeError)) {
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(o.ptr())->tp_name);
        }
        throw_error();
    }
    py::object iter = steal(it);
    std::vector<py::object> items;
    while (items.size() < n) {
        PyObject* x = PyIter_Next(it);
        if (!x) {
            if (PyErr_Occurred()) throw_error();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", n, items.size());
            throw_error();
        }
        items.push_back(steal(x));
    }
    PyObject* extra = PyIter_Next(it);
    if (extra) {
        Py_DECREF(extra);
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", n);
        throw_error();
    }
    if (PyErr_Occurred()) throw_error();
    return items;
}

// ---- Valuation domains ---------------------------------------------------

// The bounds of a valuation domain as 32-bit integers.
struct ValuationBounds {
    int32_t min = 0, med = 0, max = 0;
};

// vd["min"], vd["med"] and vd["max"], looked up in this order, each taken
// by to_int32.
inline ValuationBounds valuation_bounds(py::handle vd) {
    ValuationBounds b;
    b.min = to_int32(get_item(vd, "min"));
    b.med = to_int32(get_item(vd, "med"));
    b.max = to_int32(get_item(vd, "max"));
    return b;
}

}  // namespace tq
