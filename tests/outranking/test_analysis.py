"""Analysis of integer outranking digraphs: correlations, size,
determinateness, description, action listing and decimal conversion."""

import random
import types
from collections import OrderedDict
from decimal import Decimal

import pytest

import ostravel
import quillet

from support import f32
from support.digraphs import G, TWO, BothForms, Other, SparseLike, make, random_relation


def four():
    rel = {x: {y: 0 for y in range(1, 5)} for x in range(1, 5)}
    rel[1][2], rel[2][1] = 3, -1
    return rel


def res(c, d):
    return {"correlation": c, "determination": d}


# ---- The worked values ---------------------------------------------------

CORRELATION_CASES = [
    # (what, digraph, call, expected)
    ("ranking", lambda: make(TWO), lambda g: g.computeRankingCorrelation([1, 2]), res(1.0, 0.4)),
    ("reversed ranking", lambda: make(TWO), lambda g: g.computeRankingCorrelation([2, 1]), res(-1.0, 0.4)),
    ("order", lambda: make(TWO), lambda g: g.computeOrderCorrelation([2, 1]), res(1.0, 0.4)),
    ("order tuple", lambda: make(TWO), lambda g: g.computeOrderCorrelation((1, 2)), res(-1.0, 0.4)),
    ("itself", lambda: make(TWO), lambda g: g.computeOrdinalCorrelation(g), res(1.0, 0.4)),
    ("ranking of 2 of 4", lambda: make(four()), lambda g: g.computeRankingCorrelation([1, 2]), res(1.0, 4 / 12 / 5)),
    # the pair (1, 1) reads the diagonal; the other pairs count once per occurrence
    ("ranking with a repeat", lambda: make(TWO), lambda g: g.computeRankingCorrelation([1, 2, 1]), res(0.0, 0.8)),
    ("empty ranking", lambda: make(None), lambda g: g.computeRankingCorrelation([]), res(0.0, 0.0)),
    ("ranking of one key", lambda: make(None), lambda g: g.computeRankingCorrelation(["text"]), res(0.0, 0.0)),
    ("all indeterminate", lambda: make({1: {1: 0, 2: 0}, 2: {1: 0, 2: 0}}),
     lambda g: g.computeOrdinalCorrelation(g), res(0.0, 0.0)),
    ("indeterminate other", lambda: make(TWO),
     lambda g: g.computeOrdinalCorrelation(Other({1: {2: 0}, 2: {1: 0}}, 5)), res(0.0, 0.0)),
    ("one action", lambda: make({1: {1: 0}}), lambda g: g.computeOrdinalCorrelation(g), res(0.0, 0.0)),
    # decimal other, max 1.0: 0.55 * 5 = 2.75 counts 2, -0.1 * 5 = -0.5 counts 0
    ("decimal other", lambda: make(TWO),
     lambda g: g.computeOrdinalCorrelation(Other({1: {2: Decimal("0.55")}, 2: {1: Decimal("-0.1")}}, Decimal("1.0"))),
     res(1.0, 0.2)),
    # maxima 5 and 3: multiples 3 and 5, a pair valued 5 and 3 gives 15
    ("maxima 5 and 3", lambda: make({1: {1: 0, 2: 5}, 2: {1: -5, 2: 0}}),
     lambda g: g.computeOrdinalCorrelation(Other({1: {1: 0, 2: 3}, 2: {1: 3, 2: 0}}, 3)), res(0.0, 1.0)),
    ("operation relation", lambda: make(TWO), lambda g: g.computeOrdinalCorrelation(SparseLike(TWO, 5)), res(1.0, 0.4)),
    ("decimal self, ranking", lambda: make({1: {1: Decimal("0.00"), 2: Decimal("3.75")}, 2: {1: Decimal("-1.5"), 2: 0}}),
     lambda g: g.computeRankingCorrelation([1, 2]), res(1.0, 0.4)),
    ("float self, itself", lambda: make({1: {1: 0.0, 2: 3.9}, 2: {1: -1.2, 2: 0.0}}),
     lambda g: g.computeOrdinalCorrelation(g), res(1.0, 0.4)),
    # sums beyond 32 bits stay exact in 64 bits
    ("largest values", lambda: make({1: {1: 0, 2: 2**31 - 1}, 2: {1: -(2**31 - 1), 2: 0}}, vmax=2**31 - 1),
     lambda g: g.computeOrdinalCorrelation(g), res(1.0, 1.0)),
    ("largest values, ranking", lambda: make({1: {1: 0, 2: 2**31 - 1}, 2: {1: -(2**31 - 1), 2: 0}}, vmax=2**31 - 1),
     lambda g: g.computeRankingCorrelation([1, 2]), res(1.0, 1.0)),
]


