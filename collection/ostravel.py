"""ostravel: the collection's outranking digraph module (small stand-in).

``BipolarOutrankingDigraph`` supplies the operations that the integer
outranking digraph inherits: the local concordance of a difference, the gamma
sets (from nodara's ``Digraph``), and deterministic Copeland and net-flows
rankings (ties kept in the order of ``actions``).  As in nodara, relations of
exact ints are ranked by the core's native module when it can be imported.
"""

from nodara import Digraph, _native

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
