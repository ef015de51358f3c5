// Placeholder for methods whose implementation has not landed yet.
#pragma once
#include "binding.hpp"

#define TQ_PENDING(ns, fn)                                                          \
    namespace ns {                                                                  \
    pybind11::object fn(tq::Args) { tq::raise(PyExc_NotImplementedError, #fn); }   \
    }
