// Binding of classes, methods and keyword parameters to the interpreter.
//
// Every method and module function of the four modules is an object of one
// callable type of its module's own (`<module>.function`): it binds to instances like a
// Python function, takes each parameter by position or by keyword by the names
// and defaults declared with its implementation (TQ_METHOD / TQ_FUNCTION
// below), holds the module that created it, exposes __name__, __qualname__, __module__,
// __doc__, a writable __defaults__ and a __signature__ that inspect reads, and
// pickles by qualified name.  Argument parsing runs on the vectorcall
// protocol and resolves the parameters into one flat array before the C++
// implementation is entered.
//
// Classes are ordinary heap classes created by calling the metaclass of their
// bases with (name, bases, namespace): they derive from the pure-Python
// classes of the outside modules and keep their state in the instance dict.
//
// Besides the function type, the classes, the modules and TQ_METHOD, this
// header holds only what they are built on: the two reference rules (steal,
// borrow) and the raising of errors (throw_error, raise, ...).  The
// vocabulary over Python objects (conversions, text, printing, attributes,
// items, calls) is objects.hpp.
#pragma once

// pybind11's object types only (py::object, py::handle, py::str, ...,
// py::error_already_set): <pybind11/pybind11.h> would add its binding
// machinery to every file, seconds of compile each, and nothing here uses
// it.  Calls go through objects.hpp (tq::call_with, tq::call_method_with),
// tuples are made by tq::tuple_of.  The few members of the error type that
// pytypes.h leaves to pybind11.h are defined by pybind11_error_members.cpp.
#include <pybind11/pytypes.h>

