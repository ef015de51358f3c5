"""The quantiles ranking of random cost-benefit tableaux of 13 criteria
(cQuantilesRankingDigraph, 10 quantiles), measured side by side in one run:

(a) the whole construction of N actions in one process over the floor: the
    time to build in plain Python, from prebuilt lists, the objects the
    finished object holds (sorting records, the decomposition, component
    records and rankings, the boosted ranking, the actions' component
    entries) plus the relation table of every component it must compute.
    The object keeps no component digraph or partial tableau (they live only
    for their ranking), so the floor builds none; it builds the
    decomposition, which the object holds as well;
(b) the construction with 4 and 8 workers over the one-process construction;
(c) construction time and peak memory at several sizes (4 workers, 8 from
    1,000,000 actions up);
(d) peak resident memory at N actions over the size of the finished object.

Every construction runs in a fresh interpreter, so the peak memory is its own
(this process and its workers).  Usage: python ranking.py [N [sizes...]]
(default N = 100000, sizes 10000 30000 100000).
"""

import json
import os
import random
import subprocess
import sys
import time
from collections import OrderedDict

from _support import target

CHILD = r"""
import json, resource, sys, time
from quillet import cRandomCBPerformanceTableau
from lentivo import cQuantilesRankingDigraph
import nodara
n, workers, withSize = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "1"
t = cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=1)
t0 = time.perf_counter()
g = cQuantilesRankingDigraph(t, quantiles=10, Threading=workers > 0, nbrOfCPUs=max(workers, 1))
seconds = time.perf_counter() - t0
# The high-water mark of this image (ru_maxrss would also count the process
# that started it, from before the exec).
own = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmHWM:"))
children = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
out = {"seconds": seconds, "runTimes": dict(g.runTimes), "peak": own, "childPeak": children,
       "sizes": [len(r["componentRanking"]) for r in g.components.values()],
       "categories": list(g.categories)}
if withSize:
    out["objectSize"] = nodara.total_size(g)
print(json.dumps(out))
"""


def construct(n, workers, with_size=False):
    r = subprocess.run([sys.executable, "-c", CHILD, str(n), str(workers), "1" if with_size else "0"],
                       capture_output=True, text=True, check=True)
    return json.loads(r.stdout.strip().splitlines()[-1])


def floor(n, sizes, categories, seed=1):
    """Plain Python from prebuilt lists: what the object holds and the
    component relations it computes."""
    rnd = random.Random(seed)
    keys = list(range(1, n + 1))
    rnd.shuffle(keys)
    triples = [rnd.randint(-50, 50) for _ in range(3 * len(categories))]
    values = [rnd.randint(-50, 50) for _ in range(max(sizes))]
    actions = OrderedDict((k, {"name": "a%d" % k}) for k in range(1, n + 1))
    t0 = time.perf_counter()
    sorting = {}
    for x in keys:
        sorting[x] = {c: {"lowLimit": triples[3 * i], "notHighLimit": triples[3 * i + 1],
                          "categoryMembership": triples[3 * i + 2]} for i, c in enumerate(categories)}
    decomposition = []
    components = OrderedDict()
    boosted = []
    nd = len(str(len(sizes)))
    start = 0
    for i, size in enumerate(sizes):
        part = keys[start:start + size]
        start += size
        decomposition.append([("h", "l"), list(part)])
        relation = {x: {y: values[j] for j, y in enumerate(part)} for x in part}  # the component's relation
        ck = "c%0*d" % (nd, i + 1)
        components[ck] = {"rank": i + 1, "lowQtileLimit": "l", "highQtileLimit": "h", "componentRanking": part}
        boosted.extend(part)
        for x in part:
            actions[x]["component"] = ck
        del relation
    return time.perf_counter() - t0


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    sizes = [int(s) for s in sys.argv[2:]] or [10000, 30000, 100000]
    one = construct(n, 0, with_size=True)
    f = floor(n, one["sizes"], one["categories"])
    print("(a) %d actions, one process: %.2f s; floor %.2f s; ratio %.2f (target <= 2.0)" % (
        n, one["seconds"], f, one["seconds"] / f))
    target("(a) one-process construction over its floor", "%.2f" % (one["seconds"] / f), "<= 2.0",
           one["seconds"] / f <= 2.0)
    print("    phases (s): " + ", ".join("%s %.2f" % kv for kv in one["runTimes"].items()))
    for w in (4, 8):
        r = construct(n, w)
        print("(b) %d workers: %.2f s, over one process %.2f (target < 1.0 for 4)" % (w, r["seconds"],
                                                                                    r["seconds"] / one["seconds"]))
        if w == 4:
            target("(b) 4 workers over one process", "%.2f" % (r["seconds"] / one["seconds"]), "< 1.0",
                   r["seconds"] / one["seconds"] < 1.0)
        print("    phases (s): " + ", ".join("%s %.2f" % kv for kv in r["runTimes"].items()))
    print("(c) size, workers, seconds, peak MB (parent), peak MB (largest worker)")
    for s in sizes:
        w = 8 if s >= 1000000 else 4
        r = construct(s, w)
        print("    %8d %2d %8.2f %8.0f %8.0f" % (s, w, r["seconds"], r["peak"] / 2 ** 20, r["childPeak"] / 2 ** 20))
        print("      phases (s): " + ", ".join("%s %.2f" % kv for kv in r["runTimes"].items()))
    print("(d) %d actions: peak RSS %.0f MB over the object's size %.0f MB: %.2f" % (
        n, one["peak"] / 2 ** 20, one["objectSize"] / 2 ** 20, one["peak"] / one["objectSize"]))


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    main()
