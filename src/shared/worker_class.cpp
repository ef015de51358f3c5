/*
 * Builds worker classes on the Process of multiprocessing's fork context, whatever the default
 * start method; init_process runs that base's __init__, which must happen before start().
 */
#include "worker_class.hpp"

#include "objects.hpp"

namespace tq::workers {

py::object fork_process_class() {
    return get_attr(call_method_with(import("multiprocessing"), "get_context", {py::str("fork")}), "Process");
}

py::object make_worker_class(py::handle module, const char* name, const char* doc, const std::vector<Method>& methods) {
    return make_class_from_bases(module, name, tuple_of({fork_process_class()}), doc, methods);
}

void init_process(py::handle self) { call_method_with(fork_process_class(), "__init__", {self}); }

// Instances are processes, despite the name: start() forks, and run executes in the child.
py::object my_thread_class(py::handle module, const char* doc, const Declared& init, const Declared& run,
                           const char* run_doc) {
    return make_worker_class(module, "myThread", doc, {{"__init__", init}, {"run", run, run_doc}});
}

void enter_working_directory(py::handle self) {
    // The whole process moves, so relative paths resolve there from now on.
    call_method_with(import("os"), "chdir", {get_attr(self, "workingDirectory")});
}

}  // namespace tq::workers
