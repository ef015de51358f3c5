"""Copeland ranking, net-flows ranking, the ordinal correlation and the
determinateness of a sparse digraph object of 20,000 actions in 200
components (attributes set by hand), each against a plain Python loop doing
the same work through `relation`, and the text relation map of a window of
MAP_WINDOW x MAP_WINDOW actions against a plain Python loop printing the same
map.

The Python loops cost the same for every action, so they are timed on the
first ROWS actions and scaled to all of them."""

import contextlib
import io
import os
import random
import struct
import time
from collections import OrderedDict

import lentivo
import nodara
from _support import release_freed_memory, target

N = 20000
COMPONENTS = 200
VMAX = 12
ROWS = 40  # actions of the Python loops actually timed
MAP_WINDOW = 200
MAP_FROM = 1000  # the window starts here in the boosted ranking


def sparse(seed=1):
    rnd = random.Random(seed)
    cls = lentivo.SparseIntegerOutrankingDigraph
    g = cls.__new__(cls)
    keys = list(range(1, N + 1))
    rnd.shuffle(keys)
    size = N // COMPONENTS
    nd = len(str(COMPONENTS))
    g.name = "bench_mp"
    g.actions = OrderedDict()
    g.components = OrderedDict()
    for c in range(COMPONENTS):
        part = keys[c * size:(c + 1) * size]
        ck = "c%0*d" % (nd, c + 1)
        sub = nodara.Digraph()
        sub.actions = OrderedDict((k, {"name": str(k)}) for k in part)
        sub.order = len(part)
        sub.valuationdomain = {"min": -VMAX, "med": 0, "max": VMAX}
        sub.relation = {x: {y: 0 if x == y else rnd.randint(-VMAX, VMAX) for y in part} for x in part}
        g.components[ck] = {"rank": c + 1, "lowQtileLimit": "", "highQtileLimit": "", "subGraph": sub}
        for k in part:
            g.actions[k] = {"name": str(k), "component": ck}
    g.actions = OrderedDict(sorted(g.actions.items()))
    g.order = N
    g.valuationdomain = {"min": -VMAX, "med": 0, "max": VMAX}
    g.boostedRanking = keys
    g.componentRankingRule = "Copeland"
    return g


def python_copeland(g, rows):
    med = g.valuationdomain["med"]
    keys = list(g.actions)
    scores = []
    for x in keys[:rows]:
        score = 0
        for y in keys:
            if x == y:
                continue
            r = g.relation(x, y)
            score += 1 if r > med else (-1 if r < med else 0)
            r = g.relation(y, x)
            score -= 1 if r > med else (-1 if r < med else 0)
        scores.append((score, x))
    return scores


def python_net_flows(g, rows):
    keys = list(g.actions)
    flows = []
    for x in keys[:rows]:
        flows.append((sum(g.relation(x, y) - g.relation(y, x) for y in keys if y != x), x))
    return flows


def python_ordinal(g, h, rows):
    keys = list(g.actions)
    corr = det = 0
    for x in keys[:rows]:
        for y in keys:
            if x == y:
                continue
            s, o = g.relation(x, y), h.relation(x, y)
            corr += min(max(-s, o), max(s, -o))
            det += min(abs(s), abs(o))
    return corr, det


def python_determinateness(g, rows):
    med = g.valuationdomain["med"]
    keys = list(g.actions)
    total = 0
    for x in keys[:rows]:
        for y in keys:
            if x != y:
                total += abs(g.relation(x, y) - med)
    return total


def exact_determinateness(g):
    """The mean |r(x, y) - med| summed from the component tables and the
    component sizes, rounded to single precision as the method rounds it."""
    import struct

    vd = g.valuationdomain
    n = g.order
    inside = cells = 0
    for record in g.components.values():
        sub = record["subGraph"]
        keys = list(sub.actions)
        cells += len(keys) * (len(keys) - 1)
        inside += sum(abs(sub.relation[x][y] - vd["med"]) for x in keys for y in keys if x != y)
    across = (n * (n - 1) - cells) // 2 * (abs(vd["max"] - vd["med"]) + abs(vd["min"] - vd["med"]))
    return struct.unpack("f", struct.pack("f", (inside + across) / (n * (n - 1))))[0]