@pytest.mark.parametrize("what, build, call, expected", CORRELATION_CASES, ids=[c[0] for c in CORRELATION_CASES])
def test_correlation_worked_values(what, build, call, expected):
    result = call(build())
    assert result == pytest.approx(expected, rel=1e-15, abs=0)
    assert list(result) == ["correlation", "determination"]
    assert all(type(v) is float for v in result.values())


@pytest.mark.parametrize("call", [
    lambda g: g.computeOrdinalCorrelation(g),
    lambda g: g.computeRankingCorrelation(["a", "b"]),
    lambda g: g.computeOrderCorrelation(["a", "b"]),
    lambda g: g.computeOrdinalCorrelationMP(g, Threading=False),
])
def test_text_keys_are_refused(call):
    g = make({"a": {"a": 0, "b": 1}, "b": {"a": 1, "b": 0}})
    with pytest.raises(TypeError, match="an integer is required"):
        call(g)


def test_missing_pair_is_a_key_error():
    g = make({1: {1: 0, 2: 3}, 2: {2: 0}})
    with pytest.raises(KeyError):
        g.computeOrdinalCorrelation(make(TWO))
    with pytest.raises(KeyError):
        make(TWO).computeRankingCorrelation([1, 3])


# The other relation is read as a mapping and, where that fails, called: a
# mapping that lacks a pair ends in the TypeError of calling it, with the
# mapping read's error as its __context__ (the action it lacks); a relation
# that is also an operation is called for the pairs its mapping lacks.
NOT_CALLABLE = "'%s' object is not callable"
OTHER_FORMS = [
    ("dict without a column", Other({1: {1: 0}, 2: {1: -1, 2: 0}}, 5),
     (TypeError, (NOT_CALLABLE % "dict",), (KeyError, (2,)))),
    ("dict without a row", Other({1: {1: 0, 2: 3}}, 5), (TypeError, (NOT_CALLABLE % "dict",), (KeyError, (2,)))),
    ("ordered dicts without a column", Other(OrderedDict([(1, OrderedDict([(1, 0)])), (2, {1: -1})]), 5),
     (TypeError, (NOT_CALLABLE % "collections.OrderedDict",), (KeyError, (2,)))),
    ("value without an integer", Other({1: {2: "x"}, 2: {1: 0}}, 5),
     (TypeError, (NOT_CALLABLE % "dict",), (TypeError, ("an integer is required",)))),
    ("neither form", Other(None, 5), (TypeError, (NOT_CALLABLE % "NoneType",), None)),
    ("operation without the action", SparseLike({1: {2: 3}}, 5), (KeyError, (2,), None)),
    ("mapping and operation", Other(BothForms({1: {1: 0}, 2: {1: -1, 2: 0}}, {1: {2: 5}}), 5), res(1.0, 0.4)),
    ("mapping and operation, lacking in both", Other(BothForms({2: {1: -1}}, {}), 5),
     (KeyError, (1,), (KeyError, (1,)))),
]


def raised(call):
    """The exception a call raises, as (type, args, (context's type, args))."""
    try:
        call()
    except Exception as e:
        c = e.__context__
        return type(e), e.args, None if c is None else (type(c), c.args)
    raise AssertionError("no error")


