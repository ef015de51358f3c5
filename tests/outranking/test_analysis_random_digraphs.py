"""The compiled analysis methods against the plain-Python reading of their
behaviour (support.analysis_reference), on a few hundred small random
digraphs: ties, indeterminate pairs, different valuation domains, decimal and
float relations, operation relations, rankings with repeated keys, a digraph
against itself."""

import random
from decimal import Decimal
from functools import partial

import pytest

import bivalor
from support import NoTruth, assert_same_as_twin, f32, relation_table
from support import analysis_reference as ref

CLS = bivalor.IntegerBipolarOutrankingDigraph
SEEDS = range(300)


def hand_digraph(actions, relation, domain, name="rnd", criteria=None, runTimes=None,
         nbrThreads=1, order=None):
    g = CLS.__new__(CLS)
    g.name = name
    g.actions = actions
    g.order = len(actions) if order is None else order
    g.criteria = criteria if criteria is not None else {"g1": {}, "g2": {}}
    g.valuationdomain = domain
    g.relation = relation
    if runTimes is not None:
        g.runTimes = runTimes
    if nbrThreads is not None:
        g.nbrThreads = nbrThreads
    return g


def domain_of(maximum):
    return {"min": -maximum, "med": 0 * maximum, "max": maximum,
            "hasIntegerValuation": True}


def random_keys(rnd, n):
    keys = rnd.sample(range(-6, 60), n)
    rnd.shuffle(keys)
    return keys


def random_value(rnd, maximum, kind, wild):
    """A relation value on the scale [-maximum, maximum], favouring 0 and the
    bounds (ties, indeterminate pairs); now and then outside the domain."""
    m = int(maximum)
    pick = rnd.random()
    if pick < 0.25:
        v = 0
    elif pick < 0.45:
        v = rnd.choice((-m, m))
    else:
        v = rnd.randint(-m, m)
    if wild and rnd.random() < 0.15:
        v = rnd.choice((-1, 1)) * (m + rnd.randint(1, 4))
    if kind == "int":
        return v
    if kind == "decimal":
        return Decimal("%.2f" % (v + rnd.choice((0, 0, 0.25, -0.5, 0.75)) * (v != 0)))
    return v * 1.0 + rnd.choice((0.0, 0.55, -0.1, 0.5)) * (v != 0)


def mixed_relation(rnd, keys, maximum, kind="int", wild=False, diagonal=True):
    zero = 0 if kind == "int" else (Decimal("0.00") if kind == "decimal" else 0.0)
    return relation_table(keys, lambda: random_value(rnd, maximum, kind, wild), zero, with_diagonal=diagonal)


def random_digraph(rnd, keys=None, kind=None, maximum=None):
    n = rnd.randint(0, 6) if keys is None else len(keys)
    keys = random_keys(rnd, n) if keys is None else keys
    kind = kind or rnd.choice(("int", "int", "int", "decimal"))
    if maximum is None:
        maximum = rnd.choice((1, 2, 3, 5, 7, 10, 1000))
        if kind == "decimal" and rnd.random() < 0.5:
            maximum = Decimal("%d.00" % maximum)
    wild = rnd.random() < 0.2
    relation = mixed_relation(rnd, keys, maximum, kind, wild, diagonal=rnd.random() < 0.9)
    actions = {k: {"name": "action %d" % k} for k in keys}
    return hand_digraph(actions, relation, domain_of(maximum))


class OperationRelation:
    """A digraph-like object whose relation is an operation (as the sparse
    digraphs have), holding the same values as a nested mapping."""

    def __init__(self, relation, maximum):
        self._relation = relation
        self.valuationdomain = domain_of(maximum)

    def relation(self, x, y):
        return self._relation[x][y]


class PlainOther:
    def __init__(self, relation, maximum):
        self.relation = relation
        self.valuationdomain = domain_of(maximum)


def random_other(rnd, g):
    keys = list(g.actions)
    choice = rnd.random()
    if choice < 0.15:
        return g
    maximum = rnd.choice((1, 2, 3, 5, 7, 10, int(g.valuationdomain["max"])))
    kind = rnd.choice(("int", "int", "decimal", "float"))
    if kind != "int" and rnd.random() < 0.5:
        maximum = Decimal("%d.00" % maximum) if kind == "decimal" else float(maximum)
    relation = mixed_relation(rnd, keys, maximum, kind, wild=rnd.random() < 0.2)
    if choice < 0.3:
        return OperationRelation(relation, maximum)
    if choice < 0.35 and keys:
        # a pair missing from the mapping, which cannot be called: its KeyError
        del relation[keys[0]][keys[-1]]
        return PlainOther(relation, maximum)
    if choice < 0.6:
        actions = {k: {"name": str(k)} for k in reversed(keys)}
        return hand_digraph(actions, relation, domain_of(maximum))
    return PlainOther(relation, maximum)


