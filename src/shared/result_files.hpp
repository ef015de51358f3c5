// The result files of the workers: pickled objects written whole under a
// temporary name and read back whole.
#pragma once

#include "binding.hpp"

#include <string>
#include <string_view>

namespace tq::workers {

// "prefix" + j + ".py", the name of job j's file.
std::string numbered(std::string_view prefix, long j);

// Writes obj, pickled at the highest protocol, to path (a file system path,
// as TempDir::file gives it; relative to the working directory in a worker)
// under a temporary name renamed into place.
void dump(py::handle obj, const std::string& path);
// Reads a pickled object back: the whole file, then pickle.loads; a
// missing file raises FileNotFoundError.
py::object load(const std::string& path);

// A file system path (bytes) as the text the interpreter's os functions
// take: the file name of an error about that file.
py::object path_text(const std::string& path);

}  // namespace tq::workers
