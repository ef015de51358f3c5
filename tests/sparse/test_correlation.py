"""Ordinal and ranking correlations of sparse digraph objects."""

import pytest

import bivalor
import lentivo
import quillet

from support.digraphs import BothForms, Other, SparseLike
from support.sparse import Counting, SIOD, make, random_components
from support.sparse_reference import ordinal_correlation, ranking_correlation, relation


def res(c, d):
    return {"correlation": c, "determination": d}


def table_of(g):
    keys = list(g.actions)
    return {x: {y: relation(g, x, y) for y in keys} for x in keys}


def approx(result):
    return {k: pytest.approx(v, abs=1e-15) for k, v in result.items()}


@pytest.mark.parametrize("cls", [SIOD, Counting], ids=["own relation", "overridden relation"])
@pytest.mark.parametrize("seed", range(4))
def test_random_objects_against_the_plain_reading(seed, cls):
    parts = random_components(30, 1 + seed, seed)
    g = make(parts, vmax=10, seed=seed, cls=cls)
    # another decomposition of the same actions, another maximum
    h = make(random_components(30, 4 - seed, seed + 7), vmax=100, seed=seed + 1, cls=cls)
    tab = table_of(h)
    expected_self = ordinal_correlation(g, g, lambda x, y: relation(g, x, y))
    assert g.computeOrdinalCorrelation(g) == approx(expected_self)
    assert expected_self["correlation"] == 1.0
    assert g.computeOrdinalCorrelation(h) == approx(ordinal_correlation(g, h, lambda x, y: relation(h, x, y)))
    other = Other(tab, 100)
    assert g.computeOrdinalCorrelation(other) == approx(ordinal_correlation(g, other, lambda x, y: tab[x][y]))
    like = SparseLike(tab, 100)
    assert g.computeOrdinalCorrelation(like) == approx(ordinal_correlation(g, like, lambda x, y: tab[x][y]))
    assert like.calls == 30 * 29
    ranking = [k for p in parts for k in p][::2] + [parts[0][0]]
    assert g.computeRankingCorrelation(ranking) == approx(ranking_correlation(g, ranking))


def pairs():
    # c1 = [1], c2 = [2, 3] with r(2, 3) = 4, r(3, 2) = -6; maximum 10
    return make([[1], [2, 3]], tables=[{1: {1: 0}}, {2: {2: 0, 3: 4}, 3: {2: -6, 3: 0}}])


ORDINAL = [
    ("itself", lambda g: g, res(1.0, (4 * 10 + 4 + 6) / 6 / 10)),
    # maxima 10 and 10.9: the other counts as 10, the multiples stay 1
    ("other max 10.9", lambda g: Other(table_of(g), 10.9), res(1.0, 50 / 6 / 10)),
    # a value 0.5 scaled by 10 counts 5, read from a mapping as from a call
    # (below): scaled before it is cut; with equal maxima it counts 0
    ("mapping scaled before truncation", lambda g: Other({x: {y: 0.5 for y in (1, 2, 3)} for x in (1, 2, 3)}, 1),
     res((5 + 5 - 5 - 5 + 4 - 5) / 29, 29 / 6 / 10)),
    ("mapping of 0.5, equal maxima", lambda g: Other({x: {y: 0.5 for y in (1, 2, 3)} for x in (1, 2, 3)}, 10),
     res(0.0, 0.0)),
    ("operation of 0.5 scaled", lambda g: SparseLike({x: {y: 0.5 for y in (1, 2, 3)} for x in (1, 2, 3)}, 1),
     res((5 + 5 - 5 - 5 + 4 - 5) / 29, 29 / 6 / 10)),
]


@pytest.mark.parametrize("cls", [SIOD, Counting], ids=["own relation", "overridden relation"])
@pytest.mark.parametrize("what, other, expected", ORDINAL, ids=[o[0] for o in ORDINAL])
def test_ordinal_worked_values(what, other, expected, cls):
    g = pairs()
    g.__class__ = cls
    assert g.computeOrdinalCorrelation(other(g), Debug=True) == approx(expected)


@pytest.mark.parametrize("cls", [lentivo.SparseIntegerOutrankingDigraph, lentivo.cQuantilesRankingDigraph])
def test_a_decimal_relation_reads_alike_as_a_mapping_and_as_a_call(cls):
    """A decimal copy (maximum 1) of an outranking digraph's relation counts
    its scaled values in either form, not 0 or +-1 for each."""
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=8, seed=1)
    h = bivalor.IntegerBipolarOutrankingDigraph(t)
    vmax = h.valuationdomain["max"]
    decimal = {x: {y: h.relation[x][y] / vmax for y in h.actions} for x in h.actions}
    g = cls(t)
    as_call = g.computeOrdinalCorrelation(SparseLike(decimal, 1))
    assert g.computeOrdinalCorrelation(Other(decimal, 1)) == as_call
    assert as_call == approx(ordinal_correlation(g, Other(decimal, 1), lambda x, y: decimal[x][y]))


def test_maxima_100_and_10_share_one_scale():
    g = make([[1], [2]], vmax=100)
    h = make([[2], [1]], vmax=10)
    # s = +-100 * 10, o = -+10 * 100: every pair disagrees fully
    assert g.computeOrdinalCorrelation(h) == res(-1.0, 1.0)


