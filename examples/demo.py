"""End-to-end example: the quantiles ranking of a very large random cost-benefit
tableau on every usable CPU, after a short look at a stored tableau.

The ranking takes the default road (Threading=False): one process, whose
component rankings run on a thread per CPU it may use (8 at most); the
quantiles sorting and the pre-ordering, most of its time, run on one
("Threads or forked workers" in docs/benchmarks.md gives the shares).
Threading=True, nbrOfCPUs=n is the road of forked worker processes; on one
machine it is slower, as the workers hand their results over in files.

Run from anywhere:  python demo.py [numberOfActions [outputFolder]]
(defaults: 100000 actions, the folder "out" beside this script).
"""

import os
import resource
import sys
import time

from quillet import cPartialPerformanceTableau, cPerformanceTableau

HERE = os.path.dirname(os.path.abspath(__file__))


def stored_tableau(out):
    print("== Stored tableau")
    t = cPerformanceTableau(os.path.join(HERE, "sample_tableau"))
    print("loaded %r: %d actions, %d criteria" % (t.name, len(t.actions), len(t.criteria)))
    t.showCriteria()
    keep = list(t.actions)[:3]
    part = cPartialPerformanceTableau(t, actionsSubset=keep)
    saved = os.path.join(out, "partial_sample")
    part.save(saved)
    reloaded = cPerformanceTableau(saved)
    print("partial tableau on %s saved and reloaded: same evaluation: %s" % (keep, reloaded.evaluation == part.evaluation))
    return [saved + ".py"]


def peak_memory_mb():
    """Peak resident memory of this process and of its (ended) child processes, in MB."""
    own = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    children = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return own / 1024.0, children / 1024.0


def usable_cpus():
    """The CPUs this process may run on (its affinity mask: what taskset or a
    container's CPU set leave it), the machine's count where the mask cannot
    be read."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def helper_threads():
    """Threads of the default road.  The modules report the count nowhere;
    their parallel helper takes one thread per CPU the process may run on,
    at most 8."""
    return max(1, min(usable_cpus(), 8))


def quantiles_ranking(n, out, seed=1):
    from quillet import cRandomCBPerformanceTableau
    from lentivo import cQuantilesRankingDigraph

    cpus = usable_cpus()
    threads = helper_threads()
    print("\n== Quantiles ranking of %d random cost-benefit actions, 13 criteria, on %d usable CPUs" % (n, cpus))
    t0 = time.perf_counter()
    t = cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=seed)
    print("tableau generated in %.2f s" % (time.perf_counter() - t0))
    t0 = time.perf_counter()
    g = cQuantilesRankingDigraph(t, quantiles=10)
    print("ranked in %.2f s on the default road, one process with %d threads: %d components, the largest of %d actions"
          % (time.perf_counter() - t0, threads, g.nbrComponents, g.maximalComponentSize))
    print("(showShort's \"Nbr of thread\" counts the forked workers of Threading=True: 1 here)")
    g.showShort()
    print("first 10 of the boosted ranking:", g.boostedRanking[:10])
    print("last 10 of the boosted ranking: ", g.boostedRanking[-10:])
    print("time of each phase (s):")
    for phase, seconds in g.runTimes.items():
        print("  %-12s %8.3f" % (phase, seconds))
    own, _ = peak_memory_mb()
    print("peak memory: %.0f MB, in this one process" % own)
    report = os.path.join(out, "quantiles_ranking_short.txt")
    if os.path.exists(report):
        os.remove(report)  # showShort appends
    g.showShort(fileName=report)
    return [report]


if __name__ == "__main__":
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    out = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(HERE, "out")
    os.makedirs(out, exist_ok=True)
    written = stored_tableau(out)
    written += quantiles_ranking(n, out)
    print("\nfiles written:")
    for path in written:
        print("  " + path)
