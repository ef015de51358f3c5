// Ordinal correlation spread over forked worker processes.
#include "correlation.hpp"
#include "digraph.hpp"

namespace bivalor {

py::object computeOrdinalCorrelationMP(Args a) {
    py::handle self = a[0], other = a[1];
    const bool threading = tq::to_bool(a[2]);
    int32_t nbrOfCPUs = tq::to_int32(a[3]);
    const bool comments = tq::to_bool(a[4]);
    const bool debug = tq::to_bool(a[5]);
    (void)nbrOfCPUs;
    (void)comments;

    const int32_t n = tq::to_int32(get_attr(self, "order"));
    py::list actionsList = key_list(get_attr(self, "actions"));
    const Scale sc = correlation_scale(self, other, false, debug);
    const int64_t commonMax = static_cast<int64_t>(sc.sMax) * sc.selfMultiple;

    if (debug) tq::print("No threading !");
    (void)threading;
    Sums sums = ordinal_sums_mappings(get_attr(self, "relation").ptr(), get_attr(other, "relation").ptr(), actionsList,
                                      actionsList, sc);
    return correlation_result(sums, host_int(n), commonMax);
}

}  // namespace bivalor
