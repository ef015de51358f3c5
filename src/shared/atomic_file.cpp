#include "atomic_file.hpp"

#include "gil_parallel.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq {

namespace {

mode_t current_umask() {
    // Read without changing it (umask() would, for a moment, for every thread).
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n > 0) {
            buf[n] = 0;
            if (const char* u = std::strstr(buf, "Umask:")) return static_cast<mode_t>(std::strtol(u + 6, nullptr, 8));
        }
    }
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The mkstemp template of a temporary file in the folder of `path`: a short
// name of its own, so that any name the folder takes leaves room for it
// (a name of the target plus a suffix would not fit beside a target name
// near the system's limit of 255 bytes).
std::string temporary_template(const std::string& path) { return folder_of(path) + ".tq-XXXXXX"; }

// The file that writing to `path` would write: symbolic links followed to
// the name they finally give (which need not exist yet).  0 or an errno.
int resolve_links(std::string& path) {
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) < 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        if (hops >= 40) return ELOOP;
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return errno;
        target.resize(static_cast<size_t>(n));
        path = !target.empty() && target[0] == '/' ? target : folder_of(path) + target;
    }
}

int write_all(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t w = ::write(fd, data + done, size - done);
        if (w < 0) {
            if (errno != EINTR) return errno;
        } else {
            done += static_cast<size_t>(w);
        }
    }
    return 0;
}

// The whole write of write_file_atomically, without the interpreter: 0 or
// an errno.
int replace_contents(const std::string& path, const char* data, size_t size, bool sync) {
    std::string target = path;
    int err = resolve_links(target);
    struct stat old;
    bool existing = false;
    if (!err) {
        if (::stat(target.c_str(), &old) == 0) existing = true;
        else if (errno != ENOENT) err = errno;
    }
    if (!err) {
        std::string tmp = temporary_template(target);
        int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) {
            err = errno;
        } else {
            err = write_all(fd, data, size);
            // Owner and group first: changing them may clear set-id bits.
            // Only the owner (or a privileged process) may hand the file
            // over, so a refusal is no error.
            if (!err && existing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
                ::fchown(fd, old.st_uid, old.st_gid) < 0) {
                // Not ours to give away: keep at least the group when we may.
                if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) < 0) errno = 0;
            }
            const mode_t mode = existing ? (old.st_mode & 07777) : (0666 & ~current_umask());
            if (!err && ::fchmod(fd, mode) < 0) err = errno;
            if (!err && sync && ::fsync(fd) < 0) err = errno;
            if (::close(fd) < 0 && !err) err = errno;
            if (!err && ::rename(tmp.c_str(), target.c_str()) < 0) err = errno;
            if (err) ::unlink(tmp.c_str());
        }
    }
    return err;
}

}  // namespace

void write_file_atomically(const std::string& path, py::handle filename, const char* data, size_t size, bool sync) {
    const int err = without_gil([&] { return replace_contents(path, data, size, sync); });
    if (err) {
        errno = err;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
        throw_error();
    }
}

namespace {

[[noreturn]] void raise_os_error(int err, py::handle filename) {
    errno = err;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    throw_error();
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path, py::handle filename)
    : path_(path), filename_(borrow(filename)) {
    tmp_ = temporary_template(path);
    fd_ = ::mkostemp(tmp_.data(), O_CLOEXEC);
    if (fd_ < 0) raise_os_error(errno, filename_);
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tmp_.c_str());
    }
}

void ReplacingFile::commit(const char* data, size_t size) {
    if (fd_ < 0) raise(PyExc_ValueError, "the file was already written");
    const int err = without_gil([&] {
        int err = write_all(fd_, data, size);
        if (::close(fd_) < 0 && !err) err = errno;
        fd_ = -1;
        if (!err && ::rename(tmp_.c_str(), path_.c_str()) < 0) err = errno;
        if (err) ::unlink(tmp_.c_str());
        return err;
    });
    if (err) raise_os_error(err, filename_);
}

}  // namespace tq