@pytest.mark.parametrize("what, other, expected", OTHER_FORMS, ids=[c[0] for c in OTHER_FORMS])
def test_the_other_relation_is_read_as_a_mapping_then_called(what, other, expected):
    g = make(TWO)
    if isinstance(expected, dict):
        assert g.computeOrdinalCorrelation(other) == pytest.approx(expected, rel=1e-15, abs=0)
    else:
        assert raised(lambda: g.computeOrdinalCorrelation(other)) == expected


def test_a_constructed_other_that_lacks_actions_names_the_first_one_missing():
    g = G(quillet.cRandomCBPerformanceTableau(numberOfActions=60, seed=1))
    h = G(quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=2))
    with pytest.raises(TypeError, match="^'dict' object is not callable$") as info:
        g.computeOrdinalCorrelation(h)
    assert isinstance(info.value.__context__, KeyError) and info.value.__context__.args == (31,)


def test_value_out_of_32_bits_overflows():
    g = make({1: {1: 0, 2: 2**31}, 2: {1: 0, 2: 0}}, vmax=5)
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        g.computeOrdinalCorrelation(g)
    # scaled by the other maximum: 2**30 * 4 leaves 32 bits
    big = make({1: {1: 0, 2: 2**30}, 2: {1: 0, 2: 0}}, vmax=2**30)
    with pytest.raises(OverflowError):
        big.computeOrdinalCorrelation(Other({1: {2: 1}, 2: {1: 1}}, 4))


def test_operation_relation_is_called_for_every_pair():
    other = SparseLike(random_relation(6, 4, seed=3), 4)
    g = make(random_relation(6, 4, seed=4), vmax=4)
    expected = g.computeOrdinalCorrelation(Other(other._table, 4))
    assert g.computeOrdinalCorrelation(other) == expected
    assert other.calls == 30


def test_ordinal_debug_lines(capsys):
    g = make({1: {1: 0, 2: 5}, 2: {1: -5, 2: 0}})
    g.computeOrdinalCorrelation(Other({1: {2: 3}, 2: {1: 3}}, 3), Debug=True)
    assert capsys.readouterr().out == (
        "self Max 5\nother Max 3\nself 3\nother 5\n"
        "1 2 self 15\n1 2 other 15\n2 1 self -15\n2 1 other 15\n"
    )


def test_ranking_debug_prints_nothing(capsys):
    g = make(TWO)
    assert g.computeRankingCorrelation([1, 2], Debug=True) == g.computeRankingCorrelation([1, 2])
    assert g.computeOrderCorrelation([2, 1], True) == res(1.0, 0.4)
    assert capsys.readouterr().out == ""


def test_ranking_and_its_reverse():
    g = make(random_relation(40, 7, seed=11), vmax=7)
    ranking = list(range(1, 41))
    random.Random(2).shuffle(ranking)
    a, b = g.computeRankingCorrelation(ranking), g.computeRankingCorrelation(ranking[::-1])
    assert a["correlation"] == pytest.approx(-b["correlation"])
    assert a["determination"] == b["determination"]
    assert g.computeOrderCorrelation(ranking) == b


def proxied(relation):
    """The same relation behind read-only mapping views (host-object path)."""
    return types.MappingProxyType({x: types.MappingProxyType(row) for x, row in relation.items()})


@pytest.mark.parametrize("n, keys", [
    (30, None),                                        # small, one thread
    (800, None),                                       # large enough for helper threads
    (25, [10**6 + 7 * i for i in range(25)]),          # scattered keys
])
def test_flat_and_host_paths_agree(n, keys):
    rel, orel = random_relation(n, 9, seed=n, keys=keys), random_relation(n, 6, seed=n + 1, keys=keys)
    g, plain_other = make(rel, vmax=9), Other(orel, 6)
    h = make(proxied(rel), vmax=9, actions=g.actions)
    host_other = Other(proxied(orel), 6)
    ranking = list(g.actions)
    random.Random(n).shuffle(ranking)
    ranking += ranking[:3]  # with repeats
    assert g.computeOrdinalCorrelation(plain_other) == h.computeOrdinalCorrelation(host_other)
    assert g.computeRankingCorrelation(ranking) == h.computeRankingCorrelation(tuple(ranking))
    assert g.computeRankingCorrelation(ranking[:-3]) == h.computeRankingCorrelation(tuple(ranking[:-3]))
    assert g.computeSize() == h.computeSize()
    assert g.computeDeterminateness() == h.computeDeterminateness()