@pytest.mark.parametrize(
    "what, build",
    [("all at Med", lambda: make([[1, 2]], tables=[{1: {1: 0, 2: 0}, 2: {1: 0, 2: 0}}])),
     ("no actions", lambda: make([]))],
)
def test_nothing_determined(what, build):
    g = build()
    assert g.computeOrdinalCorrelation(g) == res(0.0, 0.0)


def test_other_failures():
    g = pairs()
    # The other relation is called and, where the call fails, read as a
    # mapping: a mapping that lacks an action gives its KeyError; a sparse
    # other that lacks one ends in the TypeError of reading its method as a
    # mapping, the call's error as its context.
    with pytest.raises(KeyError) as info:
        g.computeOrdinalCorrelation(Other({1: {2: 1}, 2: {1: 1}}, 10))
    assert info.value.args == (3,)
    other = make([[1], [2]])
    call_error = error_of(lambda: other.relation(1, 3))
    with pytest.raises(TypeError, match="^'method' object is not subscriptable$") as info:
        g.computeOrdinalCorrelation(other)
    assert (type(info.value.__context__), info.value.__context__.args) == call_error
    # An operation that is also a mapping: read as a mapping where the call
    # fails, that reading's error where both fail.
    table = table_of(pairs())
    expected = g.computeOrdinalCorrelation(Other(table, 10))
    assert g.computeOrdinalCorrelation(Other(BothForms(table, {}), 10)) == expected
    assert g.computeOrdinalCorrelation(Other(BothForms({}, table), 10)) == expected
    with pytest.raises(KeyError) as info:
        g.computeOrdinalCorrelation(Other(BothForms({2: table[2]}, {1: table[1]}), 10))
    assert info.value.args == (3,)
    g.valuationdomain = {"min": -(2**30), "med": 0, "max": 2**30}
    with pytest.raises(OverflowError):
        g.computeOrdinalCorrelation(Other(table_of(pairs()), 10))


def error_of(call):
    try:
        call()
    except Exception as e:
        return type(e), e.args
    raise AssertionError("no error")


@pytest.mark.parametrize("cls", [lentivo.SparseIntegerOutrankingDigraph, lentivo.cQuantilesRankingDigraph])
def test_a_constructed_other_that_lacks_actions_names_the_first_one_missing(cls):
    """The error names the first pair the other relation lacks, (1, 31): the
    mapping's KeyError, or, after the call of a sparse relation failed with
    its own error, the TypeError of reading a method as a mapping."""
    g = cls(quillet.cRandomCBPerformanceTableau(numberOfActions=60, seed=1))
    h = bivalor.IntegerBipolarOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=2))
    assert error_of(lambda: g.computeOrdinalCorrelation(h)) == (KeyError, (31,))
    for other_cls in (lentivo.SparseIntegerOutrankingDigraph, lentivo.cQuantilesRankingDigraph):
        other = other_cls(quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=2))
        expected = error_of(lambda: other.relation(1, 31))
        assert "31" in str(expected[1])
        with pytest.raises(TypeError, match="^'method' object is not subscriptable$") as info:
            g.computeOrdinalCorrelation(other)
        assert (type(info.value.__context__), info.value.__context__.args) == expected, other_cls


def chain(n):
    return make([[k] for k in range(1, n + 1)], cls=Counting)


RANKING = [
    ("full ranking", 6, lambda n: list(range(1, n + 1)), res(1.0, 1.0)),
    ("reversed", 6, lambda n: list(range(n, 0, -1)), res(-1.0, 1.0)),
    ("half the actions", 8, lambda n: [1, 2, 3, 4], res(1.0, 4 * 3 / (8 * 7))),
    ("floats as keys", 4, lambda n: [1.5, 2.2, 3.0, 4.9], res(1.0, 1.0)),
    ("a repeated key", 3, lambda n: [1, 2, 1], res(0.0, 40 / 6 / 10)),
]


@pytest.mark.parametrize("what, n, ranking, expected", RANKING, ids=[r[0] for r in RANKING])
def test_ranking_worked_values(what, n, ranking, expected):
    fast = make([[k] for k in range(1, n + 1)])
    assert fast.computeRankingCorrelation(ranking(n)) == approx(expected)
    slow = chain(n)
    assert slow.computeRankingCorrelation(ranking(n), True) == approx(expected)


@pytest.mark.parametrize("ranking", [[], [3]])
def test_short_rankings_ask_nothing(ranking):
    g = chain(3)
    assert g.computeRankingCorrelation(ranking) == res(0.0, 0.0)
    assert not hasattr(g, "requests")


@pytest.mark.parametrize(
    "ranking, error, text",
    [((1, 2), TypeError, r"Argument 'ranking' has incorrect type \(expected list, got tuple\)"),
     (None, TypeError, "has no len"),
     ([1, 9], KeyError, "9"),
     ([1, "2"], TypeError, "an integer is required")],
)
def test_ranking_failures(ranking, error, text):
    g = chain(3)
    with pytest.raises(error, match=text):
        g.computeRankingCorrelation(ranking)
    if isinstance(ranking, tuple):
        assert not hasattr(g, "requests")
