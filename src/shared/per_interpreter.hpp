// What a module keeps of the interpreter it runs in, made again in each new
// main interpreter.
//
// A program that embeds Python may end the interpreter (Py_FinalizeEx) and
// start another (Py_Initialize) in the same process.  The modules are never
// unloaded: they are imported again into the new interpreter, while their
// statics still hold what they kept of the first one, whose objects belong
// to an interpreter that is gone: array.array, which pickle no longer takes
// for the new interpreter's array.array; a builtin function looked up once;
// a str interned there, which is not the new interpreter's interned str of
// its text; a tuple of keyword names; a type, whose tag in the lookup cache
// the next interpreter gives to another type from 3.12 on.
//
// So what this copy of the layer keeps of an interpreter (each module links
// its own copy, process_state.hpp) it keeps by generation.  The module's
// execution step starts a new generation when it runs in a main interpreter
// that this copy has not seen yet (enter_interpreter, which the interpreter's
// own dict tells); a value kept for an older generation is made again at its
// next use.  The old value is left as it is, never released: its interpreter
// has ended, and releasing it would run that interpreter's deallocators in
// this one.  A module imported again into the same interpreter (a new module
// object, after its removal from sys.modules) keeps its generation and its
// values.
//
// PerInterpreter keeps one object; a cache of another shape (a table of
// slots, a Python function registered somewhere) keeps the generation of
// what it holds beside it and compares it with interpreter_generation().
// Used with the interpreter lock held, as every object they give.
#pragma once

#include "binding.hpp"

#include <cstdint>

namespace tq {

namespace detail {
// This copy's generation: 0 before the first execution step of its module,
// then 1, 2, ... for each main interpreter that has imported the module.
extern uint64_t current_generation;
}  // namespace detail

inline uint64_t interpreter_generation() noexcept { return detail::current_generation; }

// For the execution step of a module, before anything else of it: starts a
// new generation when the calling interpreter is a main interpreter that
// this copy has not met yet, and answers true then.  A subinterpreter (which
// the modules refuse, process_state.hpp) starts none.  Raises when the mark
// cannot be left in the interpreter's dict (MemoryError).
bool enter_interpreter();

// One object of the current interpreter, made at its first use in each
// generation: by a function of the caller's, or the interned str of a text.
//     static const tq::PerInterpreter array_type([] { return tq::get_attr(tq::import("array"), "array"); });
//     static const tq::PerInterpreter weight_key("weight");
// Constant-initialised (no guard of its own), so that a static of a
// function costs a comparison at each use.  The object is borrowed, alive
// for the rest of the interpreter's life.  A failure of the making raises,
// and the next use tries again.  The making may run Python code that gives
// up the interpreter lock: where another thread made the object meanwhile,
// that one is kept and this one dropped, so that every caller of one
// generation is given the same object.
class PerInterpreter {
public:
    using Make = py::object (*)();
    constexpr explicit PerInterpreter(Make make) noexcept : make_(make) {}
    constexpr explicit PerInterpreter(const char* text) noexcept : text_(text) {}
    PerInterpreter(const PerInterpreter&) = delete;
    PerInterpreter& operator=(const PerInterpreter&) = delete;

    PyObject* get() const {
        if (object_ && made_in_ == detail::current_generation) return object_;
        return make();
    }
    operator PyObject*() const { return get(); }

private:
    PyObject* make() const;

    Make make_ = nullptr;
    const char* text_ = nullptr;
    mutable PyObject* object_ = nullptr;
    mutable uint64_t made_in_ = 0;
};

}  // namespace tq
