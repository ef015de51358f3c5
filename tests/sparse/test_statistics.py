"""Fill rate, decomposition statistics and valuation recoding."""

import copy
import math

import pytest

from support.sparse import make


def sizes(*ns):
    parts, k = [], 1
    for n in ns:
        parts.append(list(range(k, k + n)))
        k += n
    return parts


@pytest.mark.parametrize(
    "parts, order, expected",
    [(sizes(3, 2), 5, 0.4), (sizes(4), 4, 1.0), (sizes(1, 1, 1), 3, 0.0), ([], 5, 0.0)],
)
def test_fill_rate(parts, order, expected, capsys):
    g = make(parts)
    g.order = order
    assert g.computeFillRate() == expected
    assert g.computeFillRate(Debug=True) == expected
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("order", [0, 1])
def test_fill_rate_of_too_few_actions(order):
    g = make(sizes(1))
    g.order = order
    with pytest.raises(ZeroDivisionError, match="float division"):
        g.computeFillRate()


def test_summary_statistics():
    g = make(sizes(4, 1, 1), fillRate=0.123)
    summary = g.computeDecompositionSummaryStatistics()
    assert list(summary) == ["min", "max", "median", "mean", "stdev", "fillrate"]
    assert summary == {"min": 1, "max": 4, "median": 1, "mean": 2.0, "stdev": math.sqrt(2), "fillrate": 0.123}
    g.minimalComponentSize = 5
    assert g.computeDecompositionSummaryStatistics()["min"] == 5


def test_summary_failures():
    g = make(sizes(2, 1))
    g.nbrComponents = 0
    with pytest.raises(ZeroDivisionError):
        g.computeDecompositionSummaryStatistics()
    import statistics

    with pytest.raises(statistics.StatisticsError):
        make([]).computeDecompositionSummaryStatistics()


def test_summary_without_the_statistics_module(monkeypatch, capsys):
    import sys

    monkeypatch.setitem(sys.modules, "statistics", None)
    assert make(sizes(2)).computeDecompositionSummaryStatistics() is None
    assert capsys.readouterr().out == (
        "Error importing the statistics module.\nYou need to upgrade your Python to version 3.4+ !\n")


def snapshot(g):
    return copy.deepcopy(
        (g.valuationdomain, [(c["subGraph"].valuationdomain, c["subGraph"].relation) for c in g.components.values()]))


def test_recoding_doubles_every_value():
    g = make(sizes(2, 3), vmax=10)
    before = snapshot(g)
    assert g._recodeIntegerValuation(2) is None
    vd, comps = snapshot(g)
    assert vd == {"min": -20, "med": 0, "max": 20}
    for (svd, rel), (svd0, rel0) in zip(comps, before[1]):
        assert svd == {"min": -20, "med": 0, "max": 20}
        assert rel == {x: {y: 2 * v for y, v in row.items()} for x, row in rel0.items()}
    assert (g.relation(1, 5), g.relation(5, 1)) == (20, -20)
    g._recodeIntegerValuation()
    assert snapshot(g) == (vd, comps)


@pytest.mark.parametrize(
    "spoil",
    [lambda g: g.components["c2"]["subGraph"].relation[4].pop(5),
     lambda g: g.components["c2"].pop("subGraph"),
     lambda g: g.components["c2"]["subGraph"].valuationdomain.pop("max")],
    ids=["missing cell", "record without subGraph", "domain without max"],
)
def test_failing_recoding_changes_nothing_and_a_retry_multiplies_once(spoil):
    g = make(sizes(2, 3), vmax=10)
    good = snapshot(g)
    saved = copy.deepcopy(g.components["c2"])
    spoil(g)
    broken = copy.deepcopy((g.valuationdomain, g.components["c1"]["subGraph"].relation))
    with pytest.raises(KeyError):
        g._recodeIntegerValuation(3)
    assert (g.valuationdomain, g.components["c1"]["subGraph"].relation) == broken
    g.components["c2"] = saved
    g._recodeIntegerValuation(3)
    assert g.valuationdomain == {"min": -30, "med": 0, "max": 30}
    assert g.components["c1"]["subGraph"].relation == {
        x: {y: 3 * v for y, v in row.items()} for x, row in good[1][0][1].items()}


def test_recoding_multiplier_conversion():
    g = make(sizes(2))
    g._recodeIntegerValuation(2.9)
    assert g.valuationdomain["max"] == 20
    with pytest.raises(OverflowError):
        g._recodeIntegerValuation(2**31)
    with pytest.raises(TypeError, match="an integer is required"):
        g._recodeIntegerValuation("2")
