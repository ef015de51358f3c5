"""ostravel: the collection's outranking digraph module (small stand-in).

``BipolarOutrankingDigraph`` supplies the operations that the integer
outranking digraph inherits: the local concordance of a difference, the gamma
sets (from nodara's ``Digraph``), and deterministic Copeland and net-flows
rankings (ties kept in the order of ``actions``).  As in nodara, relations of
exact ints are ranked by the core's native module when it can be imported.

Built on a tableau with a ``coalition`` of criteria, it is the outranking
digraph of that coalition alone, with the relation of a preorder and the
ordinal correlation between two relations.
"""

import os
import struct
from collections import OrderedDict
from collections.abc import Mapping
from copy import deepcopy
from fractions import Fraction

from nodara import Digraph, _native, omax

__all__ = ["BipolarOutrankingDigraph"]


def _single(v):
    """v rounded to single precision."""
    return struct.unpack("f", struct.pack("f", v))[0]


_KINDS = ("ind", "weakPreference", "pref", "weakVeto", "veto")


class _CoalitionRelation(Mapping):
    """The outranking relation of a coalition of criteria, a row at a time.

    r(x, y) sums weight * local concordance over the coalition's criteria
    whose two performances are present, on the scale of the sum W of the
    absolute weights, and the veto and counter-veto of each criterion take
    part in a bipolar disjunction (a veto adds -W, a counter-veto +W, a weak
    one 0).  Performances, thresholds and differences are single-precision
    numbers and the threshold base is the larger magnitude of the two
    performances, truncated to an integer: the integer outranking digraph's
    own arithmetic.  A row is computed when first read and then kept; the
    values are the integers divided by W when the digraph is normalized.
    """

    def __init__(self, digraph, Normalized):
        self._actions = list(digraph.actions)
        self._members = set(self._actions)
        self._criteria = digraph.criteria
        self._evaluation = digraph.evaluation
        self._NA = digraph.NA
        self._concordance = digraph._localConcordance
        self.totalWeight = int(sum(abs(c["weight"]) for c in self._criteria.values()))
        self._scale = self.totalWeight if Normalized else None
        self._rows = {}

    def integerValue(self, x, y):
        """r(x, y) on the integer scale, x and y different actions."""
        W = self.totalWeight
        conc = 0
        terms = [0]
        for g, record in self._criteria.items():
            column = self._evaluation[g]
            a, b = column[x], column[y]
            if a == self._NA or b == self._NA:
                continue
            a, b = float(a), float(b)
            base = float(int(max(abs(_single(a)), abs(_single(b)))))
            thresholds = record.get("thresholds", {})
            th = {}
            for kind in _KINDS:
                if kind in thresholds:
                    intercept, slope = thresholds[kind]
                    th[kind] = _single(float(intercept) + float(slope) * base)
                else:
                    th[kind] = -1.0
            w = record["weight"]
            d = _single(a - b) if w >= 0 else _single(b - a)
            conc = int(conc + self._concordance(d, th["ind"], th["weakPreference"], th["pref"]) * w)
            v, wv = th["veto"], th["weakVeto"]
            if v > -1 and d <= -v:
                terms.append(-W)
            elif wv > -1 and d <= -wv:
                terms.append(0)
            if v > -1 and d >= v:
                terms.append(W)
            elif wv > -1 and d >= wv:
                terms.append(0)
        terms[0] = conc
        return omax(0, terms)

    def __getitem__(self, x):
        row = self._rows.get(x)
        if row is None:
            if x not in self._members:
                raise KeyError(x)
            row = {}
            for y in self._actions:
                v = 0 if y == x else self.integerValue(x, y)
                row[y] = v if self._scale is None else (v / self._scale if self._scale else 0.0)
            self._rows[x] = row
        return row

    def __iter__(self):
        return iter(self._actions)

    def __len__(self):
        return len(self._actions)


class _PreorderRelation(Mapping):
    """The relation of a preorder (a list of classes of actions, worst class
    first): Max where x's class is not below y's, Min where it is, Med on the
    diagonal."""

    def __init__(self, preorder, valuationdomain):
        self.levels = {}
        for i, members in enumerate(preorder):
            for x in members:
                self.levels[x] = i
        self._max = valuationdomain["max"]
        self._min = valuationdomain["min"]
        self._med = valuationdomain["med"]

    def __getitem__(self, x):
        lx = self.levels[x]
        return {y: self._med if y == x else (self._max if lx >= ly else self._min) for y, ly in self.levels.items()}

    def __iter__(self):
        return iter(self.levels)

    def __len__(self):
        return len(self.levels)


