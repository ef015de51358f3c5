// The result files of the workers: their names, pickled objects written
// whole under a temporary name and read back whole, and the integer arrays
// in which keys travel.
#pragma once

#include "binding.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tq { class FilledAfterSettling; }

namespace tq::workers {

class TempDir;

// "prefix" + j + ".py", the name of job j's file (as a worker writes it, in
// the directory it works in).
std::string numbered(std::string_view prefix, long j);
// The path of job j's file "prefix" + j + ".py" in dir (as the parent names it).
std::string job_file(const TempDir& dir, std::string_view prefix, int64_t j);

// array('i', keys): the keys as signed 32-bit integers (TypeError for a key
// that is no integer, OverflowError out of range, as array('i') gives them),
// the compact form in which keys travel to the workers and back.
py::object int_array(const std::vector<py::object>& keys);

// Writes obj, pickled at the highest protocol, to path (a file system path,
// as TempDir::file gives it; relative to the working directory in a worker)
// under a temporary name renamed into place.
void dump(py::handle obj, const std::string& path);
// Who wrote a result file, as the error of a file that cannot be read
// names it: "worker 1 (pid 123) exited with code 0" (made on failure only).
using WriterText = std::function<std::string()>;

// Reads a pickled object back: what pickle.loads of the file's bytes gives,
// with the signals checked between two frames of the file as the unpickler
// reads them (Ctrl-C stops a long read); a missing file raises
// FileNotFoundError.  A frame or a length that claims more than what is
// left of the file is truncated data, refused before anything of that size
// is allocated.  With `writer`, the reader's error (UnpicklingError,
// EOFError, ValueError, ... of a damaged file; not the error of a signal
// handler, nor MemoryError and the other fatal errors) is raised again as
// an error of its type that names the file and its writer, with the
// reader's error as its __cause__.
py::object load(const std::string& path, const WriterText* writer = nullptr);
// The same for a file of records (dicts of plain values), its dicts of
// dicts filled by fills.fill() (plain_unpickling.hpp); another pickle is
// read by pickle.loads.
py::object load(const std::string& path, FilledAfterSettling& fills, const WriterText* writer = nullptr);

// A file system path (bytes) as the text the interpreter's os functions
// take: the file name of an error about that file.
py::object path_text(const std::string& path);

}  // namespace tq::workers
