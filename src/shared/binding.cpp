#include "binding.hpp"

#include "lock_clock.hpp"
#include "objects.hpp"
#include "private_functions.hpp"
#include "process_state.hpp"

#include <structmember.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace tq {

[[noreturn]] void throw_error() {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw py::error_already_set();
}

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

void set_error_from_exception(PyObject* fallback) noexcept {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(fallback, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
    // A fatal error of a clean-up run as the exception unwound takes its place.
    take_waiting_error();
}

PyObject* interned(const char* s) {
    PyObject* o = PyUnicode_InternFromString(s);
    if (!o) throw_error();
    return o;
}

// The version-specific texts, one row per HostText: the words before and
// after the name.
namespace {
struct HostTextRow {
    const char* before;
    const char* after;
};
constexpr HostTextRow kHostTexts[] = {
#if PY_VERSION_HEX >= 0x030B0000
    {"cannot access local variable '", "' where it is not associated with a value"},
#else
    {"local variable '", "' referenced before assignment"},
#endif
};
}  // namespace

std::string host_text(HostText which, std::string_view name) {
    const HostTextRow& row = kHostTexts[static_cast<size_t>(which)];
    std::string out(row.before);
    out.append(name);
    out.append(row.after);
    return out;
}

[[noreturn]] void raise_unbound(std::string_view variable) {
    raise(PyExc_UnboundLocalError, host_text(HostText::UnboundLocal, variable));
}

// ---------------------------------------------------------------------------
// The callable type

namespace {

struct Function {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    Impl impl;
    PyObject* names;     // tuple of interned parameter names (after self)
    PyObject* defaults;  // tuple or NULL
    PyObject* name;
    PyObject* qualname;
    PyObject* doc;
    PyObject* dict;
    PyObject* home;      // the module that created the function (strong)
    bool is_method;
};


PyObject* call_impl(Function* f, PyObject* const* slots) {
    if (!f->home) {
        PyErr_Format(PyExc_SystemError, "%U() has lost its module", f->qualname);
        return nullptr;
    }
    try {
        return f->impl(Args{slots, f->home}).release().ptr();
    } catch (...) {
        set_error_from_exception(PyExc_RuntimeError);
    }
    return nullptr;
}

PyObject* function_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Function* f = reinterpret_cast<Function*>(callable);
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t nparams = PyTuple_GET_SIZE(f->names);
    const Py_ssize_t offset = f->is_method ? 1 : 0;  // slot of the first named parameter
    const Py_ssize_t total = nparams + offset;
    PyObject* slots[kMaxParams + 1];

    if (f->is_method && nargs < 1) {
        PyErr_Format(PyExc_TypeError, "%U() needs an argument", f->qualname);
        return nullptr;
    }
    if (nargs > total) {
        PyErr_Format(PyExc_TypeError, "%U() takes %zd positional argument%s but %zd %s given", f->qualname, total,
                     total == 1 ? "" : "s", nargs, nargs == 1 ? "was" : "were");
        return nullptr;
    }
    // Fast path: everything by position.
    if (!kwnames && nargs == total) return call_impl(f, args);

    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
    for (Py_ssize_t i = nargs; i < total; ++i) slots[i] = nullptr;

    if (kwnames) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            Py_ssize_t j = -1;
            for (Py_ssize_t p = 0; p < nparams; ++p)
                if (PyTuple_GET_ITEM(f->names, p) == key) {
                    j = p;
                    break;
                }
            if (j < 0)
                for (Py_ssize_t p = 0; p < nparams; ++p) {
                    int eq = PyUnicode_Compare(PyTuple_GET_ITEM(f->names, p), key);
                    if (eq == 0) {
                        j = p;
                        break;
                    }
                    if (eq == -1 && PyErr_Occurred()) return nullptr;
                }
            if (j < 0) {
                PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%U'", f->qualname, key);
                return nullptr;
            }
            if (slots[j + offset]) {
                PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%U'", f->qualname, key);
                return nullptr;
            }
            slots[j + offset] = args[nargs + k];
        }
    }
    // The defaults handed out are the items of the current __defaults__
    // tuple.  Python code run during the call (a property, __eq__, __index__)
    // may replace __defaults__, so the tuple, and with it every default in
    // the slots, is held until the call returns: one reference for the call,
    // taken only when a default is used.
    PyObject* const defaults = f->defaults;
    const Py_ssize_t ndef = defaults ? PyTuple_GET_SIZE(defaults) : 0;
    const Py_ssize_t first_default = nparams - ndef;
    bool used_default = false;
    for (Py_ssize_t p = 0; p < nparams; ++p) {
        if (slots[p + offset]) continue;
        if (p >= first_default) {
            slots[p + offset] = PyTuple_GET_ITEM(defaults, p - first_default);
            used_default = true;
        } else {
            PyErr_Format(PyExc_TypeError, "%U() missing required argument '%U'", f->qualname,
                         PyTuple_GET_ITEM(f->names, p));
            return nullptr;
        }
    }
    if (!used_default) return call_impl(f, slots);
    Py_INCREF(defaults);
    PyObject* result = call_impl(f, slots);
    Py_DECREF(defaults);
    return result;
}

