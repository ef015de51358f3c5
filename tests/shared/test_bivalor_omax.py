"""The one question lentivo's and morvane's native relation roads ask before
they compute bivalor's relation in its place: is the omax of the loaded
bivalor module (the module of that name in sys.modules) nodara's own?  Each
state of sys.modules is set up in a child interpreter, with the omax of the
real bivalor module replaced by one that counts its calls: the native road
never calls it, the road through bivalor's objects calls it for each pair.
Both roads give the same results."""

import json

import pytest

from support import run_child

CHILD = """
import json, sys, types
import bivalor, lentivo, morvane, nodara
from support import cost_benefit, tableau

module, state = sys.argv[1:]
real = sys.modules["bivalor"]
calls = []

def counted(*args, **kwargs):
    calls.append(1)
    return nodara.omax(*args, **kwargs)

def build():
    if module == "lentivo":
        g = lentivo.cQuantilesRankingDigraph(cost_benefit(120, 4), quantiles=4)
        return g.boostedRanking
    g = morvane.IntegerQuantilesSortingDigraph(tableau(n=8, nc=3, seed=3), limitingQuantiles=4)
    return [g.relation, g.sorting]

class TakesBivalorOut:
    # Iterated by morvane's relation step after it imported bivalor and
    # before it asks about omax: bivalor is then missing from sys.modules.
    def __init__(self, keys):
        self.keys = list(keys)
    def __iter__(self):
        sys.modules.pop("bivalor", None)
        return iter(self.keys)

plain = build()
real.omax = counted
if state == "a module whose omax is nodara's":
    # the loaded module is another module object, its omax nodara's own
    fake = types.ModuleType("bivalor")
    fake.__dict__.update(real.__dict__)
    fake.omax = nodara.omax
    sys.modules["bivalor"] = fake
elif state == "an object that is not a module":
    sys.modules["bivalor"] = types.SimpleNamespace(**{k: v for k, v in vars(real).items()
                                                      if not k.startswith("__")} | {"omax": nodara.omax})
elif state == "real module, caller's omax":
    pass
if state == "not loaded":
    g = morvane.IntegerQuantilesSortingDigraph(tableau(n=8, nc=3, seed=3), limitingQuantiles=4)
    initial, terminal = (g.actions, g.profiles) if g.LowerClosed else (g.profiles, g.actions)
    expected = g._constructRelationWithThreading(initial=list(initial), terminal=terminal)
    calls.clear()
    rel = g._constructRelationWithThreading(initial=TakesBivalorOut(initial), terminal=terminal)
    result = rel == expected
    print(json.dumps({"calls": len(calls), "same": result, "loaded": "bivalor" in sys.modules}))
else:
    result = build()
    print(json.dumps({"calls": len(calls), "same": result == plain, "loaded": "bivalor" in sys.modules}))
"""

# state -> does the native road (no call of the counting omax) run?
STATES = {
    "a module whose omax is nodara's": True,
    "real module, caller's omax": False,
    "an object that is not a module": False,
}


def run(module, state):
    out = run_child(CHILD, module, state, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout.splitlines()[-1])


@pytest.mark.parametrize("state", list(STATES))
@pytest.mark.parametrize("module", ["lentivo", "morvane"])
def test_the_native_road_follows_the_loaded_bivalor(module, state):
    r = run(module, state)
    assert r["same"]
    assert (r["calls"] == 0) is STATES[state], r


def test_bivalor_not_loaded_answers_false_without_importing_it():
    # The answer is false and nothing is imported: the step goes through
    # bivalor's routine, which calls the omax of its own module, and the
    # relation is the same.
    r = run("morvane", "not loaded")
    assert r == {"calls": r["calls"], "same": True, "loaded": False} and r["calls"] > 0
