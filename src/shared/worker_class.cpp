#include "worker_class.hpp"

#include "objects.hpp"

namespace tq::workers {

py::object fork_process_class() {
    return import("multiprocessing").attr("get_context")("fork").attr("Process");
}

py::object make_worker_class(py::handle module, const char* name, const char* doc, const std::vector<Method>& methods) {
    py::tuple bases(1);
    bases[0] = fork_process_class();
    return make_class_from_bases(module, name, bases, doc, methods);
}

void init_process(py::handle self) { fork_process_class().attr("__init__")(self); }

}  // namespace tq::workers
