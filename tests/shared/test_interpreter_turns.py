"""The other Python threads have their turn during a long construction.

A construction on its default road makes its results with the interpreter
lock held; its long loops give the lock up at the interpreter's switch
interval, where another thread may run without any harm to what the loop
makes or reads.  Another thread runs while such a loop runs (it sees the loop
half done), and threads that read the tableau or put equal values in place
of its values and names while the constructions run leave every result as
the construction alone makes it.  The switch interval is made as small as
it can be, so that the loops give many turns, whatever the machine's speed.
"""

import threading

import pytest

import bivalor
import lentivo
import morvane
import quillet


def cost_benefit(n):
    return quillet.cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=7, seed=3)


class Beside:
    """A thread running step() over and over while the block runs."""

    def __init__(self, step):
        self.step, self.steps = step, 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set() and self.step() is not False:
            self.steps += 1

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(60)
        assert not self.thread.is_alive()


def test_another_thread_runs_while_a_long_loop_runs(fast_switching):
    # The closing record of cQuantilesRankingDigraph writes each action's
    # component into the tableau's action records in one loop (in the order
    # of the records' places in memory): a thread that has its turn during
    # that loop finds some of the actions marked and others not yet, among
    # actions taken all along the boosted ranking.
    # The loop gives its turns, but a loaded machine may leave the other
    # thread without a CPU for the whole loop: the construction is then made
    # again, on a new tableau, a few times.
    reference = lentivo.cQuantilesRankingDigraph(cost_benefit(50000), quantiles=10)
    assert reference.nbrComponents > 1
    for _ in range(5):
        t = cost_benefit(50000)
        sample = [t.actions[x] for x in reference.boostedRanking[::100]]
        assert not any("component" in record for record in sample)
        seen = []

        def look():
            marked = sum("component" in record for record in sample)
            if 0 < marked < len(sample):
                seen.append(True)
                return False
            return None

        with Beside(look):
            g = lentivo.cQuantilesRankingDigraph(t, quantiles=10)
        assert g.boostedRanking == reference.boostedRanking
        if seen:
            break
    assert seen == [True]


def standard(n):
    return quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=7, seed=3)


# Each construction on its default road, on a new tableau, and what of it is
# compared.
CONSTRUCTIONS = {
    "ranking": (lambda: cost_benefit(20000), lambda t: lentivo.cQuantilesRankingDigraph(t, quantiles=10),
                lambda g: (g.boostedRanking, g.decomposition, g.fillRate)),
    "sparse": (lambda: cost_benefit(3000), lambda t: lentivo.SparseIntegerOutrankingDigraph(t, quantiles=5),
               lambda g: (g.boostedRanking, g.decomposition,
                          [dict(r["subGraph"].relation) for r in g.components.values()])),
    "sorting": (lambda: standard(20000), lambda t: morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=10),
                lambda g: (g.relation, g.sorting, g.categoryContent)),
    "outranking": (lambda: standard(400), bivalor.IntegerBipolarOutrankingDigraph,
                   lambda g: (g.relation, g.gamma, g.notGamma)),
}


def readers_and_replacers(t):
    """Steps of threads beside a construction on t: one reads every
    performance and action record, one puts a new float of the same value in
    place of each performance (the old one is freed), one a new str of the
    same text in place of each action's name."""
    keys = list(t.actions)
    rows = [t.evaluation[c] for c in t.criteria]
    position = [0, 0]

    def read():
        for row in rows:
            sum(row[x] for x in keys[:200])
        [t.actions[x]["name"] for x in keys[:200]]

    def replace_performances():
        x = keys[position[0] % len(keys)]
        position[0] += 1
        for row in rows:
            row[x] = -(-row[x])  # the same bits, a new object

    def replace_names():
        record = t.actions[keys[position[1] % len(keys)]]
        position[1] += 1
        record["name"] = "".join(list(record["name"]))

    return read, replace_performances, replace_names


@pytest.mark.parametrize("kind", sorted(CONSTRUCTIONS))
def test_turns_leave_the_results_as_they_are(kind, fast_switching):
    make, build, result = CONSTRUCTIONS[kind]
    expected = result(build(make()))
    t = make()
    read, replace_performances, replace_names = readers_and_replacers(t)
    with Beside(read) as reader, Beside(replace_performances) as replacer, Beside(replace_names):
        g = build(t)
    assert result(g) == expected
    assert reader.steps > 0 and replacer.steps > 0
