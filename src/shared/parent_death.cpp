#include "parent_death.hpp"

#include "objects.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace tq::workers {

void die_with_parent(long parent) noexcept {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // A parent that died before the request leaves the worker to the
    // reaper: it would never get the signal.
    if (static_cast<long>(::getppid()) != parent) ::_exit(1);
}

void end_on_sigterm() noexcept {
    struct sigaction current;
    if (::sigaction(SIGTERM, nullptr, &current) != 0) return;
    if (!(current.sa_flags & SA_SIGINFO) && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) return;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(SIGTERM, &plain, nullptr);
}

void watch_parent(long parent) noexcept {
    if (static_cast<long>(::getppid()) != parent) ::_exit(1);
    try {
        std::thread([parent] {
            while (static_cast<long>(::getppid()) == parent) ::usleep(50000);
            ::_exit(1);
        }).detach();
    } catch (...) {
        // No thread to spare: the signal at the end of the forking thread
        // is the next best.
        die_with_parent(parent);
    }
}

TQ_FUNCTION(dieWithParent, (parent), (thread, None)) {
    const long pid = static_cast<long>(to_int64(a[P::parent]));
    // Only in a process of multiprocessing forked by `parent`: anywhere else
    // the check would end the calling process itself.
    py::object recorded = call_method(import("multiprocessing"), "parent_process");
    if (recorded.is_none() || to_int64(get_attr(recorded, "pid")) != pid)
        raise(PyExc_RuntimeError, "not a worker process started by process " + std::to_string(pid));
    end_on_sigterm();
    // The forking thread survives the fork as this process's only thread,
    // with its identifier.
    if (a[P::thread].is_none() || compare(a[P::thread], call_method(import("threading"), "get_ident"), Py_EQ))
        die_with_parent(pid);
    else
        watch_parent(pid);
    return py::none();
}

namespace {

// The pid of this process while this thread starts a worker in
// Group::start, 0 otherwise.  Per thread: the child handler below runs in
// the forking thread of every process forked here (by any thread, for any
// purpose), and only a fork made by a thread inside Group::start is a worker.
thread_local long starting_worker_of = 0;

// In every child, right after the fork, before any code of the interpreter's.
extern "C" void bind_forked_worker() {
    const long parent = starting_worker_of;
    starting_worker_of = 0;
    if (parent == 0) return;
    end_on_sigterm();
    die_with_parent(parent);
}

// The pids of the calling thread's children not yet reaped, in the order of
// their forks (the children file of the thread in /proc, where the system
// has it).
std::vector<long> children_of_this_thread() {
    std::vector<long> pids;
#ifdef __linux__
    const long thread = static_cast<long>(::syscall(SYS_gettid));
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/children";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return pids;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) text.append(buf, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR) break;
    }
    ::close(fd);
    const char* p = text.c_str();
    for (char* end = nullptr;; p = end) {
        const long pid = std::strtol(p, &end, 10);
        if (end == p) break;
        pids.push_back(pid);
    }
#endif
    return pids;
}

}  // namespace

StartingWorker::StartingWorker() : before_(children_of_this_thread()) {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, bind_forked_worker); });
    starting_worker_of = static_cast<long>(::getpid());
}

void StartingWorker::end() { starting_worker_of = 0; }

std::vector<long> StartingWorker::forked() const {
    std::vector<long> since;
    for (long pid : children_of_this_thread())
        if (std::find(before_.begin(), before_.end(), pid) == before_.end()) since.push_back(pid);
    return since;
}

}  // namespace tq::workers
