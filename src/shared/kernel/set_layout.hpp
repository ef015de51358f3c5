// The arithmetic of the interpreter's set tables (CPython 3.10 and 3.11), for
// code that lays a table out itself: the size of a table made in one step,
// and the probe sequence that finds a key's slot.
//
// A table has a power-of-two number of slots, mask + 1.  A key of hash h
// (its bits taken as unsigned) first tries slot i = h & mask and, when the
// nine slots after i exist (i + 9 <= mask), those in order; then perturb,
// starting at h, is shifted right by five and the next start is
// i = (5 i + 1 + perturb) & mask.  Once perturb is 0 the starts follow
// i -> 5 i + 1 modulo the table size, which passes through every slot, so a
// table with a free slot always gives one.
//
// The functions are templates over the caller's slot type, inlined into its
// loops: a slot has a `key` that is null while the slot is free and a
// `hash`, and Slot{key, hash} makes one.
#pragma once

#include <cstddef>

namespace tq::kernel {

constexpr size_t kSmallSetTable = 8;  // the slots every set holds in itself
constexpr size_t kLinearProbes = 9;
constexpr size_t kPerturbShift = 5;

// Slots of a set made in one step from k distinct keys (set() of a dict of k
// keys): the small table while 5k < 3 (8 - 1), otherwise the smallest power
// of two above 2k.
constexpr size_t set_table_size(size_t k) {
    if (k * 5 < (kSmallSetTable - 1) * 3) return kSmallSetTable;
    size_t size = kSmallSetTable;
    while (size <= 2 * k) size <<= 1;
    return size;
}

// The first slot of the probe sequence of `hash` in a table of mask + 1
// slots for which taken(slot) is false.  The table must have a free slot.
template <class Taken>
inline size_t first_free_slot(size_t hash, size_t mask, Taken&& taken) {
    size_t perturb = hash;
    size_t i = hash & mask;
    for (;;) {
        const size_t probes = i + kLinearProbes <= mask ? kLinearProbes : 0;
        for (size_t j = 0; j <= probes; ++j)
            if (!taken(i + j)) return i + j;
        perturb >>= kPerturbShift;
        i = (i * 5 + 1 + perturb) & mask;
    }
}

// Puts a key not yet in the table in the first free slot of its probe
// sequence, as the interpreter adds a key to a table without deleted slots.
template <class Slot, class Key, class Hash>
inline void place_in_table(Slot* table, size_t mask, Key key, Hash hash) {
    const size_t at = first_free_slot(static_cast<size_t>(hash), mask, [table](size_t s) { return table[s].key != nullptr; });
    table[at] = Slot{key, hash};
}

}  // namespace tq::kernel
