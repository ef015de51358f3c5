"""The on-demand relation of a decomposed digraph."""

import copy

import pytest

from support.sparse import make

# Components c1 = [1, 2], c2 = [3], c3 = [4, 5], valuation -10..10.
TABLES = [
    {1: {1: 0, 2: 7}, 2: {1: -3, 2: 0}},
    {3: {3: 0}},
    {4: {4: 0, 5: 0}, 5: {4: 10, 5: 0}},
]


def three():
    return make([[1, 2], [3], [4, 5]], tables=copy.deepcopy(TABLES))


CASES = [
    ("inside c1", 1, 2, 7),
    ("inside c1 reversed", 2, 1, -3),
    ("inside c3 at Med", 4, 5, 0),
    ("inside c3", 5, 4, 10),
    ("first over last", 1, 5, 10),
    ("last over first", 5, 1, -10),
    ("middle over first", 3, 2, -10),
    ("diagonal", 3, 3, 0),
    ("diagonal, not an action", 99, 99, 0),
    ("floats truncated", 2.9, 1.0, -3),
    ("floats across", 3.7, 4.2, 10),
]


@pytest.mark.parametrize("what, x, y, expected", CASES, ids=[c[0] for c in CASES])
def test_values(what, x, y, expected):
    v = three().relation(x, y)
    assert v == expected and type(v) is int


def test_value_inside_a_component_is_returned_as_stored():
    g = make([[1, 2]], tables=[{1: {1: 0, 2: 2.5}, 2: {1: "text", 2: 0}}])
    assert g.relation(1, 2) == 2.5 and g.relation(2, 1) == "text"
    assert g.relation(x=2, y=1) == "text"


FAILURES = [
    ("key not an action", lambda g: g.relation(1, 9), KeyError, "9"),
    ("key beyond 32 bits", lambda g: g.relation(2**31, 1), OverflowError, "value too large to convert to int"),
    ("key without integer form", lambda g: g.relation("1", 2), TypeError, "an integer is required"),
    ("missing cell", lambda g: (g.components["c1"]["subGraph"].relation[1].pop(2), g.relation(1, 2)), KeyError, "2"),
    ("record without component", lambda g: (g.actions[3].pop("component"), g.relation(3, 1)), KeyError, "component"),
    ("no valuation domain", lambda g: (delattr(g, "valuationdomain"), g.relation(1, 1)), AttributeError,
     "valuationdomain"),
    ("domain bound missing", lambda g: (g.valuationdomain.pop("min"), g.relation(1, 1)), KeyError, "min"),
    ("record without subGraph", lambda g: (g.components["c1"].pop("subGraph"), g.relation(1, 2)), KeyError, "subGraph"),
]


@pytest.mark.parametrize("what, call, error, text", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures(what, call, error, text):
    with pytest.raises(error, match=text):
        call(three())


def test_component_digraph_without_relation_answers_by_component_ranking():
    g = three()
    del g.components["c3"]["subGraph"].relation
    g.components["c3"]["componentRanking"] = [5, 4]
    assert (g.relation(5, 4), g.relation(4, 5)) == (10, -10)
    g.components["c3"]["componentRanking"] = [5]
    with pytest.raises(ValueError, match="4 is not in list"):
        g.relation(4, 5)


def test_answers_follow_later_changes():
    g = three()
    g.valuationdomain = {"min": -3, "med": 0, "max": 3}
    assert (g.relation(1, 4), g.relation(4, 1), g.relation(1, 2)) == (3, -3, 7)
    g.components["c1"]["rank"], g.components["c3"]["rank"] = 3, 1
    assert g.relation(1, 4) == -3
