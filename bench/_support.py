"""What the benchmark scripts share (not a benchmark: `make bench` leaves the
files of bench/ that start with "_" out).

* A missed target is a figure to report, not a failure: `target()` prints
  one line that starts with MISSED, and the script goes on and exits 0.  A
  script that cannot finish (an exception, a result that disagrees with its
  reference, a signal) exits non-zero.  scripts/run-benchmarks runs every
  script and tells the two apart by these marks.
* The cyclic collector's bill: a call that builds many containers leaves
  their collection pending (the young one of what it made last, or the
  full one that the oldest generation's growth sets off); it falls due at
  the next allocations of the caller.  `allocations_after()` makes those
  allocations inside the timing, so that the figure counts that collection.
* `release_freed_memory()` gives the system back the memory of the objects
  freed so far, which the C library otherwise keeps for the process: a
  script that builds a large result, frees it and then forks workers does
  not carry the first result's memory into them.
* A naive pure-Python relation kernel (`naive_relation`), the baseline of the
  relation benchmark's speed-up, and what the failing-worker benchmark
  checks after a call (`child_pids`, `left_behind`).  The benchmarks import
  nothing from tests/ but the literal forms of the reader's tests
  (tests/support/literal_forms.py), whose reading stored_tableau.py times.
"""

import ctypes
import ctypes.util
import os
import struct
import tempfile

MISSED = "MISSED TARGET:"

# Kept alive, so that each allocation counts towards the collector's
# threshold (an object freed at once takes its count back).
_SMALL_ALLOCATIONS = 10_000


def target(label, figure, goal, met):
    """Reports one figure against its target: a MISSED TARGET line when it is
    not met.  figure and goal are the printed texts ("89x", ">= 100x").
    Returns met."""
    if not met:
        print("%s %s: %s (target %s)" % (MISSED, label, figure, goal), flush=True)
    return met


def release_freed_memory():
    """Returns the free memory of the C library's heaps to the system
    (glibc's malloc_trim; nothing where there is none).  Freed memory
    otherwise stays the process's: workers forked later share those pages,
    and each page a worker's allocations reuse is copied for it."""
    name = ctypes.util.find_library("c")
    libc = ctypes.CDLL(name) if name else None
    trim = getattr(libc, "malloc_trim", None)
    if trim is not None:
        trim(0)


def allocations_after():
    """Ten thousand small lists, made and held as the code after a call would:
    a young collection that the call left pending runs here."""
    held = [[None] for _ in range(_SMALL_ALLOCATIONS)]
    return len(held)


def _single(x):
    """x rounded to single precision, as the kernel holds differences."""
    return struct.unpack("f", struct.pack("f", x))[0]


def naive_relation(criteria, evaluation, keys, NA, med=0):
    """The integer relation over `keys` computed naively in Python, for
    tableaux whose criteria have positive weights and constant "ind", "pref"
    and "veto" thresholds (those of bench/relation.py): each difference
    rounded to single precision as the kernel's are, a pair's concordance,
    vetoes and counter-vetoes combined by nodara's omax.  Equal to the
    kernel's relation on those tableaux (the benchmark checks it)."""
    import nodara

    total = sum(record["weight"] for record in criteria.values())
    relation = {}
    for a in keys:
        row = relation[a] = {}
        for b in keys:
            if a == b:
                row[b] = med
                continue
            concordance, vetoes, counter_vetoes = 0, [], []
            for c, record in criteria.items():
                x, y = evaluation[c][a], evaluation[c][b]
                if x == NA or y == NA:
                    continue
                d = _single(x - y)
                thresholds = record["thresholds"]
                if d <= -thresholds["pref"][0]:
                    concordance -= record["weight"]
                elif d >= -thresholds["ind"][0]:
                    concordance += record["weight"]
                veto = thresholds["veto"][0]
                if d <= -veto:
                    vetoes.append(-total)
                elif d >= veto:
                    counter_vetoes.append(total)
            row[b] = nodara.omax(med, [concordance] + vetoes + counter_vetoes)
    return relation


def child_pids():
    """The pids of this process's child processes (those of all its threads)."""
    task = "/proc/self/task"
    pids = []
    for thread in os.listdir(task):
        try:
            with open(os.path.join(task, thread, "children")) as f:
                pids.extend(int(p) for p in f.read().split())
        except OSError:
            continue  # the thread has just ended
    return sorted(pids)


def left_behind():
    """What a call left: its child processes and the files of the temporary area."""
    return {"children": child_pids(), "files": sorted(os.listdir(tempfile.gettempdir()))}
