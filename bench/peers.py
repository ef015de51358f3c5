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
"""

import os
import sys
import time

import numpy as np
from pymcdm.methods import PROMETHEE_II

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from relation import G, NC, make_tableau  # noqa: E402

IND, PREF = 2.5, 5.0


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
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

        ours = best(lambda: G(t, CopyPerfTab=False), 5 if n < 2000 else 3)
        w = weights / weights.sum()
        types = np.ones(NC)

        def promethee():
            # A method object serves one call: its preference functions are
            # a generator that the call consumes.
            body = PROMETHEE_II("vshape_2", p=np.full(NC, PREF), q=np.full(NC, IND))
            flows = body(matrix, w, types)
            assert flows.shape == (n,)

        peer = best(promethee, 3 if n < 2000 else 2)
        print("  n = %4d: digraph %.3f s, PROMETHEE II %.3f s, speed-up %.1fx" % (n, ours, peer, peer / ours))


if __name__ == "__main__":
    main()
