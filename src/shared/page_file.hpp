// The files of the HTML pages, written with one failure rule: a page that
// cannot be completed leaves nothing of its own behind.
//
// Two placements, one interface:
//
//   tq::PageFile file = tq::PageFile::fresh();            // or ::replacing("/tmp/x.html")
//   py::object page = ...;                                 // the page text, made meanwhile
//   file.write(page);                                      // complete: the file stays
//   webbrowser.open_new("file://" + file.name());
//
// * fresh(open_keywords): a new uniquely named ".html" file in the working
//   directory (tempfile.NamedTemporaryFile(suffix=".html", delete=False,
//   dir=".")), opened at once as open(name, "w", **open_keywords); write()
//   writes the page through that text file and closes it, and the file is
//   kept.  A page that fails before write() has completed (its making, the
//   write, the close) has its file closed and removed.
// * replacing(path): a fixed name in a shared folder (/tmp), where a name may
//   be planted by someone else: the page goes to a fresh private file beside
//   it (ReplacingFile), encoded as open(path, "w") would encode it, which
//   write() renames over the name once complete; a link standing there is
//   replaced, never followed.  A page that fails leaves whatever stood at the
//   name as it was, and its private file goes.
//
// On every failure road the error that stopped the page is the one raised.
#pragma once

#include "atomic_file.hpp"
#include "objects.hpp"

#include <memory>

namespace tq {

class PageFile {
public:
    static PageFile fresh(Keywords open_keywords = {});
    static PageFile replacing(const char* path);
    ~PageFile();
    PageFile(PageFile&&) = default;  // the one moved from is left empty
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // The file's name, a str: the new file's as tempfile gives it, or the
    // fixed path.
    py::handle name() const { return name_; }
    // Writes the page (a str; anything else fails as a text file's write()
    // fails) and completes the file.
    void write(py::handle page);

private:
    PageFile() = default;
    py::object name_;
    py::object text_;                          // fresh: the open text file
    std::unique_ptr<ReplacingFile> replacing_;  // replacing: the private file
    bool remove_on_failure_ = false;           // fresh: the new file is ours
    bool done_ = false;
};

}  // namespace tq
