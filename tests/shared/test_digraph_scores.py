"""Gamma sets and Copeland / net-flows rankings of the collection's digraph
classes: the native road (module _digraph_scores, for relations of exact
ints) against the Python road of nodara and ostravel, on the same objects."""

import os
import random
import subprocess
import sys
import textwrap
from collections import OrderedDict
from decimal import Decimal

import pytest

import _digraph_scores
import nodara
import ostravel
from support import assert_same_as_twin, relation_table, run_child, typed

OPERATIONS = ["gammaSets", "notGammaSets", "computeCopelandRanking", "computeNetFlowsRanking"]


class Digraph(ostravel.BipolarOutrankingDigraph):
    """A bare digraph: actions, valuation domain and relation."""

    def __init__(self, relation, actions=None, med=0):
        self.actions = OrderedDict((x, {"name": str(x)}) for x in relation) if actions is None else actions
        self.valuationdomain = {"min": -10, "med": med, "max": 10}
        self.relation = relation


@pytest.fixture
def python_road(monkeypatch):
    """Runs an operation with the native module out of reach."""

    def run(g, op):
        with monkeypatch.context() as m:
            m.setattr(nodara, "_native", None)
            m.setattr(ostravel, "_native", None)
            return getattr(g, op)()

    return run


def assert_same_roads(g, python_road, ops=OPERATIONS):
    """Each operation returns on the native road what it returns on the
    Python road: the same result, with its containers' types and orders."""
    for op in ops:
        _, error, _ = assert_same_as_twin(getattr(g, op), lambda: python_road(g, op), view=typed)
        assert error is None, op


KEY_KINDS = {
    "1..n": lambda n, rnd: list(range(1, n + 1)),
    "shuffled": lambda n, rnd: rnd.sample(range(-3 * n - 5, 3 * n + 5), n),
    # Keys sharing their low bits collide in every table: long probe runs.
    "colliding": lambda n, rnd: [i << 24 for i in rnd.sample(range(-n, n + 1), n)],
    # -1 and -2 hash alike; keys beyond the 61-bit hash modulus wrap around.
    "wide": lambda n, rnd: rnd.sample([-1, -2, 2**61 - 1, 2**61, 2**62 + 3, -(2**63)] + list(range(10**12, 10**12 + n)), n),
    "text": lambda n, rnd: ["a%03d" % i for i in rnd.sample(range(1000), n)],
    "mixed": lambda n, rnd: [i if i % 2 else "k%d" % i for i in range(n)],
}


def tied_relation(keys, rnd, med=0, spread=3):
    """Values around med with many ties at it; the diagonal holds med."""
    return relation_table(keys, lambda: med + rnd.choice([0, 0, 0] + list(range(-spread, spread + 1))), med)


@pytest.mark.parametrize("kind", sorted(KEY_KINDS))
@pytest.mark.parametrize("n", [0, 1, 2, 5, 33, 140])
def test_native_and_python_roads_agree_on_random_relations(kind, n, python_road):
    rnd = random.Random("%s-%d" % (kind, n))
    keys = KEY_KINDS[kind](n, rnd)
    for med in (0, 7):
        g = Digraph(tied_relation(keys, rnd, med), med=med)
        # The native road is the one taken.
        assert _digraph_scores.gamma_sets(g.relation, keys, med, False) is not None
        assert _digraph_scores.copeland_ranking(g.relation, keys, med) is not None
        assert_same_roads(g, python_road)


def test_set_tables_iterate_like_sets_filled_one_key_at_a_time(python_road):
    # Large sets grow through several table sizes; colliding and negative
    # keys exercise the probe sequence after each growth.
    rnd = random.Random(5)
    keys = [rnd.choice([1, -1, 3]) * (i << rnd.choice([0, 7, 13, 31])) for i in range(1, 400)]
    keys = list(dict.fromkeys(keys))
    relation = {x: {y: rnd.choice([-1, 1, 1, 1]) for y in keys} for x in keys}
    assert_same_roads(Digraph(relation), python_road, ["gammaSets", "notGammaSets"])


def test_relations_read_by_lookup(python_road):
    # Rows holding the keys in another order, as other (equal) int objects,
    # with extra keys, as OrderedDicts moved around: read by lookup.
    rnd = random.Random(3)
    keys = [10**6 + i for i in range(40)]
    relation = OrderedDict()
    for x in keys:
        row = {y: rnd.randint(-2, 2) for y in rnd.sample(keys, len(keys))}
        if x % 3 == 0:
            row = {int(str(y)): v for y, v in row.items()}
        if x % 5 == 0:
            row["extra"] = 1.5
        if x % 7 == 0:
            row = OrderedDict(row)
            row.move_to_end(keys[0], last=False)
        del row[x]  # the diagonal is never read
        relation[x] = row
    g = Digraph(relation)
    assert _digraph_scores.gamma_sets(relation, keys, 0, True) is not None
    assert_same_roads(g, python_road)


