"""How close the quantiles ranking (cQuantilesRankingDigraph, 10 quantiles)
comes to a complete ranking, and how its time grows, measured in one run:

(a) on random cost-benefit tableaux of 1,000 to 4,000 actions (7 criteria,
    three seeds each), the boosted ranking against the net-flows ranking of
    the complete IntegerBipolarOutrankingDigraph of the same tableau: how
    many of the complete top 10 are in the boosted top 10, Kendall's tau over
    all the actions, and how deep in the boosted ranking the complete top 10
    reach.  For scale, the tau between two complete rankings of the same
    digraph (Copeland against net flows).  Then the head re-ranked: the
    first 10% and 25% of the boosted ranking, restricted to a partial
    tableau, ranked by net flows of their complete digraph, and their top 10
    against the complete one; and the top 10 and the tau with 5 and with 20
    quantiles;
(b) the ranking's time at 10,000 and 100,000 actions (and 1,000,000 with
    --million or RANKING_QUALITY_MILLION=1; a minute or two more) on 13
    criteria (the demo's tableau), with the largest component and the peak
    memory, and each size's time over the one before;
(c) what the number of quantiles does to that time, at 100,000 actions (and
    1,000,000 with the option above).

Every timed construction runs in a fresh interpreter, so that the peak
memory is its own; its time is the best of RUNS (one run at 1,000,000).
Usage: python ranking_quality.py [--million]
"""

import json
import os
import subprocess
import sys

from bivalor import IntegerBipolarOutrankingDigraph
from lentivo import cQuantilesRankingDigraph
from quillet import cPartialPerformanceTableau, cRandomCBPerformanceTableau

QUALITY_SIZES = (1000, 2000, 4000)
SEEDS = (1, 2, 3)
QUANTILES = 10
TOP = 10
HEADS = (10, 25)  # the re-ranked heads, in percent of the actions
GROWTH_SIZES = (10000, 100000)
MILLION = 1000000
QUANTILE_VALUES = (5, 10, 20)
RUNS = 3

CHILD = r"""
import json, sys, time
from quillet import cRandomCBPerformanceTableau
from lentivo import cQuantilesRankingDigraph
n, q = int(sys.argv[1]), int(sys.argv[2])
t = cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=1)
t0 = time.perf_counter()
g = cQuantilesRankingDigraph(t, quantiles=q)
seconds = time.perf_counter() - t0
peak = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmHWM:"))
print(json.dumps({"seconds": seconds, "largest": g.maximalComponentSize, "components": g.nbrComponents,
                  "runTimes": dict(g.runTimes), "peak": peak}))
"""


def inversions(seq):
    """The number of pairs i < j with seq[i] > seq[j], by merge sort."""
    seq = list(seq)
    count = 0
    width = 1
    n = len(seq)
    while width < n:
        merged = []
        for lo in range(0, n, 2 * width):
            left, right = seq[lo:lo + width], seq[lo + width:lo + 2 * width]
            i = j = 0
            while i < len(left) and j < len(right):
                if right[j] < left[i]:
                    merged.append(right[j])
                    count += len(left) - i
                    j += 1
                else:
                    merged.append(left[i])
                    i += 1
            merged.extend(left[i:])
            merged.extend(right[j:])
        seq = merged
        width *= 2
    return count


def kendall_tau(ranking, reference):
    """Kendall's tau of two rankings of the same actions (no ties): 1 when
    they agree on every pair, -1 when they disagree on every one."""
    position = {x: i for i, x in enumerate(reference)}
    if len(position) != len(ranking) or set(ranking) != set(position):
        raise ValueError("the two rankings do not hold the same actions")
    n = len(ranking)
    pairs = n * (n - 1) // 2
    return 1.0 - 2.0 * inversions(position[x] for x in ranking) / pairs if pairs else 1.0


def check_kendall_tau():
    """The merge count against the pairwise one, on a shuffled and a reversed
    ranking: a wrong count would make every tau below wrong."""
    import random
    rnd = random.Random(7)
    for seq in ([rnd.randrange(1000) for _ in range(600)], list(range(300, 0, -1)), [1], []):
        naive = sum(1 for i in range(len(seq)) for j in range(i + 1, len(seq)) if seq[i] > seq[j])
        if inversions(seq) != naive:
            raise AssertionError("inversion count %d, pairwise %d" % (inversions(seq), naive))


def overlap(a, b):
    return len(set(a[:TOP]) & set(b[:TOP]))


