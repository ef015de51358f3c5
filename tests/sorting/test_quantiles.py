"""Quantile levels (_computeQuantiles) and the limit values of one criterion
at those levels (_computeLimitingQuantiles)."""

import random
import sys
from collections import OrderedDict
from decimal import Decimal
from functools import partial

import pytest

import morvane
from support import assert_same_as_twin
from support.sorting_reference import levels, limits

Q = morvane.IntegerQuantilesSortingDigraph
QUARTILES = [0.0, 0.25, 0.5, 0.75, 1.0]


def bare(criteria=None):
    g = Q.__new__(Q)
    g.criteria = criteria if criteria is not None else OrderedDict()
    return g


@pytest.mark.parametrize(
    "x, n",
    [(4, 4), (None, 4), (1, 1), (True, 1), ("bitiles", 2), ("tritiles", 3), ("quartiles", 4), ("quintiles", 5),
     ("sextiles", 6), ("septiles", 7), ("octiles", 8), ("deciles", 10), ("dodeciles", 20), ("centiles", 100), (7, 7)],
)
def test_quantile_forms(x, n, capsys):
    g = bare()
    got = g._computeQuantiles(x, Debug=True)
    assert got == [i / float(n) for i in range(n + 1)] and len(got) == n + 1
    assert got[0] == 0.0 and got[-1] == 1.0
    assert g.name == "sorting_with_%d-tile_limits" % n
    assert capsys.readouterr().out == ""


def test_deciles_are_divisions_not_sums():
    got = bare()._computeQuantiles("deciles")
    assert got[3] == 3 / 10.0 and got[3] != 0.1 + 0.1 + 0.1


def test_negative_count_gives_no_level():
    g = bare()
    assert g._computeQuantiles(-3) == [] and g.name == "sorting_with_-3-tile_limits"


def test_zero_fails_without_a_name():
    g = bare()
    with pytest.raises(ZeroDivisionError, match="float division by zero"):
        g._computeQuantiles(0)
    assert not hasattr(g, "name")


@pytest.mark.parametrize("x", ["Quartiles", 4.0, ("quartiles",), "nonary", [4]])
def test_unknown_forms_fail_as_an_unbound_local(x):
    g = bare()
    with pytest.raises(UnboundLocalError, match="'n'"):
        g._computeQuantiles(x)
    assert not hasattr(g, "name")


def crit(ind=None):
    th = {} if ind is None else {"ind": ind}
    return {"weight": 1, "thresholds": th}


@pytest.mark.parametrize(
    "records, n",
    [
        ([crit(), crit()], 20),
        ([crit(), crit((2.5, 0.0)), crit()], 40),
        ([crit((3.0, 0.0))], 33),
        ([crit((1.0, 0.01))], 50),
        ([crit((0.0, 0.0))], 100),
        ([crit((-4.0, 0.0))], 100),
        ([crit((10.0, 0.0))], 20),
        ([crit((Decimal("2"), Decimal("0")))], 20),
        ([{"weight": 1}, crit((4.0,)), crit((2.0, 0.0))], 50),
    ],
)
def test_automatic_rule(records, n):
    g = bare(OrderedDict(("g%d" % i, r) for i, r in enumerate(records)))
    assert len(g._computeQuantiles("automatic")) == n + 1
    assert g.name == "sorting_with_%d-tile_limits" % n


def test_automatic_debug_lines(capsys):
    g = bare(OrderedDict(a=crit(), b=crit((2.5, 0.0))))
    g._computeQuantiles("automatic", Debug=True)
    assert capsys.readouterr().out == "Detected preference thresholds =  [5, 2.5]\namplitude, n 2.5 40\n"


# ---- limits of one criterion ------------------------------------------------


def limit_digraph(values, lowerClosed, quantiles=QUARTILES, pref=None, direction="max", NA=-999):
    g = Q.__new__(Q)
    g.criteriaCategoryLimits = {"LowerClosed": lowerClosed}
    g.NA = NA
    g.actions = OrderedDict((i + 1, {}) for i in range(len(values)))
    g.evaluation = {"g": {i + 1: v for i, v in enumerate(values)}}
    record = {"weight": 1, "thresholds": {} if pref is None else {"pref": pref}}
    if direction is not None:
        record["preferenceDirection"] = direction
    g.criteria = {"g": record}
    g.limitingQuantiles = quantiles
    return g


CASES = [
    # values, pref, direction, lower-closed, upper-closed
    ([10.0, 20.0, 30.0, 40.0], None, "max", [10.0, 20.0, 30.0, 200.0, 200.0], [-100.0, 20.0, 30.0, 40.0, 40.0]),
    ([16.0, 1.0, 8.0, 2.0, 4.0], (1.0, 0.1), "max", [1.0, 3.75, 7.6, 16.4, 200.0], [-100.0, 1.75, 5.6, 14.4, 16.0]),
    ([16.0, 1.0, 8.0, 2.0, 4.0], None, "max", [1.0, 2.5, 6.0, 14.0, 200.0], [-100.0, 2.5, 6.0, 14.0, 16.0]),
    ([-80.0, -60.0, -40.0, -20.0, -10.0], (1.0, 0.1), "min",
     [-80.0, -59.5, -32.0, -12.75, 100.0], [-200.0, -61.5, -34.0, -14.75, -10.0]),
    ([-999, -999], None, "max", [200.0] * 5, [-100.0] * 5),
    ([], None, "min", [100.0] * 5, [-200.0] * 5),
    ([7], None, "max", [200.0] * 5, [-100.0, -100.0, -100.0, -100.0, 7]),
    ([3.0, 5.0, 5.0, 5.0, 9.0], None, "max", [3.0, 5.0, 5.0, 8.0, 200.0], [-100.0, 5.0, 5.0, 8.0, 9.0]),
    # a criterion without preferenceDirection counts as "max"
    ([1.0, 2.0], None, None, [1.0, 1.5, 200.0, 200.0, 200.0], [-100.0, -100.0, 2.0, 2.0, 2.0]),
]


