// Running loops of independent items on several threads: the Python-free
// part of the modules' one parallel helper (the interpreter-aware edge is
// gil_parallel.hpp).
//
// Guarantees, on every road (success, an exception in any thread, a stop
// asked by the caller's poll, no thread to be had):
//   * every thread started is joined before the call returns or throws;
//   * the first exception raised by a body or by the poll is rethrown on the
//     calling thread, after the others have stopped at their next chunk;
//   * the calling thread runs `Host::poll` between its chunks and while it
//     waits for the helper threads (about every 20 ms), so that a signal
//     handled there stops the work within a chunk;
//   * at most limits().threads threads work at once, the calling thread
//     included; when a thread cannot be started, its range runs on the
//     calling thread.
//
// For tests, the environment variable TARQUELL_PARALLEL_TEST, holding a
// thread count from 2 to kMaxThreads, forces tiny chunks and blocks, a
// thread for every item and that many threads whatever the machine, so that
// small inputs take the helper-thread and many-thread roads.  It changes how
// the work is cut, never its results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tq::par {

constexpr size_t kMaxThreads = 8;

struct Limits {
    size_t threads;          // most threads of one call, the calling thread included
    size_t thread_work;      // least work (cells) worth a thread of its own
    size_t chunk_work;       // work between two polls (and two checks for a stop)
    size_t block_work;       // work of one block of a pipeline
    bool test;               // the test switch is on
};
// The CPUs the calling thread may run on: the count of its affinity mask
// (what taskset, a container's CPU set or sched_setaffinity leave it), read
// at each call; the machine's count when the mask cannot be read; at least 1.
// The helper threads a call starts inherit that mask.
size_t usable_cpus();
// The limits in force: threads is usable_cpus(), at most kMaxThreads.  The
// test switch is read at each call, from the environment: callers inside the
// interpreter read it while they hold the interpreter lock (under which the
// environment is changed), and hand the result to the functions below.
Limits limits();

// What the calling thread does for the interpreter: poll between chunks, and
// give up / take back the interpreter while it waits or computes without it.
class Host {
public:
    virtual ~Host() = default;
    // Runs on the calling thread; throws to stop the work.
    virtual void poll() {}
    // Around the stretches where the calling thread needs no interpreter.
    virtual void release() {}
    virtual void hold() {}
    // True when the helper threads read objects that poll() may change: the
    // helpers are then parked between two chunks while poll() runs, and
    // poll() runs at most every 10 ms.
    virtual bool quiet() const { return false; }
};

// body(begin, end, slot) over the items [0, n): the items are cut into at most
// max_slots contiguous ranges, range s belonging to slot s (range 0 runs on
// the calling thread, the others on helper threads); each range is handed to
// the body in successive chunks, in order, so a body is called several times
// per slot and must accumulate.  work_per_item (cells) sizes the ranges and
// chunks.  Returns the number of slots used; the ranges of slots s < used
// are, in order, consecutive.
using Body = std::function<void(size_t begin, size_t end, size_t slot)>;
size_t for_ranges(size_t n, size_t work_per_item, size_t max_slots, const Body& body, Host& host,
                  const Limits& limits = par::limits());

// Items of uneven work, each given its cost (cells; 0 counts as 1): produce(i,
// slot) computes item i without the interpreter, on whichever slot is free,
// and touches no interpreter object.  The helper threads take the items
// largest cost first (equal costs in index order), each as soon as it is free,
// and the calling thread takes them from the other end, the smallest first:
// the large items start at once, and every slot ends within about one small
// item of the others, whatever the spread of the costs and however the items
// are ordered.  settle(i), when given, runs on the calling thread with the
// interpreter held, once per item, in the order the items end (so that its
// work keeps up with the helpers whatever their order); consume(begin, end),
// when given, runs there too, in item order, on items already produced (and
// settled): the calling thread settles and consumes what has been finished
// whenever it can, between its own items, while the helpers go on.  Slot 0 is
// the calling thread's.  Without helper threads (little work, one CPU) the
// items are produced, settled and consumed in index order, a chunk at a
// time.  Called with the interpreter held (the host's release/hold bracket
// what needs none); returns the number of slots used (at least 1).
using ItemProduce = std::function<void(size_t item, size_t slot)>;
using ItemConsume = std::function<void(size_t begin, size_t end)>;
using ItemSettle = std::function<void(size_t item)>;
size_t by_cost(const std::vector<uint64_t>& cost, size_t max_slots, const ItemProduce& produce,
               const ItemConsume& consume, Host& host, const Limits& limits = par::limits(),
               const ItemSettle& settle = ItemSettle());

// The item indices by decreasing cost, equal costs in index order: the order
// in which by_cost's helper threads take them.
std::vector<size_t> largest_first(const std::vector<uint64_t>& cost);

// produce(begin, end, buffer) computes the items [begin, end) into buffer 0 or
// 1 on helper threads, without the interpreter; consume(begin, end, buffer)
// runs on the calling thread, with the interpreter held, on the block the
// helpers produced just before, while they produce the next block into the
// other buffer.  Blocks of `block` items (what a buffer holds; block_items()
// gives the usual size) are consumed in order.  Called with the interpreter
// held; the calling thread also produces the first block.
using Produce = std::function<void(size_t begin, size_t end, int buffer)>;
using Consume = std::function<void(size_t begin, size_t end, int buffer)>;
size_t block_items(size_t work_per_item, const Limits& limits = par::limits());
void pipeline(size_t n, size_t block, size_t work_per_item, const Produce& produce, const Consume& consume,
              Host& host, const Limits& limits = par::limits());

}  // namespace tq::par
