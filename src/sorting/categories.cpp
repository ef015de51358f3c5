// orderedCategoryKeys: the category keys in the insertion order of the
// digraph's categories, reversed on request.
#include "sorting.hpp"

namespace morvane {

TQ_METHOD(orderedCategoryKeys, (Reverse, False)) {
    py::handle self = a[P::self];
    const bool reverse = tq::to_bool(a[P::Reverse]);
    py::object keys = tq::call_method(tq::get_attr(self, "categories"), "keys");
    py::object list = tq::steal(PySequence_List(keys.ptr()));
    if (reverse && PyList_Reverse(list.ptr()) < 0) tq::throw_error();
    return list;
}

}  // namespace morvane
