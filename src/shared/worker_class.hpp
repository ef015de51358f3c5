// The worker classes: subclasses of the Process class of the "fork"
// context, whose run method is C++.
#pragma once

#include "binding.hpp"

#include <vector>

namespace tq::workers {

// The Process class of multiprocessing.get_context("fork").
py::object fork_process_class();

// Creates (once per call of this function; callers keep the result) a class
// deriving from the fork context's Process, with the given methods (typically
// __init__ and run).  The class belongs to `module` (its __module__) but is not
// bound in the module namespace.
py::object make_worker_class(py::handle module, const char* name, const char* doc, const std::vector<Method>& methods);

// To be called first by a worker class's __init__: runs Process.__init__(self)
// of the fork context with no arguments.
void init_process(py::handle self);

// The class "myThread" of one call of a worker road (make_worker_class) with
// its __init__ and run; it belongs to `module`.
py::object my_thread_class(py::handle module, const char* doc, const Declared& init, const Declared& run,
                           const char* run_doc);

// In the forked child, first thing of run: os.chdir(self.workingDirectory),
// so that the worker writes its files by their bare names.
void enter_working_directory(py::handle self);

}  // namespace tq::workers
