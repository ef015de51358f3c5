"""Speed of the random tableau generators against the floor of their draws.

Builds a cost-benefit tableau and a standard tableau of 100,000 actions x 13
criteria and prints each generator's time over the time of a plain Python
loop that makes the same calls of the process-wide `random` generator and,
for the cost-benefit tableau, the same calls of zumbrel's quantile
estimator with the same values.  Target: at most 2.0.
"""

import random
import sys
import time

import quillet
from zumbrel import IncrementalQuantilesEstimator

N, M, SEED, TARGET = 100_000, 13, 1, 2.0


def timed(fn, repeat=3):
    """Best time of a few runs; the previous result is freed before each run starts."""
    best, result = None, None
    for _ in range(repeat):
        result = None
        start = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def floor_standard():
    random.seed(SEED)
    uniform, draw = random.uniform, random.random
    for _ in range(M):
        for _ in range(N):
            uniform(0.0, 100.0)
    for _ in range(M * N):
        draw()


def estimator_feed(t):
    """The differences that the threshold step adds, per cardinal criterion (computed before timing)."""
    limit = min(100_000, N * (N - 1))
    feeds = []
    for g, c in t.criteria.items():
        if c["scaleType"] != "cardinal":
            continue
        row = t.evaluation[g]
        keys = [x for x in row if row[x] != t.NA]
        values, sample = [], 0
        for x in keys:
            for y in keys:
                if y != x:
                    values.append(abs(row[x] - row[y]))
                    sample += 1
                    if sample > limit:
                        break
        feeds.append(values)
    return feeds


def floor_cost_benefit(feeds):
    def run():
        random.seed(SEED)
        choice, draw = random.choice, random.random
        types = ["cheap", "neutral", "advantageous"]
        for _ in range(N):
            choice(types)
        for k in range(M):
            if k >= 2:
                direction = choice(["max", "max", "min"])
            else:
                direction = "min" if k == 0 else "max"
            choice(["cardinal", "cardinal", "cardinal", "ordinal"] if direction == "min" else ["ordinal", "ordinal", "cardinal"])
        for _ in range(M * N):
            draw()
        for _ in range(M * N):
            draw()
        estimator = IncrementalQuantilesEstimator(nbuf=max(N, 1000))
        for values in feeds:
            estimator.reset()
            add = estimator.add
            for v in values:
                add(v)
            estimator._update()
            for p in (0.05, 0.10, 0.95):
                estimator.report(p)
    return run


def main():
    ok = True
    t_cb, cb = timed(lambda: quillet.cRandomCBPerformanceTableau(numberOfActions=N, numberOfCriteria=M, seed=SEED))
    f_cb, _ = timed(floor_cost_benefit(estimator_feed(cb)))
    ratio = t_cb / f_cb
    ok &= ratio <= TARGET
    print("cRandomCBPerformanceTableau %d x %d: %.3f s, floor %.3f s, ratio %.2f (target <= %.1f)"
          % (N, M, t_cb, f_cb, ratio, TARGET))
    t_std, _ = timed(lambda: quillet.cRandomPerformanceTableau(numberOfActions=N, numberOfCriteria=M, seed=SEED))
    f_std, _ = timed(floor_standard)
    ratio = t_std / f_std
    ok &= ratio <= TARGET
    print("cRandomPerformanceTableau   %d x %d: %.3f s, floor %.3f s, ratio %.2f (target <= %.1f)"
          % (N, M, t_std, f_std, ratio, TARGET))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