@pytest.mark.parametrize("values, pref, direction, lower, upper", CASES)
def test_worked_limits_under_both_closures(values, pref, direction, lower, upper):
    for closed, expected in ((True, lower), (False, upper)):
        g = limit_digraph(values, closed, pref=pref, direction=direction)
        got, _, _ = assert_same_as_twin(partial(g._computeLimitingQuantiles, "g"),
                                        partial(limits, values, -999, QUARTILES, closed, pref, direction or "max"))
        assert got == expected, closed
        assert [type(v) for v in got] == [type(v) for v in expected]


def test_pref_thresholds_off_reads_no_threshold():
    g = limit_digraph([16.0, 1.0, 8.0, 2.0, 4.0], True, pref=(1.0, 0.1))
    g.criteria["g"]["thresholds"] = "malformed"
    assert g._computeLimitingQuantiles("g", PrefThresholds=False) == [1.0, 2.5, 6.0, 14.0, 200.0]
    # a malformed pair counts as no threshold at all
    assert g._computeLimitingQuantiles("g") == [1.0, 2.5, 6.0, 14.0, 200.0]


def test_limits_follow_the_stored_order_of_the_levels():
    g = limit_digraph([10.0, 20.0, 30.0, 40.0], True, quantiles=[0.5, 0.0, 0.25])
    assert g._computeLimitingQuantiles("g") == [30.0, 10.0, 20.0]


def test_random_limits_match_the_reference():
    rng = random.Random(5)
    for trial in range(200):
        n = rng.randint(0, 12)
        values = [rng.choice([-999, rng.randint(-5, 5), round(rng.uniform(-50, 50), 3)]) for _ in range(n)]
        qs = sorted(rng.random() for _ in range(rng.randint(1, 6))) + [1.0]
        pref = rng.choice([None, (0.5, 0.1), (2.0, 0.0), (0.0, -0.2)])
        direction = rng.choice(["max", "min"])
        for closed in (True, False):
            g = limit_digraph(values, closed, quantiles=qs, pref=pref, direction=direction)
            _, error, _ = assert_same_as_twin(partial(g._computeLimitingQuantiles, "g"),
                                              partial(limits, values, -999, qs, closed, pref, direction))
            assert error is None, error


def test_debug_lines(capsys):
    g = limit_digraph([20.0, -999, 10.0], False, quantiles=[0.5, 0.0, 1.0], pref=(1.0, 0.0))
    got = g._computeLimitingQuantiles("g", Debug=True)
    out = capsys.readouterr().out.splitlines()
    assert out == [
        "g,x,evaluation[g][x] g 1 20.0",
        "g,x,evaluation[g][x] g 2 -999",
        "g,x,evaluation[g][x] g 3 10.0",
        "g,n,gValues g 2 [10.0, 20.0]",
        "[0.0, 0.5, 1.0]",
        "[0.5, 1.0]",
        "r,rq 1.0 1 quantile 20.0",
        "r,rq 0.0 0 quantile -100.0",
        "r,rq 2.0 2 quantile 20.0",
        "g False max %s" % got,
    ]


@pytest.mark.parametrize(
    "change, error",
    [
        (lambda g: delattr(g, "criteriaCategoryLimits"), AttributeError),
        (lambda g: g.criteriaCategoryLimits.clear(), KeyError),
        (lambda g: g.evaluation["g"].pop(2), KeyError),
        (lambda g: g.evaluation["g"].update({1: Decimal("1.5"), 2: Decimal("2.5"), 3: Decimal("3")}), TypeError),
    ],
)
def test_faults_surface_as_the_interpreters_errors(change, error):
    g = limit_digraph([1.0, 2.0, 3.0], True)
    change(g)
    with pytest.raises(error):
        g._computeLimitingQuantiles("g")


class FailingLength(OrderedDict):
    """Actions whose len() raises `error`; iterated, they give their keys."""

    error = ValueError

    def __len__(self):
        raise self.error("len")

    def __iter__(self):
        return iter(list(OrderedDict.keys(self)))


@pytest.mark.parametrize("error", [ValueError, KeyboardInterrupt], ids=lambda e: e.__name__)
def test_a_failing_length_of_the_actions_is_the_calls_error(error):
    # It was taken for "no action": a normal list of limits on 3.10-3.12, a
    # SystemError on 3.13.
    g = limit_digraph([1.0, 2.0, 3.0], True)
    g.actions = FailingLength(g.actions)
    g.actions.error = error
    with pytest.raises(error, match="^len$"):
        g._computeLimitingQuantiles("g")
    # The debug road takes no length: it reads the actions by iterating them.
    assert g._computeLimitingQuantiles("g", Debug=True) == limit_digraph([1.0, 2.0, 3.0], True)._computeLimitingQuantiles("g")
