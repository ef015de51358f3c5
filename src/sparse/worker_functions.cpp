// The module functions of lentivo that worker processes run, with their help
// texts: the bodies are in component_digraphs.cpp (_worker, _decompose),
// ranking_component_step.cpp (_worker1, _decompose1) and the shared fork-worker
// helper, fork_workers.hpp (_die_with_parent).
#include "construction.hpp"
#include "fork_workers.hpp"
#include "ranking.hpp"
#include "registrations.hpp"

namespace lentivo {

void register_component_digraph_workers(py::handle m) {
    tq::add_function(m, {"_worker", construction::worker, "Worker process body of the component digraphs."});
    tq::add_function(m, {"_decompose", construction::decompose, "Builds, ranks and writes one component digraph."});
}

void register_component_ranking_workers(py::handle m) {
    tq::add_function(m, {"_worker1", ranking::worker1, "Worker process body of the component rankings."});
    tq::add_function(m, {"_decompose1", ranking::decompose1, "Builds, ranks and writes the ranking of one component."});
}

void register_pool_initializer(py::handle m) {
    tq::add_function(m, {"_die_with_parent", tq::workers::dieWithParent,
                         "Initializer of the pool's workers: each dies with its caller, the process parent\n"
                         "(thread: the identifier of the caller's thread that creates the pool)."});
}

}  // namespace lentivo