def quality(n, seed):
    """The rows of (a) for one tableau: the full row at QUANTILES, the top 10
    and the tau only at the other values of QUANTILE_VALUES."""
    complete = IntegerBipolarOutrankingDigraph(cRandomCBPerformanceTableau(numberOfActions=n, seed=seed))
    flows = complete.computeNetFlowsRanking()
    copeland = complete.computeCopelandRanking()
    del complete
    rows = {}
    for q in QUANTILE_VALUES:
        t = cRandomCBPerformanceTableau(numberOfActions=n, seed=seed)
        g = cQuantilesRankingDigraph(t, quantiles=q)
        boosted = g.boostedRanking
        rows[q] = {"components": g.nbrComponents, "largest": g.maximalComponentSize, "top": overlap(boosted, flows),
                   "tau": kendall_tau(boosted, flows)}
        if q != QUANTILES:
            continue
        position = {x: i for i, x in enumerate(boosted)}
        heads = []
        for share in HEADS:
            k = n * share // 100
            head = IntegerBipolarOutrankingDigraph(cPartialPerformanceTableau(t, actionsSubset=boosted[:k]))
            heads.append(overlap(head.computeNetFlowsRanking(), flows))
        rows[q].update(deepest=1 + max(position[x] for x in flows[:TOP]), reference=kendall_tau(copeland, flows),
                       heads=heads)
    return rows


def construct(n, q):
    r = subprocess.run([sys.executable, "-c", CHILD, str(n), str(q)], capture_output=True, text=True, check=True)
    return json.loads(r.stdout.strip().splitlines()[-1])


def best_of(n, q, runs):
    results = [construct(n, q) for _ in range(runs)]
    best = min(results, key=lambda r: r["seconds"])
    best["peak"] = max(r["peak"] for r in results)
    return best


def phases(r):
    return "sorting %.2f, preordering %.2f, decomposing %.2f" % tuple(
        r["runTimes"][k] for k in ("sorting", "preordering", "decomposing"))


def main():
    million = "--million" in sys.argv[1:] or os.environ.get("RANKING_QUALITY_MILLION") == "1"
    check_kendall_tau()

    print("(a) boosted ranking (quantiles=%d) against the complete digraph's net flows, 7 criteria" % QUANTILES)
    print("    actions seed  comps largest  top%d   tau   complete top %d within  "
          "reference tau  head %s re-ranked: top %d" % (TOP, TOP, " / ".join("%d%%" % h for h in HEADS), TOP))
    by_size = {}
    for n in QUALITY_SIZES:
        tableaux = by_size[n] = [quality(n, seed) for seed in SEEDS]
        rows = [r[QUANTILES] for r in tableaux]
        for seed, r in zip(SEEDS, rows):
            print("    %7d %4d %6d %7d %5d %7.3f %17d %16.3f %19s" % (
                n, seed, r["components"], r["largest"], r["top"], r["tau"], r["deepest"], r["reference"],
                " / ".join(str(h) for h in r["heads"])))
        mean = lambda key: sum(r[key] for r in rows) / len(rows)
        print("    %7d mean %20.1f %7.3f %17.0f %16.3f %19s" % (
            n, mean("top"), mean("tau"), mean("deepest"), mean("reference"),
            " / ".join("%.1f" % (sum(r["heads"][i] for r in rows) / len(rows)) for i in range(len(HEADS)))))
    print("    by quantiles, means over the %d seeds:" % len(SEEDS))
    print("    actions  quantiles  comps  largest  top%d   tau" % TOP)
    for n in QUALITY_SIZES:
        for q in QUANTILE_VALUES:
            rows = [r[q] for r in by_size[n]]
            mean = lambda key: sum(r[key] for r in rows) / len(rows)
            print("    %7d %10d %6.0f %8.0f %5.1f %7.3f" % (n, q, mean("components"), mean("largest"), mean("top"),
                                                         mean("tau")))

    sizes = GROWTH_SIZES + ((MILLION,) if million else ())
    print("(b) ranking time by size, quantiles=%d, 13 criteria, seed 1 (best of %d; 1 run at %d)" % (
        QUANTILES, RUNS, MILLION))
    print("    actions  seconds  over previous  largest component  components  peak MB")
    previous = None
    at_ten = {}
    for n in sizes:
        r = best_of(n, QUANTILES, 1 if n >= MILLION else RUNS)
        at_ten[n] = r
        ratio = "%13.1f" % (r["seconds"] / previous["seconds"]) if previous else "%13s" % "-"
        print("    %7d %8.2f %s %18d %11d %8.0f" % (n, r["seconds"], ratio, r["largest"], r["components"],
                                                  r["peak"] / 2 ** 20))
        print("      phases (s): " + phases(r))
        previous = r

    print("(c) ranking time by number of quantiles")
    print("    actions  quantiles  seconds  over quantiles=%d  largest component  components  peak MB" % QUANTILES)
    for n in sizes[1:]:
        for q in QUANTILE_VALUES:
            r = at_ten[n] if q == QUANTILES else best_of(n, q, 1 if n >= MILLION else RUNS)
            print("    %7d %10d %8.2f %18.2f %18d %11d %8.0f" % (n, q, r["seconds"], r["seconds"] / at_ten[n]["seconds"],
                                                            r["largest"], r["components"], r["peak"] / 2 ** 20))
            print("      phases (s): " + phases(r))


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    main()
