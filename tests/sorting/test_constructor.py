"""The record of a constructed sorting digraph: categories and their labels,
criteria limits, profiles, valuation domain, what the caller's tableau gains,
the constructor's Debug lines and errors, and its description."""

import array
import copy
import subprocess
import sys
from collections import OrderedDict

import pytest

import morvane

from support import f32, tableau
from support.sorting import small_tableau
from support.sorting_reference import limits

Q = morvane.IntegerQuantilesSortingDigraph

ATTRIBUTES = [
    "actions", "criteria", "totalWeight", "evaluation", "NA", "runTimes", "name", "limitingQuantiles",
    "LowerClosed", "categories", "criteriaCategoryLimits", "profiles", "profileLimits", "hasNoVeto",
    "valuationdomain", "nbrThreads", "sorting", "categoryContent", "relation", "order",
]


def test_defaults_build_upper_closed_quartiles():
    t = tableau(n=9, nc=3, seed=2)
    g = Q(t)
    assert list(vars(g)) == ATTRIBUTES
    assert g.name == "sorting_with_4-tile_limits"
    assert g.limitingQuantiles == [0.0, 0.25, 0.5, 0.75, 1.0]
    assert list(g.categories) == ["1", "2", "3", "4"]
    assert g.profileLimits == ["1-M", "2-M", "3-M", "4-M"] == list(g.profiles)
    assert list(g.relation) == g.profileLimits and all(list(r) == list(t.actions) for r in g.relation.values())
    assert list(g.runTimes) == ["dataInput", "computeLimits", "categories", "computeProfiles", "computeRelation", "totalTime"]
    assert all(isinstance(v, float) and v >= 0 for v in g.runTimes.values())
    assert (g.nbrThreads, g.order, g.NA, g.LowerClosed, g.hasNoVeto) == (1, 9, -999, False, False)
    tw = sum(int(c["weight"]) for c in t.criteria.values())
    assert g.totalWeight == tw and g.valuationdomain == {"min": -tw, "med": 0, "max": tw}
    assert list(g.valuationdomain) == ["min", "med", "max"]


def record(name, order, low, high, lowValue, highValue):
    return {"name": name, "order": order, "lowLimit": low, "highLimit": high,
            "lowLimitValue": lowValue, "highLimitValue": highValue}


@pytest.mark.parametrize(
    "quantiles, lowerClosed, expected",
    [
        (4, True, [record("[0.00 - 0.25[", 1, "[0.00", "0.25[", "0.00", "0.25"),
                   record("[0.25 - 0.50[", 2, "[0.25", "0.50[", "0.25", "0.50"),
                   record("[0.50 - 0.75[", 3, "[0.50", "0.75[", "0.50", "0.75"),
                   record("[0.75 - <[", 4, "[0.75", "<[", "0.75", "1.00")]),
        (4, False, [record("]< - 0.25]", 1, "]<", "0.25]", "0.00", "0.25"),
                    record("]0.25 - 0.50]", 2, "]0.25", "0.50]", "0.25", "0.50"),
                    record("]0.50 - 0.75]", 3, "]0.50", "0.75]", "0.50", "0.75"),
                    record("]0.75 - 1.00]", 4, "]0.75", "1.00]", "0.75", "1.00")]),
        (1, True, [record("[0.00 - <[", 1, "[0.00", "<[", "0.00", "1.00")]),
        (1, False, [record("]< - 1.00]", 1, "]<", "1.00]", "0.00", "1.00")]),
        ([0.5, 0.0, 1.0], False, [record("]< - 0.00]", 1, "]<", "0.00]", "0.50", "0.00"),
                                  record("]0.00 - 1.00]", 2, "]0.00", "1.00]", "0.00", "1.00")]),
    ],
)
def test_category_records(quantiles, lowerClosed, expected):
    g = Q(tableau(n=6, nc=2), limitingQuantiles=quantiles, LowerClosed=lowerClosed)
    assert list(g.categories.values()) == expected
    assert [list(r) for r in g.categories.values()] == [list(r) for r in expected]
    assert list(g.categories) == [str(c) for c in range(1, len(expected) + 1)]


def test_deciles_labels():
    g = Q(tableau(n=6, nc=2), limitingQuantiles="deciles")
    assert g.categories["1"]["name"] == "]< - 0.10]" and g.categories["10"]["name"] == "]0.90 - 1.00]"
    assert g.name == "sorting_with_10-tile_limits"


