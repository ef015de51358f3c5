#include "pool_internals.hpp"

#include "objects.hpp"
#include "parent_death.hpp"

#include <fcntl.h>

namespace tq::workers {

namespace {

// multiprocessing.pool's TERMINATE, the state that tells a handler to end.
py::object terminate_state() { return get_attr(import("multiprocessing.pool"), "TERMINATE"); }

// Gives `lock` back: what acquire() has just taken, or what a killed worker
// held when it died.
void release_if_held(py::handle lock) {
    call_method_with(lock, "acquire", {Py_False});
    call_method(lock, "release");
}

// The pool's _help_stuff_finish, which terminate() runs: its code object,
// and the offset of the call of the read lock's acquire() at its head (the
// first call after the load of the attribute "acquire"), found once from the
// code object itself (dis reads it from the compiled code: no source file is
// needed); -1 when it cannot be found, and no wait for the lock is seen.
struct ReadLockCall {
    py::object code;
    long offset = -1;
};

const ReadLockCall& read_lock_call() {
    // Found once in each interpreter (per_interpreter.hpp): the code object
    // is the interpreter's, and so is the version of multiprocessing.  One
    // found in an ended interpreter is left as it is.
    static const ReadLockCall* found = nullptr;
    static uint64_t found_in = 0;
    if (found && found_in == interpreter_generation()) return *found;
    auto* call = new ReadLockCall;
    succeeds([&] {
        py::object code = get_attr(get_attr(get_attr(import("multiprocessing.pool"), "Pool"), "_help_stuff_finish"),
                                   "__code__");
        py::object instructions = call_method_with(import("dis"), "get_instructions", {code});
        bool loaded = false;
        for (const py::object& instruction : key_list(instructions)) {
            if (!loaded) {
                py::object name = get_attr(instruction, "argval");
                loaded = PyUnicode_Check(name.ptr()) && text_of(name) == "acquire";
            } else if (text_of(get_attr(instruction, "opname")).rfind("CALL", 0) == 0) {
                call->offset = static_cast<long>(to_int64(get_attr(instruction, "offset")));
                break;
            }
        }
        call->code = code;
    });
    found = call;
    found_in = interpreter_generation();
    return *found;
}

}  // namespace

std::vector<py::object> listed_workers(py::handle pool) {
    std::vector<py::object> out;
    py::object listed = attr_if_present(pool, "_pool");
    if (!listed) return out;
    for (const py::object& p : key_list(listed)) {
        py::object pid = attr_if_present(p, "pid");
        if (pid && !pid.is_none()) out.push_back(p);
    }
    return out;
}

int64_t pool_size(py::handle pool) { return to_int64(get_attr(pool, "_processes")); }

void keep_pool_from_replacing_workers(py::handle pool) {
    py::object workers = attr_if_present(pool, "_pool");
    py::object count = attr_if_present(pool, "_processes");
    if (!workers || !count || !PyList_Check(workers.ptr())) return;
    // What the pool calls on its workers, each a no-op on a placeholder.
    py::object builtins = import("builtins");
    py::object nothing = get_attr(builtins, "int");  // int(), int(timeout): 0
    py::object never_alive = get_attr(builtins, "bool");  // bool(): False
    py::object placeholder_class = get_attr(import("types"), "SimpleNamespace");
    const int64_t n = to_int64(count);
    for (int64_t k = 0; k < n; ++k) {
        py::object placeholder =
            call_with(placeholder_class, {},
                      {{"exitcode", py::none()}, {"pid", py::none()}, {"terminate", nothing}, {"kill", nothing},
                       {"join", nothing}, {"close", nothing}, {"is_alive", never_alive}});
        if (PyList_Append(workers.ptr(), placeholder.ptr()) < 0) throw_error();
    }
}

bool end_pool_handler(py::handle pool, PoolHandler which, double seconds) {
    struct Handler {
        const char* thread;
        const char* wakes_it;  // the queue that wakes it
    };
    static constexpr Handler handlers[] = {
        {"_worker_handler", "_change_notifier"}, {"_task_handler", "_taskqueue"}, {"_result_handler", "_outqueue"}};
    const Handler& h = handlers[static_cast<int>(which)];
    py::object thread = attr_if_present(pool, h.thread);
    if (!thread || !to_bool(call_method(thread, "is_alive"))) return true;
    set_attr(thread, "_state", terminate_state());
    call_method_with(get_attr(pool, h.wakes_it), "put", {py::none()});
    call_method_with(thread, "join", {py::float_(seconds)});
    return !to_bool(call_method(thread, "is_alive"));
}

void end_handler_threads(py::handle pool) {
    for (PoolHandler h : {PoolHandler::worker, PoolHandler::task, PoolHandler::result}) end_pool_handler(pool, h, 2.0);
}

bool past_task_queue_drain(py::handle pool) {
    bool past = false;
    succeeds([&] {
        py::object handler = try_attr(pool, "_result_handler");
        py::object state = handler ? try_attr(handler, "_state") : py::object();
        if (state) past = equals(state, terminate_state());
    });
    return past;
}

bool terminate_waits_for_read_lock(py::handle terminating) {
    const ReadLockCall& call = read_lock_call();
    if (call.offset < 0) return false;
    bool waits = false;
    succeeds([&] {
        py::object frames = call_method(import("sys"), "_current_frames");
        py::object frame = try_item(frames, get_attr(terminating, "ident"));
        waits = frame && get_attr(frame, "f_code").is(call.code) &&
                to_int64(get_attr(frame, "f_lasti")) == call.offset;
    });
    return waits;
}

int task_queue_to_drain(py::handle pool) {
    int fd = -1;
    succeeds([&] {
        py::object handler = try_attr(pool, "_task_handler");
        if (!handler || !to_bool(call_method(handler, "is_alive"))) return;
        fd = to_int32(call_method(get_attr(get_attr(pool, "_inqueue"), "_reader"), "fileno"));
    });
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
    }
    return fd;
}

void release_queue_locks(py::handle pool) {
    release_if_held(get_attr(get_attr(pool, "_inqueue"), "_rlock"));
    release_if_held(get_attr(get_attr(pool, "_outqueue"), "_wlock"));
}

py::object pool_of_failed_creation(py::handle trace) {
    py::object pool = get_attr(import("multiprocessing.pool"), "Pool");
    std::vector<py::object> selves = selves_in_trace(trace, get_attr(get_attr(pool, "__init__"), "__code__"));
    return selves.empty() ? py::object() : selves.front();
}

}  // namespace tq::workers
