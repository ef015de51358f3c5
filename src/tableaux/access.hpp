// Access to the tableau's attributes and nested mappings: the shared object
// helpers of objects.hpp under the names this module's code uses.
#pragma once

#include "objects.hpp"

#include <vector>

namespace quillet {

namespace py = pybind11;

// The shared object helpers, under the names this module's code uses.
using tq::call_method;
using tq::get_attr;
using tq::get_item;
using tq::key_list;
using tq::new_ordered_dict;
using tq::repr_of;
using tq::set_attr;
using tq::set_item;
using tq::utf8;

}  // namespace quillet
