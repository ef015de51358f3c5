#include "sorting.hpp"
namespace morvane {
py::object sorting_init(Args) { tq::raise(PyExc_NotImplementedError, "IntegerQuantilesSortingDigraph.__init__ is not implemented yet"); }
}
