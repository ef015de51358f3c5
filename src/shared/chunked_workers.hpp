// The chunked worker road: a list of integer keys cut into contiguous chunks,
// one forked worker process per chunk, and a relation that the parent fills
// with the median value and then with what each worker wrote.  The
// integer outranking digraph's relation step and the sorting digraph's
// relation step take it; each of them brings only its worker body (what a
// worker computes and which files it writes) and its merge (what the parent
// reads back and where it puts it), as a ChunkJobs.
//
// The road, in this order (run_chunked_road):
//   1. with Comments, "Threading ..."; the private temporary directory inside
//      tempDir (removed at the end, also on failure, after the workers);
//   2. jobs.prepare(dir);
//   3. nbrCores (None: the CPU count), printed with Comments and set as the
//      digraph's nbrThreads (the workers asked for, not the jobs run);
//   4. the split keys as an array of signed 32-bit integers (the type and
//      range errors of array('i')), n their number;
//   5. the job plan: chunks of ceiling(n / nbrCores) keys, as many jobs as
//      chunks are needed (job_plan_errors.hpp); nbrCores 0 divides by zero;
//      the three count lines with Comments;
//   6. jobs.frame() gives the row and column keys and the median value: the
//      relation, every pair holding the median;
//   7. jobs.start_jobs(); for each job j: with Comments "Thread = j+1/jobs "
//      (no line end), its chunk (positions begin(j)..end(j) of the array,
//      the last job every key not taken yet, once each, in split order),
//      with Comments the chunk's size; jobs.worker(j, chunk) is started with
//      jobs.results(j) as the files it is to write;
//   8. the wait for exactly these workers (a failed one raises the
//      FileNotFoundError of its first missing file), "Exiting computing
//      threads" with Comments;
//   9. jobs.merge(...), then the directory is removed and the relation
//      returned.
//
// Comments is tested for truth each time it is used.
#pragma once

#include "binding.hpp"
#include "fork_workers.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tq::workers {

// array('i', keys): the keys as signed 32-bit integers (TypeError for a key
// that is no integer, OverflowError out of range, as array('i') gives them).
py::object int_array(const std::vector<py::object>& keys);

// The nbrCores argument of a chunked road, checked before anything is
// written or forked: None gives an empty object (the CPU count is taken
// later), anything else its integer value (operator.index: TypeError for a
// value without one, a bool or an int subclass as its plain int); a
// negative count, which has no chunk rule, raises ValueError.
py::object workers_asked(py::handle nbrCores);

// ---- The worker class --------------------------------------------------------

// The class "myThread" of one call (make_worker_class) with its __init__ and
// run; it belongs to `module`.
py::object my_thread_class(py::handle module, const char* doc, const Declared& init, const Declared& run,
                           const char* run_doc);

// In the forked child, first thing of run: os.chdir(self.workingDirectory),
// so that the worker writes its files by their bare names.
void enter_working_directory(py::handle self);

// What the __init__ of a chunk worker keeps, in the order it sets them
// (tempDirName is kept as workingDirectory).  Each module hands its own
// values: as given, or converted first.
struct ChunkWorkerArgs {
    py::handle threadID, digraph, InitialSplit, tempDirName, splitActions, hasNoVeto, hasBipolarVeto,
        hasSymmetricThresholds, Debug;
};
// Process.__init__(self), then the attributes above.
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
// cut, in order; not empty) and `initialSplit` (the chunks are relation rows
// rather than columns) before the road runs, and `rows` and `cols` (the
// relation's keys, in order) at the latest in frame().
class ChunkJobs {
public:
    virtual ~ChunkJobs() = default;

    std::vector<py::object> split;
    bool initialSplit = false;
    std::vector<py::object> rows, cols;

    // Right after the directory is made.
    virtual void prepare(const TempDir& dir) {}
    // The relation's median value (and rows and cols, if not set before).
    virtual py::object frame() = 0;
    // Once the relation is made, before the first worker.
    virtual void start_jobs() {}
    // The process object of job j (started by the road) for its chunk: the
    // chunk's keys, and whether it is the last job's.
    virtual py::object worker(int64_t j, const std::vector<py::object>& chunk, bool last, py::handle path) = 0;
    // The files job j writes (paths of dir.file).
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

// Runs the road and returns the relation.
py::object run_chunked_road(const ChunkedRoad& road, ChunkJobs& jobs);

}  // namespace tq::workers
