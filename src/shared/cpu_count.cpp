/*
 * Asks Python's os.cpu_count(), turning None or a value below 1 into 1.
 */
#include "cpu_count.hpp"

#include "objects.hpp"

namespace tq::workers {

int cpu_count() {
    py::object n = call_method(import("os"), "cpu_count");
    if (n.is_none()) return 1;
    int64_t v = to_int64(n);
    return v < 1 ? 1 : static_cast<int>(v);
}

}  // namespace tq::workers
