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

// A dict's version tag (ma_version_tag), which CPython 3.10 to 3.13 keep: a
// new value, unique in the process, at every change of the dict.  3.12
// deprecates the field for outside readers and gives its low 8 bits to the
// dict's watchers (DICT_MAX_WATCHERS); 3.13 keeps, in the 4 bits above them,
// a count of the changes of a watched dict (DICT_WATCHED_MUTATION_BITS), and
// the counter of versions steps above those 12 bits.  Every change writes a
// new value of that counter above the low bits; a watcher added alters the
// low bits alone, which reads as a change where there was none, never the
// other way.  So a dict whose tag is the one read earlier holds the same keys
// and the same value objects.  Elsewhere (3.14 and later) and with
// TQ_PUBLIC_API_ONLY, TQ_DICT_VERSIONS is 0 and dict_version() gives 0: its
// callers then keep to their roads without it.
#if !defined(TQ_PUBLIC_API_ONLY) && PY_VERSION_HEX >= 0x030A0000 && PY_VERSION_HEX < 0x030E0000
#define TQ_DICT_VERSIONS 1
#else
#define TQ_DICT_VERSIONS 0
#endif

#include <cstdint>

namespace tq {

inline uint64_t dict_version(PyObject* d) {
#if TQ_DICT_VERSIONS
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return reinterpret_cast<PyDictObject*>(d)->ma_version_tag;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#else
    (void)d;
    return 0;
#endif
}

// Asks the processor for the memory of a dict that will be written soon: its
// object and, with TQ_DICT_VERSIONS, the start of its keys (read through the
// object, which must be alive).  It changes nothing; loops over many small
// dicts at random places use it a few dicts ahead.
inline void prefetch_dict(PyObject* d) {
#if TQ_DICT_VERSIONS && defined(__GNUC__)
    PyDictKeysObject* keys = reinterpret_cast<PyDictObject*>(d)->ma_keys;
    __builtin_prefetch(keys, 1);
    __builtin_prefetch(reinterpret_cast<char*>(keys) + 64, 1);
#else
    (void)d;
#endif
}

// The same for the object alone, which need not be alive.
inline void prefetch_object(const void* o) {
#if defined(__GNUC__)
    __builtin_prefetch(o, 1);
#else
    (void)o;
#endif
}

}  // namespace tq
