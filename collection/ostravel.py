"""ostravel: the collection's outranking digraph module (small stand-in).

``BipolarOutrankingDigraph`` supplies the operations that the integer
outranking digraph inherits: the local concordance of a difference, the gamma
sets, and deterministic Copeland and net-flows rankings (ties kept in the
order of ``actions``).
"""

import operator

from nodara import Digraph

__all__ = ["BipolarOutrankingDigraph"]


class BipolarOutrankingDigraph(Digraph):
    """Bipolar-valued outranking digraph."""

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

    def _splitByMedian(self, beyond):
        """Mapping action x to (xs, ys): the actions y with beyond(r(x, y),
        med) and those y with beyond(r(y, x), med), x itself left out."""
        med = self.valuationdomain["med"]
        relation = self.relation
        actions = list(self.actions)
        sets = {x: (set(), set()) for x in actions}
        for x in actions:
            row = relation[x]
            out = sets[x][0]
            for y in actions:
                if y != x and beyond(row[y], med):
                    out.add(y)
                    sets[y][1].add(x)
        return sets

    def gammaSets(self):
        """Mapping action to (successors, predecessors): the actions it
        outranks and those outranking it (relation above the median)."""
        return self._splitByMedian(operator.gt)

    def notGammaSets(self):
        """Mapping action to (non-successors, non-predecessors): relation below
        the median."""
        return self._splitByMedian(operator.lt)

    def _rankBy(self, score):
        actions = list(self.actions)
        position = {x: i for i, x in enumerate(actions)}
        return sorted(actions, key=lambda x: (-score[x], position[x]))

    def _pairScores(self, term):
        """Per action x, the sum of term(x, y) over the other actions y."""
        actions = list(self.actions)
        return {x: sum(term(x, y) for y in actions if y != x) for x in actions}

    def computeCopelandRanking(self, Debug=False, Comments=False):
        """Actions best first by Copeland score (arcs out minus arcs in);
        equal scores keep the order of actions.  Stored as copelandRanking."""
        med = self.valuationdomain["med"]
        relation = self.relation
        score = self._pairScores(lambda x, y: (relation[x][y] > med) - (relation[y][x] > med))
        self.copelandRanking = self._rankBy(score)
        if Comments:
            print("Copeland ranking:", self.copelandRanking)
        return self.copelandRanking

    def computeNetFlowsRanking(self, Debug=False, Comments=False):
        """Actions best first by net flow (sum of r(x, y) - r(y, x)); equal
        flows keep the order of actions.  Stored as netFlowsRanking."""
        relation = self.relation
        score = self._pairScores(lambda x, y: relation[x][y] - relation[y][x])
        self.netFlowsRanking = self._rankBy(score)
        if Comments:
            print("Net flows ranking:", self.netFlowsRanking)
        return self.netFlowsRanking
