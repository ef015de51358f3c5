"""Speed of the quantiles sorting digraph, measured side by side in one run.

(a) the construction of a sorting digraph of N actions x 13 criteria into
    deciles (hasNoVeto=True, one process) over the time to build, in plain
    Python from prebuilt lists, the same `relation` and `sorting` dicts it
    holds (the floor of materialising them); target at most 1.5;
(b) the same with the default veto handling;
(c) the construction with 4 forked workers over one process;
(d) the peak memory of (a) (growth of the peak resident set over the resident
    set before the construction, in a fresh process) over the size of the
    objects it holds;
(e) computeSortingCharacteristics of all the actions of the digraph of (a)
    over a plain Python loop applying the same rule to the stored relation;
    target at least 50; and the same by 4 forked workers over one process;
(f) computeQuantileOrdering of the digraph of (a) over its construction,
    and the same through a Python subclass whose showActionCategories calls
    the class's own (one method call per action).
The construction and computeSortingCharacteristics (on one process and
from the workers' files alike) make their rows empty, settle them into the
cyclic collector's oldest generation and fill them (src/shared/
collector_walks.hpp), which leaves the one full collection that the oldest
generation's growth sets off pending until the caller's next allocations:
every timing, of our calls and of the Python floors alike, ends after such
allocations (bench/_support.py), so that the figure counts that collection.
N = 100,000 unless given as the first argument.
"""

import os
import subprocess
import sys
import tempfile
import time

import morvane
from _support import allocations_after, target
from relation import tableau  # the relation benchmark's tableau: 13 criteria, ind/pref/veto

Q = morvane.IntegerQuantilesSortingDigraph
NC = 13


def construction(t, **kw):
    t0 = time.perf_counter()
    g = Q(t, limitingQuantiles="deciles", **kw)
    allocations_after()
    return time.perf_counter() - t0, g


def floor(g):
    """Time to build g.relation and g.sorting again from prebuilt lists."""
    rows = list(g.relation)
    cols = list(next(iter(g.relation.values())))
    values = [list(g.relation[r].values()) for r in rows]
    actions = list(g.sorting)
    cats = list(g.categories)
    records = [
        [(rec["lowLimit"], rec["notHighLimit"], rec["categoryMembership"]) for rec in g.sorting[x].values()]
        for x in actions
    ]
    t0 = time.perf_counter()
    relation = {r: dict(zip(cols, row)) for r, row in zip(rows, values)}
    sorting = {
        x: {c: {"lowLimit": a, "notHighLimit": b, "categoryMembership": m} for c, (a, b, m) in zip(cats, recs)}
        for x, recs in zip(actions, records)
    }
    allocations_after()
    t1 = time.perf_counter()
    assert relation == g.relation and sorting == g.sorting
    return t1 - t0


def peak_memory(n):
    """(growth of the peak resident set in KiB, size of the held objects in KiB)."""
    code = (
        "import sys\n"
        "sys.path.insert(0, %r)\n"
        "import sorting as b, nodara\n"
        "def kib(field):\n"
        "    for line in open('/proc/self/status'):\n"
        "        if line.startswith(field):\n"
        "            return int(line.split()[1])\n"
        "t = b.tableau(%d)\n"
        "base = kib('VmRSS:')\n"
        "open('/proc/self/clear_refs', 'w').write('5')  # the peak restarts from here\n"
        "g = b.Q(t, limitingQuantiles='deciles', hasNoVeto=True)\n"
        "peak = kib('VmHWM:')\n"
        "held = nodara.total_size([g.relation, g.sorting, g.categoryContent]) // 1024\n"
        "print(peak - base, held)\n" % (os.path.dirname(os.path.abspath(__file__)), n)
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), int(out[1])


def python_characteristics(g):
    """The sorting rule written as a plain Python loop over the stored relation."""
    Min, Max = g.valuationdomain["min"], g.valuationdomain["max"]
    relation = g.relation
    nq = len(g.limitingQuantiles) - 1
    lowerClosed = g.criteriaCategoryLimits["LowerClosed"]
    categories = list(g.categories)
    sorting = {}
    for x in g.getActionsKeys():
        sorting[x] = {}
        for c in categories:
            n = int(c)
            if lowerClosed:
                lo = relation[x][c + "-m"]
                hi = Max - relation[x][str(n + 1) + "-m"] + Min if n < nq else Max
            else:
                lo = Max - relation[str(n - 1) + "-M"][x] + Min if n > 1 else Max
                hi = relation[c + "-M"][x]
            sorting[x][c] = {"lowLimit": lo, "notHighLimit": hi, "categoryMembership": hi if hi < lo else lo}
    return sorting


