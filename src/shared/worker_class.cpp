#include "worker_class.hpp"

#include "objects.hpp"

namespace tq::workers {

py::object fork_process_class() {
    return get_attr(call_method_with(import("multiprocessing"), "get_context", {py::str("fork")}), "Process");
}

py::object make_worker_class(py::handle module, const char* name, const char* doc, const std::vector<Method>& methods) {
    py::tuple bases(1);
    bases[0] = fork_process_class();
    return make_class_from_bases(module, name, bases, doc, methods);
}

void init_process(py::handle self) { call_method_with(fork_process_class(), "__init__", {self}); }

}  // namespace tq::workers
