"""The quantiles ranking of 1,000,000 actions (cQuantilesRankingDigraph of a
random cost-benefit tableau of 13 criteria, 10 quantiles, seed 1), in one
process:

(a) each phase's time (runTimes) and the whole construction's;
(b) the decomposing phase's share of the relation kernel's rate: the pairs
    of its components times the criteria (the sum of k^2 x 13 over the
    components of k actions) over the phase's time, against the kernel
    benchmark's one-core figure (kernel_bench, measured here just before)
    times the CPUs the construction may use.

The construction runs in a fresh interpreter, whose peak resident memory is
printed too (about 4.5 GB).  Usage: python million_ranking.py [N]
(default N = 1000000).
"""

import json
import os
import re
import subprocess
import sys

from _support import target

CHILD = r"""
import json, os, sys, time
from quillet import cRandomCBPerformanceTableau
from lentivo import cQuantilesRankingDigraph
n = int(sys.argv[1])
t = cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=1)
t0 = time.perf_counter()
g = cQuantilesRankingDigraph(t, quantiles=10)
seconds = time.perf_counter() - t0
peak = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmHWM:"))
sizes = [len(r["componentRanking"]) for r in g.components.values()]
print(json.dumps({"seconds": seconds, "runTimes": dict(g.runTimes), "peak": peak, "sizes": sizes,
                  "criteria": len(t.criteria), "cpus": len(os.sched_getaffinity(0))}))
"""

# What the kernel layer's benchmark prints for the tableaux of constant
# thresholds (those of the random cost-benefit tableaux), G pair-criteria/s.
KERNEL_LINE = re.compile(r"constant\s+thresholds: baseline ([0-9.]+)(?:, AVX2 ([0-9.]+))?")
KERNEL_BENCH = os.path.join("..", "build", "kernel", "kernel_bench")
MAX_THREADS = 8  # the parallel helper's most threads of one call


def kernel_rate():
    """The kernel's one-core rate (pair-criteria/s) of the code the modules
    run (AVX2 where the processor has it), or None without the benchmark."""
    if not os.access(KERNEL_BENCH, os.X_OK):
        return None
    out = subprocess.run([KERNEL_BENCH], capture_output=True, text=True, check=True).stdout
    m = KERNEL_LINE.search(out)
    return float(m.group(2) or m.group(1)) * 1e9 if m else None


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    per_core = kernel_rate()
    r = subprocess.run([sys.executable, "-c", CHILD, str(n)], capture_output=True, text=True, check=True)
    one = json.loads(r.stdout.strip().splitlines()[-1])
    times = one["runTimes"]
    print("(a) %d actions, one process: %.2f s, peak %.0f MB" % (n, one["seconds"], one["peak"] / 2 ** 20))
    print("    phases (s): " + ", ".join("%s %.2f" % kv for kv in times.items()))
    sizes = one["sizes"]
    cells = sum(k * k for k in sizes) * one["criteria"]
    rate = cells / times["decomposing"]
    cpus = min(one["cpus"], MAX_THREADS)
    print("    %d components, the largest of %d actions; sum of k^2 x criteria %.3g" % (len(sizes), max(sizes), cells))
    if per_core is None:
        print("(b) decomposing: %.2f G pair-criteria/s (no kernel_bench: make bench builds it)" % (rate / 1e9))
        return
    share = rate / (per_core * cpus)
    print("(b) decomposing: %.2f G pair-criteria/s, the kernel %.2f G/s per core x %d CPUs: %.0f%% (target >= 50%%)" % (
        rate / 1e9, per_core / 1e9, cpus, 100 * share))
    target("(b) decomposing phase's share of the kernel's rate on %d CPUs" % cpus, "%.0f%%" % (100 * share), ">= 50%",
           share >= 0.5)


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    main()