def characteristics(g):
    stored = g.sorting
    del g.sorting
    try:
        t0 = time.perf_counter()
        plain = python_characteristics(g)
        allocations_after()
        py_time = time.perf_counter() - t0
        native = None
        for _ in range(3):
            out = None  # the previous result goes before the clock starts
            t0 = time.perf_counter()
            out = g.computeSortingCharacteristics()
            allocations_after()
            dt = time.perf_counter() - t0
            native = dt if native is None else min(native, dt)
        assert out == plain == stored
        with tempfile.TemporaryDirectory() as d:
            saved, tempfile.tempdir = tempfile.tempdir, d  # the workers' directories
            try:
                t0 = time.perf_counter()
                par = g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=4)
                allocations_after()
                workers = time.perf_counter() - t0
            finally:
                tempfile.tempdir = saved
        assert par == stored and list(par) == list(out)
        # The floor of any Python code: the same records made from prebuilt tuples.
        cats = list(g.categories)
        prebuilt = [
            (x, [(r["lowLimit"], r["notHighLimit"], r["categoryMembership"]) for r in stored[x].values()])
            for x in stored
        ]
        out = par = plain = None
        t0 = time.perf_counter()
        made = {
            x: {c: {"lowLimit": a, "notHighLimit": b, "categoryMembership": m} for c, (a, b, m) in zip(cats, recs)}
            for x, recs in prebuilt
        }
        allocations_after()
        made_time = time.perf_counter() - t0
        assert made == stored
    finally:
        g.sorting = stored
    print("(e) sorting characteristics of %d actions: %.3f s, plain Python loop %.3f s, ratio %.1f (target >= 50);"
          " the records alone made from prebuilt tuples %.3f s (ratio %.1f);"
          " 4 workers %.3f s, over one process %.2f" % (len(stored), native, py_time, py_time / native, made_time,
                                                       made_time / native, workers, workers / native))
    target("(e) plain Python loop over computeSortingCharacteristics", "%.1f" % (py_time / native), ">= 50",
           py_time / native >= 50)


def quantile_ordering(g, built):
    """(f): the ordering read from the stored records, and through the method."""

    class Via(Q):
        def showActionCategories(self, *args, **kw):
            return Q.showActionCategories(self, *args, **kw)

    fast = min(timed(g.computeQuantileOrdering) for _ in range(3))
    groups = g.computeQuantileOrdering()
    g.__class__ = Via
    try:
        slow = timed(g.computeQuantileOrdering)
        assert g.computeQuantileOrdering() == groups
    finally:
        g.__class__ = Q
    print("(f) computeQuantileOrdering: %.3f s, over the construction %.3f; through the method %.3f s (%.1fx)"
          % (fast, fast / built, slow, slow / fast))


def timed(f):
    t0 = time.perf_counter()
    f()
    allocations_after()
    return time.perf_counter() - t0


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    print("Quantiles sorting digraph, %d actions x %d criteria, deciles" % (n, NC))
    t = tableau(n)

    best = None
    for _ in range(2):
        dt, g = construction(t, hasNoVeto=True)
        best = dt if best is None else min(best, dt)
    fl = min(floor(g) for _ in range(2))
    print("(a) hasNoVeto, one process: %.3f s, floor %.3f s, ratio %.2f (target <= 1.5)" % (best, fl, best / fl))
    target("(a) construction over its floor", "%.2f" % (best / fl), "<= 1.5", best / fl <= 1.5)

    veto = min(construction(t)[0] for _ in range(2))
    print("(b) default veto, one process: %.3f s, ratio %.2f" % (veto, veto / fl))

    with tempfile.TemporaryDirectory() as d:
        par, gp = construction(t, hasNoVeto=True, Threading=True, nbrCores=4, tempDir=d)
    assert gp.relation == g.relation and gp.sorting == g.sorting and gp.categoryContent == g.categoryContent
    print("(c) 4 workers: %.3f s, over one process %.2f (nbrThreads %d)" % (par, par / best, gp.nbrThreads))

    characteristics(g)
    quantile_ordering(g, best)

    grown, held = peak_memory(n)
    print("(d) peak memory growth %d KiB, held objects %d KiB, ratio %.2f" % (grown, held, grown / held))


if __name__ == "__main__":
    main()