def random_ranking(rnd, g):
    keys = list(g.actions)
    pick = rnd.random()
    if pick < 0.4:
        ranking = keys[:]
        rnd.shuffle(ranking)
    elif pick < 0.6:
        ranking = rnd.sample(keys, rnd.randint(0, len(keys)))
    elif pick < 0.9 and keys:
        ranking = [rnd.choice(keys) for _ in range(rnd.randint(0, 7))]
    else:
        ranking = keys[:] + [99]
    return ranking if rnd.random() < 0.7 else tuple(ranking)


def copies(seed, build):
    """Two equal objects built from one seed (one per side of a comparison)."""
    return build(random.Random(seed)), build(random.Random(seed))


@pytest.mark.parametrize("seed", SEEDS)
def test_ordinal_correlation(seed):
    rnd = random.Random(seed)
    g = random_digraph(rnd)
    other = random_other(rnd, g)
    debug = seed % 10 == 0
    assert_same_as_twin(g.computeOrdinalCorrelation, partial(ref.ordinal_correlation, g), other, debug)


@pytest.mark.parametrize("seed", SEEDS)
def test_ranking_and_order_correlation(seed):
    rnd = random.Random(seed)
    g = random_digraph(rnd)
    ranking = random_ranking(rnd, g)
    debug = seed % 7 == 0
    assert_same_as_twin(g.computeRankingCorrelation, partial(ref.ranking_correlation, g), ranking, debug)
    assert_same_as_twin(g.computeOrderCorrelation, partial(ref.order_correlation, g), ranking, debug)


@pytest.mark.parametrize("seed", SEEDS)
def test_size_and_determinateness(seed):
    rnd = random.Random(seed)
    g = random_digraph(rnd)
    assert_same_as_twin(g.computeSize, partial(ref.size, g))
    assert_same_as_twin(g.computeDeterminateness, partial(ref.determinateness, g))


def random_described(rnd):
    g = random_digraph(rnd, keys=random_keys(rnd, rnd.randint(1, 5)))
    runTimes = {"totalTime": rnd.random(), "dataInput": rnd.random(),
                "computeRelation": rnd.random(), "gammaSets": rnd.random()}
    pick = rnd.random()
    if pick < 0.15:
        del runTimes["gammaSets"]
    elif pick < 0.25:
        runTimes["computeRelation"] = "slow"
    elif pick < 0.3:
        runTimes = None
    if runTimes is not None:
        g.runTimes = runTimes
    pick = rnd.random()
    if pick < 0.15:
        del g.nbrThreads
    elif pick < 0.25:
        g.nbrThreads = "many"
    else:
        g.nbrThreads = rnd.randint(1, 8)
    if rnd.random() < 0.3:
        g.extra = [1, 2]
    return g


@pytest.mark.parametrize("seed", SEEDS[:120])
def test_description(seed):
    compiled, second = copies(seed, random_described)
    assert_same_as_twin(partial(repr, compiled), partial(ref.description, second))
    assert compiled.__dict__.keys() == second.__dict__.keys()
    assert getattr(compiled, "nbrThreads", None) == getattr(second, "nbrThreads", None)


def random_listing(rnd):
    n = rnd.randint(0, 5)
    text_keys = rnd.random() < 0.4
    keys = ["a%d" % k for k in random_keys(rnd, n)] if text_keys else random_keys(rnd, n)
    actions = {}
    for k in keys:
        record = {"name": "name of %s" % k}
        if rnd.random() < 0.5:
            record["shortName"] = "s%s" % k
        if rnd.random() < 0.5:
            record["comment"] = "comment %s" % k
        if rnd.random() < 0.05:
            del record["name"]
        actions[k] = record
    if n and rnd.random() < 0.05:
        actions["mixed"] = {"name": "mixed key"}
    return hand_digraph(actions, {}, domain_of(1))


@pytest.mark.parametrize("seed", SEEDS[:120])
@pytest.mark.parametrize("alphabetic", [False, True, 1, "yes", 0, ""])
def test_show_actions(seed, alphabetic):
    compiled, second = copies(seed, random_listing)
    assert_same_as_twin(compiled.showActions, partial(ref.show_actions, second), alphabetic)