def test_given_limits_are_rounded_to_single_precision_in_the_given_order():
    g = Q(tableau(n=6, nc=2), limitingQuantiles=[0.1, 0.7, 0.3, 1])
    assert g.name == "sorting_with_given_quantiles"
    assert g.limitingQuantiles == [f32(0.1), f32(0.7), f32(0.3), 1.0]
    assert g.limitingQuantiles[0] == 0.10000000149011612
    assert all(type(q) is float for q in g.limitingQuantiles)
    assert [c["name"] for c in g.categories.values()] == ["]< - 0.70]", "]0.70 - 0.30]", "]0.30 - 1.00]"]


@pytest.mark.parametrize("given", [(0.0, 0.5, 1.0), range(2), array.array("d", [0.0, 1.0])],
                         ids=["tuple", "range", "array"])
def test_levels_in_a_sequence_other_than_a_list_fail_as_an_unknown_form(given):
    """Only a list is taken as the levels themselves: any other sequence goes
    to _computeQuantiles, which knows no such form."""
    with pytest.raises(UnboundLocalError, match="'n'"):
        Q(tableau(n=8, nc=3, seed=4), limitingQuantiles=given)


@pytest.mark.parametrize("lowerClosed", [True, False])
def test_criteria_limits_and_profile_performances(lowerClosed):
    t = tableau(n=15, nc=4, seed=7, directions=True)
    g = Q(t, limitingQuantiles=5, LowerClosed=lowerClosed)
    ccl = g.criteriaCategoryLimits
    assert list(ccl) == ["LowerClosed"] + list(t.criteria) and ccl["LowerClosed"] is lowerClosed
    suffix = "-m" if lowerClosed else "-M"
    for gk, record in t.criteria.items():
        values = [t.evaluation[gk][x] for x in t.actions]
        pref = record.get("thresholds", {}).get("pref")
        assert ccl[gk] == limits(values, -999, g.limitingQuantiles, lowerClosed, pref, record["preferenceDirection"])
        for c in range(1, 6):
            assert t.evaluation[gk]["%d%s" % (c, suffix)] == ccl[gk][c - 1 if lowerClosed else c]
    name, comment = (
        ("categorical low limits", "Inferior or equal limits for category membership assessment")
        if lowerClosed else
        ("categorical high limits", "Lower or equal limits for category membership assessment")
    )
    assert list(g.profiles.items())[0] == ("1" + suffix, {"category": "1", "name": name, "comment": comment})
    assert [list(p) for p in g.profiles.values()] == [["category", "name", "comment"]] * 5


@pytest.mark.parametrize("copied", [False, True])
def test_what_the_callers_tableau_gains(copied):
    t = tableau(n=8, nc=3, seed=3)
    t.criteria["g00"]["weight"] = 2.7
    before = copy.deepcopy(t.actions)
    g = Q(t, limitingQuantiles=3, AddProfiles2Actions=True, CopyPerfTab=copied)
    assert t.criteria["g00"]["weight"] == 2 and all(type(c["weight"]) is int for c in t.criteria.values())
    assert g.criteria is t.criteria and g.evaluation is t.evaluation
    assert all(len(row) == 8 + 3 for row in t.evaluation.values())
    profile_record = {"name": "categorical high limits", "comment": "Lower or equal limits for category membership assessment"}
    assert list(g.actions)[8:] == ["1-M", "2-M", "3-M"] and g.actions["2-M"] == profile_record
    assert g.order == 11
    if copied:
        assert t.actions == before and g.actions is not t.actions
    else:
        assert g.actions is t.actions and len(t.actions) == 11


def test_plain_action_list():
    t = tableau(n=3, nc=2)
    t.actions = [3, 1, 2.0]
    g = Q(t)
    assert g.actions == OrderedDict([(3, {"name": "3"}), (1, {"name": "1"}), (2, {"name": "2"})])
    assert type(g.actions) is OrderedDict and t.actions == [3, 1, 2.0]


@pytest.mark.parametrize("weights, total", [([], 0), ([3, -1, 2.9], 4), ([-2, -3], -5)])
def test_weight_sum_keeps_signs(weights, total):
    t = tableau(n=4, nc=len(weights))
    for w, c in zip(weights, t.criteria.values()):
        c["weight"] = w
    g = Q(t)
    assert g.totalWeight == total and g.valuationdomain == {"min": -total, "med": 0, "max": total}


