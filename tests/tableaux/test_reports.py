"""The printed criteria and performance table reports."""

from collections import OrderedDict
from decimal import Decimal

import pytest

import quillet
from support import tableau_of

RULE = "-----------------------------------------"


@pytest.fixture
def crit():
    """Three criteria of two objectives, listed objective o2 first."""
    t = quillet.cPerformanceTableau()
    t.criteria = OrderedDict([
        ("g2", {"name": "price", "weight": 1, "scale": (0, 100), "objective": "o1", "preferenceDirection": "min",
                "randomMode": ["triangular", 50, 0.5], "thresholds": {"ind": (2.5, 0), "pref": (5.0, 0.1)}}),
        ("g10", {"name": "speed", "weight": 2, "scale": (0.0, 10.0), "objective": "o2", "thresholds": {}}),
        ("g1", {"name": "o'clock", "weight": 1, "scale": (0, 1), "objective": "o1",
                "thresholds": {"veto": (Decimal("0.5"), Decimal("0"))}}),
    ])
    t.objectives = OrderedDict([("o2", {"name": "Perf"}), ("o1", {"name": "Cost"})])
    return t


HEAD = "*----  criteria -----*\n"
G2 = ("g2 '%sprice'\nRandom generator:  ['triangular', 50, 0.5]\n  Scale = (0, 100)\n  Weight = %s \n"
      "  Threshold ind : 2.50 + 0.00x   Threshold pref : 5.00 + 0.10x \n")
G10 = "g10 '%sspeed'\n  Scale = (0.0, 10.0)\n  Weight = %s \n\n"
G1 = "g1 \"%so'clock\"\n  Scale = (0, 1)\n  Weight = %s \n  Threshold veto : 0.50 + 0.00x \n"


@pytest.mark.parametrize("kwargs, expected", [
    ({}, HEAD + G10 % ("Perf/", 2) + G2 % ("Cost/", 1) + G1 % ("Cost/", 1)),
    ({"Alphabetic": True}, HEAD + G10 % ("Perf/", 2) + G2 % ("Cost/", 1) + G1 % ("Cost/", 1)),
    ({"ByObjectives": False}, HEAD + G2 % ("Cost/", 1) + G10 % ("Perf/", 2) + G1 % ("Cost/", 1)),
    ({"ByObjectives": False, "Alphabetic": True}, HEAD + G1 % ("Cost/", 1) + G10 % ("Perf/", 2) + G2 % ("Cost/", 1)),
    ({"IntegerWeights": False, "ByObjectives": False},
     HEAD + G2 % ("Cost/", "0.250") + G10 % ("Perf/", "0.500") + G1 % ("Cost/", "0.250")),
])
def test_criteria_layouts(crit, capsys, kwargs, expected):
    assert crit.showCriteria(**kwargs) is None
    assert capsys.readouterr().out == expected


def test_criteria_without_objectives(crit, capsys):
    del crit.objectives
    crit.showCriteria(ByObjectives=True)
    assert capsys.readouterr().out == HEAD + G2 % ("", 1) + G10 % ("", 2) + G1 % ("", 1)


def test_criteria_debug_lines(crit, capsys):
    crit.showCriteria(Debug=True, ByObjectives=False)
    out = capsys.readouterr().out
    assert ("  Weight = 1 \n-->>> ind 2.5 0\n  Threshold ind : 2.50 + 0.00x -->>> pref 5.0 0.1\n"
            "  Threshold pref : 5.00 + 0.10x \n") in out
    assert "-->>> veto 0.5 0\n  Threshold veto : 0.50 + 0.00x \n" in out


def test_criteria_objective_edge_cases(crit, capsys):
    crit.criteria["g1"]["objective"] = "o3"
    crit.showCriteria()
    assert capsys.readouterr().out == HEAD + G10 % ("Perf/", 2) + G2 % ("Cost/", 1)
    crit.showCriteria(ByObjectives=False)
    assert capsys.readouterr().out.endswith(G1 % ("", 1))
    crit.objectives = OrderedDict()
    crit.showCriteria()
    assert capsys.readouterr().out == HEAD


@pytest.mark.parametrize("record, lines, absent", [
    ({"randomMode": ("beta",)}, ["Random generator:  beta"], []),
    ({"randomMode": ("beta", 2)}, [], ["Random"]),
    ({"weight": 2.7}, ["  Weight = 2 "], []),
    ({"name": 7}, ["g 'Perf/'"], []),
    ({"thresholds": {"ind": (1.0,), "pref": (1.0, 0.0)}}, ["  Weight = 1 ", ""], ["Threshold"]),
    ({"thresholds": {"pref": (1.0, 0.0), "ind": "x"}}, ["  Threshold pref : 1.00 + 0.00x "], []),
])
def test_criterion_block_fallbacks(capsys, record, lines, absent):
    t = quillet.cPerformanceTableau()
    base = {"name": "n", "weight": 1, "scale": (0, 1), "objective": "o"}
    base.update(record)
    t.criteria = OrderedDict([("g", base)])
    t.objectives = OrderedDict([("o", {"name": "Perf"})])
    t.showCriteria()
    out = capsys.readouterr().out.split("\n")
    for line in lines:
        assert line in out
    for text in absent:
        assert all(text not in line for line in out)


