// orderedCategoryKeys: the category keys in the insertion order of the
// digraph's categories, reversed on request.
#include "sorting.hpp"

namespace morvane {

py::object orderedCategoryKeys(Args a) {
    py::handle self = a[0];
    const bool reverse = tq::to_bool(a[1]);
    py::object keys = tq::call_method(tq::get_attr(self, "categories"), "keys");
    py::object list = tq::steal(PySequence_List(keys.ptr()));
    if (reverse && PyList_Reverse(list.ptr()) < 0) tq::throw_error();
    return list;
}

}  // namespace morvane
