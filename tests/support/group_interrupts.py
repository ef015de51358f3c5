"""A terminal's Ctrl-C on the fork roads: SIGINT sent to the whole process
group, caller and workers alike, at a random moment from the call's first
fork to its end.  A child program of its own, which makes a process group of
its own first (so the suite is never in the group it signals), from the
tests folder:

  python -m support.group_interrupts ROAD ROUNDS [SEED]

ROAD is one of ROADS, or "all".  It prints one JSON report, a list of one
entry a round:

  {"road", "outcome", "workers", "kept", "mask kept", "children", "files"}

outcome   "KeyboardInterrupt" when the call raised it, "returned" when the
          signal came only after the call had ended (then the
          KeyboardInterrupt that followed was caught in the wait after it),
          or what else was raised
workers   the processes that multiprocessing started during the round
kept      how many of them began their start-up (BaseProcess._bootstrap)
          with SIGINT blocked or ignored
mask kept the caller's signal mask after the round is the one before it
children, files   the child processes and the files of the temporary area
          left once the round is over

The first two rounds of each road send nothing: the second (warm) measures the
time from the first fork to the end, over which the later rounds pick their
moment (up to a tenth after the end).  What the workers print goes to this
program's stderr, which the caller reads."""

import json
import multiprocessing.process
import os
import random
import signal
import sys

if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    if os.getpgrp() != os.getpid():
        os.setpgrp()
import tempfile
import threading
import time

from support.processes import children

# The roads, in the order of the report.
ROADS = ["relation", "ordinal correlation", "sorting digraph", "sorting characteristics", "sparse outranking",
         "quantiles ranking", "criterion correlations pool"]

MAIN = os.getpid()
# The workers' start-up: each appends "1" (SIGINT kept away) or "0" to this
# file, first thing (kept in the temporary area, apart from what a call
# leaves; main makes it).
STARTS = None


def record_start(real):
    def _bootstrap(self, *args, **kwargs):
        with open("/proc/self/status") as f:
            masks = {l.split(":")[0]: int(l.split()[1], 16) for l in f if l.startswith(("SigIgn:", "SigBlk:"))}
        kept = (masks["SigIgn"] | masks["SigBlk"]) >> (signal.SIGINT - 1) & 1
        fd = os.open(STARTS, os.O_WRONLY | os.O_APPEND | os.O_CREAT)
        os.write(fd, b"%d" % kept)
        os.close(fd)
        return real(self, *args, **kwargs)

    return _bootstrap


def _roads():
    import bivalor
    import lentivo
    import morvane
    import quillet

    t = quillet.cRandomPerformanceTableau(numberOfActions=300, seed=1)
    cb = quillet.cRandomCBPerformanceTableau(numberOfActions=800, seed=1)
    g = bivalor.IntegerBipolarOutrankingDigraph(t)
    h = bivalor.IntegerBipolarOutrankingDigraph(quillet.cRandomPerformanceTableau(numberOfActions=300, seed=2))
    q = morvane.IntegerQuantilesSortingDigraph(t, StoreSorting=False)
    s = lentivo.SparseIntegerOutrankingDigraph(cb, quantiles=5)
    components = dict(quantiles=5, minimalComponentSize=1, Threading=True, nbrOfCPUs=4)
    return {
        "relation": lambda: bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=4),
        "ordinal correlation": lambda: g.computeOrdinalCorrelationMP(h, nbrOfCPUs=4),
        "sorting digraph": lambda: morvane.IntegerQuantilesSortingDigraph(t, Threading=True, nbrCores=4),
        "sorting characteristics": lambda: q.computeSortingCharacteristics(Threading=True, nbrOfCPUs=4),
        "sparse outranking": lambda: lentivo.SparseIntegerOutrankingDigraph(cb, **components),
        "quantiles ranking": lambda: lentivo.cQuantilesRankingDigraph(cb, **components),
        "criterion correlations pool": lambda: s.computeMarginalVersusGlobalOutrankingCorrelations(
            Threading=True, nbrCores=4),
    }


def starts():
    """What the workers' start-ups recorded since the last call ("" when no
    worker got that far: all were stopped before)."""
    try:
        with open(STARTS) as f:
            recorded = f.read()
    except FileNotFoundError:
        return ""
    os.unlink(STARTS)
    return recorded


def one_round(road, call, delay):
    """The call, and SIGINT to the process group `delay` seconds after its
    first fork (None: nothing sent).  The report of the round, and the
    seconds from the first fork to the call's end."""
    forked = threading.Event()
    marks = {}

    def first_fork():
        if os.getpid() == MAIN and not forked.is_set():
            marks["fork"] = time.monotonic()
            forked.set()

    def interrupter():
        forked.wait()
        time.sleep(delay)
        os.killpg(os.getpgrp(), signal.SIGINT)

    mask = signal.pthread_sigmask(signal.SIG_BLOCK, [])
    hook.append(first_fork)
    thread = threading.Thread(target=interrupter, daemon=True)
    outcome = None
    try:
        if delay is not None:
            thread.start()
        call()
        marks["end"] = time.monotonic()
        outcome = "returned"
        if delay is not None:
            # A signal sent after the end: its KeyboardInterrupt comes here.
            if not forked.is_set():
                raise RuntimeError("returned without a fork")
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                time.sleep(0.01)
            outcome = "returned, and no KeyboardInterrupt after it"
    except KeyboardInterrupt:
        outcome = outcome or "KeyboardInterrupt"
    except BaseException as e:
        outcome = "%s: %s" % (type(e).__name__, e)
    finally:
        hook.clear()
    if delay is not None and forked.is_set():
        thread.join()
    recorded = starts()
    report = {"road": road, "outcome": outcome, "workers": len(recorded), "kept": recorded.count("1"),
              "mask kept": signal.pthread_sigmask(signal.SIG_BLOCK, []) == mask, "children": children(),
              "files": sorted(set(os.listdir(tempfile.gettempdir())) - {os.path.basename(os.path.dirname(STARTS))})}
    return report, marks.get("end", 0.0) - marks.get("fork", 0.0)


# What runs before each fork, during a round.
hook = []


def main(road, rounds, seed=None):
    global STARTS
    # The worker roads of bivalor and morvane need more than 4 CPUs.
    os.cpu_count = lambda: 8
    STARTS = os.path.join(tempfile.mkdtemp(prefix="starts-"), "starts")
    multiprocessing.process.BaseProcess._bootstrap = record_start(multiprocessing.process.BaseProcess._bootstrap)
    os.register_at_fork(before=lambda: [f() for f in hook])
    rng = random.Random(seed)
    calls = _roads()
    reports = []
    for name in ROADS if road == "all" else [road]:
        for _ in range(2):
            report, span = one_round(name, calls[name], None)
            reports.append(report)
        for _ in range(rounds):
            reports.append(one_round(name, calls[name], rng.uniform(0.0, 1.1 * span))[0])
    os.rmdir(os.path.dirname(STARTS))
    print(json.dumps(reports), flush=True)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else None)
