"""fossane: the collection's linear order module (small stand-in).

``CopelandOrder``, ``NetFlowsOrder`` and ``KohlerOrder`` each rank the
actions of one digraph (any object with ``actions``, ``valuationdomain`` and
``relation``, such as nodara's ``Digraph``) by their rule and keep the result
as a ranking, best first, and as an order, worst first (the ranking
reversed).  The given digraph is read, never changed.

The Copeland and net-flows rules are ostravel's (through the core's native
module for relations of exact ints); the Kohler rule ranks by choosing: the
next action is the one whose weakest outranking of the actions still left is
the strongest.  Ties go to the action that comes first in ``actions``.
"""

from ostravel import BipolarOutrankingDigraph

__all__ = ["CopelandOrder", "NetFlowsOrder", "KohlerOrder"]


def _ranker(digraph):
    """An outranking digraph sharing the digraph's actions, valuation domain
    and relation, on which ostravel's rankings run (and store their results)
    without touching the given digraph."""
    view = BipolarOutrankingDigraph.__new__(BipolarOutrankingDigraph)
    view.actions = digraph.actions
    view.valuationdomain = digraph.valuationdomain
    view.relation = digraph.relation
    return view


class _LinearOrder:
    """The ranked actions of a digraph: `actions`, `valuationdomain`, the
    digraph's `name` when it has one, and the ranking and order lists."""

    def __init__(self, other, ranking, rankingName, orderName):
        self.name = "%s_ranked" % getattr(other, "name", "digraph")
        self.actions = other.actions
        self.order = len(ranking)
        self.valuationdomain = other.valuationdomain
        setattr(self, rankingName, list(ranking))
        setattr(self, orderName, list(reversed(ranking)))


class CopelandOrder(_LinearOrder):
    """Actions ranked by Copeland score (arcs out minus arcs in):
    `copelandRanking` best first, `copelandOrder` worst first."""

    def __init__(self, other):
        super().__init__(other, _ranker(other).computeCopelandRanking(), "copelandRanking", "copelandOrder")


class NetFlowsOrder(_LinearOrder):
    """Actions ranked by net flow (sum of r(x, y) - r(y, x)):
    `netFlowsRanking` best first, `netFlowsOrder` worst first."""

    def __init__(self, other):
        super().__init__(other, _ranker(other).computeNetFlowsRanking(), "netFlowsRanking", "netFlowsOrder")


def _kohler_ranking(digraph):
    relation = digraph.relation
    left = list(digraph.actions)
    ranking = []
    while len(left) > 1:
        best = None
        for x in left:
            row = relation[x]
            weakest = min(row[y] for y in left if y != x)
            if best is None or weakest > best[0]:
                best = (weakest, x)
        ranking.append(best[1])
        left.remove(best[1])
    return ranking + left


class KohlerOrder(_LinearOrder):
    """Actions ranked by Kohler's rule (ranking by choosing the max-min
    action): `kohlerRanking` best first, `kohlerOrder` worst first."""

    def __init__(self, other):
        super().__init__(other, _kohler_ranking(other), "kohlerRanking", "kohlerOrder")
