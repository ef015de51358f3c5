"""What the benchmark scripts share (not a benchmark: `make bench` leaves the
files of bench/ that start with "_" out).

* A missed target is a figure to report, not a failure: `target()` prints
  one line that starts with MISSED, and the script goes on and exits 0.  A
  script that cannot finish (an exception, a result that disagrees with its
  reference, a signal) exits non-zero.  scripts/run-benchmarks runs every
  script and tells the two apart by these marks.
* The cyclic collector's bill: a call that pauses the collector while it
  builds many containers leaves their collection pending; it falls due at
  the next allocations of the caller.  `allocations_after()` makes those
  allocations inside the timing, so that the figure counts that collection.
"""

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


def allocations_after():
    """Ten thousand small lists, made and held as the code after a call would:
    a young collection that the call left pending runs here."""
    held = [[None] for _ in range(_SMALL_ALLOCATIONS)]
    return len(held)