class IntSub(int):
    pass


def plain(n=4):
    return {x: {y: (x * y) % 5 - 2 for y in range(1, n + 1)} for x in range(1, n + 1)}


def with_cell(value, x=2, y=3):
    r = plain()
    r[x][y] = value
    return r


# Relations that the native road does not read: it answers None and the
# Python road gives the result.
OTHER_VALUES = [
    ("float cell", with_cell(0.5)),
    ("Decimal cell", with_cell(Decimal("1"))),
    ("bool cell", with_cell(True)),
    ("int subclass cell", with_cell(IntSub(2))),
    ("cell beyond 32 bits", with_cell(2**40)),
    ("row as dict subclass", {**plain(), 2: type("D", (dict,), {})(plain()[2])}),
    ("relation as dict subclass", type("D", (dict,), {})(plain())),
    ("tuple key in a row", {**plain(), 2: {**plain()[2], (1, 2): 0}}),
]


@pytest.mark.parametrize("label,relation", OTHER_VALUES, ids=[c[0] for c in OTHER_VALUES])
def test_other_values_take_the_python_road(label, relation, python_road):
    keys = list(relation)
    assert _digraph_scores.gamma_sets(relation, keys, 0, False) is None
    assert _digraph_scores.copeland_ranking(relation, keys, 0) is None
    assert _digraph_scores.net_flows_ranking(relation, keys) is None
    assert_same_roads(Digraph(relation), python_road)


@pytest.mark.parametrize(
    "label,actions,med",
    [
        ("float median", None, 0.0),
        ("bool keys", OrderedDict([(True, {}), (2, {})]), 0),
        ("repeated keys", [1, 2, 2], 0),
        ("a key beyond 64 bits", [1, 2**70], 0),
    ],
)
def test_other_keys_and_medians_take_the_python_road(label, actions, med, python_road):
    keys = list(actions) if actions is not None else [1, 2, 3]
    relation = {x: {y: 1 for y in keys} for x in keys}
    assert _digraph_scores.gamma_sets(relation, keys, med, False) is None
    assert_same_roads(Digraph(relation, actions=actions, med=med), python_road)


# Faulty relations: both roads fail with the same error.
FAULTS = [
    ("missing row", lambda: {1: {2: 1}, 2: {1: 1}, 3: {1: 1, 2: 1}}, [1, 2, 3, 4]),
    ("missing cell", lambda: {1: {2: 1, 3: 1}, 2: {1: 1, 3: 1}, 3: {1: 1}}, [1, 2, 3]),
    ("row is None", lambda: {1: {2: 1}, 2: None}, [1, 2]),
    ("cell is None", lambda: {1: {2: None}, 2: {1: 1}}, [1, 2]),
    ("relation is None", lambda: None, [1, 2]),
    ("text cell", lambda: {1: {2: "x"}, 2: {1: 1}}, [1, 2]),
]


@pytest.mark.parametrize("label,make,keys", FAULTS, ids=[f[0] for f in FAULTS])
@pytest.mark.parametrize("op", OPERATIONS)
def test_faulty_relations_fail_alike(label, make, keys, op, python_road):
    g = Digraph(make(), actions=OrderedDict((k, {}) for k in keys))

    def on_the_python_road():
        g.relation = make()
        return python_road(g, op)

    _, error, _ = assert_same_as_twin(getattr(g, op), on_the_python_road, view=typed)
    assert error is not None


class Loud:
    """A row key whose hash is an action's and whose equality is recorded."""

    calls = 0

    def __hash__(self):
        return hash(2)

    def __eq__(self, other):
        Loud.calls += 1
        return False


def test_user_code_in_a_row_runs_only_on_the_python_road(python_road):
    relation = {1: {2: 1, Loud(): 0}, 2: {1: -1}}
    g = Digraph(relation, actions=OrderedDict([(1, {}), (2, {})]))
    for op in OPERATIONS:
        Loud.calls = 0
        native = {}

        def on_the_python_road():
            native["calls"], Loud.calls = Loud.calls, 0
            return python_road(g, op)

        assert_same_as_twin(getattr(g, op), on_the_python_road, view=typed)
        assert native["calls"] == Loud.calls


