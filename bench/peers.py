"""The whole construction of the integer outranking digraph against a peer
library, side by side in one run.

Peer: pymcdm's PROMETHEE II with the V-shape preference function with an
indifference threshold ("vshape_2": q = 2.5, p = 5.0 on every criterion),
computed with numpy.  Ours: IntegerBipolarOutrankingDigraph on the same
matrix (the same weights, indifference 2.5 and preference 5.0, plus a veto
at 60), timed from the call to the finished object (relation and gamma sets).
Random matrices of 500, 1000 and 2000 actions x 13 criteria; target: at least
10x at 2000.  Run by `make bench-peers`, which installs the peer in its own
virtual environment.

Each line also gives the phases of our construction ("computeRelation",
"gammaSets") and the time to build the bare result, an n x n dict of dicts of
ints, from prebuilt lists: no construction can return its relation faster, so
PROMETHEE II's time over it bounds the speed-up that any construction of the
digraph as Python objects can reach.
"""

import os
import sys
import time

import numpy as np
from pymcdm.methods import PROMETHEE_II

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from _support import target  # noqa: E402
from relation import G, NC, floor, make_tableau  # noqa: E402

IND, PREF = 2.5, 5.0


def best(f, repeat):
    """The shortest of `repeat` calls of f, each timed up to the return of its
    result (which is dropped after the clock is read)."""
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = f()
        times.append(time.perf_counter() - t0)
        del result
    return min(times)


def main():
    print("Whole digraph construction vs pymcdm PROMETHEE II (vshape_2, q=%.1f, p=%.1f), %d criteria" % (IND, PREF, NC))
    rng = np.random.default_rng(11)
    for n in (500, 1000, 2000):
        matrix = np.round(rng.uniform(0.0, 100.0, size=(n, NC)), 2)
        weights = rng.integers(1, 11, size=NC)
        evaluation = {
            "g%02d" % (c + 1): {x + 1: float(matrix[x, c]) for x in range(n)} for c in range(NC)
        }
        t = make_tableau("peers%d" % n, [int(w) for w in weights], evaluation)

        repeat = 5 if n < 2000 else 3
        phases = []

        def construct():
            g = G(t, CopyPerfTab=False)
            phases.append((g.runTimes["computeRelation"], g.runTimes["gammaSets"]))
            return g

        ours = best(construct, repeat)
        relation, gamma = (min(p[i] for p in phases) for i in range(2))
        bare = min(floor(G(t, CopyPerfTab=False).relation)() for _ in range(repeat))
        w = weights / weights.sum()
        types = np.ones(NC)

        def promethee():
            # A method object serves one call: its preference functions are
            # a generator that the call consumes.
            body = PROMETHEE_II("vshape_2", p=np.full(NC, PREF), q=np.full(NC, IND))
            flows = body(matrix, w, types)
            assert flows.shape == (n,)
            return flows

        peer = best(promethee, 3 if n < 2000 else 2)
        print(
            "  n = %4d: digraph %.3f s (computeRelation %.3f, gammaSets %.3f), PROMETHEE II %.3f s, speed-up %.1fx;"
            " bare dict of dicts %.3f s, bound %.1fx" % (n, ours, relation, gamma, peer, peer / ours, bare, peer / bare)
        )
        if n == 2000:
            target("speed-up over PROMETHEE II at n = 2000", "%.1fx" % (peer / ours), ">= 10x", peer / ours >= 10)


if __name__ == "__main__":
    main()
