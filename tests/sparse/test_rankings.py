"""Copeland and net-flows rankings and orders of sparse digraph objects, their
cached accessors and the preorders."""

import pytest

from support import assert_same_as_twin
from support.sparse import Counting, SIOD, make, random_components
from support.sparse_reference import scores

ATTRS = {
    "copeland": ("incCopelandScores", "decCopelandScores", "copelandRanking", "copelandOrder"),
    "netflows": ("incNetFlowsScores", "decNetFlowsScores", "netFlowsRanking", "netFlowsOrder"),
}
COMPUTE = {"copeland": "_computeCopelandRanking", "netflows": "_computeNetFlowsRanking"}


def computed(g, rule):
    getattr(g, COMPUTE[rule])()
    return tuple(getattr(g, a) for a in ATTRS[rule])


# 1 above 2 and 3, 2 and 3 at Med with each other: one component, or 1 alone
# in a better component.
ONE_BLOCK = [[[1, 2, 3]], [{1: {1: 0, 2: 4, 3: 1}, 2: {1: -2, 2: 0, 3: 0}, 3: {1: -9, 2: 0, 3: 0}}]]
TWO_BLOCKS = [[[1], [2, 3]], [{1: {1: 0}}, {2: {2: 0, 3: 0}, 3: {2: 0, 3: 0}}]]
CASES = [
    ("copeland, one component", ONE_BLOCK, "copeland",
     ([(-2, 2), (-2, 3), (4, 1)], [(-4, 1), (2, 2), (2, 3)], [1, 2, 3], [2, 3, 1])),
    ("copeland, two components", TWO_BLOCKS, "copeland",
     ([(-2, 2), (-2, 3), (4, 1)], [(-4, 1), (2, 2), (2, 3)], [1, 2, 3], [2, 3, 1])),
    ("net flows, one component", ONE_BLOCK, "netflows",
     ([(-10, 3), (-6, 2), (16, 1)], [(-16, 1), (6, 2), (10, 3)], [1, 2, 3], [3, 2, 1])),
    ("net flows, two components", TWO_BLOCKS, "netflows",
     ([(-20, 2), (-20, 3), (40, 1)], [(-40, 1), (20, 2), (20, 3)], [1, 2, 3], [2, 3, 1])),
    ("empty", [[], []], "copeland", ([], [], [], [])),
    ("single action", [[[7]], [{7: {7: 0}}]], "netflows", ([(0, 7)], [(0, 7)], [7], [7])),
]


@pytest.mark.parametrize("cls", [SIOD, Counting], ids=["own relation", "overridden relation"])
@pytest.mark.parametrize("what, layout, rule, expected", CASES, ids=[c[0] for c in CASES])
def test_worked_tables(what, layout, rule, expected, cls):
    parts, tables = layout
    g = make(parts, tables=tables or None, cls=cls)
    assert computed(g, rule) == expected


def test_ties_stand_in_key_order_in_both_lists():
    # a symmetric relation: every net flow is 0, whatever the order of actions
    parts = [[4, 2], [9, 1, 3]]
    tables = [{4: {4: 0, 2: 3}, 2: {4: 3, 2: 0}}, {x: {y: 0 if x == y else -5 for y in (9, 1, 3)} for x in (9, 1, 3)}]
    g = make(parts, tables=tables, vmax=5)
    g.valuationdomain = {"min": 0, "med": 0, "max": 0}
    _, _, ranking, order = computed(g, "netflows")
    assert ranking == order == [1, 2, 3, 4, 9]


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("rule", ["copeland", "netflows"])
def test_random_objects_against_the_plain_reading(seed, rule):
    parts = random_components(40, 1 + seed % 5, seed)
    g = make(parts, vmax=1 + seed * 3, seed=seed, order_of_actions=sorted(k for p in parts for k in p)[::-1])
    slow = make(parts, vmax=1 + seed * 3, seed=seed, cls=Counting,
                order_of_actions=sorted(k for p in parts for k in p)[::-1])
    for h in (g, slow):
        _, error, _ = assert_same_as_twin(computed, lambda h, rule: tuple(scores(h, rule)), h, rule)
        assert error is None, error
    n = 40
    if rule == "netflows":
        assert slow.requests == 2 * n * (n - 1)
    else:
        assert 2 * n * (n - 1) <= slow.requests <= 4 * n * (n - 1)


