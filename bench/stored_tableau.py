"""Reading large stored tableau files (the cPerformanceTableau constructor),
the cyclic collector's cost included, measured side by side in one run:

(a) the read with the collector running, as a caller normally has it, over
    the same read with the collector paused by the caller around it (the
    floor: no collection at all, during the read or after it);
(b) the time of the read for 4 times the text, collector running.

Files: a saved random tableau (cRandomPerformanceTableau, 13 criteria) and a
tableau with one extra entry holding lists nested to 190 levels (about
3 million lists at the largest size).  Each figure is the best of 3 runs.
Usage: python stored_tableau.py [numberOfActions] (default 100000).
"""

import contextlib
import gc
import io
import os
import sys
import tempfile
import time

import quillet

RUNS = 3
NESTED_SIZES = [400000, 1600000]  # characters / 2.5, as "nesting at the limit" in the suite


def nested_file(path, n):
    """A small valid tableau and x = [[[...]]], ...]: n // 100 groups of 190 nested lists."""
    with open(path + ".py", "w") as f:
        f.write("from collections import OrderedDict\n"
                "actions = OrderedDict([(1, {'name': 'a1'}),])\n"
                "criteria = OrderedDict([('g1', {'name': 'g1', 'weight': 1, 'thresholds': {}}),])\n"
                "NA = -999\n"
                "evaluation = {'g1': {1: 5.0}}\n")
        f.write("x = [" + ",".join(["[" * 190 + "]" * 190] * (n // 100)) + "]\n")


def read_time(path, collector):
    """Best of RUNS reads, with the collector running or paused around the read."""
    best = float("inf")
    for _ in range(RUNS):
        gc.collect()
        if not collector:
            gc.disable()
        try:
            start = time.perf_counter()
            t = quillet.cPerformanceTableau(path)
            best = min(best, time.perf_counter() - start)
        finally:
            gc.enable()
        del t
    return best


def row(label, path):
    size = os.path.getsize(path + ".py") / 2 ** 20
    running = read_time(path, True)
    paused = read_time(path, False)
    print("%-34s %7.1f MB %9.3f s %9.3f s %8.2f" % (label, size, running, paused, running / paused))
    return running


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    with tempfile.TemporaryDirectory() as d:
        print("(a) read time, collector running over collector paused by the caller (best of %d)" % RUNS)
        print("%-34s %10s %11s %11s %8s" % ("file", "size", "running", "paused", "ratio"))
        saved = os.path.join(d, "random")
        t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=1)
        with contextlib.redirect_stdout(io.StringIO()):  # the save's own line
            t.save(saved)
        del t
        row("random tableau, %d x 13" % n, saved)
        times = []
        for m in NESTED_SIZES:
            path = os.path.join(d, "nested%d" % m)
            nested_file(path, m)
            times.append(row("nested lists, %d x 190" % (m // 100), path))
            os.remove(path + ".py")
        print("(b) nested lists, %d over %d groups (4x the text): %.2fx the time (collector running)" % (
            NESTED_SIZES[1] // 100, NESTED_SIZES[0] // 100, times[1] / times[0]))


if __name__ == "__main__":
    main()
