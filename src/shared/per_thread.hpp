// State of the calling thread that the layer keeps for a short while (a
// failure road's first error, a fatal error waiting for an exception on its
// way out), kept in a table under the interpreter lock instead of in
// thread-local storage: a module's thread-local block takes room in every
// thread of the process from the module's import on (CMakeLists.txt says
// why it is static), room that the process's other libraries need, while
// these rows exist only as long as their road or error.
#pragma once

#include <Python.h>

#include <unistd.h>

#include <new>
#include <utility>
#include <vector>

namespace tq {

// One row of T per thread that has one, found by the thread's identifier and
// the process (a forked child's new threads may take identifiers of the
// parent's threads, whose rows it inherited).  Used with the interpreter
// lock held only; the rows are few (one per thread on such a road), so a
// look-up is a short scan, and none when no thread has a row.
template <class T>
class PerThread {
public:
    // The calling thread's row, or null.
    T* find() noexcept {
        if (rows_.empty()) return nullptr;
        const Key me = key();
        for (Row& r : rows_)
            if (r.first == me) return &r.second;
        return nullptr;
    }
    // The calling thread's row, made (with T's default value) when it has
    // none; std::bad_alloc when there is no room for it.
    T& make() {
        if (T* row = find()) return *row;
        rows_.emplace_back(key(), T{});
        return rows_.back().second;
    }
    // Drops the calling thread's row.
    void drop() noexcept {
        const Key me = key();
        for (size_t k = 0; k < rows_.size(); ++k)
            if (rows_[k].first == me) {
                rows_[k] = std::move(rows_.back());
                rows_.pop_back();
                return;
            }
    }

private:
    using Key = std::pair<unsigned long, pid_t>;
    using Row = std::pair<Key, T>;
    static Key key() noexcept { return {PyThread_get_thread_ident(), ::getpid()}; }
    std::vector<Row> rows_;
};

// A T made as the module is loaded (it allocates nothing then) and never
// destroyed: a thread may still use it while the process exits, after the
// module's static objects would have been destroyed.
template <class T>
class NeverDestroyed {
public:
    NeverDestroyed() { new (bytes_) T; }
    T& get() noexcept { return *std::launder(reinterpret_cast<T*>(bytes_)); }

private:
    alignas(T) unsigned char bytes_[sizeof(T)];
};

}  // namespace tq