def test_criteria_failures(crit, capsys):
    crit.criteria["g10"]["weight"] = 0
    crit.criteria["g2"]["weight"] = crit.criteria["g1"]["weight"] = 0
    with pytest.raises(ZeroDivisionError):
        crit.showCriteria(IntegerWeights=False)
    assert capsys.readouterr().out == HEAD + "g10 'Perf/speed'\n  Scale = (0.0, 10.0)\n"
    del crit.criteria["g2"]["objective"]
    with pytest.raises(KeyError):
        crit.showCriteria()
    assert capsys.readouterr().out == HEAD


# ---------------------------------------------------------------------------
# Performance table


@pytest.fixture
def perf():
    return tableau_of(range(1, 6), [("g1", {"name": "g1", "weight": 2}), ("g2", {"name": "g2", "weight": 1})],
                      {"g1": {1: 12.5, 2: -3.1, 3: -999.0, 4: 0.005, 5: 7},
                       "g2": {1: 1.0, 2: 2.675, 3: 3, 4: -999, 5: Decimal("4.5")}}, NA=None)


TITLE = "*----  performance tableau -----*\n"
ROWS_HEAD = TITLE + "  Criteria|  'g1'   'g2'   \nActions\\  |    2      1    \n----------|" + RULE + "\n"
ROW = {
    1: "   'a1'   |  12.50   1.00  \n",
    2: "   'a2'   | -3.10   2.67  \n",
    3: "   'a3'   |   NA    3.00  \n",
    4: "   'a4'   |  0.01    NA   \n",
    5: "   'a5'   |  7.00   4.50  \n",
}
COLS_RULE = "\n---------|" + RULE + "\n"


@pytest.mark.parametrize("kwargs, expected", [
    ({}, ROWS_HEAD + "".join(ROW[x] for x in range(1, 6))),
    ({"fromIndex": 2, "toIndex": 5}, ROWS_HEAD + ROW[3] + ROW[4] + ROW[5]),
    ({"fromIndex": 3, "toIndex": 3}, ROWS_HEAD),
    ({"fromIndex": -3}, ROWS_HEAD + "".join(ROW[x] for x in (3, 4, 5, 1, 2, 3, 4, 5))),
    ({"actionsSubset": (4, 2, 4)}, ROWS_HEAD + ROW[4] + ROW[2] + ROW[4]),
    ({"ndigits": 0, "toIndex": 2}, ROWS_HEAD + "   'a1'   |  12   1  \n   'a2'   | -3   3  \n"),
    ({"Transposed": True, "fromIndex": 1, "toIndex": 3, "ndigits": 1},
     TITLE + "criteria | weights | 'a2'   'a3'   " + COLS_RULE
     + "   'g1'  |   2   |  -3.1   NA  \n   'g2'  |   1   |   2.7   3.0  \n"),
    ({"Transposed": True, "fromIndex": 2, "toIndex": 2},
     TITLE + "criteria | weights | " + COLS_RULE + "   'g1'  |   2   |  \n   'g2'  |   1   |  \n"),
    ({"Transposed": True, "actionsSubset": [4]},
     TITLE + "criteria | weights | 'a4'   " + COLS_RULE + "   'g1'  |   2   |   0.01  \n   'g2'  |   1   |   NA  \n"),
])
def test_performance_table_layouts(perf, capsys, kwargs, expected):
    assert perf.showPerformanceTableau(**kwargs) is None
    assert capsys.readouterr().out == expected


def test_performance_table_sorted(perf, capsys):
    perf.criteria = OrderedDict(reversed(perf.criteria.items()))
    perf.actions = OrderedDict(reversed(perf.actions.items()))
    head = TITLE + "  Criteria|  'g1'   'g2'   \nActions\\  |    2      1    \n----------|" + RULE + "\n"
    perf.showPerformanceTableau(Sorted=True, toIndex=2)
    assert capsys.readouterr().out == head + ROW[1] + ROW[2]
    perf.showPerformanceTableau(Sorted=True, actionsSubset=[5, 1])
    assert capsys.readouterr().out == head + ROW[5] + ROW[1]


def test_performance_table_failures(perf, capsys):
    with pytest.raises(IndexError):
        perf.showPerformanceTableau(fromIndex=3, toIndex=7)
    assert capsys.readouterr().out == ROWS_HEAD + ROW[4] + ROW[5]
    with pytest.raises(IndexError):
        perf.showPerformanceTableau(Transposed=True, fromIndex=4, toIndex=6)
    assert capsys.readouterr().out == TITLE + "criteria | weights | 'a5'   "
    with pytest.raises(TypeError, match="an integer is required"):
        perf.showPerformanceTableau(actionsSubset=["a"])
    assert capsys.readouterr().out == ROWS_HEAD
    with pytest.raises(TypeError, match="an integer is required"):
        perf.showPerformanceTableau(fromIndex="x")
    assert capsys.readouterr().out == ""
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        perf.showPerformanceTableau(toIndex=2**31)
    with pytest.raises(ValueError):
        perf.showPerformanceTableau(ndigits=-1)
    assert capsys.readouterr().out == ROWS_HEAD + "   'a1'   | "
