"""Integer outranking digraph records built by hand, without the constructor."""

import random
from collections import OrderedDict

import bivalor
from support import actions_of, relation_table

IBOD = bivalor.IntegerBipolarOutrankingDigraph


def make(relation, vmax=5, actions=None, name="test", criteria=1, **attrs):
    """A digraph record set by hand, in the constructor's attribute order."""
    g = IBOD.__new__(IBOD)
    g.name = name
    if actions is None:
        actions = actions_of(relation or (1, 2))
    g.actions = actions
    g.criteria = OrderedDict(("g%d" % i, {"weight": 1}) for i in range(criteria))
    g.totalWeight = vmax
    g.valuationdomain = {"min": -vmax, "med": 0, "max": vmax, "hasIntegerValuation": True}
    g.order = len(g.actions)
    g.runTimes = {"dataInput": 0.25, "computeRelation": 1.5, "gammaSets": 0.125, "totalTime": 2.0}
    g.nbrThreads = 1
    g.relation = relation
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


TWO = {1: {1: 0, 2: 3}, 2: {1: -1, 2: 0}}
