#include "temp_dir.hpp"

#include "deferred_signals.hpp"
#include "exit_stage.hpp"
#include "failure_road.hpp"
#include "objects.hpp"

namespace tq::workers {

TempDir::TempDir(py::handle parent) {
    py::object factory = get_attr(import("tempfile"), "TemporaryDirectory");
    py::object os = import("os");
    // The parent's own code (__fspath__) runs before the signals are deferred.
    py::object where = parent.is_none() ? py::none() : call_method_with(os, "fspath", {parent});
    {
        DeferredSignals defer;  // no directory made without its owner
        handle_ = call_with(factory, {}, {{"dir", where}});
    }
    // The directory is removed by its road, never by tempfile's exit handler
    // (its weakref.finalize runs at exit): a road of a daemon thread still
    // under way at exit would lose it under its feet, and its workers their
    // result files (exit_stage.hpp); such a road leaves it behind instead.
    if (py::object finalizer = attr_if_present(handle_, "_finalizer")) set_attr(finalizer, "atexit", py::bool_(false));
    // The name has the type of the parent (bytes for bytes): it is kept both
    // as file system bytes and as text.
    py::object name = get_attr(handle_, "name");
    path_text_ = call_method_with(os, "fsdecode", {name});
    py::object raw = call_method_with(os, "fsencode", {name});
    path_.assign(PyBytes_AS_STRING(raw.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(raw.ptr())));
}

TempDir::~TempDir() {
    if (!handle_) return;
    // Runs also while an exception unwinds: the pending error, if any, is
    // held by that exception object, so calling back into Python is safe; a
    // failure of the removal itself must not replace it, unless it is fatal
    // (the clean-up rule of FirstError).
    on_failure_road([&] {
        // A removal cut short (an error raised inside it by the code it
        // calls, a MemoryError say, settled on the road) is made again:
        // tempfile's cleanup removes what is left of the tree.
        again_if_cut_short([&] {
            PyObject* r = PyObject_CallMethod(handle_.ptr(), "cleanup", nullptr);
            Py_XDECREF(r);
            return r != nullptr;
        });
        handle_ = py::object();  // its finaliser runs here, not where Ctrl-C would be lost in it
    });
}

std::string TempDir::file(std::string_view name) const {
    std::string p = path_;
    p += '/';
    p.append(name);
    return p;
}

void TempDir::remove() {
    if (!handle_) return;
    py::object h = std::move(handle_);
    handle_ = py::object();
    // Never half removed by Ctrl-C; the object goes as the Group's processes do.
    // A removal that fails (a MemoryError, say) is left to the destructor,
    // which makes it again as the error unwinds.
    release_deferred([&] {
        try {
            call_method(h, "cleanup");
        } catch (...) {
            handle_ = std::move(h);
            throw;
        }
        h = py::object();
    });
}

}  // namespace tq::workers
