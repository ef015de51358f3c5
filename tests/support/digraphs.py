"""Integer outranking digraph objects set by hand, without the constructor,
and the other digraph objects that the analysis methods read."""

import random
from collections import OrderedDict

import bivalor
from support import actions_of, relation_table

G = bivalor.IntegerBipolarOutrankingDigraph

# The attributes of the constructor's record, in the order it sets them.
RECORD = ("name", "actions", "criteria", "totalWeight", "valuationdomain", "order", "runTimes", "nbrThreads",
          "relation")
# What the relation kernel and the characteristic functions read of the
# object: the valuation domain's median, the missing-value mark and the
# actions (their keys, when no key lists are given).
KERNEL = ("valuationdomain", "NA", "actions")


def make(relation=None, vmax=5, actions=None, name="test", criteria=1, med=0, NA=-999, fields=RECORD, **attrs):
    """A digraph object made by G.__new__ that gets the `fields` (by default
    the constructor's whole record; KERNEL for only what the kernel reads),
    in their order, and then `attrs`.  The actions are those given, or
    actions_of the relation's keys (1 and 2 without a relation); the
    valuation domain is -vmax..vmax around `med`, the total weight vmax, and
    `criteria` criteria g0, g1, ... of weight 1."""
    if actions is None:
        actions = actions_of(relation or (1, 2))
    values = {
        "name": name,
        "actions": actions,
        "criteria": OrderedDict(("g%d" % i, {"weight": 1}) for i in range(criteria)),
        "totalWeight": vmax,
        "valuationdomain": {"min": -vmax, "med": med, "max": vmax, "hasIntegerValuation": True},
        "order": len(actions),
        "runTimes": {"dataInput": 0.25, "computeRelation": 1.5, "gammaSets": 0.125, "totalTime": 2.0},
        "nbrThreads": 1,
        "relation": relation,
        "NA": NA,
    }
    g = G.__new__(G)
    for k in fields:
        setattr(g, k, values[k])
    for k, v in attrs.items():
        setattr(g, k, v)
    return g


def instance(actions=(), med=0, NA=-999, **attrs):
    """What the relation kernel reads (make's KERNEL fields) over the action
    keys `actions`, in the valuation domain -10..10 around `med`, and
    `attrs` (criteria and evaluation among them: the characteristic
    functions read them from the object)."""
    g = make(actions=actions_of(actions), vmax=10, med=med, NA=NA, fields=KERNEL)
    for k, v in attrs.items():
        setattr(g, k, v)
    return g


def random_relation(n, vmax, seed, keys=None):
    """Values drawn evenly in -vmax..vmax over the keys 1..n (or `keys`)."""
    rnd = random.Random(seed)
    return relation_table(keys or list(range(1, n + 1)), lambda: rnd.randint(-vmax, vmax))


class Other:
    """Another digraph object: a valuation domain and a relation."""

    def __init__(self, relation, vmax):
        self.valuationdomain = {"min": -vmax, "med": 0, "max": vmax}
        self.relation = relation


class SparseLike:
    """A digraph object whose relation is an operation, as the sparse digraphs."""

    def __init__(self, table, vmax):
        self.valuationdomain = {"min": -vmax, "med": 0, "max": vmax}
        self._table = table
        self.calls = 0

    def relation(self, x, y):
        self.calls += 1
        return self._table[x][y]


class BothForms(dict):
    """A relation that is a mapping (the rows given) and an operation, which
    answers from another table, `called` (a KeyError for a pair it lacks)."""

    def __init__(self, rows, called):
        super().__init__(rows)
        self.called = called

    def __call__(self, x, y):
        return self.called[x][y]


TWO = {1: {1: 0, 2: 3}, 2: {1: -1, 2: 0}}
