// Whole-file writes that readers and a process killed half-way never see
// half done.
//
// The bytes go to a new temporary file beside the target, which is then
// renamed over it: a reader (or the next step of a computation) finds the old
// file or the complete new one, never a truncated one, and a failed write
// leaves an existing target as it was.  Replacing keeps what the user set on
// the target:
//   * a symbolic link stays a link: the file it names is the one replaced,
//     in that file's folder;
//   * the new file takes the existing file's permission bits, and its owner
//     and group where the process may set them; a new file gets
//     0666 & ~umask, as open() gives it.
// A hard link cannot survive the rename: the other names keep the old
// contents.
#pragma once

#include "binding.hpp"

#include <string>

namespace tq {

// Writes data[0, size) to `path` as described above.  With `sync` the data
// reach the disk before the rename (files meant to last); worker files, which
// live only as long as their temporary directory, skip it.  Failures raise
// the interpreter's OSError naming `filename` (the path as the caller gave
// it); the temporary file is removed then.
void write_file_atomically(const std::string& path, py::handle filename, const char* data, size_t size, bool sync);

// A whole-file write to a fixed name in a shared folder (/tmp), where a
// name may be planted by someone else: the constructor makes a fresh file
// beside `path` (mkstemp: private to the user, mode 0600) and commit() writes
// the data to it and renames it over `path`.  Whatever stands at `path` is
// replaced, never followed: a symbolic link there is itself replaced by the
// new file, and the file it named is left alone.  Until commit() succeeds the
// old file stays as it was; the temporary file goes with the object when
// commit() was not reached or failed.  Failures raise OSError naming
// `filename`.
class ReplacingFile {
public:
    ReplacingFile(const std::string& path, py::handle filename);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    void commit(const char* data, size_t size);

private:
    std::string path_, tmp_;
    py::object filename_;
    int fd_ = -1;
};

}  // namespace tq