def test_rankings_are_stored_and_ties_keep_the_order_of_actions():
    keys = [5, 3, 9, 1]
    relation = {x: {y: 0 for y in keys} for x in keys}
    relation[9][1] = 4
    relation[1][9] = -4
    g = Digraph(relation)
    assert g.computeCopelandRanking() == [9, 5, 3, 1] == g.copelandRanking
    assert g.computeNetFlowsRanking() == [9, 5, 3, 1] == g.netFlowsRanking
    assert type(g.copelandRanking) is list


def test_outranking_digraph_gamma_sets_take_the_native_road(python_road):
    from support import tableau
    from support.digraphs import G

    g = G(tableau(n=60, nc=5, seed=4))
    keys = list(g.actions)
    assert typed(g.gamma) == typed(_digraph_scores.gamma_sets(g.relation, keys, 0, False))
    assert typed(g.gamma) == typed(python_road(g, "gammaSets"))
    assert typed(g.notGamma) == typed(python_road(g, "notGammaSets"))
    assert_same_roads(g, python_road, ["computeCopelandRanking", "computeNetFlowsRanking"])


def test_native_functions_check_their_arity():
    with pytest.raises(TypeError):
        _digraph_scores.gamma_sets({}, [])
    with pytest.raises(TypeError):
        _digraph_scores.net_flows_ranking({}, [], 0)


