#include "sorting.hpp"
namespace morvane {
py::object constructRelationWithThreading(Args) { tq::raise(PyExc_NotImplementedError, "IntegerQuantilesSortingDigraph._constructRelationWithThreading is not implemented yet"); }
}
