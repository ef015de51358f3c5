"""What the relation tests share beyond support's tableaux: the digraph class
and kernel instances made without quillet's constructor."""

from collections import OrderedDict

import bivalor

G = bivalor.IntegerBipolarOutrankingDigraph


def instance(actions=(), med=0, NA=-999, **attrs):
    """A digraph object carrying only what the kernel reads (and `attrs`)."""
    g = G.__new__(G)
    g.valuationdomain = {"min": -10, "med": med, "max": 10}
    g.NA = NA
    g.actions = OrderedDict((x, {"name": str(x)}) for x in actions)
    for k, v in attrs.items():
        setattr(g, k, v)
    return g
