// The module-level context that a construction nested in another one keeps
// when it begins and puts back when it ends.
//
// lentivo's sparse constructions and morvane's sorting construction hand
// their context to their later steps and to their forked workers through
// module-level names (construction_lock.hpp).  A construction started within
// another one in the same thread (by a subclass's method, or by a property of
// the tableau that the outer one reads) binds those names anew, and the outer
// one, which goes on after it, would read the nested one's context.  So a
// nested construction keeps the bindings it finds and puts them back when it
// ends, on every road: the outer construction reads its own context again,
// gives the result it gives without the nested one, and, ending last, leaves
// its own values.
//
// The names of a module are read and bound in that module's turn (with its
// construction lock held): directly by a construction of the module, and
// through the module's own functions _context_bindings() and
// _bind_context(bindings) by a construction of another module (a lentivo
// construction for morvane's names, which the sorting digraph it builds binds
// anew).
//
// Made and used with the interpreter lock held.
#pragma once

#include "binding.hpp"

#include <cstddef>
#include <vector>

namespace tq {

// The module-level names of the constructions' contexts.
namespace context_names {
// morvane's sorting construction, for its relation step and its workers.
inline constexpr const char* sorting[] = {"actions", "criteria", "evaluation", "categories", "profiles",
                                          "valuationdomain"};
// lentivo's sparse constructions, for their component steps and their
// workers.
inline constexpr const char* sparse[] = {"perfTab", "decomposition"};
}  // namespace context_names

// {name: value} for each of the names bound in the module's namespace.
py::object context_bindings(py::handle module, const char* const* names, size_t count);
// Binds each of the names to its value in `bindings` (a dict: TypeError
// otherwise) and unbinds those that `bindings` lacks.
void bind_context(py::handle module, const char* const* names, size_t count, py::handle bindings);

template <size_t N>
py::object context_bindings(py::handle module, const char* const (&names)[N]) {
    return context_bindings(module, names, N);
}
template <size_t N>
void bind_context(py::handle module, const char* const (&names)[N], py::handle bindings) {
    bind_context(module, names, N, bindings);
}

// The kept bindings of some modules' context names.  put_back() restores
// them on the road that ends right; the destructor restores what is left on
// any other (an exception unwinding), without replacing the error on its way
// out.
class NestedContext {
public:
    NestedContext() = default;
    ~NestedContext();
    NestedContext(const NestedContext&) = delete;
    NestedContext& operator=(const NestedContext&) = delete;

    // Keeps the bindings of the names in the module's namespace, read now.
    template <size_t N>
    void keep(py::handle module, const char* const (&names)[N]) {
        kept_.push_back({borrow(module), names, N, context_bindings(module, names, N)});
    }
    // Keeps the bindings of another module's context, by its function
    // _context_bindings(); put back by its _bind_context(bindings).
    void keep_through(py::handle module);

    // Puts every kept binding back, the last kept first; one it fails to put
    // back raises (and is left to the destructor with those not yet done).
    void put_back();

private:
    struct Kept {
        py::object module;
        const char* const* names;  // null: through the module's functions
        size_t count;
        py::object bindings;       // {name: value}
    };
    std::vector<Kept> kept_;
};

}  // namespace tq
