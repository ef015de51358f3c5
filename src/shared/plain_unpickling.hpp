// The reading of a pickle that holds dicts of plain values only (ints,
// texts, True, False, None), as the workers write their sorting records,
// laid out for the cyclic collector (collector_walks.hpp): the records,
// dicts of plain values, are made at once and stay untracked, as the
// interpreter keeps them; the dicts of dicts are made empty and filled by
// FilledAfterSettling::fill() once every file is read.  pickle.loads would
// make the same objects, but the young collections that its allocations
// set off would walk the rows of records as they fill and move them one by
// one to the oldest generation, whose growth then sets off full walks of
// all the rows read so far: eight of them while the records of 100,000
// actions in ten categories are read back.
//
// Only the opcodes that the pickler of these records writes at protocols 4
// and 5 are read: PROTO, FRAME, EMPTY_DICT, MEMOIZE, BINGET, LONG_BINGET,
// MARK, SETITEM, SETITEMS, BININT, BININT1, BININT2, LONG1 (up to 8
// bytes), SHORT_BINUNICODE, BINUNICODE, BINUNICODE8, NONE, NEWTRUE,
// NEWFALSE and STOP.  A pickle with any other opcode, one that refers to a
// dict twice, or one that pickle would refuse, is left to pickle.loads.
#pragma once

#include "binding.hpp"

#include <cstddef>

namespace tq {

class FilledAfterSettling;

// What pickle.loads of the `size` bytes at `data` gives, once fills.fill()
// has made the stores it put off; empty where the pickle holds anything not
// read here, and then nothing of it is left in `fills`.
py::object unpickle_plain(const char* data, size_t size, FilledAfterSettling& fills);

}  // namespace tq
