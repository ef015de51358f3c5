// Placeholders of the methods and module functions built by later steps.
#pragma once

#include "sparse.hpp"

#include <string>

namespace lentivo {

[[noreturn]] void not_built(const char* name);

// A body that raises NotImplementedError naming `Name`.
template <const char* Name>
py::object later(Args) {
    not_built(Name);
}

}  // namespace lentivo
