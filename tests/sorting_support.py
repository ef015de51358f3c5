"""Small builders shared by the sorting digraph tests."""

import os
import random
from collections import OrderedDict

import quillet

from relation_support import random_parts

NAMES = ("actions", "criteria", "evaluation", "categories", "profiles", "valuationdomain")


def tableau(n=20, nc=4, seed=1, keys=None, directions=False, **kw):
    """A cPerformanceTableau made field by field: integer keys, random
    weights (negative and fractional ones too), thresholds, NA and ties; the
    criteria carry no preferenceDirection unless `directions`."""
    rng = random.Random(seed)
    keys = list(range(1, n + 1)) if keys is None else keys
    t = quillet.cPerformanceTableau.__new__(quillet.cPerformanceTableau)
    t.name = "tab%d" % seed
    t.actions = OrderedDict((x, {"name": "a%s" % x}) for x in keys)
    t.criteria, t.evaluation = random_parts(rng, keys, nc, **kw)
    if directions:
        for g, record in t.criteria.items():
            record["preferenceDirection"] = rng.choice(["max", "min"])
    t.NA = -999
    return t


def small_tableau(values, weight=1, pref=None, direction="max"):
    """One criterion "g" holding `values` for the actions 1..n."""
    t = quillet.cPerformanceTableau.__new__(quillet.cPerformanceTableau)
    t.name = "small"
    t.actions = OrderedDict((i + 1, {"name": "a%d" % (i + 1)}) for i in range(len(values)))
    th = {} if pref is None else {"pref": pref}
    t.criteria = OrderedDict(g={"weight": weight, "thresholds": th, "preferenceDirection": direction, "name": "g"})
    t.evaluation = {"g": {i + 1: v for i, v in enumerate(values)}}
    t.NA = -999
    return t


def many_cpus(monkeypatch, n=8):
    monkeypatch.setattr(os, "cpu_count", lambda: n)
