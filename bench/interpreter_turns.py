"""How long a construction on its default road (one process, no worker
processes) keeps the other Python threads waiting, measured side by side in
one run.

For each construction, in fresh interpreters:
(a) the construction's time alone (no other thread), the best of two runs;
(b) the construction's time while a ticker thread runs, a thread that sleeps
    5 ms in a loop: the longest stretch during which the ticker could not run
    (its longest gap between two wake-ups less its 5 ms of sleep), the share
    of the construction's time that the ticker spent waiting for the
    interpreter lock, and the figure longest hold / construction time
    (target: at most 0.05), of the worse of two runs;
(c) the construction's time with the ticker over its time alone;
(d) the collector's share: the construction's time alone with the cyclic
    collector on over its time under gc.disable(), runs alternating, the
    best of each (target: at most 1.05).
Each child keeps the result alive until its figures are taken: freeing a
large result is the interpreter's work, not the construction's.
The cyclic collector runs with the lock held, whichever thread sets it off,
and no construction can cut one of its collections: the longest collection
during the construction (gc.callbacks) is printed beside the longest hold,
and so is the longest hold less the collections within it (what the
construction's own code held).

The constructions (random cost-benefit tableaux,
cRandomCBPerformanceTableau(numberOfActions=N, seed=1), of 7 criteria):
    ranking     lentivo.cQuantilesRankingDigraph(t, quantiles=10)
    sorting     morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=10)
    outranking  bivalor.IntegerBipolarOutrankingDigraph(t)
Usage: python interpreter_turns.py [WORKLOAD:N ...]
(default ranking:300000 sorting:300000 outranking:3000; `mid` adds the
mid sizes ranking:10000 ranking:100000 sorting:10000 sorting:100000
outranking:1000).
"""

import json
import subprocess
import sys

from _support import target

REPEAT = 2
TICK = 0.005
GOAL = 0.05
COLLECTOR_GOAL = 1.05
DEFAULT = ["ranking:300000", "sorting:300000", "outranking:3000"]
MID = ["ranking:10000", "ranking:100000", "sorting:10000", "sorting:100000", "outranking:1000"]

CHILD = r"""
import gc, json, sys, threading, time
sys.path.insert(0, sys.argv[4])
from _support import allocations_after
import quillet
workload, n, ticking = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
collecting = sys.argv[5] == "1"
TICK = %r
t = quillet.cRandomCBPerformanceTableau(numberOfActions=n, seed=1)
if workload == "ranking":
    import lentivo
    build = lambda: lentivo.cQuantilesRankingDigraph(t, quantiles=10)
elif workload == "sorting":
    import morvane
    build = lambda: morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=10)
else:
    import bivalor
    build = lambda: bivalor.IntegerBipolarOutrankingDigraph(t)
gc.collect()

gaps = []
collections = []
started = []
stop = threading.Event()

def collector(phase, info):
    if phase == "start":
        started.append(time.perf_counter())
    elif started:
        collections.append((started.pop(), time.perf_counter()))


def tick():
    last = time.perf_counter()
    while not stop.is_set():
        time.sleep(TICK)
        now = time.perf_counter()
        gaps.append((last, now))
        last = now

ticker = threading.Thread(target=tick, daemon=True)
if ticking:
    gc.callbacks.append(collector)
    ticker.start()
    time.sleep(0.05)
if not collecting:
    gc.disable()
t0 = time.perf_counter()
result = build()
allocations_after()
t1 = time.perf_counter()
if ticking:
    time.sleep(0.02)
    stop.set()
    ticker.join()
# The ticker's waits that overlap the construction, and each less the
# collections within it.
def within(a, b):
    return sum(max(0.0, min(b, d) - max(a, c)) for c, d in collections)

spans = [(a, b) for a, b in gaps if b > t0 and a < t1]
waits = [(b - a) - TICK for a, b in spans]
own = [(b - a) - TICK - within(a, b) for a, b in spans]
collected = [b - a for a, b in collections if b > t0 and a < t1]
out = {"seconds": t1 - t0, "longest": max(waits, default=0.0), "own": max(own, default=0.0),
       "waiting": sum(w for w in waits if w > 0), "ticks": len(waits),
       "collection": max(collected, default=0.0)}
print(json.dumps(out))
del result  # kept alive until here
""" % TICK


def run(workload, n, ticking, collecting=True):
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    r = subprocess.run([sys.executable, "-c", CHILD, workload, str(n), "1" if ticking else "0", here,
                        "1" if collecting else "0"],
                       capture_output=True, text=True, check=True)
    return json.loads(r.stdout.strip().splitlines()[-1])


def main(args):
    cases = []
    for a in args or DEFAULT:
        if a == "mid":
            cases.extend(MID)
        else:
            cases.append(a)
    print("Interpreter lock holds of one-process constructions, a ticker thread sleeping %.0f ms" % (TICK * 1e3))
    print("%-18s %8s %9s %10s %8s %10s %13s %13s %11s %9s %8s" % (
        "construction", "alone s", "ticked s", "longest s", "waiting", "hold/time", "ticked/alone", "collection s",
        "less gc s", "no gc s", "gc/no"))
    for case in cases:
        workload, n = case.split(":")
        n = int(n)
        # Alone, the collector on and off in turn.
        alone_runs, off_runs = [], []
        for _ in range(REPEAT):
            alone_runs.append(run(workload, n, False)["seconds"])
            off_runs.append(run(workload, n, False, collecting=False)["seconds"])
        alone, off = min(alone_runs), min(off_runs)
        share = alone / off
        # The run with the larger figure of the two.
        ticked = max((run(workload, n, True) for _ in range(REPEAT)), key=lambda r: r["longest"] / r["seconds"])
        ratio = ticked["longest"] / ticked["seconds"]
        print("%-18s %8.3f %9.3f %10.4f %7.1f%% %10.4f %13.2f %13.4f %11.4f %9.3f %8.3f" % (
            "%s %d" % (workload, n), alone, ticked["seconds"], ticked["longest"],
            100.0 * ticked["waiting"] / ticked["seconds"], ratio, ticked["seconds"] / alone,
            ticked["collection"], ticked["own"], off, share), flush=True)
        target("longest hold / construction time, %s %d" % (workload, n), "%.3f" % ratio, "<= %.2f" % GOAL,
               ratio <= GOAL)
        target("time with the collector / under gc.disable(), %s %d" % (workload, n), "%.3f" % share,
               "<= %.2f" % COLLECTOR_GOAL, share <= COLLECTOR_GOAL)


if __name__ == "__main__":
    main(sys.argv[1:])
