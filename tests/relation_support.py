"""Small builders shared by the relation tests: random tableaux in the
big-data form and kernel instances, without quillet's constructor."""

import random
from collections import OrderedDict

import bivalor
import quillet

from relation_reference import KINDS

G = bivalor.IntegerBipolarOutrankingDigraph
WEIGHTS = [1, 2, 3, 5, -1, -2, 0, 1.5, -2.5, 0.75]
INTERCEPTS = [0.0, 0.5, 1.0, 2.5, -1.0, -2.0, 5.0, 10.0, 20.0, 35.0, 3]
SLOPES = [0.0, 0.0, 0.1, 0.05, 0.25, 1, 0]


def random_parts(rng, keys, nc, na_rate=0.1, kinds_rate=0.5):
    """(criteria, evaluation) with random weights, thresholds and values."""
    criteria = OrderedDict()
    evaluation = {}
    for c in range(nc):
        g = "g%02d" % c
        th = {}
        for k in KINDS:
            if rng.random() < kinds_rate:
                th[k] = (rng.choice(INTERCEPTS), rng.choice(SLOPES))
        record = {"weight": rng.choice(WEIGHTS), "name": g}
        if th or rng.random() < 0.7:
            record["thresholds"] = th
        criteria[g] = record
        evaluation[g] = {
            x: (
                -999
                if rng.random() < na_rate
                else rng.choice([round(rng.uniform(-100, 100), 2), rng.randint(-60, 60), round(rng.uniform(0, 10), 1)])
            )
            for x in keys
        }
    return criteria, evaluation


def tableau(n=10, nc=4, seed=1, keys=None, **kw):
    """A cPerformanceTableau made field by field (integer keys by default)."""
    rng = random.Random(seed)
    keys = list(range(1, n + 1)) if keys is None else keys
    t = quillet.cPerformanceTableau.__new__(quillet.cPerformanceTableau)
    t.name = "tab%d" % seed
    t.actions = OrderedDict((x, {"name": "a%s" % x, "comment": "c"}) for x in keys)
    t.criteria, t.evaluation = random_parts(rng, keys, nc, **kw)
    t.NA = -999
    return t


def instance(actions=(), med=0, NA=-999):
    """A digraph object carrying only what the kernel reads."""
    g = G.__new__(G)
    g.valuationdomain = {"min": -10, "med": med, "max": 10}
    g.NA = NA
    g.actions = OrderedDict((x, {"name": str(x)}) for x in actions)
    return g
