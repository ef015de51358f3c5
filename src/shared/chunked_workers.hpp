// The chunked worker road of the relations: the split keys cut into chunks
// (job_chunks.hpp), one forked worker per chunk, and a relation that the
// parent fills with the median value and then with what each worker wrote.
// The integer outranking digraph's relation step and the sorting digraph's
// relation step take it; each of them brings its worker class (an __init__
// that keeps the nine arguments of a chunk worker, and a run that computes
// the chunk and writes its files), the form in which a worker keeps its
// chunk, the files a worker writes and its merge (what the parent reads back
// and where it puts it), as a ChunkJobs.
//
// The road, in this order (run_chunked_road):
//   1. with Comments, "Threading ..."; the private temporary directory inside
//      tempDir (removed at the end, also on failure, after the workers);
//   2. jobs.prepare(dir);
//   3. nbrCores (None: the CPU count), printed with Comments and set as the
//      digraph's nbrThreads (the workers asked for, not the jobs run);
//   4. the split keys as an array of signed 32-bit integers (the type and
//      range errors of array('i')), n their number;
//   5. the job plan (plan_for_workers: nbrCores 0 divides by zero) and its
//      three count lines with Comments;
//   6. jobs.frame() gives the row and column keys and the median value;
//   7. jobs.start_jobs(); the chunks, the last job's every key not taken yet,
//      once each, in split order; for each job j (run_chunks, which prints
//      its "Thread = " line and the chunk's size with Comments) the worker
//      jobs.workerClass(j, digraph, initialSplit, directory,
//      jobs.chunk_object(chunk), hasNoVeto, hasBipolarVeto, symmetric,
//      debug), started with jobs.results(dir, j) as the files it is to write;
//   8. while they compute, the relation, every pair holding the median; the
//      wait for exactly these workers (a failed one raises the
//      FileNotFoundError of its first missing file), "Exiting computing
//      threads" with Comments;
//   9. jobs.merge(...), then the directory is removed and the relation
//      returned.
//
// Comments is tested for truth each time it is used.
#pragma once

#include "binding.hpp"
#include "fork_workers.hpp"
#include "job_chunks.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tq::workers {

// ---- The worker class --------------------------------------------------------

// The nine arguments of a chunk worker, by name.  Their order (the order of
// the __init__'s parameters, of the positional call that makes a worker and
// of the attributes the worker keeps, tempDirName kept as
// workingDirectory) is written once, in chunked_workers.cpp.
struct ChunkWorkerArgs {
    py::object threadID, digraph, InitialSplit, tempDirName, splitActions, hasNoVeto, hasBipolarVeto,
        hasSymmetricThresholds, Debug;
};

// The class "myThread" of a chunk road (my_thread_class).  `init` declares
// the nine parameters in their order (with each module's defaults); another
// declaration raises SystemError here, before any worker is made.
py::object chunk_worker_class(py::handle module, const char* doc, const Declared& init, const Declared& run,
                              const char* run_doc);

// In the class's __init__: the arguments as the call gave them.
ChunkWorkerArgs chunk_worker_args(Args a);
// Process.__init__(self), then the attributes of the arguments, in order.
// Each module hands its own values: as given, or converted first.
void keep_chunk_worker(py::handle self, const ChunkWorkerArgs& args);

// A chunk worker as its run reads itself back, in the forked child.
struct ChunkWorker {
    long id = 0;  // threadID: the number in the names of its files
    py::object digraph, chunk;
    bool initialSplit = false, hasNoVeto = false, hasBipolarVeto = true, symmetric = true;
};
// enter_working_directory(self), then the attributes kept by keep_chunk_worker.
ChunkWorker enter_chunk_worker(py::handle self);

// ---- The road ----------------------------------------------------------------

// What a module brings to the road.  The module sets `split` (the keys to
// cut, in order; not empty), `initialSplit` (the chunks are relation rows
// rather than columns) and the four switches before the road runs,
// `workerClass` (chunk_worker_class) at the latest in start_jobs(), and
// `rows` and `cols` (the relation's keys, in order) at the latest in frame().
class ChunkJobs {
public:
    virtual ~ChunkJobs() = default;

    std::vector<py::object> split;
    bool initialSplit = false;
    std::vector<py::object> rows, cols;
    // The switches every worker is given.
    bool hasNoVeto = false, hasBipolarVeto = true, symmetric = true, debug = false;
    py::object workerClass;

    // Right after the directory is made.
    virtual void prepare(const TempDir& dir) {}
    // The relation's median value (and rows and cols, if not set before).
    virtual py::object frame() = 0;
    // Once the relation is made, before the first worker.
    virtual void start_jobs() {}
    // The chunk as job j's worker keeps it (splitActions): an array('i') of
    // its keys, unless the module says otherwise; last: the last job's.
    virtual py::object chunk_object(const std::vector<py::object>& chunk, bool last) { return int_array(chunk); }
    // The files job j writes (job_file paths of dir).
    virtual std::vector<std::string> results(const TempDir& dir, int64_t j) = 0;
    // Every worker has ended with its files: the parent's merge, in job
    // order (group.load(j, ...) reads job j's files back).
    virtual void merge(const Group& group, const TempDir& dir, py::handle relation,
                       const std::vector<std::vector<py::object>>& chunks) = 0;
};

// relation[x][y] = part[x][y] for the job's chunk against the other side:
// x in chunk and y in cols when the chunks are rows, x in rows and y in
// chunk otherwise (a missing key raises KeyError).
void copy_part(const ChunkJobs& jobs, py::handle relation, py::handle part, const std::vector<py::object>& chunk);

// The road's arguments as the method took them; nbrCores as workers_asked
// gives it.
struct ChunkedRoad {
    py::handle digraph, tempDir, comments;
    py::object nbrCores;
};

// The requirement of workers_asked for the nbrCores of a chunked road.
inline constexpr const char* kNbrCoresRequirement =
    "nbrCores must be a positive number of worker processes or None";

// Runs the road and returns the relation.
py::object run_chunked_road(const ChunkedRoad& road, ChunkJobs& jobs);

}  // namespace tq::workers
