// Methods and module functions whose bodies belong to the construction,
// analysis, report and recommendation steps not built yet: each raises
// NotImplementedError naming itself.
#include "later.hpp"

namespace lentivo {

[[noreturn]] void not_built(const char* name) {
    tq::raise(PyExc_NotImplementedError, std::string(name) + " is not implemented yet");
}

}  // namespace lentivo
