"""Speed of the integer outranking relation, measured side by side in one run.

(a) the constructor's "computeRelation" time over the time to build the same
    n x n dict of dicts of ints from a prebuilt list (the floor of
    materialising the result), n = 500, 1000, 2000;
(b) the kernel's pair-criterion throughput;
(c) the speed-up over a naive pure-Python kernel at n = 200;
(d) "computeRelation" with 2 and 4 forked workers over one process, n = 2000;
(e) the whole construction ("totalTime": data input, relation, gamma sets)
    over "computeRelation", n = 500, 1000, 2000 (target: at most 1.5 at 2000).
Tableaux: 13 criteria with indifference, preference and veto thresholds.
"""

import os
import random
import time
from collections import OrderedDict

import bivalor
import quillet
from _support import naive_relation, target

G = bivalor.IntegerBipolarOutrankingDigraph
NC = 13


def make_tableau(name, weights, evaluation):
    """A big-data tableau of len(weights) criteria with ind, pref and veto
    thresholds; evaluation maps criterion key to action key to performance."""
    t = quillet.cPerformanceTableau.__new__(quillet.cPerformanceTableau)
    t.name = name
    actions = next(iter(evaluation.values())) if evaluation else {}
    t.actions = OrderedDict((x, {"name": "a%d" % x}) for x in actions)
    t.criteria = OrderedDict()
    for c, w in enumerate(weights, start=1):
        t.criteria["g%02d" % c] = {
            "name": "g%02d" % c,
            "weight": w,
            "scale": (0.0, 100.0),
            "preferenceDirection": "max",
            "thresholds": {"ind": (2.5, 0.0), "pref": (5.0, 0.0), "veto": (60.0, 0.0)},
        }
    t.evaluation = evaluation
    t.NA = -999
    return t


def tableau(n, seed=1):
    rng = random.Random(seed)
    weights = [rng.randint(1, 10) for _ in range(NC)]
    evaluation = {
        "g%02d" % c: {x: (-999 if rng.random() < 0.02 else round(rng.uniform(0.0, 100.0), 2)) for x in range(1, n + 1)}
        for c in range(1, NC + 1)
    }
    return make_tableau("bench%d" % n, weights, evaluation)


def best(f, repeat):
    times = []
    for _ in range(repeat):
        times.append(f())
    return min(times)


def compute_relation(t, **kw):
    return G(t, CopyPerfTab=False, **kw).runTimes["computeRelation"]


def floor(rel):
    keys = list(rel)
    rows = [list(rel[x].values()) for x in keys]

    def build():
        t0 = time.perf_counter()
        d = {x: dict(zip(keys, row)) for x, row in zip(keys, rows)}
        t1 = time.perf_counter()
        assert len(d) == len(keys)
        return t1 - t0

    return build


def main():
    print("Integer outranking relation, %d criteria (ind, pref, veto thresholds)" % NC)
    print("(a) computeRelation / dict-of-dicts floor    (b) kernel throughput")
    for n in (500, 1000, 2000):
        t = tableau(n)
        repeat = 5 if n < 2000 else 3
        g = G(t, CopyPerfTab=False)
        cr = best(lambda: compute_relation(t), repeat)
        fl = best(floor(g.relation), repeat)

        def kernel():
            t0 = time.perf_counter()
            G._constructRelationSimple(g, g.criteria, g.evaluation)
            return time.perf_counter() - t0

        k = best(kernel, repeat)
        print(
            "  n = %4d: computeRelation %.3f s, floor %.3f s, (a) ratio %.2f;"
            " (b) %.0f M pair-criteria/s" % (n, cr, fl, cr / fl, n * n * NC / k / 1e6)
        )

    n = 200
    t = tableau(n, seed=2)
    g = G(t, CopyPerfTab=False)
    keys = list(g.actions)
    t0 = time.perf_counter()
    slow = naive_relation(g.criteria, g.evaluation, keys, g.NA, g.valuationdomain["med"])
    naive = time.perf_counter() - t0

    def kernel200():
        t0 = time.perf_counter()
        G._constructRelationSimple(g, g.criteria, g.evaluation, keys, keys)
        return time.perf_counter() - t0

    fast = best(kernel200, 20)
    assert G._constructRelationSimple(g, g.criteria, g.evaluation, keys, keys) == slow
    print("(c) n = 200: naive Python %.3f s, kernel %.5f s, speed-up %.0fx" % (naive, fast, naive / fast))

    n = 2000
    t = tableau(n, seed=3)
    one = best(lambda: compute_relation(t), 3)
    cpus = os.cpu_count() or 1
    line = "(d) n = 2000: one process %.3f s" % one
    for cores in (2, 4):
        if cpus < 2:
            line += "; %d workers: skipped (one CPU)" % cores
            continue
        w = best(lambda: compute_relation(t, Threading=True, nbrCores=cores), 3)
        line += "; %d workers %.3f s (ratio %.2f)" % (cores, w, w / one)
    print(line + "  [%d CPUs]" % cpus)

    print("(e) whole construction / computeRelation")
    for n in (500, 1000, 2000):
        t = tableau(n, seed=4)
        runs = []
        for _ in range(7 if n < 2000 else 5):
            rt = G(t, CopyPerfTab=False).runTimes
            runs.append((rt["totalTime"], rt["computeRelation"], rt["gammaSets"]))
        total, relation, gamma = (min(r[i] for r in runs) for i in range(3))
        print(
            "  n = %4d: total %.3f s, computeRelation %.3f s, gammaSets %.3f s, (e) ratio %.2f"
            % (n, total, relation, gamma, total / relation)
        )
    target("(e) whole construction over computeRelation at n = 2000", "%.2f" % (total / relation), "<= 1.5",
           total / relation <= 1.5)


if __name__ == "__main__":
    main()