def adversarial_digraph(rnd):
    """A digraph record with the rough edges the methods must handle the
    documented way: text, float or out-of-range keys, values beyond 32 bits,
    a median other than 0, an `order` that is not the number of actions,
    relation rows beyond the actions or missing cells."""
    g = random_digraph(rnd, keys=random_keys(rnd, rnd.randint(2, 5)))
    keys = list(g.actions)
    x, y = keys[0], keys[-1]
    pick = rnd.randrange(9)
    if pick == 0:
        g.actions = {"t%d" % k: v for k, v in g.actions.items()}
        g.relation = {"t%d" % k: {"t%d" % c: v for c, v in row.items()}
                      for k, row in g.relation.items()}
    elif pick == 1:
        g.relation[x][y] = rnd.choice((2 ** 31, -(2 ** 31) - 1, 2 ** 40))
    elif pick == 2:
        big = 2 ** 31 + rnd.randint(0, 5)
        g.actions[big] = {"name": "big"}
        g.relation[big] = {k: 0 for k in g.actions}
        for row in g.relation.values():
            row[big] = 0
    elif pick == 3:
        maximum = rnd.choice((4, 10))
        g.valuationdomain = {"min": 0, "med": maximum // 2, "max": maximum}
        for row in g.relation.values():
            for k in row:
                row[k] = rnd.randint(0, maximum)
    elif pick == 4:
        g.order = rnd.choice((0, 1, len(keys) + 3))
    elif pick == 5:
        g.relation[10 ** 3] = {x: 1, y: -1, 10 ** 3: 5}
    elif pick == 6:
        del g.relation[x][y]
    elif pick == 7:
        g.valuationdomain = dict(g.valuationdomain, max=2 ** 16 + 1, min=-(2 ** 16) - 1)
        g.relation[x][y] = 2 ** 16
    else:
        g.valuationdomain = dict(g.valuationdomain, max=0)
    return g


@pytest.mark.parametrize("seed", SEEDS)
def test_adversarial_records(seed):
    rnd = random.Random(seed)
    g = adversarial_digraph(rnd)
    other = random_other(rnd, g) if seed % 3 else g
    ranking = list(g.actions)
    rnd.shuffle(ranking)
    if seed % 5 == 0 and ranking:
        ranking = [k + 0.7 if isinstance(k, int) else k for k in ranking]
    assert_same_as_twin(g.computeOrdinalCorrelation, partial(ref.ordinal_correlation, g), other, seed % 4 == 0)
    assert_same_as_twin(g.computeRankingCorrelation, partial(ref.ranking_correlation, g), ranking)
    assert_same_as_twin(g.computeOrderCorrelation, partial(ref.order_correlation, g), ranking)
    assert_same_as_twin(g.computeSize, partial(ref.size, g))
    assert_same_as_twin(g.computeDeterminateness, partial(ref.determinateness, g))


class RankedElsewhere(CLS):
    """A subclass with its own ranking correlation, which the order
    correlation and the description must use."""

    def computeRankingCorrelation(self, ranking, Debug=False):
        return {"subclass": list(ranking), "Debug": Debug}


def test_subclass_dispatch_and_class_name():
    rnd = random.Random(7)
    g = random_digraph(rnd, keys=[3, 1, 2], kind="int", maximum=5)
    g.__class__ = RankedElsewhere
    assert g.computeOrderCorrelation((1, 2, 3), 1) == {"subclass": [3, 2, 1], "Debug": True}
    g.runTimes = {"totalTime": 1.0, "dataInput": 0.25, "computeRelation": 0.5, "gammaSets": 0.125}
    text = repr(g)
    assert text == ref.description(g)
    assert "Instance class   : RankedElsewhere\n" in text


def test_single_precision_step():
    relation = {1: {1: 0, 2: 1, 3: 0}, 2: {1: 0, 2: 0, 3: 0}, 3: {1: 0, 2: 0, 3: 0}}
    g = hand_digraph({k: {"name": str(k)} for k in (1, 2, 3)}, relation, domain_of(1))
    value = g.computeDeterminateness()
    assert value == ref.determinateness(g) == f32(1 / 6) * 100.0
    assert value != 100 / 6


def test_sums_beyond_32_bits():
    """Values at the 32-bit bound: the sums of three actions leave the 32-bit
    range and are kept exactly."""
    m = 2 ** 31 - 1
    relation = {1: {1: 0, 2: m, 3: m}, 2: {1: -m, 2: 0, 3: m}, 3: {1: -m, 2: -m, 3: 0}}
    g = hand_digraph({k: {"name": str(k)} for k in (1, 2, 3)}, relation, domain_of(m))
    assert g.computeOrdinalCorrelation(g) == ref.ordinal_correlation(g, g) == \
        {"correlation": 1.0, "determination": 1.0}
    assert g.computeRankingCorrelation([1, 2, 3]) == ref.ranking_correlation(g, [1, 2, 3])
    assert g.computeDeterminateness() == ref.determinateness(g)


@pytest.mark.parametrize("method, argument", [
    ("computeOrdinalCorrelation", None),
    ("computeRankingCorrelation", []),
    ("computeOrderCorrelation", 5),
])
def test_debug_truth_is_taken_first(method, argument):
    """`Debug` is turned into a boolean on entry, before anything else is read."""
    g = hand_digraph({1: {"name": "a"}}, {1: {1: 0}}, domain_of(1))
    second = {"computeOrdinalCorrelation": ref.ordinal_correlation,
              "computeRankingCorrelation": ref.ranking_correlation,
              "computeOrderCorrelation": ref.order_correlation}[method]
    _, error, _ = assert_same_as_twin(getattr(g, method), partial(second, g), argument, NoTruth())
    assert type(error) is RuntimeError