// The helper threads read dicts, lists and ints of the caller while the
// calling thread holds the interpreter lock, which is what keeps those
// objects still; a free-threaded interpreter has no such lock.
#ifdef Py_GIL_DISABLED
#error "tarquell-core needs a CPython with the global interpreter lock: a free-threaded build (Py_GIL_DISABLED) is not supported"
#endif

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tq {

namespace py = pybind11;

// The resolved arguments of one call: for a method, slot 0 is the instance and
// the parameters follow in declaration order; for a module function the
// parameters start at slot 0.  Every slot holds a borrowed reference (the
// default when the caller omitted the parameter), alive for the whole call:
// the caller holds its arguments, and the binding holds the defaults tuple
// the defaults came from, whatever the call does to __defaults__.
// Implementations read the
// slots by the names of their declaration (a[P::Debug], see TQ_METHOD), and
// reach their own module through module(): a function holds a strong
// reference to the module that created it, so it never looks the module up by
// name in sys.modules.
struct Args {
    PyObject* const* v;
    PyObject* home;
    template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
    py::handle operator[](E e) const {
        return py::handle(v[static_cast<size_t>(e)]);
    }
    py::handle module() const { return py::handle(home); }
};

using Impl = py::object (*)(Args);

// The most parameters a function may declare (after the instance).
constexpr Py_ssize_t kMaxParams = 32;

// An implementation with its parameter list, as TQ_METHOD / TQ_FUNCTION
// declare it: `params` holds one text per parameter after the instance,
// "(name)" or "(name, default)" with the default a Python literal, ending with
// a null pointer.  The names, their order and the defaults that inspect shows
// come from these texts, so they cannot drift from the names the body reads.
struct Declared {
    Impl call;
    const char* const* params;
    bool is_method;
};

// One entry of a method table: the name the class binds, the declared
// implementation and the help text.
struct Method {
    const char* name;
    const Declared* impl;
    const char* doc;
    Method(const char* name_, const Declared& impl_, const char* doc_ = nullptr)
        : name(name_), impl(&impl_), doc(doc_) {}
};

// Throws the pending Python error as a C++ exception (use after a C API call
// that returned NULL or -1).
[[noreturn]] void throw_error();
inline PyObject* check(PyObject* o) {
    if (!o) throw_error();
    return o;
}
// Runs the handlers of signals that arrived (Ctrl-C raises KeyboardInterrupt
// here): long native loops call it between blocks, with the GIL held.
inline void check_signals() {
    if (PyErr_CheckSignals() < 0) throw_error();
}

// The two reference rules of the C API as objects of our own: steal takes
// over a new reference (what PyObject_GetAttr and the like return), borrow
// adds one to a borrowed reference (PyDict_GetItem, PyList_GET_ITEM, an
// argument).  Both take a null pointer as a call that failed and raise its
// pending error; a pointer that cannot be null takes them too (the check is
// one test).
inline py::object steal(PyObject* o) { return py::reinterpret_steal<py::object>(check(o)); }
inline py::object borrow(PyObject* o) { return py::reinterpret_borrow<py::object>(check(o)); }
inline py::object borrow(py::handle h) { return borrow(h.ptr()); }
// The same where a null pointer means nothing (an item that is missing, an
// iterator at its end, no error pending): it gives an empty object.
inline py::object steal_or_empty(PyObject* o) { return py::reinterpret_steal<py::object>(o); }
inline py::object borrow_or_empty(PyObject* o) { return py::reinterpret_borrow<py::object>(o); }

// Raises a Python exception of the given type with the message.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// Sets the pending Python error for the C++ exception being handled (call it
// inside a catch block): a Python error as it is, pybind11's built-in
// exceptions as their Python types, bad_alloc as MemoryError, any other
// std::exception as `fallback` with its text, anything else as SystemError;
// a fatal error of a clean-up that waits for this exception takes its place
// (tq::take_waiting_error, objects.hpp).
void set_error_from_exception(PyObject* fallback) noexcept;

// The interned str of `s` (a new reference); raises when it cannot be made.
// A key or a method name kept for reuse is kept per interpreter
// (tq::PerInterpreter, per_interpreter.hpp), which makes it with this.
PyObject* interned(const char* s);

// ---- Texts of the host interpreter that differ between versions ------------

// The messages of the interpreter's own errors that this code raises in the
// interpreter's place, in the wording of the version built for.
enum class HostText {
    UnboundLocal,  // a local variable read before it was assigned; argument: its name
};
// The message with `name` put in its place.
std::string host_text(HostText which, std::string_view name);

// The UnboundLocalError of a local variable read before it was assigned.
[[noreturn]] void raise_unbound(std::string_view variable);

// ---- Functions, classes and modules --------------------------------------

// A callable of our own type, holding `module` (its __module__ is the
// module's name).  The qualified name is qualname_prefix + "." + name, or the
// name alone without a prefix.
py::object make_function(const Method& m, py::handle module, const char* qualname_prefix);

// Creates a class by calling the most derived metaclass of its bases with
// (name, bases, namespace) and binds it in the module namespace.  The bases
// are looked up by name in the module namespace, then among the builtins.
// The methods are bound in table order with their defaults.
py::object make_class(py::handle module, const char* name, std::initializer_list<const char*> bases,
                      const char* doc, const std::vector<Method>& methods);

// The same with the bases given as class objects; the class is returned and
// not bound anywhere (worker process classes that belong to a method).
py::object make_class_from_bases(py::handle module, const char* name, py::handle bases, const char* doc,
                                 const std::vector<Method>& methods);

// True when `name`, looked up on the object, is one of our functions whose
// implementation is `impl` and nothing can intervene in the look-up: the
// object's type uses the standard attribute access and the instance holds no
// attribute of that name.  Fast paths use it to compute in C++ what the
// method would answer, and otherwise call the method that the object has.
bool resolves_to(py::handle obj, const char* name, const Declared& impl);

// Binds a module-level function.
py::object add_function(py::handle module, const Method& m);

// Enters the module in sys.modules unless a module of that name is there.
void register_module(py::handle module);

// Imports `source` and binds its public names in `module`: the names of its
// export list __all__ when it has one, otherwise every name of its namespace
// that does not begin with an underscore.  Returns the imported module.
py::object take_over(py::handle module, const char* source);

// Imports a module (absolute import) and returns it.
py::object import(const char* name);

// `from <module> import <name>`, failing with ImportError as that statement
// does when the module holds no such name.
py::object import_from(const char* module, const char* name);

// Looks a name up in the module's namespace (then the builtins), raising
// NameError like the interpreter when it is missing.
py::object lookup_global(py::handle module, const char* name);

// Runs `body` as the execution step of a multi-phase module definition,
// translating C++ exceptions into the pending Python error.
int run_exec(PyObject* module, void (*body)(py::handle module));

}  // namespace tq

