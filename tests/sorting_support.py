"""Small builders shared by the sorting digraph tests."""

import contextlib
import fcntl
import glob
import os
import tempfile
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


@contextlib.contextmanager
def page_aside(page):
    """Moves a real page of the user at the fixed path `page` (file or link)
    aside while a test uses the name, and puts it back afterwards; a lock
    keeps concurrent runs apart."""
    folder, name = os.path.split(page)
    with open(os.path.join(folder, ".%s.test-lock" % name), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        saved = None
        if os.path.lexists(page):
            saved = tempfile.mktemp(prefix=".%s.saved-" % name, dir=folder)
            os.rename(page, saved)
        try:
            yield
        finally:
            if os.path.lexists(page):
                os.unlink(page)
            if saved:
                os.rename(saved, page)


def stray_page_files(page):
    """The temporary files that writing `page` would leave beside it."""
    folder, name = os.path.split(page)
    return glob.glob(os.path.join(folder, ".%s.??????" % name))