def test_values_of_other_types_take_the_road_through_relation():
    # each running net flow is cut to an integer: 0.3 and -0.3 count 0
    tables = [{1: {1: 0, 2: 0.5}, 2: {1: 0.2, 2: 0}}, {3: {3: 0}}]
    g = make([[1, 2], [3]], tables=tables)
    assert computed(g, "netflows")[0] == [(-40, 3), (20, 1), (20, 2)]
    assert computed(g, "copeland")[2] == [1, 2, 3]


def test_accessors_compute_once_per_rule():
    g = make(random_components(12, 3, 1), cls=Counting)
    order = g.computeCopelandOrder()
    asked = g.requests
    assert order is g.copelandOrder and g.copelandRanking and g.incCopelandScores and g.decCopelandScores
    assert g.computeCopelandRanking() is g.copelandRanking and g.computeCopelandOrder() is order
    assert g.requests == asked
    assert g.computeNetFlowsOrder() is g.netFlowsOrder and g.requests == asked + 2 * 12 * 11
    g.netFlowsRanking = "set by hand"
    assert g.computeNetFlowsRanking() == "set by hand"


def test_accessor_of_a_computation_that_stores_nothing():
    class Lazy(SIOD):
        def _computeCopelandRanking(self):
            return None

    with pytest.raises(AttributeError, match="copelandRanking"):
        make([[1, 2]], cls=Lazy).computeCopelandRanking()


@pytest.mark.parametrize("cls", [SIOD, Counting], ids=["own relation", "overridden relation"])
def test_net_flow_leaving_32_bits_stores_nothing(cls):
    g = make([[1], [2], [3]], vmax=2**30, cls=cls)
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        g._computeNetFlowsRanking()
    assert not hasattr(g, "incNetFlowsScores")
    g = make([[1], [2]], vmax=2**30 - 1, cls=cls)  # one pair of 2**31 - 2
    assert computed(g, "netflows")[0] == [(-(2**31 - 2), 2), (2**31 - 2, 1)]
    # large values whose flows stay small
    big = 2**30
    table = {x: {y: 0 if x == y else big for y in (1, 2, 3)} for x in (1, 2, 3)}
    g = make([[1, 2, 3]], vmax=big, tables=[table], cls=cls)
    assert computed(g, "netflows")[0] == [(0, 1), (0, 2), (0, 3)]


@pytest.mark.parametrize("rule", ["copeland", "netflows"])
def test_keys_without_integer_form_fail_in_relation(rule):
    g = make([[1, 2]])
    g.actions = {"a": {"component": "c1"}, "b": {"component": "c1"}}
    with pytest.raises(TypeError, match="an integer is required"):
        getattr(g, COMPUTE[rule])()
    assert not hasattr(g, ATTRS[rule][0])


PREORDERS = [
    ("ranking2Preorder", [5, 3, 9], [[9], [3], [5]]),
    ("ordering2Preorder", [5, 3, 9], [[5], [3], [9]]),
    ("ranking2Preorder", [], []),
    ("ordering2Preorder", [2.7, True], [[2], [1]]),
]


@pytest.mark.parametrize("method, keys, expected", PREORDERS)
def test_preorders(method, keys, expected):
    out = getattr(make([[1]]), method)(keys)
    assert out == expected and all(type(c[0]) is int for c in out)


class MyList(list):
    pass


@pytest.mark.parametrize(
    "arg, error, text",
    [
        ((5, 3), TypeError, r"Argument 'ranking' has incorrect type \(expected list, got tuple\)"),
        (MyList([1]), TypeError, "expected list, got MyList"),
        (None, TypeError, "not iterable"),
        ([1, "x"], TypeError, "an integer is required"),
        ([2**31], OverflowError, "value too large"),
    ],
)
def test_preorder_failures(arg, error, text):
    with pytest.raises(error, match=text):
        make([[1]]).ranking2Preorder(arg)
