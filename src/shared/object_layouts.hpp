// Whether the interpreter's object layouts that some readers use directly
// (the digits of an int, the table of a set) are those of CPython 3.10 and
// 3.11, which those readers were written for.  Elsewhere, and in a build with
// TQ_PUBLIC_API_ONLY (the CMake option of that name), the readers take the
// interpreter's public functions instead, with the same results.
#pragma once

#include <Python.h>

#if !defined(TQ_PUBLIC_API_ONLY) && PY_VERSION_HEX >= 0x030A0000 && PY_VERSION_HEX < 0x030C0000
#define TQ_KNOWN_OBJECT_LAYOUTS 1
#else
#define TQ_KNOWN_OBJECT_LAYOUTS 0
#endif
