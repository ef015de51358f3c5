// The private temporary directory of one call of a worker road, where its
// workers read their inputs and leave their results.
#pragma once

#include "binding.hpp"
#include "exit_stage.hpp"

#include <string>
#include <string_view>

namespace tq::workers {

// A fresh directory made by tempfile.TemporaryDirectory(dir=parent); parent
// is what tempfile takes: None (the system's temporary area), a text, bytes
// or a path-like object.  It is removed with its files by remove() or, at
// the latest, by the destructor, also when an exception unwinds through the
// owner's frame.
class TempDir {
public:
    explicit TempDir(py::handle parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path as text (os.fsdecode), for the workers and printed lines.
    py::str path_object() const { return path_text_; }
    // The path of the file `name` in it, as the file system takes it (bytes,
    // os.fsencode).
    std::string file(std::string_view name) const;
    // Removes the directory now; errors of the removal propagate (and the
    // destructor, as they unwind, tries the removal again).
    void remove();

private:
    // The road of the directory, under way until the directory is removed
    // (exit_stage.hpp); made first, so that a thread left by the exit parks
    // before it makes a directory.
    RoadUnderWay road_;
    py::object handle_;  // the TemporaryDirectory object
    std::string path_;   // as the file system takes it (bytes, os.fsencode)
    py::str path_text_;
};

}  // namespace tq::workers