void function_dealloc(PyObject* self) {
    Function* f = reinterpret_cast<Function*>(self);
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_CLEAR(f->names);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->home);
    PyObject_GC_Del(self);
    Py_DECREF(type);  // a heap type, which each of its objects holds
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    Function* f = reinterpret_cast<Function*>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->defaults);
    Py_VISIT(f->dict);
    Py_VISIT(f->home);
    return 0;
}

int function_clear(PyObject* self) {
    Function* f = reinterpret_cast<Function*>(self);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->home);
    return 0;
}

PyObject* function_descr_get(PyObject* self, PyObject* obj, PyObject* type) {
    Function* f = reinterpret_cast<Function*>(self);
    if (obj == nullptr || obj == Py_None || !f->is_method) {
        Py_INCREF(self);
        return self;
    }
    return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
    Function* f = reinterpret_cast<Function*>(self);
    return PyUnicode_FromFormat("<function %U at %p>", f->qualname, self);
}

PyObject* get_defaults(PyObject* self, void*) {
    Function* f = reinterpret_cast<Function*>(self);
    PyObject* d = f->defaults ? f->defaults : Py_None;
    Py_INCREF(d);
    return d;
}

int set_defaults(PyObject* self, PyObject* value, void*) {
    Function* f = reinterpret_cast<Function*>(self);
    if (value == nullptr || value == Py_None) {
        Py_CLEAR(f->defaults);
        return 0;
    }
    if (!PyTuple_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
        return -1;
    }
    if (PyTuple_GET_SIZE(value) > PyTuple_GET_SIZE(f->names)) {
        PyErr_SetString(PyExc_ValueError, "__defaults__ has more values than the function has parameters");
        return -1;
    }
    Py_INCREF(value);
    Py_XSETREF(f->defaults, value);
    return 0;
}

PyObject* get_text_attr(PyObject* value) {
    Py_INCREF(value);
    return value;
}

PyObject* get_name(PyObject* self, void*) { return get_text_attr(reinterpret_cast<Function*>(self)->name); }
PyObject* get_qualname(PyObject* self, void*) { return get_text_attr(reinterpret_cast<Function*>(self)->qualname); }

int set_text(PyObject** slot, PyObject* value, const char* what) {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_INCREF(value);
    Py_XSETREF(*slot, value);
    return 0;
}
int set_name(PyObject* self, PyObject* v, void*) { return set_text(&reinterpret_cast<Function*>(self)->name, v, "__name__"); }
int set_qualname(PyObject* self, PyObject* v, void*) {
    return set_text(&reinterpret_cast<Function*>(self)->qualname, v, "__qualname__");
}

// inspect.Signature of the parameters (with the instance for methods), from
// the current defaults.
PyObject* get_signature(PyObject* self, void*) {
    Function* f = reinterpret_cast<Function*>(self);
    // The defaults are those of the __defaults__ tuple of the moment of the
    // read, held until the signature is built: the import and inspect's
    // classes are Python code that may replace __defaults__ (and free the
    // tuple) meanwhile, as during a call.
    const py::object defaults = borrow_or_empty(f->defaults);
    PyObject* inspect = PyImport_ImportModule("inspect");
    if (!inspect) return nullptr;
    py::object mod = steal(inspect);
    try {
        py::object Parameter = get_attr(mod, "Parameter");
        py::object kind = get_attr(Parameter, "POSITIONAL_OR_KEYWORD");
        py::list params;
        if (f->is_method) params.append(call_with(Parameter, {py::str("self"), kind}));
        const Py_ssize_t n = PyTuple_GET_SIZE(f->names);
        const Py_ssize_t ndef = defaults ? PyTuple_GET_SIZE(defaults.ptr()) : 0;
        for (Py_ssize_t p = 0; p < n; ++p) {
            py::handle nm(PyTuple_GET_ITEM(f->names, p));
            if (p >= n - ndef)
                params.append(call_with(Parameter, {nm, kind}, {{"default", PyTuple_GET_ITEM(defaults.ptr(), p - (n - ndef))}}));
            else
                params.append(call_with(Parameter, {nm, kind}));
        }
        return call_method_with(mod, "Signature", {params}).release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    }
}

