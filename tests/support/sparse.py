"""Sparse digraph objects set up by hand, and constructed ones; their
plain-Python reading is sparse_reference."""

import random
from collections import OrderedDict

import lentivo
import nodara
from support import relation_table

SIOD = lentivo.SparseIntegerOutrankingDigraph
ROOT = lentivo.SparseIntegerDigraph


def component_key(i, nc):
    return "c%0*d" % (len(str(nc)), i + 1)


def sub_digraph(keys, vmax, table):
    g = nodara.Digraph()
    g.name = "rel_sub"
    g.actions = OrderedDict((k, {"name": str(k)}) for k in keys)
    g.order = len(keys)
    g.valuationdomain = {"min": -vmax, "med": 0, "max": vmax}
    g.relation = table
    return g


def make(parts, vmax=10, seed=0, cls=SIOD, tables=None, order_of_actions=None, **attrs):
    """A sparse digraph object over the components `parts` (lists of action
    keys, best component first), its attributes set in the constructor's
    order.  Component tables are random unless given; `order_of_actions`
    fixes the order of `actions` (by default the component order)."""
    rnd = random.Random(seed)
    g = cls.__new__(cls)
    nc = len(parts)
    g.runTimes = OrderedDict(
        [("dataInput", 0.5), ("sorting", 1.25), ("preordering", 0.125), ("decomposing", 2.0), ("ordering", 0.0625),
         ("totalTime", 4.0)]
    )
    g.name = "sparse_mp"
    keys = [k for p in parts for k in p]
    comp_of = {k: component_key(i, nc) for i, p in enumerate(parts) for k in p}
    g.actions = OrderedDict((k, {"name": "a%s" % k, "component": comp_of[k]}) for k in (order_of_actions or keys))
    g.criteria = OrderedDict([("g1", {"name": "g1", "weight": vmax})])
    g.evaluation = {"g1": {k: 0.0 for k in keys}}
    g.NA = -999
    g.order = len(keys)
    g.dimension = 1
    g.sortingParameters = {"limitingQuantiles": 4, "strategy": "average", "LowerClosed": False, "Threading": False,
                           "PrefThresholds": False, "hasNoVeto": False}
    g.nbrOfCPUs = 1
    g.valuationdomain = {"min": -vmax, "med": 0, "max": vmax}
    g.minimalComponentSize = 1
    g.decomposition = [[("Q%d" % (nc - i), "Q%d" % (nc - i - 1)), list(p)] for i, p in enumerate(parts)]
    g.nbrComponents = nc
    g.nd = len(str(nc))
    g.components = OrderedDict()
    for i, p in enumerate(parts):
        table = tables[i] if tables else relation_table(p, lambda: rnd.randint(-vmax, vmax))
        g.components[component_key(i, nc)] = {
            "rank": i + 1, "lowQtileLimit": "Q%d" % (nc - i - 1), "highQtileLimit": "Q%d" % (nc - i),
            "subGraph": sub_digraph(p, vmax, table),
        }
    n = len(keys)
    g.fillRate = sum(len(p) * (len(p) - 1) for p in parts) / (n * (n - 1)) if n > 1 else 0.0
    g.maximalComponentSize = max((len(p) for p in parts), default=0)
    g.componentRankingRule = "Copeland"
    g.boostedRanking = list(keys)
    for k, v in attrs.items():
        setattr(g, k, v)
    return g


def random_components(n, nc, seed, first=1):
    """n keys from `first` cut into nc non-empty components, keys shuffled."""
    rnd = random.Random(seed)
    keys = list(range(first, first + n))
    rnd.shuffle(keys)
    cuts = sorted(rnd.sample(range(1, n), nc - 1))
    return [keys[a:b] for a, b in zip([0] + cuts, cuts + [n])]


def counting(base):
    """A subclass of `base` that answers `relation` through a method of its
    own (base's, so the same values) and counts the requests."""

    class Counting(base):
        def relation(self, x, y):
            self.requests = getattr(self, "requests", 0) + 1
            return base.relation(self, x, y)

    return Counting


Counting = counting(SIOD)


def constructed(n=60, seed=3, quantiles=5, **kw):
    """A sparse outranking digraph built by the constructor from a random
    tableau, in one process (use with the fresh_lentivo_state fixture)."""
    import quillet

    t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=5, seed=seed)
    return SIOD(t, quantiles=quantiles, **kw)