// ---- Parameter declarations -----------------------------------------------
//
// A method and its parameters after the instance, each "(name)" or
// "(name, default)" with the default written as a Python literal:
//
//   TQ_METHOD(save, (fileName, "tempperftab"), (valueDigits, 2)) {
//       py::handle self = a[P::self];
//       const int digits = tq::to_int32(a[P::valueDigits]);
//       ...
//   }
//
// defines the body (its arguments are `a`, its parameter names the scoped
// enumeration P, with P::self first) and a tq::Declared named `save` that a
// method table binds: {"save", save, "help text"}.  A header declares it as
// `extern const tq::Declared save;`.  TQ_FUNCTION does the same for a module
// function, whose first parameter is slot 0.
#define TQ_METHOD(fn, ...) TQ_DECLARE_(fn, true, TQ_SELF_, __VA_ARGS__)
#define TQ_FUNCTION(fn, ...) TQ_DECLARE_(fn, false, TQ_NO_SELF_, __VA_ARGS__)

#define TQ_DECLARE_(fn, method, self_, ...)                                                   \
    struct fn##_declaration {                                                                 \
        enum class P : size_t { self_() TQ_FOR_EACH_(TQ_PARAM_NAME_, __VA_ARGS__) };           \
        static constexpr const char* params[] = {TQ_FOR_EACH_(TQ_PARAM_TEXT_, __VA_ARGS__) nullptr}; \
        static_assert(sizeof(params) / sizeof(params[0]) <= ::tq::kMaxParams + 1, "too many parameters"); \
        static ::pybind11::object call(::tq::Args a);                                         \
    };                                                                                        \
    const ::tq::Declared fn{&fn##_declaration::call, fn##_declaration::params, method};      \
    ::pybind11::object fn##_declaration::call([[maybe_unused]] ::tq::Args a)

#define TQ_SELF_() self,
#define TQ_NO_SELF_()
#define TQ_PARAM_NAME_(entry) TQ_FIRST_ entry,
#define TQ_PARAM_TEXT_(entry) #entry,
#define TQ_FIRST_(...) TQ_FIRST2_(__VA_ARGS__, ~)
#define TQ_FIRST2_(name, ...) name

// TQ_FOR_EACH_(m, x1, x2, ...) expands to m(x1) m(x2) ..., for up to 256 entries.
#define TQ_FOR_EACH_(m, ...) __VA_OPT__(TQ_EXPAND_(TQ_EACH_STEP_(m, __VA_ARGS__)))
#define TQ_EACH_STEP_(m, x, ...) m(x) __VA_OPT__(TQ_EACH_AGAIN_ TQ_PARENS_(m, __VA_ARGS__))
#define TQ_EACH_AGAIN_() TQ_EACH_STEP_
#define TQ_PARENS_ ()
#define TQ_EXPAND_(...) TQ_EXPAND3_(TQ_EXPAND3_(TQ_EXPAND3_(TQ_EXPAND3_(__VA_ARGS__))))
#define TQ_EXPAND3_(...) TQ_EXPAND2_(TQ_EXPAND2_(TQ_EXPAND2_(TQ_EXPAND2_(__VA_ARGS__))))
#define TQ_EXPAND2_(...) TQ_EXPAND1_(TQ_EXPAND1_(TQ_EXPAND1_(TQ_EXPAND1_(__VA_ARGS__))))
#define TQ_EXPAND1_(...) __VA_ARGS__

// The modules load in the main interpreter only (process_state.hpp): from
// 3.12 on they say so, and the interpreter refuses an isolated
// subinterpreter by itself; run_exec refuses the others.
#if PY_VERSION_HEX >= 0x030C0000
#define TQ_MODULE_SLOTS_ {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#else
#define TQ_MODULE_SLOTS_
#endif

// Defines PyInit_<name> for multi-phase initialisation: the interpreter
// creates the module object, then runs `exec_body(module)` once.  PyInit_<name>
// is declared before it is defined, as the build asks of every function of
// external linkage (-Werror=missing-declarations): no header declares it, the
// interpreter finds it by its name.
#define TQ_MODULE(name, doc, exec_body)                                          \
    static int tq_exec_##name(PyObject* m) { return ::tq::run_exec(m, exec_body); } \
    static PyModuleDef_Slot tq_slots_##name[] = {                                \
        {Py_mod_exec, reinterpret_cast<void*>(tq_exec_##name)}, TQ_MODULE_SLOTS_ {0, nullptr}}; \
    static PyModuleDef tq_def_##name = {PyModuleDef_HEAD_INIT, #name, doc, 0,    \
                                        nullptr, tq_slots_##name, nullptr,       \
                                        nullptr, nullptr};                       \
    extern "C" PYBIND11_EXPORT PyObject* PyInit_##name();                        \
    extern "C" PYBIND11_EXPORT PyObject* PyInit_##name() { return PyModuleDef_Init(&tq_def_##name); }
