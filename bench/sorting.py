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
(e) computeQuantileOrdering of the digraph of (a) over its construction,
    and the same through a Python subclass whose showActionCategories calls
    the class's own (one method call per action).
N = 100,000 unless given as the first argument.
"""

import os
import subprocess
import sys
import tempfile
import time

import morvane
from relation import tableau  # the relation benchmark's tableau: 13 criteria, ind/pref/veto

Q = morvane.IntegerQuantilesSortingDigraph
NC = 13


def construction(t, **kw):
    t0 = time.perf_counter()
    g = Q(t, limitingQuantiles="deciles", **kw)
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


def quantile_ordering(g, built):
    """(e): the ordering read from the stored records, and through the method."""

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
    print("(e) computeQuantileOrdering: %.3f s, over the construction %.3f; through the method %.3f s (%.1fx)"
          % (fast, fast / built, slow, slow / fast))


def timed(f):
    t0 = time.perf_counter()
    f()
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

    veto = min(construction(t)[0] for _ in range(2))
    print("(b) default veto, one process: %.3f s, ratio %.2f" % (veto, veto / fl))

    with tempfile.TemporaryDirectory() as d:
        par, gp = construction(t, hasNoVeto=True, Threading=True, nbrCores=4, tempDir=d)
    assert gp.relation == g.relation and gp.sorting == g.sorting and gp.categoryContent == g.categoryContent
    print("(c) 4 workers: %.3f s, over one process %.2f (nbrThreads %d)" % (par, par / best, gp.nbrThreads))

    quantile_ordering(g, best)

    grown, held = peak_memory(n)
    print("(d) peak memory growth %d KiB, held objects %d KiB, ratio %.2f" % (grown, held, grown / held))


if __name__ == "__main__":
    main()
