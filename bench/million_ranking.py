"""The quantiles ranking of 1,000,000 actions (cQuantilesRankingDigraph of a
random cost-benefit tableau of 13 criteria, 10 quantiles, seed 1), in one
process:

(a) each phase's time (runTimes) and the whole construction's;
(b) the decomposing phase's share of the relation kernel's rate: the pairs
    of its components times the criteria (the sum of k^2 x 13 over the
    components of k actions) over the phase's time, against the kernel
    benchmark's one-core figure (kernel_bench, measured here just before)
    times the CPUs the construction may use;
(c) the decomposing phase's serial stretches: how long the calling thread
    works alone before the first helper thread starts, and after the last
    one ends.  This script watches the construction's threads from outside
    (/proc, every 2 ms): the phase's helper threads are those it starts
    and joins, so the stretches are read to within a few milliseconds.

The construction runs in a fresh interpreter, whose peak resident memory is
printed too (about 4.3 GB).  Usage: python million_ranking.py [N]
(default N = 1000000).
"""

import json
import os
import re
import subprocess
import sys
import time

from _support import target

CHILD = r"""
import json, os, sys, time
from quillet import cRandomCBPerformanceTableau
from lentivo import cQuantilesRankingDigraph
n = int(sys.argv[1])
t = cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=1)
t0 = time.perf_counter()
w0 = time.time()
g = cQuantilesRankingDigraph(t, quantiles=10)
seconds = time.perf_counter() - t0
peak = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmHWM:"))
sizes = [len(r["componentRanking"]) for r in g.components.values()]
print(json.dumps({"seconds": seconds, "runTimes": dict(g.runTimes), "peak": peak, "sizes": sizes,
                  "criteria": len(t.criteria), "cpus": len(os.sched_getaffinity(0)), "start": w0}))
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


def watched(args, period=0.002):
    """Runs the child, sampling the threads other than its main one; returns
    its standard output and the (time.time(), number of other threads)
    samples."""
    child = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    tasks = "/proc/%d/task" % child.pid
    samples = []
    out = []
    reader = __import__("threading").Thread(target=lambda: out.append(child.stdout.read()), daemon=True)
    reader.start()
    while child.poll() is None:
        try:
            samples.append((time.time(), len(os.listdir(tasks)) - 1))
        except OSError:
            pass
        time.sleep(period)
    reader.join()
    if child.returncode:
        raise subprocess.CalledProcessError(child.returncode, args)
    return out[0], samples


def serial_stretches(one, samples):
    """The decomposing phase's stretches before its first helper thread and
    after its last one, in seconds (None when no helper was seen)."""
    t = one["runTimes"]
    d0 = one["start"] + t["dataInput"] + t["sorting"] + t["preordering"]
    d1 = d0 + t["decomposing"]
    helped = [at for at, others in samples if d0 <= at <= d1 and others > 0]
    if not helped:
        return None
    return max(0.0, helped[0] - d0), max(0.0, d1 - helped[-1])


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    per_core = kernel_rate()
    stdout, samples = watched([sys.executable, "-c", CHILD, str(n)])
    one = json.loads(stdout.strip().splitlines()[-1])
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
    else:
        share = rate / (per_core * cpus)
        print("(b) decomposing: %.2f G pair-criteria/s, the kernel %.2f G/s per core x %d CPUs: %.0f%% (target >= 50%%)"
              % (rate / 1e9, per_core / 1e9, cpus, 100 * share))
        target("(b) decomposing phase's share of the kernel's rate on %d CPUs" % cpus, "%.0f%%" % (100 * share),
               ">= 50%", share >= 0.5)
    stretches = serial_stretches(one, samples)
    if stretches is None:
        print("(c) decomposing: no helper thread seen (one CPU, or too little work)")
    else:
        print("(c) decomposing: the calling thread alone %.2f s before the helpers, %.2f s after the last one ends"
              % stretches)


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    main()