# ---- Size and determinateness ----------------------------------------------

SIZE_CASES = [
    ("max and min", {1: {1: 0, 2: 5}, 2: {1: -5, 2: 0}}, 1, 100.0),
    ("all med", {1: {1: 0, 2: 0}, 2: {1: 0, 2: 0}}, 0, 0.0),
    ("med + 1 counts, med does not", {1: {1: 0, 2: 1}, 2: {1: 0, 2: 0}}, 1, 10.0),
    ("diagonal ignored", {1: {1: 5, 2: -5}, 2: {1: -5, 2: 5}}, 0, 100.0),
    ("decimal values", {1: {1: Decimal("0.00"), 2: Decimal("2.50")}, 2: {1: Decimal("-2.5"), 2: 0}}, 1, 40.0),
]


@pytest.mark.parametrize("what, rel, size, deter", SIZE_CASES, ids=[c[0] for c in SIZE_CASES])
def test_size_and_determinateness(what, rel, size, deter):
    g = make(rel)
    assert g.computeSize() == size
    assert g.computeDeterminateness() == deter


def test_determinateness_keeps_single_precision():
    rel = {x: {y: 0 for y in (1, 2, 3)} for x in (1, 2, 3)}
    rel[2][3] = -1
    d = make(rel, vmax=1).computeDeterminateness()
    assert d == f32(1 / 6) * 100.0
    assert d != 100 / 6


@pytest.mark.parametrize("rel, vmax", [({1: {1: 0}}, 5), ({1: {1: 0, 2: 0}, 2: {1: 0, 2: 0}}, 0)])
def test_determinateness_float_division(rel, vmax):
    g = make(rel, vmax=vmax)
    with pytest.raises(ZeroDivisionError, match="float division"):
        g.computeDeterminateness()
    with pytest.raises(ZeroDivisionError, match="float division"):
        repr(g)


def test_one_action_has_size_zero():
    assert make({1: {1: 0}}).computeSize() == 0


def test_determinateness_of_no_relation():
    with pytest.raises(AttributeError):
        make(None).computeDeterminateness()


# ---- Description -----------------------------------------------------------

def test_description():
    g = make({1: {1: 0, 2: 7}, 2: {1: -7, 2: 0}}, vmax=7, name="rel_demo", criteria=3)
    assert repr(g) == (
        "*------- Object instance description ------*\n"
        "Instance class   : IntegerBipolarOutrankingDigraph\n"
        "Instance name    : rel_demo\n"
        "# Actions        : 2\n"
        "# Criteria       : 3\n"
        "Size             : 1\n"
        "Determinateness  : 100.000\n"
        "Valuation domain : {'min': -7, 'med': 0, 'max': 7, 'hasIntegerValuation': True}\n"
        "----  Constructor run times (in sec.) ----\n"
        "Total time       : 2.00000\n"
        "Data input       : 0.25000\n"
        "Compute relation : 1.50000\n"
        "Gamma sets       : 0.12500\n"
        "# Threads        : 1\n"
        "Attributes       : ['name', 'actions', 'criteria', 'totalWeight', 'valuationdomain', 'order', "
        "'runTimes', 'nbrThreads', 'relation']\n"
    )


HEAD = 8  # lines 1 to 8


def test_description_without_gamma_sets_time():
    g = make(TWO)
    del g.runTimes["gammaSets"]
    lines = repr(g).splitlines()
    assert len(lines) == HEAD + 1
    assert lines[-1].startswith("Attributes       : ")