def test_debug_lines_of_the_constructor(capsys):
    t = small_tableau([1.0, 2.0, 3.0])
    Q(t, limitingQuantiles=[0.0, 1.0], Debug=True)
    labels = [line.split(" ")[0] for line in capsys.readouterr().out.splitlines()]
    own = [x for x in labels if x in ("convert", "limitingQuantiles", "categories", "list",
                                      "CriteriaCategoryLimits", "self.profiles", "self.profileLimits")]
    assert own == ["convert", "limitingQuantiles", "categories", "list", "CriteriaCategoryLimits",
                   "self.profiles", "self.profileLimits"]
    Q(t, limitingQuantiles=[0.0, 1.0], Debug=True)
    out = capsys.readouterr().out.splitlines()
    assert "convert to decimal! [0.0, 1.0]" in out and "limitingQuantiles [0.0, 1.0]" in out
    assert "list ['1']" in out and "self.profileLimits ['1-M']" in out


def test_no_tableau_prints_one_line_then_fails(capsys):
    with pytest.raises(UnboundLocalError, match="perfTab"):
        Q()
    assert capsys.readouterr().out == "Error: a valid performance tableau is required!\n"


@pytest.mark.parametrize("quantiles", [[0.5], [], -1])
def test_fewer_than_two_limits_are_refused_before_any_category(quantiles):
    g = Q.__new__(Q)
    with pytest.raises(ValueError, match="at least two quantile limits"):
        g.__init__(tableau(n=4, nc=2), limitingQuantiles=quantiles)
    assert not hasattr(g, "categories")


@pytest.mark.parametrize(
    "change, error, message",
    [
        (lambda t: setattr(t, "actions", [1, "a"]), TypeError, "an integer is required"),
        (lambda t: setattr(t, "actions", [2**40]), OverflowError, "value too large"),
        (lambda t: t.criteria["g00"].update(weight=2**31 - 1), OverflowError, "value too large"),
        (lambda t: t.criteria["g00"].update(weight="x"), ValueError, "invalid literal"),
        (lambda t: delattr(t, "NA"), AttributeError, "NA"),
    ],
)
def test_tableau_faults(change, error, message):
    t = tableau(n=4, nc=2)
    t.criteria["g01"]["weight"] = 3
    change(t)
    with pytest.raises(error, match=message):
        Q(t)


def test_given_limit_that_is_not_a_number():
    g = Q.__new__(Q)
    with pytest.raises(TypeError):
        g.__init__(tableau(n=4, nc=2), limitingQuantiles=[0.0, "x"])
    assert g.name == "sorting_with_given_quantiles"


# ---- description -------------------------------------------------------------


def test_description_lines():
    g = Q(tableau(n=5, nc=3), limitingQuantiles=2)
    g.runTimes = {k: v for k, v in zip(g.runTimes, [1, 0.123456, 2.5, 0.000004, 0.000006, 3])}
    text = repr(g)
    assert text.endswith("\n")
    lines = text.split("\n")[:-1]
    assert lines == [
        "*-----  Object instance description -----------*",
        "Instance class      : IntegerQuantilesSortingDigraph",
        "Instance name       : sorting_with_2-tile_limits",
        "# Actions           : 5",
        "# Criteria          : 3",
        "# Quantile profiles : 2",
        "Attributes: %s" % ATTRIBUTES,
        "*------  Constructor run times (in sec.) ------*",
        "#Threads         : 1",
        "Total time       : 3.00000",
        "Data input       : 1.00000",
        "Quantile limits  : 0.12346",
        "Quantile classes : 2.50000",
        "Limit profiles   : 0.00000",
        "Sorting relation : 0.00001",
    ]
    assert len(lines[0]) == len(lines[7]) == 48


@pytest.mark.parametrize("threads", ["missing", None, "two"])
def test_description_repairs_threads(threads):
    g = Q(tableau(n=3, nc=2))
    if threads == "missing":
        del g.nbrThreads
    else:
        g.nbrThreads = threads
    first = repr(g)
    assert "#Threads         : 1\n" in first and g.nbrThreads == 1
    if threads == "missing":
        assert "'nbrThreads'" not in first and "'order', 'nbrThreads']" in repr(g)


def test_description_needs_every_run_time():
    g = Q(tableau(n=3, nc=2))
    del g.runTimes["computeRelation"]
    with pytest.raises(KeyError):
        repr(g)


def test_description_of_a_subclass_with_profiles_among_the_actions():
    class Mine(Q):
        pass

    g = Mine(tableau(n=3, nc=2), AddProfiles2Actions=True)
    text = repr(g)
    assert "Instance class      : Mine\n" in text and "# Actions           : 7\n" in text
    assert "# Quantile profiles : 4\n" in text