class BipolarOutrankingDigraph(Digraph):
    """Bipolar-valued outranking digraph.

    Built on a performance tableau (its ``actions``, ``criteria``,
    ``evaluation`` and ``NA``, -999 when it has none) and a ``coalition`` of
    criterion keys (every criterion when None), its relation is the
    outranking relation of the coalition (see ``_CoalitionRelation``), on the
    valuation domain -1..1 when ``Normalized``, -W..W otherwise.  The
    tableau's objects are shared unless ``CopyPerfTab``; with ``Threading``
    the correlations use up to ``nbrCores`` threads (the CPU count when None).
    """

    def __init__(self, argPerfTab=None, coalition=None, Normalized=False, CopyPerfTab=True, Threading=False,
                 nbrCores=None, Comments=False):
        def own(o):
            return deepcopy(o) if CopyPerfTab else o

        self.name = "rel_" + str(getattr(argPerfTab, "name", "perfTab"))
        self.actions = own(argPerfTab.actions)
        self.order = len(self.actions)
        tableCriteria = argPerfTab.criteria
        keys = list(tableCriteria) if coalition is None else list(coalition)
        self.criteria = OrderedDict((g, own(tableCriteria[g])) for g in keys)
        self.evaluation = own(argPerfTab.evaluation)
        self.NA = getattr(argPerfTab, "NA", -999)
        relation = _CoalitionRelation(self, Normalized)
        W = relation.totalWeight
        if Normalized:
            self.valuationdomain = {"min": -1.0, "med": 0.0, "max": 1.0}
        else:
            self.valuationdomain = {"min": -W, "med": 0, "max": W}
        self.relation = relation
        self._threads = (os.cpu_count() if nbrCores is None else int(nbrCores)) if Threading else 1
        if Comments:
            print("Outranking digraph %s on %d criteria: %d actions" % (self.name, len(keys), self.order))

    def computePreorderRelation(self, preorder):
        """The relation of a preorder given worst class first, on this
        digraph's valuation domain."""
        return _PreorderRelation(preorder, self.valuationdomain)

    def computeOrdinalCorrelation(self, other, Debug=False):
        """The ordinal correlation of this digraph's relation with another
        digraph's relation, or with a relation on this digraph's valuation
        domain: {"correlation": c, "determination": d} over the ordered
        pairs of different actions, both 0.0 when no pair is determined.

        With the values s and o put on one scale -1..1, c is the sum of
        min(max(-s, o), max(s, -o)) over the sum D of min(|s|, |o|), and d
        is D over the number of pairs.  The arithmetic is exact."""
        relation = getattr(other, "relation", other)
        otherMax = other.valuationdomain["max"] if relation is not other else self.valuationdomain["max"]
        mine = self.relation
        actions = list(self.actions)
        n = len(actions)
        if isinstance(mine, _CoalitionRelation) and isinstance(relation, _PreorderRelation) and \
                mine._actions == actions:
            C, D, W = self._coalitionSums(mine, relation, actions)
            scale = W
        else:
            sMax = Fraction(self.valuationdomain["max"])
            oMax = Fraction(otherMax)
            C = D = Fraction(0)
            for x in actions:
                row, orow = mine[x], relation[x]
                for y in actions:
                    if y == x:
                        continue
                    s = Fraction(row[y]) / sMax
                    o = Fraction(orow[y]) / oMax
                    C += min(max(-s, o), max(s, -o))
                    D += min(abs(s), abs(o))
            scale = 1
        if D <= 0:
            result = {"correlation": 0.0, "determination": 0.0}
        else:
            result = {"correlation": float(Fraction(C) / D), "determination": float(Fraction(D) / (scale * n * (n - 1)))}
        if Debug:
            print(result)
        return result

    def _coalitionSums(self, mine, preorder, actions):
        """Integer correlation and determination sums of a coalition relation
        with a preorder relation, on the coalition's scale W."""
        levels = [preorder.levels[x] for x in actions]
        if _native is not None:
            sums = _native.coalition_correlation(mine._criteria, mine._evaluation, actions, mine._NA, levels,
                                                 getattr(self, "_threads", 1))
            if sums is not None:
                return sums
        W = mine.totalWeight
        C = D = 0
        for i, x in enumerate(actions):
            for j, y in enumerate(actions):
                if j == i:
                    continue
                s = mine.integerValue(x, y)
                o = W if levels[i] >= levels[j] else -W
                C += min(max(-s, o), max(s, -o))
                D += min(abs(s), abs(o))
        return C, D, W

    def _localConcordance(self, d, ind, wp, p):
        """Local concordance (-1, 0 or +1) of a performance difference d with
        the indifference, weak-preference and preference thresholds (a
        threshold of -1 or less is absent)."""
        if p > -1:
            if d <= -p:
                return -1
            if ind > -1:
                return 1 if d >= -ind else 0
            if wp > -1:
                return 1 if d > -wp else 0
            return -1 if d < 0 else 1
        if ind > -1:
            return 1 if d >= -ind else -1
        if wp > -1:
            return 1 if d > -wp else -1
        return -1 if d < 0 else 1

    def _rankBy(self, actions, score):
        position = {x: i for i, x in enumerate(actions)}
        return sorted(actions, key=lambda x: (-score[x], position[x]))

    @staticmethod
    def _pairScores(actions, term):
        """Per action x, the sum of term(x, y) over the other actions y."""
        return {x: sum(term(x, y) for y in actions if y != x) for x in actions}

    def computeCopelandRanking(self, Debug=False, Comments=False):
        """Actions best first by Copeland score (arcs out minus arcs in);
        equal scores keep the order of actions.  Stored as copelandRanking."""
        med = self.valuationdomain["med"]
        relation = self.relation
        actions = list(self.actions)
        ranking = None if _native is None else _native.copeland_ranking(relation, actions, med)
        if ranking is None:
            score = self._pairScores(actions, lambda x, y: (relation[x][y] > med) - (relation[y][x] > med))
            ranking = self._rankBy(actions, score)
        self.copelandRanking = ranking
        if Comments:
            print("Copeland ranking:", self.copelandRanking)
        return self.copelandRanking

    def computeNetFlowsRanking(self, Debug=False, Comments=False):
        """Actions best first by net flow (sum of r(x, y) - r(y, x)); equal
        flows keep the order of actions.  Stored as netFlowsRanking."""
        relation = self.relation
        actions = list(self.actions)
        ranking = None if _native is None else _native.net_flows_ranking(relation, actions)
        if ranking is None:
            score = self._pairScores(actions, lambda x, y: relation[x][y] - relation[y][x])
            ranking = self._rankBy(actions, score)
        self.netFlowsRanking = ranking
        if Comments:
            print("Net flows ranking:", self.netFlowsRanking)
        return self.netFlowsRanking