def test_ordered_rows_read_on_helper_threads_in_a_fresh_process():
    # The first relation a process reads: a dict of OrderedDict rows, large
    # enough for helper threads.
    code = textwrap.dedent(
        """
        from collections import OrderedDict
        import _digraph_scores
        keys = list(range(1, 801))
        relation = {x: OrderedDict((y, (x + y) % 3 - 1) for y in keys) for x in keys}
        sets = _digraph_scores.gamma_sets(relation, keys, 0, False)
        print(len(sets), sum(len(s) for s, _ in sets.values()))
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    want = sum(1 for x in range(1, 801) for y in range(1, 801) if x != y and (x + y) % 3 == 2)
    assert out.stdout.split() == ["800", str(want)]


def test_a_long_reading_stops_on_ctrl_c():
    # A SIGINT raised while the native road reads a large relation ends the
    # call with KeyboardInterrupt (signals are looked at between blocks).
    # The handler raises only within a call of gamma_sets (support.interrupts:
    # the signal is sent until it lands there): a call that looked at no
    # signal would let all 400 calls run to their end.
    code = """
        from support import interrupts
        import _digraph_scores
        keys = list(range(2500))
        row = {y: 1 for y in keys}
        relation = {x: row for x in keys}
        interrupts.interrupt(interrupts.in_calls_given(lambda: keys))
        try:
            for _ in range(400):
                _digraph_scores.gamma_sets(relation, keys, 0, True)
            print("not interrupted")
        except KeyboardInterrupt:
            print("interrupted")
        """
    out = run_child(code, text=True)
    assert out.stdout.strip() == "interrupted", out.stderr


@pytest.mark.skipif(_digraph_scores.set_tables, reason="the sets' tables are laid out by helper threads here")
def test_ctrl_c_stops_sets_made_by_calls():
    # Made by calls, the 3,000 sets of 1,499 members each take a good part of
    # a second.  A SIGINT that comes while they are filled is handled there:
    # the handler sees fewer references to the last key than a whole result
    # holds (one per set that holds it), where it would see them all had the
    # call handled the signal only once it ended.  The handler raises only
    # within a call of gamma_sets once a quarter of those references are in
    # place (the sets are being filled), the signal sent until it lands
    # there; a call that ends before it lands is made again, at most 5
    # times.
    code = """
        import sys, _digraph_scores
        from support import interrupts
        keys = [10**6 + i for i in range(1500)]
        row = {y: 1 for y in keys}
        relation = {x: row for x in keys}
        whole = _digraph_scores.gamma_sets(relation, keys, 0, False)
        refs_of_whole = sys.getrefcount(keys[-1])
        del whole
        refs_before = sys.getrefcount(keys[-1])
        in_call = interrupts.in_calls_given(lambda: relation)
        seen = []

        def filling(frame):
            refs = sys.getrefcount(keys[-1])
            if in_call(frame) and refs - refs_before >= (refs_of_whole - refs_before) // 4:
                seen.append(refs)
                return True
            return False

        interrupts.interrupt(filling)
        try:
            for _ in range(5):
                _digraph_scores.gamma_sets(relation, keys, 0, False)
            print("not interrupted")
        except KeyboardInterrupt:
            print("in the call" if seen[0] < refs_of_whole else "at its end")
        """
    out = run_child(code, text=True)
    assert out.stdout.strip() == "in the call", out.stderr


def large_relation(keys, seed):
    """Enough members for the road that lays out many sets at once."""
    rnd = random.Random(seed)
    return {x: {y: rnd.choice([-2, -1, 0, 1, 1, 2]) for y in keys} for x in keys}


@pytest.mark.parametrize("n", [3, 60, 500])
@pytest.mark.parametrize("below", [False, True])
def test_sets_hold_one_reference_to_each_member(n, below):
    # Keys that no other object shares: their reference counts show every
    # reference that the sets take and give back.
    keys = [10**9 + 7 * i for i in range(n)] if n % 2 else ["key%d" % i for i in range(n)]
    relation = large_relation(keys, n)

    def counts():
        return [sys.getrefcount(k) for k in keys]

    before = counts()
    sets = _digraph_scores.gamma_sets(relation, keys, 0, below)
    # The sets holding each key, and the result's own key.
    holding = [b + 1 + sum(k in s for pair in sets.values() for s in pair) for k, b in zip(keys, before)]
    assert counts() == holding
    del sets
    assert counts() == before


@pytest.mark.parametrize("enabled", [True, False])
def test_the_collector_is_left_as_it_was(enabled):
    import gc

    keys = list(range(500))
    relation = large_relation(keys, 1)
    runs = []
    callback = lambda phase, info: runs.append(phase)  # noqa: E731
    was, threshold = gc.isenabled(), gc.get_threshold()
    gc.callbacks.append(callback)
    try:
        # The youngest generation's threshold of 3.10 to 3.12 (3.13 has 2000,
        # more than the call's 1,500 new containers): an enabled collector
        # runs for the call on every version.
        gc.set_threshold(700, *threshold[1:])
        (gc.enable if enabled else gc.disable)()
        sets = _digraph_scores.gamma_sets(relation, keys, 0, False)
        assert gc.isenabled() is enabled
        # A disabled collector never runs for the call.
        assert bool(runs) is enabled
    finally:
        gc.callbacks.remove(callback)
        gc.set_threshold(*threshold)
        (gc.enable if was else gc.disable)()
    assert sum(len(s) for pair in sets.values() for s in pair) > 2**16


@pytest.mark.skipif(not _digraph_scores.set_tables, reason="sets made by calls are never empty before they are filled")
def test_sets_changed_by_a_collection_before_they_are_filled():
    # A collector callback reaches the new, still empty sets and adds a key to
    # each: the sets then get their members one by one, and every reference
    # is given back when the result goes.
    code = textwrap.dedent(
        """
        import gc, random, sys, _digraph_scores
        keys = [10**9 + i for i in range(500)]
        rnd = random.Random(2)
        relation = {x: {y: rnd.choice([-1, 0, 1, 1]) for y in keys} for x in keys}
        marker = 10**12 + 1
        def tamper(phase, info):
            if phase == "stop":
                for o in gc.get_objects():
                    if type(o) is set and not o:
                        o.add(marker)
        before = [sys.getrefcount(k) for k in keys]
        gc.callbacks.append(tamper)
        sets = _digraph_scores.gamma_sets(relation, keys, 0, False)
        gc.callbacks.remove(tamper)
        expected = {x: ({y for y in keys if y != x and relation[x][y] > 0} | {marker},
                        {y for y in keys if y != x and relation[y][x] > 0} | {marker}) for x in keys}
        print(sets == expected)
        del sets, expected
        gc.collect()
        print([sys.getrefcount(k) for k in keys] == before)
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True"]


def test_the_set_tables_are_checked_and_laid_out_on_this_interpreter():
    # The set tables are laid out on CPython 3.10 and 3.11, whose set layout
    # the module knows; a later version takes the public road by itself, and
    # so does a build with the public C API only (its pass of the suite sets
    # TARQUELL_PUBLIC_API_ONLY): both make their sets by calls.
    known_layout = sys.implementation.name == "cpython" and sys.version_info[:2] in ((3, 10), (3, 11))
    public_build = os.environ.get("TARQUELL_PUBLIC_API_ONLY") == "1"
    assert _digraph_scores.set_tables is (known_layout and not public_build)


@pytest.mark.parametrize("kind", ["1..n", "colliding", "wide", "text", "mixed"])
def test_sets_made_by_calls_are_the_same(kind, python_road, monkeypatch):
    # The road taken where the interpreter's set tables are not known.
    monkeypatch.setattr(_digraph_scores, "set_tables", False)
    rnd = random.Random(kind)
    for n in (0, 1, 5, 140):
        keys = KEY_KINDS[kind](n, rnd)
        g = Digraph(tied_relation(keys, rnd))
        assert_same_roads(g, python_road, ["gammaSets", "notGammaSets"])
