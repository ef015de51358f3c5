"""A native loop that reads the program's objects holds what it has read
across every point where the program's code can run (a signal handler at a
poll for signals, the __eq__ of a key in a look-up, a rich comparison of a
value), so that code which rebinds the entry it came from, to an equal
copy, changes nothing: the call gives the result it gives without it.

Each case runs in a child interpreter with the debug allocator, which fills
freed memory, so that an object read after its last reference was dropped
crashes the child or changes the result rather than going unnoticed."""

import json
import textwrap

from support.processes import run_child

DEBUG = {"PYTHONMALLOC": "debug"}


def results(script, env=None):
    proc = run_child(script, text=True, env={**DEBUG, **(env or {})})
    assert proc.returncode == 0, "the child ended with %d\n%s" % (proc.returncode, proc.stderr[-5000:])
    return json.loads(proc.stdout.splitlines()[-1])


def test_determinateness_while_a_signal_handler_rebinds_relation_rows():
    """The determinateness polls for signals between the helpers' chunks
    (tiny blocks: many chunks); the handler rebinds a row of the relation
    to an equal dict at each poll."""
    got = results("""
        import json, random, signal, time
        import bivalor, quillet
        t = quillet.cRandomPerformanceTableau(numberOfActions=1200, numberOfCriteria=3, seed=1)
        g = bivalor.IntegerBipolarOutrankingDigraph(t)
        expected = g.computeDeterminateness()
        keys, rng, rebound = list(g.relation), random.Random(1), [0]
        def handler(*args):
            x = rng.choice(keys)
            g.relation[x] = dict(g.relation[x])
            rebound[0] += 1
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        same, runs, began = 0, 0, time.monotonic()
        while runs < 3 or time.monotonic() - began < 1.0:
            same += g.computeDeterminateness() == expected
            runs += 1
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(json.dumps([same, runs, rebound[0] > 0]))
        """, env={"TARQUELL_PARALLEL_TEST": "2"})
    same, runs, rebound = got
    assert rebound and same == runs, got


def test_sparse_correlation_with_a_row_rebound_by_a_key_of_the_row():
    """A row of the other relation (a dict of dicts) holds, besides the
    actions, a key whose hash is an action's: its __eq__, run by the look-up
    of that action in the row, rebinds the relation's entry for the row to
    an equal copy, once."""
    got = results("""
        import json
        import bivalor, lentivo, quillet
        t = lambda: quillet.cRandomCBPerformanceTableau(numberOfActions=60, seed=3)
        s = lentivo.SparseIntegerOutrankingDigraph(t(), quantiles=5)
        b = bivalor.IntegerBipolarOutrankingDigraph(t())
        keys = list(b.relation)
        class Key:
            def __init__(self, owner, like):
                self.owner, self.like, self.armed = owner, like, False
            def __hash__(self):
                return hash(self.like)
            def __eq__(self, other):
                if self.armed:
                    self.armed = False
                    b.relation[self.owner] = dict(b.relation[self.owner])
                return False
        planted = []
        for i, x in enumerate(keys):
            k = Key(x, keys[(i + 1) % len(keys)])
            planted.append(k)
            b.relation[x] = {k: 0, **b.relation[x]}
        expected = s.computeOrdinalCorrelation(b)
        for k in planted:
            k.armed = True
        got = s.computeOrdinalCorrelation(b)
        print(json.dumps([got == expected, sum(not k.armed for k in planted), repr(got), repr(expected)]))
        """)
    same, fired = got[:2]
    assert fired > 0 and same, got


def test_relation_with_values_whose_comparison_rebinds_them():
    """The performances read by the relation kernel are numbers of a float
    type whose == with the missing-data marker rebinds the evaluation's entry
    for the number to an equal one, once, and leaves the comparison to the
    marker (which reads the number again)."""
    got = results("""
        import json
        import bivalor, quillet
        t = quillet.cRandomPerformanceTableau(numberOfActions=40, numberOfCriteria=4, seed=2)
        g = bivalor.IntegerBipolarOutrankingDigraph(t)
        actions = list(t.actions)
        ev = {c: dict(row) for c, row in t.evaluation.items()}  # the performances read
        fired = [0]
        class Num(float):
            armed = False
            def __eq__(self, other):
                if self.armed:
                    c, x = self.where
                    ev[c][x] = number(float(self), c, x)
                    self.armed = False
                    fired[0] += 1
                    return NotImplemented
                return float.__eq__(self, other)
            __hash__ = float.__hash__
        def number(v, c, x, armed=False):
            n = Num(v)
            n.where, n.armed = (c, x), armed
            return n
        def relation(armed):
            # The rows of ev hold the only references to their numbers.
            for c in ev:
                ev[c] = {x: number(float(v), c, x, armed) for x, v in ev[c].items()}
            return g._constructRelationSimple(t.criteria, ev, initial=actions, terminal=actions)
        expected = relation(False)
        got = relation(True)
        fired = fired[0]
        print(json.dumps([got == expected, fired]))
        """)
    same, fired = got
    assert fired > 0 and same, got


# A list of ours handed to a function of the program's (a replaced function
# of random or of multiprocessing.connection), which empties it; what the
# call then reads of the list is what Python code reads of it: the items
# it held, or an IndexError, never freed memory.
REPLACED_FUNCTIONS = {
    "the modes of the triangular law, given to random.choice": ("""
        random.choice = lambda seq: (seq.clear(), 25.0)[1]
        t = quillet._cRandomCoalitionsPerformanceTableau(numberOfActions=5, Coalitions=False, seed=1)
        print(json.dumps(len(t.actions)))
        """, 5),
    "the objectives' keys, given to random.choice": ("""
        def choice(seq):
            first = seq[0]
            if isinstance(first, str):
                seq.clear()
            return first
        random.choice = choice
        try:
            quillet.cRandom3ObjectivesPerformanceTableau(numberOfActions=5, numberOfCriteria=4, seed=1)
        except IndexError as e:
            print(json.dumps(str(e)))
        """, "list index out of range"),
    "the ranks, given to random.shuffle, whose items empty the list when converted": ("""
        class Rank:
            def __init__(self, ranks):
                self.ranks = ranks
            def __float__(self):
                self.ranks.clear()
                return 1.0
        random.shuffle = lambda ranks: ranks.__setitem__(slice(None), [Rank(ranks)] * len(ranks))
        try:
            quillet.cRandomRankPerformanceTableau(numberOfActions=5, seed=1)
        except IndexError as e:
            print(json.dumps(str(e)))
        """, "list index out of range"),
    "the workers' sentinels, given to multiprocessing.connection.wait": ("""
        import bivalor, multiprocessing.connection
        t = quillet.cRandomPerformanceTableau(numberOfActions=30, seed=1)
        expected = bivalor.IntegerBipolarOutrankingDigraph(t).relation
        multiprocessing.connection.wait = lambda sentinels, timeout=None: (sentinels.clear(), [])[1]
        g = bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2)
        print(json.dumps(g.relation == expected))
        """, True),
}


def test_a_list_emptied_by_a_replaced_library_function():
    for what, (body, expected) in REPLACED_FUNCTIONS.items():
        got = results("import json, random, quillet\n" + textwrap.dedent(body))
        assert got == expected, what