PyObject* function_reduce(PyObject* self, PyObject*) {
    // Pickled by reference: the module and qualified name find it again.
    return get_qualname(self, nullptr);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__defaults__", get_defaults, set_defaults, nullptr, nullptr},
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A function's __module__ is its type's, the module's name (a function
// given another one keeps it in its own dict).
PyMemberDef function_members[] = {
    {"__doc__", T_OBJECT, offsetof(Function, doc), 0, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Function, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(Function, dict), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot function_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(function_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_getattro, reinterpret_cast<void*>(PyObject_GenericGetAttr)},
    {Py_tp_setattro, reinterpret_cast<void*>(PyObject_GenericSetAttr)},
    {Py_tp_traverse, reinterpret_cast<void*>(function_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(function_clear)},
    {Py_tp_methods, function_methods},
    {Py_tp_members, function_members},
    {Py_tp_getset, function_getset},
    {Py_tp_descr_get, reinterpret_cast<void*>(function_descr_get)},
    {0, nullptr},
};

// Each module has a function type of its own (its call slot turns this
// copy's C++ exceptions into Python errors), named "<module>.function", so
// that a repr or a pickling error says whose it is: the name is set by the
// first function made.  It lives as long as the process: the heap type made
// from it keeps pointing at this text for its name.
std::string& function_type_name() {
    static auto* name = new std::string;
    return *name;
}

// The function type, made in each interpreter (per_interpreter.hpp): a heap
// type, which its interpreter ends with itself, so that nothing of it (its
// dict, the version tag that keys its entries in the interpreter's lookup
// cache) is taken for the next interpreter's.  Neither subclassed, nor made
// by a call, nor changed.
PyTypeObject* function_type() {
    static const PerInterpreter type([] {
        PyType_Spec shape = {function_type_name().c_str(), static_cast<int>(sizeof(Function)), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                                Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE |
                                Py_TPFLAGS_DISALLOW_INSTANTIATION,
                            function_slots};
        return steal(PyType_FromSpec(&shape));
    });
    return reinterpret_cast<PyTypeObject*>(type.get());
}

// One declared parameter: "(name)" or "(name, default)", the default a
// Python literal that may hold commas of its own.
struct Param {
    std::string name;
    std::string default_text;  // empty without a default
};

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\n");
    size_t e = s.find_last_not_of(" \t\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

Param parse_param(const char* entry) {
    std::string t = trimmed(entry);
    if (t.size() < 2 || t.front() != '(' || t.back() != ')')
        throw std::runtime_error(std::string("malformed parameter declaration: ") + entry);
    t = t.substr(1, t.size() - 2);
    size_t comma = t.find(',');
    if (comma == std::string::npos) return {trimmed(t), std::string()};
    return {trimmed(t.substr(0, comma)), trimmed(t.substr(comma + 1))};
}

}  // namespace

py::object make_function(const Method& m, py::handle module, const char* qualname_prefix) {
    const char* modname = PyModule_GetName(module.ptr());
    if (!modname) throw_error();
    if (function_type_name().empty()) function_type_name() = std::string(modname) + ".function";
    PyTypeObject* type = function_type();
    std::vector<Param> params;
    for (const char* const* p = m.impl->params; *p; ++p) params.push_back(parse_param(*p));
    if (static_cast<Py_ssize_t>(params.size()) > kMaxParams)
        throw std::runtime_error(std::string("too many parameters: ") + m.name);
    py::object literal_eval = get_attr(import("ast"), "literal_eval");
    py::tuple names(params.size());
    std::vector<py::object> defaults;
    for (size_t i = 0; i < params.size(); ++i) {
        PyObject* interned = check(PyUnicode_InternFromString(params[i].name.c_str()));
        PyTuple_SET_ITEM(names.ptr(), static_cast<Py_ssize_t>(i), interned);
        if (!params[i].default_text.empty()) {
            defaults.push_back(call_with(literal_eval, {py::str(params[i].default_text)}));
        } else if (!defaults.empty()) {
            throw std::runtime_error(std::string("parameter without default after defaults: ") + m.name);
        }
    }
    Function* f = PyObject_GC_New(Function, type);
    if (!f) throw_error();
    f->vectorcall = function_vectorcall;
    f->impl = m.impl->call;
    f->names = names.release().ptr();
    f->defaults = nullptr;
    f->name = nullptr;
    f->qualname = nullptr;
    f->doc = nullptr;
    f->dict = nullptr;
    f->home = borrow(module).release().ptr();
    f->is_method = m.impl->is_method;
    py::object result = steal(reinterpret_cast<PyObject*>(f));
    if (!defaults.empty()) {
        py::tuple d(defaults.size());
        for (size_t i = 0; i < defaults.size(); ++i) PyTuple_SET_ITEM(d.ptr(), i, defaults[i].release().ptr());
        f->defaults = d.release().ptr();
    }
    f->name = check(PyUnicode_InternFromString(m.name));
    std::string qn = qualname_prefix && *qualname_prefix ? std::string(qualname_prefix) + "." + m.name : m.name;
    f->qualname = check(PyUnicode_FromString(qn.c_str()));
    if (m.doc) {
        f->doc = check(PyUnicode_FromString(m.doc));
    } else {
        Py_INCREF(Py_None);
        f->doc = Py_None;
    }
    PyObject_GC_Track(reinterpret_cast<PyObject*>(f));
    return result;
}

py::object import(const char* name) { return steal(PyImport_ImportModule(name)); }

py::object import_from(const char* module, const char* name) {
    py::object fromlist = steal(Py_BuildValue("(s)", name));
    py::object mod = steal(PyImport_ImportModuleLevel(module, nullptr, nullptr, fromlist.ptr(), 0));
    py::object v = attr_if_present(mod, name);
    if (v) return v;
    PyObject* file = PyModule_GetFilenameObject(mod.ptr());
    if (!file) {
        // SystemError: the module has no file name.
        if (!drop_error_if(PyExc_SystemError)) throw_error();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s' (unknown location)", name, module);
    } else {
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s' (%U)", name, module, file);
        Py_DECREF(file);
    }
    throw_error();
}

py::object lookup_global(py::handle module, const char* name) {
    PyObject* d = PyModule_GetDict(module.ptr());  // borrowed
    PyObject* v = dict_entry(d, name);
    if (v) return borrow(v);
    PyObject* b = PyEval_GetBuiltins();
    v = b ? dict_entry(b, name) : nullptr;
    if (v) return borrow(v);
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw py::error_already_set();
}

py::object make_class(py::handle module, const char* name, std::initializer_list<const char*> base_names,
                      const char* doc, const std::vector<Method>& methods) {
    py::tuple bases(base_names.size());
    size_t i = 0;
    for (const char* b : base_names) PyTuple_SET_ITEM(bases.ptr(), i++, lookup_global(module, b).release().ptr());
    py::object cls = make_class_from_bases(module, name, bases, doc, methods);
    if (PyObject_SetAttrString(module.ptr(), name, cls.ptr()) < 0) throw_error();
    return cls;
}

py::object make_class_from_bases(py::handle module, const char* name, py::handle bases_obj, const char* doc,
                                 const std::vector<Method>& methods) {
    const char* modname = PyModule_GetName(module.ptr());
    if (!modname) throw_error();
    py::handle bases = bases_obj;  // a tuple
    // The class of the class: the most derived of the bases' classes.
    PyTypeObject* winner = &PyType_Type;
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(bases.ptr()); ++k) {
        PyTypeObject* t = Py_TYPE(PyTuple_GET_ITEM(bases.ptr(), k));
        if (PyType_IsSubtype(winner, t)) continue;
        if (PyType_IsSubtype(t, winner)) {
            winner = t;
            continue;
        }
        raise(PyExc_TypeError,
              "metaclass conflict: the metaclass of a derived class must be a (non-strict) subclass of the "
              "metaclasses of all its bases");
    }
    py::dict ns;
    set_item(ns, "__module__", py::str(modname));
    set_item(ns, "__qualname__", py::str(name));
    if (doc) set_item(ns, "__doc__", py::str(doc));
    for (const Method& m : methods) {
        if (!m.impl->is_method) throw std::runtime_error(std::string("a module function in a method table: ") + m.name);
        set_item(ns, m.name, make_function(m, module, name));
    }
    py::str name_obj(name);
    PyObject* call_args[3] = {name_obj.ptr(), bases.ptr(), ns.ptr()};
    return steal(PyObject_Vectorcall(reinterpret_cast<PyObject*>(winner), call_args, 3, nullptr));
}

bool resolves_to(py::handle obj, const char* name, const Declared& impl) {
    PyTypeObject* type = Py_TYPE(obj.ptr());
    if (type->tp_getattro != PyObject_GenericGetAttr) return false;
    py::str key(name);
    PyObject* found = type_lookup(type, key.ptr());  // borrowed
    // One of this module's functions: an object of its function type (whose
    // deallocator is this copy's), which a function made means is made.
    if (!found || Py_TYPE(found)->tp_dealloc != function_dealloc) return false;
    if (reinterpret_cast<Function*>(found)->impl != impl.call) return false;
    if (const py::object dict = instance_dict(obj.ptr())) {
        PyObject* own = PyDict_GetItemWithError(dict.ptr(), key.ptr());
        if (own) return false;
        if (PyErr_Occurred()) throw_error();  // the look-up's error (a key's __eq__)
    }
    return true;
}

py::object add_function(py::handle module, const Method& m) {
    if (m.impl->is_method) throw std::runtime_error(std::string("a method bound as a module function: ") + m.name);
    py::object f = make_function(m, module, nullptr);
    if (PyObject_SetAttrString(module.ptr(), m.name, f.ptr()) < 0) throw_error();
    return f;
}

void register_module(py::handle module) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    const char* name = PyModule_GetName(module.ptr());
    if (!name) throw_error();
    if (!dict_entry(modules, name))
        if (PyDict_SetItemString(modules, name, module.ptr()) < 0) throw_error();
}

py::object take_over(py::handle module, const char* source) {
    py::object src = import(source);
    PyObject* target = PyModule_GetDict(module.ptr());
    if (py::object names = attr_if_present(src, "__all__")) {
        for (py::handle n : names) {
            py::object v = get_attr(src, n);
            if (PyDict_SetItem(target, n.ptr(), v.ptr()) < 0) throw_error();
        }
        return src;
    }
    PyObject* d = PyModule_GetDict(src.ptr());
    // Iterate over a snapshot: binding into our own namespace may be the same
    // dict when a module takes over itself.
    py::object items = steal(PyDict_Items(d));
    for (py::handle item : items) {
        PyObject* k = PyTuple_GET_ITEM(item.ptr(), 0);
        if (!PyUnicode_Check(k) || (PyUnicode_GET_LENGTH(k) > 0 && PyUnicode_READ_CHAR(k, 0) == '_')) continue;
        if (PyDict_SetItem(target, k, PyTuple_GET_ITEM(item.ptr(), 1)) < 0) throw_error();
    }
    return src;
}

int run_exec(PyObject* module, void (*body)(py::handle module)) {
    // Every module touches the per-thread clock of the interpreter lock
    // (lock_clock.hpp) here, whatever else it links, the importing thread
    // holding the lock: an access of the initial-exec model is what asks the
    // loader to place the module's thread-local block in the static TLS area
    // (CMakeLists.txt says why).
    lock_taken_at() = std::chrono::steady_clock::now();
    try {
        // In a main interpreter started after the end of another, what this
        // copy kept of the first is made again (per_interpreter.hpp), and
        // the module that holds the process's state is imported into it
        // too, which sets up its share of the new interpreter, before any of
        // this module's code runs there.  (The first interpreter's import of
        // it is attach's, and so is the refusal of a subinterpreter.)
        enter_interpreter();
        if (interpreter_generation() > 1 && PyInterpreterState_Get() == PyInterpreterState_Main())
            import(process::kOwnerModule);
    } catch (...) {
        set_error_from_exception(PyExc_ImportError);
        return -1;
    }
    // The process's state is found first: the body's steps may take part in
    // it.
    process::attach(module);
    if (PyErr_Occurred()) return -1;
    try {
        body(py::handle(module));
        return 0;
    } catch (...) {
        set_error_from_exception(PyExc_ImportError);
    }
    return -1;
}

}  // namespace tq
