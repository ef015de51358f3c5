"""plenvar: the collection's weak order module (small stand-in).

Only what the compiled modules use: ``WeakOrder.showWeakOrder``, which prints
a weak order given as ranked categories.
"""

__all__ = ["WeakOrder"]


class WeakOrder:
    """Weak order of a digraph's actions."""

    def showWeakOrder(self, rankingByChoosing=None):
        """Prints the ranked categories of `rankingByChoosing`.

        `rankingByChoosing` is a mapping whose entry "result" lists pairs
        ((rank, best actions), (rank, worst actions)), best pair first: the
        best halves are printed first to last, then the worst halves last to
        first, each as its rank and its actions; empty halves are left out, and
        a half that is the best half of the same pair (the median) is printed
        once.
        """
        if rankingByChoosing is None:
            rankingByChoosing = getattr(self, "rankingByChoosing")
        entries = list(rankingByChoosing["result"])
        print("Ranking by Choosing and Rejecting")
        for (rank, best), _ in entries:
            if best:
                print(" %s: %s" % (rank, ", ".join(str(x) for x in best)))
        for (_, best), (rank, worst) in reversed(entries):
            if worst and worst is not best:
                print(" %s: %s" % (rank, ", ".join(str(x) for x in worst)))
