"""End-to-end example: a stored tableau, its forms and reports, then a large random
cost-benefit tableau and its integer outranking digraph computed by forked workers.

Run from this folder:  python demo.py
"""

import os
import time

from quillet import cPartialPerformanceTableau, cPerformanceTableau


def stored_tableau():
    print("== Stored tableau")
    t = cPerformanceTableau("sample_tableau")
    print("loaded %r: %d actions, %d criteria" % (t.name, len(t.actions), len(t.criteria)))
    t.showCriteria()
    t.showPerformanceTableau()

    std = t.convert2Standard()
    print("standard copy %r, weights %s" % (std.name, [str(c["weight"]) for c in std.criteria.values()]))
    t.convertInsite2Standard()
    t.convertInsite2BigData()
    print("converted in place to the standard form and back: weights %s" % [c["weight"] for c in t.criteria.values()])

    keep = list(t.actions)[:3]
    part = cPartialPerformanceTableau(t, actionsSubset=keep)
    print("partial tableau %r on actions %s" % (part.name, list(part.actions)))
    os.makedirs("out", exist_ok=True)
    part.save("out/partial_sample")
    reloaded = cPerformanceTableau("out/partial_sample")
    print("saved and reloaded: %d actions, same evaluation: %s" % (len(reloaded.actions), reloaded.evaluation == part.evaluation))


def large_digraph(n=1000, workers=4):
    try:
        from quillet import cRandomCBPerformanceTableau
        from bivalor import IntegerBipolarOutrankingDigraph
    except ImportError as e:
        print("skipped the digraph step:", e)
        return
    print("\n== Cost-benefit tableau of %d actions and its outranking digraph (%d workers)" % (n, workers))
    t0 = time.perf_counter()
    t = cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=1)
    print("tableau generated in %.3f s: %d actions, %d criteria" % (time.perf_counter() - t0, len(t.actions), len(t.criteria)))
    g = IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=workers)
    print("digraph %r: order %d, size %d, valuation domain %s" % (g.name, g.order, g.computeSize(), g.valuationdomain))
    print("run times (s): " + ", ".join("%s %.4f" % kv for kv in g.runTimes.items()))


def sorting_digraph(n=10000, workers=4):
    try:
        from quillet import cRandomCBPerformanceTableau
        from morvane import IntegerQuantilesSortingDigraph
    except ImportError as e:
        print("skipped the sorting step:", e)
        return
    print("\n== Cost-benefit tableau of %d actions sorted into deciles" % n)
    t = cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=2)
    qs = IntegerQuantilesSortingDigraph(t, limitingQuantiles="deciles")
    print(qs)
    for c in qs.orderedCategoryKeys(Reverse=True)[:3]:
        print("category %s %s: %d actions" % (c, qs.categories[c]["name"], len(qs.categoryContent[c])))
    groups = qs.computeQuantileOrdering()
    print("quantile ordering (average): %d groups, the best holding %d actions" % (len(groups), len(groups[0])))
    print("weak order of the categories: %d classes" % len(qs.computeWeakOrder()))
    many = IntegerQuantilesSortingDigraph(t, limitingQuantiles="deciles", Threading=True, nbrCores=workers)
    print("with %d workers: same sorting %s, same categories %s" % (
        workers, many.sorting == qs.sorting, many.categoryContent == qs.categoryContent))


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    stored_tableau()
    large_digraph()
    sorting_digraph()
