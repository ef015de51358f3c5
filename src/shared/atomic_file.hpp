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

// A page written under a fixed name in a folder that other users share, such
// as /tmp.  The constructor creates a fresh file of our own beside the name
// (exclusive creation, so nothing planted can be opened instead); commit()
// writes the bytes and renames the file over the name.  The rename replaces
// the name itself: a symbolic link planted there is replaced, never
// followed, and a failure before the rename leaves the previous file as it
// was.  The new file gets 0666 & ~umask, as open() gives a new file.  Without
// a commit the fresh file is removed.  Failures raise OSError naming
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
