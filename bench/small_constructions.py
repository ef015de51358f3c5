"""Speed of many small constructions, measured side by side in one run.

A loop over small tableaux, a service answering one tableau at a time and
the component digraphs of a sparse digraph all make many small digraphs: a
call's fixed cost, not its cells, sets their pace.

(a) IntegerBipolarOutrankingDigraph of 10 and 100 actions (13 criteria,
    CopyPerfTab=False): calls per second, and a call's time over the floor
    of materialising what it holds (the relation and the gamma and notGamma
    sets built in plain Python from prebuilt lists); target at most 10 at
    10 actions;
(b) IntegerQuantilesSortingDigraph (deciles) of 10 and 100 actions: calls
    per second;
(c) for both constructions, the same tableau with every weight times 400
    (a valuation domain of 54,401 values, far wider than the cells of a
    small call) over the original; target at most 1.2;
(d) SparseIntegerOutrankingDigraph (deciles) of 100 and 1,000 actions, an
    outranking digraph per component (16 and 21 components): calls per
    second.
Each workload runs in a process of its own (what one workload leaves in the
heap changes the cost of the next one), its rounds alternated with the
others'.  With --against PYTHON (the interpreter of another build, such as
the starting commit's venv) every workload also runs under that interpreter,
its rounds alternated with this build's, and the calls per second of this
build over the other's are printed (target: at least 5 for the outranking
digraph of 10 actions).
"""

import json
import subprocess
import sys
import time

from _support import allocations_after, target

SCALE = 400
ROUNDS = 15


def workload(name):
    """(construction, calls per timing) of a workload, set up in this process."""
    import bivalor
    import lentivo
    import morvane
    from relation import tableau  # the relation benchmark's tableau: 13 criteria, ind/pref/veto

    G = bivalor.IntegerBipolarOutrankingDigraph
    kind, n, *scale = name.split()
    n = int(n)
    t = tableau(n, seed=5)
    if scale:
        for record in t.criteria.values():
            record["weight"] *= SCALE
    calls = {10: 300, 100: 20, 1000: 1}[n]  # about 20 ms of the outranking digraph
    if kind == "outranking":
        return (lambda: G(t, CopyPerfTab=False)), calls
    if kind == "sorting":
        return (lambda: morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles="deciles")), max(calls // 2, 1)
    if kind == "sparse":
        return (lambda: lentivo.SparseIntegerOutrankingDigraph(t, quantiles=10)), max(calls // 6, 1)
    if kind == "floor":
        return floor(G(t, CopyPerfTab=False)), calls
    raise ValueError(name)


def floor(g):
    """The relation, gamma and notGamma of g built again from prebuilt lists,
    in plain Python."""
    keys = list(g.relation)
    rows = [list(g.relation[x].values()) for x in keys]
    gamma = [[list(s) for s in g.gamma[x]] for x in keys]
    not_gamma = [[list(s) for s in g.notGamma[x]] for x in keys]

    def build():
        relation = {x: dict(zip(keys, row)) for x, row in zip(keys, rows)}
        gam = {x: (set(a), set(b)) for x, (a, b) in zip(keys, gamma)}
        not_gam = {x: (set(a), set(b)) for x, (a, b) in zip(keys, not_gamma)}
        assert len(relation) == len(gam) == len(not_gam) == len(keys)

    return build


def child(name):
    """One workload's process: a timing (seconds per call) per line read."""
    f, calls = workload(name)
    f()
    for _ in sys.stdin:
        t0 = time.perf_counter()
        for _ in range(calls):
            f()
        allocations_after()
        print(json.dumps((time.perf_counter() - t0) / calls), flush=True)


class Runner:
    """A workload's process under one interpreter."""

    def __init__(self, python, name):
        self.proc = subprocess.Popen([python, __file__, "--child", name], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.best = float("inf")

    def round(self):
        self.proc.stdin.write("round\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("a workload's process ended early")
        self.best = min(self.best, json.loads(line))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


CONSTRUCTIONS = ["outranking 10", "outranking 100", "sorting 10", "sorting 100",
                 "outranking 10 x%d" % SCALE, "outranking 100 x%d" % SCALE, "sorting 10 x%d" % SCALE,
                 "sorting 100 x%d" % SCALE, "sparse 100", "sparse 1000"]
FLOORS = ["floor 10", "floor 100"]


def main(argv):
    against = argv[1] if argv[:1] == ["--against"] and len(argv) > 1 else None
    mine = {name: Runner(sys.executable, name) for name in CONSTRUCTIONS + FLOORS}
    other = {name: Runner(against, name) for name in CONSTRUCTIONS} if against else {}
    try:
        for _ in range(ROUNDS):
            for name in CONSTRUCTIONS + FLOORS:
                mine[name].round()
                if name in other:
                    other[name].round()
    finally:
        for r in list(mine.values()) + list(other.values()):
            r.close()
    best = {name: r.best for name, r in mine.items()}

    print("Small constructions, 13 criteria (ind, pref, veto thresholds), best of %d rounds" % ROUNDS)
    print("(a) IntegerBipolarOutrankingDigraph (CopyPerfTab=False)")
    for n in (10, 100):
        t, fl = best["outranking %d" % n], best["floor %d" % n]
        print("  n = %3d: %8.0f calls/s (%.3f ms), floor %.3f ms, ratio %.1f" % (n, 1 / t, t * 1e3, fl * 1e3, t / fl))
        if n == 10:
            target("(a) outranking digraph of 10 actions over its floor", "%.1f" % (t / fl), "<= 10", t / fl <= 10)
    print("(b) IntegerQuantilesSortingDigraph (deciles)")
    for n in (10, 100):
        t = best["sorting %d" % n]
        print("  n = %3d: %8.0f calls/s (%.3f ms)" % (n, 1 / t, t * 1e3))
    print("(c) weights x%d over the original weights" % SCALE)
    for kind in ("outranking", "sorting"):
        for n in (10, 100):
            r = best["%s %d x%d" % (kind, n, SCALE)] / best["%s %d" % (kind, n)]
            print("  %-10s n = %3d: ratio %.2f" % (kind, n, r))
            target("(c) %s of %d actions, weights x%d" % (kind, n, SCALE), "%.2f" % r, "<= 1.2", r <= 1.2)
    print("(d) SparseIntegerOutrankingDigraph (deciles)")
    for n in (100, 1000):
        t = best["sparse %d" % n]
        print("  n = %4d: %8.1f calls/s (%.2f ms)" % (n, 1 / t, t * 1e3))
    if against:
        print("this build over %s (calls per second, rounds alternated)" % against)
        for name in CONSTRUCTIONS:
            mb, ob = best[name], other[name].best
            print("  %-22s %8.1f calls/s against %8.1f: ratio %.2f" % (name, 1 / mb, 1 / ob, ob / mb))
        r = other["outranking 10"].best / best["outranking 10"]
        target("outranking digraph of 10 actions over the other build", "%.1fx" % r, ">= 5x", r >= 5)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2])
    else:
        main(sys.argv[1:])
