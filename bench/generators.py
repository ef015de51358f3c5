"""Speed of the random tableau generators against the floor of their draws.

Builds a cost-benefit, a standard, a coalitions and a three-objectives
tableau of 100,000 actions x 13 criteria and prints each generator's time
over the time of a plain Python loop that makes the same calls of the
process-wide `random` generator and, for the cost-benefit tableau, the same
calls of zumbrel's quantile estimator with the same values, for the
coalitions and three-objectives tableaux the same triangular variables of
zumbrel, one per performance.  Target: at most 2.0.  The last two make
1.3 million variables each and are timed once.
"""

import random
import time

import quillet
from _support import target
from zumbrel import ExtendedTriangularRandomVariable, IncrementalQuantilesEstimator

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


def floor_coalitions():
    """Defaults: three fixed coalitions, signed actions, the variable triangular law."""
    random.seed(SEED)
    choice, draw = random.choice, random.random
    coalitions = [("A", None), ("B", None), ("C", None)]
    for _ in range(M):
        choice(coalitions)
    signs = ["+", "~", "-"]
    for _ in range(N):
        for _ in coalitions:
            choice(signs)
    modes = [30.0, 50.0, 70.0]
    for _ in range(M):
        for _ in range(N):
            xm = choice(modes)
            ExtendedTriangularRandomVariable(0.0, 100.0, xm, 0.5, seed=draw()).random()


def floor_three_objectives():
    """Defaults with an integer seed: the cells' variables are seeded by counting on from it."""
    random.seed(SEED)
    choice, uniform, draw = random.choice, random.uniform, random.random
    keys = ["Eco", "Soc", "Env"]
    for i in range(M):
        if i >= 3:
            choice(keys)
        uniform(0.0, 1.0)
    supporting = [("good", "+"), ("fair", "~"), ("weak", "-")]
    for _ in range(N):
        for _ in keys:
            choice(supporting)
    seed = SEED
    for _ in range(M * N):
        ExtendedTriangularRandomVariable(0.0, 100.0, 70.0, 0.5, seed=seed).random()
        seed += 1
    for _ in range(M * N):
        draw()


def check(name, ratio):
    target(name + " time over its floor", "%.2f" % ratio, "<= %.1f" % TARGET, ratio <= TARGET)


def main():
    t_cb, cb = timed(lambda: quillet.cRandomCBPerformanceTableau(numberOfActions=N, numberOfCriteria=M, seed=SEED))
    f_cb, _ = timed(floor_cost_benefit(estimator_feed(cb)))
    ratio = t_cb / f_cb
    print("cRandomCBPerformanceTableau %d x %d: %.3f s, floor %.3f s, ratio %.2f (target <= %.1f)"
          % (N, M, t_cb, f_cb, ratio, TARGET))
    check("cRandomCBPerformanceTableau", ratio)
    t_std, _ = timed(lambda: quillet.cRandomPerformanceTableau(numberOfActions=N, numberOfCriteria=M, seed=SEED))
    f_std, _ = timed(floor_standard)
    ratio = t_std / f_std
    print("cRandomPerformanceTableau   %d x %d: %.3f s, floor %.3f s, ratio %.2f (target <= %.1f)"
          % (N, M, t_std, f_std, ratio, TARGET))
    check("cRandomPerformanceTableau", ratio)
    for name, cls, floor in (
        ("_cRandomCoalitionsPerformanceTableau", quillet._cRandomCoalitionsPerformanceTableau, floor_coalitions),
        ("cRandom3ObjectivesPerformanceTableau", quillet.cRandom3ObjectivesPerformanceTableau, floor_three_objectives),
    ):
        t_gen, _ = timed(lambda: cls(numberOfActions=N, numberOfCriteria=M, seed=SEED), repeat=1)
        f_gen, _ = timed(floor, repeat=1)
        ratio = t_gen / f_gen
        print("%s %d x %d: %.3f s, floor %.3f s, ratio %.2f (target <= %.1f)"
              % (name, N, M, t_gen, f_gen, ratio, TARGET))
        check(name, ratio)


if __name__ == "__main__":
    main()
