"""Ordinal and ranking correlation of integer outranking digraphs of 2,000
actions, against a plain Python double loop computing the same sums (target:
a speed-up of at least 100x each), and the worker-process ordinal correlation
against the one-process call."""

import random
import time

import bivalor
from _support import target

N = 2000
WEIGHT = 12  # criteria weight sum: relation values lie in [-12, 12]


def digraph(name, rnd):
    cls = bivalor.IntegerBipolarOutrankingDigraph
    g = cls.__new__(cls)
    keys = list(range(1, N + 1))
    g.name = name
    g.actions = {k: {"name": "a%d" % k} for k in keys}
    g.order = N
    g.criteria = {}
    g.valuationdomain = {"min": -WEIGHT, "med": 0, "max": WEIGHT, "hasIntegerValuation": True}
    g.relation = {x: {y: (0 if x == y else rnd.randint(-WEIGHT, WEIGHT)) for y in keys} for x in keys}
    return g


def python_ordinal(g, h):
    rs, ro = g.relation, h.relation
    keys = list(g.actions)
    corr = det = 0
    for x in keys:
        sx, ox = rs[x], ro[x]
        for y in keys:
            if x == y:
                continue
            s, o = sx[y], ox[y]
            corr += min(max(-s, o), max(s, -o))
            det += min(abs(s), abs(o))
    m = g.valuationdomain["max"]
    return {"correlation": corr / det, "determination": det / (N * (N - 1)) / m}


def python_ranking(g, ranking):
    rel = g.relation
    m = g.valuationdomain["max"]
    corr = det = 0.0
    n = len(ranking)
    for i in range(n - 1):
        x = ranking[i]
        for j in range(i + 1, n):
            y = ranking[j]
            s1, s2 = rel[x][y], rel[y][x]
            corr = corr + min(max(-s1, m), max(s1, -m)) + min(max(-s2, -m), max(s2, m))
            det = det + min(abs(s1), abs(m)) + min(abs(s2), abs(m))
    return {"correlation": corr / det, "determination": det / (N * (N - 1)) / m}


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        r = f()
        times.append(time.perf_counter() - t0)
    return min(times), r


def main():
    rnd = random.Random(7)
    g, h = digraph("g", rnd), digraph("h", rnd)
    ranking = list(g.actions)
    rnd.shuffle(ranking)

    tp, rp = best(lambda: python_ordinal(g, h), 1)
    tc, rc = best(lambda: g.computeOrdinalCorrelation(h), 5)
    assert rp == rc, (rp, rc)
    print("computeOrdinalCorrelation  %d actions: python %.3f s, bivalor %.4f s, speed-up %.0fx" % (N, tp, tc, tp / tc))
    target("computeOrdinalCorrelation speed-up", "%.0fx" % (tp / tc), ">= 100x", tp / tc >= 100)

    tp, rp = best(lambda: python_ranking(g, ranking), 1)
    tc, rc = best(lambda: g.computeRankingCorrelation(ranking), 5)
    assert rp == rc, (rp, rc)
    print("computeRankingCorrelation  %d actions: python %.3f s, bivalor %.4f s, speed-up %.0fx" % (N, tp, tc, tp / tc))
    target("computeRankingCorrelation speed-up", "%.0fx" % (tp / tc), ">= 100x", tp / tc >= 100)

    t1, r1 = best(lambda: g.computeOrdinalCorrelationMP(h, Threading=False), 3)
    t4, r4 = best(lambda: g.computeOrdinalCorrelationMP(h, Threading=True, nbrOfCPUs=4), 3)
    assert r1 == r4 == g.computeOrdinalCorrelation(h), (r1, r4)
    # The workers read both whole relations from pickled files: the files, not
    # the sums, set the time of the worker path.
    print("computeOrdinalCorrelationMP %d actions: one process %.4f s, 4 workers %.4f s" % (N, t1, t4))


if __name__ == "__main__":
    main()