def python_relation_map(g, lo, hi):
    symbols = {"max": "\u252c", "min": "\u2534", "positive": "+", "median": " ", "negative": "-"}
    vd = g.valuationdomain
    vmax, med, vmin = vd["max"], vd["med"], vd["min"]
    keys = g.boostedRanking[lo:hi]
    for x in keys:
        row = ""
        for y in keys:
            v = g.relation(x, y)
            if v == vmax:
                row += symbols["max"]
            elif v == vmin:
                row += symbols["min"]
            elif v > med:
                row += symbols["positive"]
            elif v == med:
                row += symbols["median"]
            else:
                row += symbols["negative"]
        print(row)
    print("Component ranking rule: %s" % g.componentRankingRule)


def printed(f):
    """f's time and what it printed."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        t = time.perf_counter()
        f()
        t = time.perf_counter() - t
    return t, out.getvalue()


def relation_map(g):
    """The text map of a window of the boosted ranking against the Python
    loop, both printing into memory; best of 5 runs each."""
    lo, hi = MAP_FROM, MAP_FROM + MAP_WINDOW
    native = [printed(lambda: g.showRelationMap(lo, hi)) for _ in range(5)]
    python = [printed(lambda: python_relation_map(g, lo, hi)) for _ in range(5)]
    assert native[0][1] == python[0][1]
    tn, tp = min(t for t, _ in native), min(t for t, _ in python)
    print("%-32s %12.4f %14.4f %9.0fx" % ("text map %dx%d" % (MAP_WINDOW, MAP_WINDOW), tn, tp, tp / tn))
    return tp / tn


def timed(f):
    t = time.perf_counter()
    out = f()
    return time.perf_counter() - t, out


def main():
    g = sparse()
    def same_scores(attribute):
        # the Python scores of the timed actions are the native ones
        return lambda py: set(py) <= set(getattr(g, attribute))

    rows = [("Copeland ranking", lambda: g._computeCopelandRanking(), lambda: python_copeland(g, ROWS),
             same_scores("incCopelandScores")),
            ("net-flows ranking", lambda: g._computeNetFlowsRanking(), lambda: python_net_flows(g, ROWS),
             same_scores("incNetFlowsScores")),
            ("ordinal correlation vs itself", lambda: g.computeOrdinalCorrelation(g), lambda: python_ordinal(g, g, ROWS),
             lambda py: py[0] == py[1]),
            ("determinateness", lambda: g.computeDeterminateness(False), lambda: python_determinateness(g, ROWS),
             lambda py: g.computeDeterminateness(False) == exact_determinateness(g))]
    print("%d actions in %d components; Python loops timed on %d actions and scaled by %d" % (N, COMPONENTS, ROWS, N // ROWS))
    print("%-32s %12s %14s %10s" % ("", "native (s)", "Python (s)", "speed-up"))
    worst = None
    for name, native, python, agrees in rows:
        tn, _ = timed(native)
        tp, out = timed(python)
        assert agrees(out), name
        scaled = tp * N / ROWS
        ratio = scaled / tn
        worst = ratio if worst is None else min(worst, ratio)
        print("%-32s %12.3f %14.1f %9.0fx" % (name, tn, scaled, ratio))
    print("lowest speed-up %.0fx (target 50x)" % worst)
    target("lowest speed-up over the Python loops", "%.0fx" % worst, ">= 50x", worst >= 50)
    relation_map(g)


# ---- Construction of a SparseIntegerOutrankingDigraph ------------------------------------------

BUILD_N = int(os.environ.get("SPARSE_BENCH_ACTIONS", "20000"))
# The workers are set against one process on a tableau of this size: a
# digraph that the workers hand back holds about twice the memory of one
# built in one process (every action key of its relation rows and its gamma
# sets is an int object of its own once unpickled, and the sets come back
# larger), about 10 GB at 20,000 actions, past what the benchmarks may take.
WORKERS_N = int(os.environ.get("SPARSE_BENCH_WORKER_ACTIONS", "10000"))
BUILD_CRITERIA = 13
BUILD_QUANTILES = 10
BUILD_WORKERS = 4


def built(n, **kw):
    """What the construction figures need of a sparse digraph of n actions
    (its ranking, component keys and sizes, and run times, the sums over
    its component digraphs), the digraph itself freed before this returns:
    one of 20,000 actions holds about 5 GB, so no two digraphs are ever
    alive at once."""
    import quillet

    t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=BUILD_CRITERIA, seed=5)
    g = lentivo.SparseIntegerOutrankingDigraph(t, quantiles=BUILD_QUANTILES, **kw)
    subs = [r["subGraph"].runTimes for r in g.components.values()]
    figures = {"boostedRanking": g.boostedRanking, "components": list(g.components), "nbrComponents": g.nbrComponents,
               "maximalComponentSize": g.maximalComponentSize, "runTimes": dict(g.runTimes),
               "subs": sum(r["totalTime"] for r in subs), "relations": sum(r["computeRelation"] for r in subs)}
    del g, t, subs
    release_freed_memory()
    return figures


PHASES = ("dataInput", "sorting", "preordering", "decomposing", "ordering", "totalTime")


def heading(n, g):
    return "SparseIntegerOutrankingDigraph of %d actions x %d criteria, %d-tiles: %d components, largest %d" % (
        n, BUILD_CRITERIA, BUILD_QUANTILES, g["nbrComponents"], g["maximalComponentSize"])


def construction():
    """The construction of BUILD_N actions x 13 criteria sorted by deciles:
    the time of each phase in one process and the share of the component
    digraphs' own construction in the whole; then, on WORKERS_N actions, 4
    workers against one process, both roads giving the same components and
    ranking."""
    one = built(BUILD_N)
    print()
    print(heading(BUILD_N, one))
    print("%-28s %12s" % ("phase", "1 process"))
    for phase in PHASES:
        print("%-28s %12.3f" % (phase, one["runTimes"][phase]))
    subs, relations = one["subs"], one["relations"]
    total = one["runTimes"]["totalTime"]
    print("component digraph constructors (sum) %.3f s = %.1f%% of the whole construction" % (subs, 100 * subs / total))
    print("  of which their relations (sum)    %.3f s = %.1f%%" % (relations, 100 * relations / total))

    one = built(WORKERS_N)
    many = built(WORKERS_N, Threading=True, nbrOfCPUs=BUILD_WORKERS)
    assert many["boostedRanking"] == one["boostedRanking"] and many["components"] == one["components"]
    print(heading(WORKERS_N, one))
    print("%-28s %12s %12s" % ("phase", "1 process", "%d workers" % BUILD_WORKERS))
    for phase in PHASES:
        print("%-28s %12.3f %12.3f" % (phase, one["runTimes"][phase], many["runTimes"][phase]))
    print("one process over %d workers: %.2f (above 1: the workers are faster)"
          % (BUILD_WORKERS, one["runTimes"]["totalTime"] / many["runTimes"]["totalTime"]))


# ---- Criterion versus global ranking correlations ---------------------------------------------

CORR_N = int(os.environ.get("SPARSE_BENCH_CORRELATION_ACTIONS", "5000"))
CORR_POOL = 4


def criterion_correlations():
    """The correlation of each of 13 criteria with the global ranking of a
    sparse digraph of CORR_N actions, of each class: a pool of 4 forked
    processes against the calling process (one outranking digraph of the
    criterion per criterion either way; the pool also sends the whole object
    with every task); both must give the same list."""
    import pickle

    import quillet

    t = quillet.cRandomPerformanceTableau(numberOfActions=CORR_N, numberOfCriteria=BUILD_CRITERIA, seed=7)
    print()
    print("criterion versus global correlations, %d actions x %d criteria, %d-tiles"
          % (CORR_N, BUILD_CRITERIA, BUILD_QUANTILES))
    print("%-32s %12s %12s %12s %10s" % ("", "object (MB)", "in process", "pool of %d" % CORR_POOL, "ratio"))
    for cls in (lentivo.SparseIntegerOutrankingDigraph, lentivo.cQuantilesRankingDigraph):
        g = cls(t, quantiles=BUILD_QUANTILES)
        size = len(pickle.dumps(g, pickle.HIGHEST_PROTOCOL)) / 1e6
        here_time, here = timed(lambda: g.computeMarginalVersusGlobalOutrankingCorrelations())
        pool_time, pooled = timed(lambda: g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True,
                                                                                               nbrCores=CORR_POOL))
        assert pooled == here
        print("%-32s %12.1f %11.3fs %11.3fs %9.2fx" % (cls.__name__, size, here_time, pool_time, here_time / pool_time))
    print("ratio: in-process time over pool time (above 1: the pool is faster)")


if __name__ == "__main__":
    main()
    construction()
    criterion_correlations()