def test_description_stops_at_unformattable_run_time():
    g = make(TWO)
    g.runTimes["computeRelation"] = "slow"
    lines = repr(g).splitlines()
    assert lines[HEAD:HEAD + 3] == ["----  Constructor run times (in sec.) ----", "Total time       : 2.00000",
                                    "Data input       : 0.25000"]
    assert len(lines) == HEAD + 4


def test_description_sets_missing_thread_count():
    g = make(TWO)
    del g.nbrThreads
    lines = repr(g).splitlines()
    assert lines[-2] == "# Threads        : 1"
    assert g.nbrThreads == 1
    assert lines[-1].endswith("'relation', 'nbrThreads']")


def test_description_of_subclass_names_it():
    class Sub(G):
        pass

    g = make(TWO)
    g.__class__ = Sub
    assert repr(g).splitlines()[1] == "Instance class   : Sub"


# ---- Action listing --------------------------------------------------------

def test_show_actions(capsys):
    actions = OrderedDict([
        (10, {"name": "ten", "shortName": "t", "comment": "last"}),
        (2, {"name": "two"}),
        (1, {"name": "one", "comment": "first"}),
    ])
    g = make(None, actions=actions)
    g.showActions()
    assert capsys.readouterr().out == (
        "*----- show decision action --------------*\n"
        "key:  10\n  short name: t\n  name:       ten\n  comment:    last\n\n"
        "key:  2\n  name:       two\n\n"
        "key:  1\n  name:       one\n  comment:    first\n\n"
    )
    g.showActions(Alphabetic="yes")
    out = capsys.readouterr().out
    assert [l for l in out.splitlines() if l.startswith("key:")] == ["key:  1", "key:  2", "key:  10"]


def test_show_actions_empty_and_failing(capsys):
    make(None, actions={}).showActions()
    assert capsys.readouterr().out == "*----- show decision action --------------*\n"
    g = make(None, actions={1: {"shortName": "x"}})
    with pytest.raises(KeyError):
        g.showActions()
    assert capsys.readouterr().out.endswith("key:  1\n  short name: x\n")
    with pytest.raises(TypeError):
        make(None, actions={1: {"name": "a"}, "b": {"name": "b"}}).showActions(Alphabetic=True)


# ---- Decimal conversion ----------------------------------------------------

def test_convert_valuation_to_decimal():
    rel = {1: {1: 0, 2: 3}, 2: {1: -7, 2: 0}}
    rows = list(rel.values())
    g = make(rel, vmax=7)
    vd = g.valuationdomain
    assert g.convertValuation2Decimal() is None
    assert type(g) is ostravel.BipolarOutrankingDigraph
    assert not isinstance(g, G)
    assert g.valuationdomain is vd
    assert [(k, str(v)) for k, v in vd.items()] == [("min", "-7.00"), ("med", "0.00"), ("max", "7.00"),
                                                     ("hasIntegerValuation", "True")]
    assert g.relation is rel and list(rel.values()) == rows
    assert {(x, y): str(v) for x in rel for y, v in rel[x].items()} == {
        (1, 1): "0.00", (1, 2): "3.00", (2, 1): "-7.00", (2, 2): "0.00"}
    assert all(type(v) is Decimal for row in rel.values() for v in row.values())
    assert rel[1][2] == 3
    assert (g.name, g.order, list(g.actions)) == ("test", 2, [1, 2])


def test_convert_rectangular_and_float_relation():
    rel = {1: {"1-m": 0.125, "2-m": -2.5}, 2: {"1-m": 1.0, "2-m": 2.675}}
    g = make(rel, actions={1: {"name": "a"}, 2: {"name": "b"}})
    g.convertValuation2Decimal()
    assert {k: [str(v) for v in row.values()] for k, row in rel.items()} == {
        1: ["%.2f" % 0.125, "-2.50"], 2: ["1.00", "%.2f" % 2.675]}


def test_convert_without_relation_keeps_class():
    g = make(None)
    with pytest.raises(AttributeError):
        g.convertValuation2Decimal()
    assert type(g) is G
    assert g.valuationdomain["max"] == Decimal("5.00") and type(g.valuationdomain["min"]) is Decimal
