// Helper threads for the loops of this module.
#pragma once

#include "objects.hpp"

#include <cstddef>
#include <functional>

namespace digraph_scores {

// Runs body(begin, end) over [0, n) cut into contiguous ranges, on several
// threads when `work` (about one unit per cell) makes them worth their start,
// all joined before it returns; an exception thrown in a range is rethrown
// here once every thread has ended.  Touches no Python state of its own.
void parallel_ranges(size_t n, size_t work, const std::function<void(size_t, size_t)>& body);

// Runs body over [0, n) in chunks of about `cellsPerChunk` units of work
// (`cellsPerItem` per item), each chunk cut across helper threads with the
// interpreter lock released; signals are checked between chunks, with the
// lock held, and a failing handler's error is raised.
void chunks_without_gil(size_t n, size_t cellsPerItem, const std::function<void(size_t, size_t)>& body);

}  // namespace digraph_scores
