"""Evaluation normalisation and the normalized tableau."""

import copy
import random
from collections import OrderedDict
from decimal import Decimal

import pytest

import quillet
from support import f32, tableau_of


def rows_tableau(rows, scales=None, directions=None, keys=(1, 2, 3), NA=-999, thresholds=None, name="t1"):
    """Criteria g1.. with the given performance rows (one list per criterion)."""
    criteria = OrderedDict()
    evaluation = {}
    for i, row in enumerate(rows):
        g = "g%d" % (i + 1)
        record = {"name": g, "weight": 1, "scale": (scales or {}).get(g, (0.0, 10.0))}
        direction = (directions or {}).get(g, "max")
        if direction is not None:
            record["preferenceDirection"] = direction
        record["thresholds"] = dict((thresholds or {}).get(g, {}))
        criteria[g] = record
        evaluation[g] = dict(zip(keys, row))
    return tableau_of(keys, criteria, evaluation, NA=NA, name=name)


NA_FLOAT = -999.0

# (scale, direction, stored performance, bounds, expected normalized value)
CASES = [
    ((0, 10), "max", 2.5, (0.0, 100.0), 25.0),
    ((0, 10), "min", -2.5, (0.0, 100.0), -25.0),
    ((20, 70), "max", 45, (0.0, 100.0), 50.0),
    # only "min" criteria undo the stored sign: -5 on (-10, 10) is a quarter up the scale
    ((-10, 10), "max", -5, (0.0, 100.0), 25.0),
    ((-10, 10), "min", 5.0, (0.0, 100.0), -25.0),
    ((0, 10), "max", 10, (0.0, 1.0), 1.0),
    ((0, 10), "max", 4, (5.0, 5.0), 5.0),
    ((0, 10), "min", -4, (5.0, 5.0), -5.0),
    ((0, 10), "max", 10.0, (100.0, 0.0), 0.0),
    ((0.0, 1.0), "max", 0.1, (0.0, 100.0), (0.1 - 0.0) / 1.0 * 100.0),
    ((0, 3), "max", 1, (0.0, 100.0), 0.0 + (1 - 0) / 3 * 100.0),
]


@pytest.mark.parametrize("scale, direction, value, bounds, expected", CASES)
def test_normalized_value(scale, direction, value, bounds, expected):
    t = rows_tableau([[value, value, value]], scales={"g1": scale}, directions={"g1": direction})
    result = t.normalizeEvaluations(*bounds)
    assert result["g1"][1] == expected
    assert type(result["g1"][1]) is float


@pytest.mark.parametrize("missing", [-999, NA_FLOAT, Decimal("-999.00")])
def test_missing_performance_gives_the_NA_object(missing, capsys):
    t = rows_tableau([[missing, 5.0, 2.0]])
    result = t.normalizeEvaluations(Debug=True)
    assert result["g1"][1] is t.NA
    out = capsys.readouterr().out
    # one evalx line and one direction line per present performance only
    assert out.count("\nmax ") == 2


def test_missing_direction_defaults_to_max_in_the_tableau_only_when_used():
    t = rows_tableau([[-5.0, 5.0, 0.0], [-999, -999, -999]], scales={"g1": (-10, 10)}, directions={"g1": None, "g2": None})
    result = t.normalizeEvaluations()
    assert result["g1"] == {1: 25.0, 2: 75.0, 3: 50.0}
    assert t.criteria["g1"]["preferenceDirection"] == "max"
    assert "preferenceDirection" not in t.criteria["g2"]


def test_result_is_a_new_plain_mapping_over_criteria_and_actions():
    t = rows_tableau([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], keys=(3, 1, 2))
    t.evaluation["g1"][99] = 7.0  # neither of these is read
    t.evaluation["other"] = {3: 1.0}
    before = copy.deepcopy(t.evaluation)
    evaluation = t.evaluation
    result = t.normalizeEvaluations()
    assert type(result) is dict and all(type(r) is dict for r in result.values())
    assert list(result) == ["g1", "g2"] and list(result["g1"]) == [3, 1, 2]
    assert t.evaluation is evaluation and t.evaluation == before
    assert t.normalizeEvaluations() == result


def test_empty_tableaux():
    assert rows_tableau([[], []], keys=()).normalizeEvaluations() == {"g1": {}, "g2": {}}
    assert rows_tableau([]).normalizeEvaluations() == {}


def test_zero_width_scale_fails_and_keeps_the_record():
    t = rows_tableau([[-1.0, -2.0, -3.0]], scales={"g1": (5, 5)}, directions={"g1": "min"})
    with pytest.raises(ZeroDivisionError):
        t.normalizeEvaluations()
    assert t.criteria["g1"]["preferenceDirection"] == "min"
    # all missing: the criterion passes
    assert rows_tableau([[-999] * 3], scales={"g1": (5, 5)}).normalizeEvaluations() == {"g1": {1: -999, 2: -999, 3: -999}}


def test_decimal_arithmetic():
    t = rows_tableau([[Decimal("2.50"), Decimal("-999"), Decimal("10")]], scales={"g1": (Decimal("0"), Decimal("10"))})
    result = t.normalizeEvaluations(Decimal("0"), Decimal("100"))
    assert result["g1"][1] == Decimal("25") and type(result["g1"][1]) is Decimal
    with pytest.raises(TypeError):
        t.normalizeEvaluations()


def test_debug_lines(capsys):
    t = rows_tableau([[2.5]], scales={"g1": (0, 10)}, keys=(1,))
    t.normalizeEvaluations(Debug=True)
    assert capsys.readouterr().out == (
        "lowValue 0.0 amplitude 100.0\n-->> g, glow, ghigh, gamp g1 0 10 10\n2.5\nmax 2.5 25.0\n"
    )


def reference(v, glow, ghigh, low, high, direction):
    """The rescaling written in plain Python arithmetic."""
    sign = -1 if direction == "min" else 1
    evalx = -v if direction == "min" else v
    return (low + ((evalx - glow) / (ghigh - glow)) * (high - low)) * sign


@pytest.mark.parametrize("seed", range(4))
def test_bit_exact_with_python_arithmetic(seed):
    """Plain numbers, large integers and decimals mixed in rows, against the interpreter's own results."""
    rnd = random.Random(seed)
    keys = tuple(range(1, 41))
    rows, scales, directions = [], {}, {}
    for i in range(6):
        g = "g%d" % (i + 1)
        glow = rnd.choice([0, -3.7, 2**60, 1e-3])
        ghigh = glow + rnd.choice([7, 0.3, 2**55 + 1, 1e9])
        scales[g], directions[g] = (glow, ghigh), rnd.choice(["max", "min"])
        row = []
        for _ in keys:
            v = rnd.choice([rnd.uniform(-1e6, 1e6), rnd.randint(-10**6, 10**6), 2**61 + rnd.randint(0, 9), -999,
                            float("inf")])
            row.append(v)
        rows.append(row)
    t = rows_tableau(rows, scales=scales, directions=directions, keys=keys)
    low, high = rnd.choice([(0.0, 100.0), (1, 7), (-2.5, 3.25)])
    result = t.normalizeEvaluations(low, high)
    for g, row in zip(t.criteria, rows):
        for x, v in zip(keys, row):
            expected = -999 if v == -999 else reference(v, *scales[g], low, high, directions[g])
            got = result[g][x]
            assert type(got) is type(expected) and (got == expected or got != got and expected != expected)


# ---------------------------------------------------------------------------
# Normalized tableau


def source():
    t = rows_tableau(
        [[2.5, -999, 10.0], [-45.0, -20.0, -70.0], [3.0, 1.0, 2.0]],
        scales={"g1": (0, 10), "g2": (20, 70), "g3": (0.0, 4.0)},
        directions={"g2": "min", "g3": None},
        thresholds={"g1": {"ind": (0.5, 0.0), "pref": (1.0, 0.1)}, "g2": {"veto": [25.0, 0.5, 9]}},
    )
    del t.criteria["g3"]["thresholds"]
    t.objectives = OrderedDict([("o1", {"name": "o1", "criteria": ["g1"], "weight": 1})])
    t.description = {"title": "a tableau"}
    return t


def test_normalized_tableau_record():
    src = source()
    before = copy.deepcopy(src.__dict__)
    n = quillet.cNormalizedPerformanceTableau(src)
    assert list(n.__dict__) == ["name", "description", "actions", "criteria", "evaluation", "NA"]
    assert n.name == "norm_t1"
    assert n.description == src.description and n.description is not src.description
    assert n.actions == src.actions and n.actions is not src.actions
    assert n.evaluation == src.normalizeEvaluations() == {
        "g1": {1: 25.0, 2: -999, 3: 100.0},
        "g2": {1: -50.0, 2: -0.0, 3: -100.0},
        "g3": {1: 75.0, 2: 25.0, 3: 50.0},
    }
    for record in n.criteria.values():
        assert record["scale"] == [0.0, 100.0] and type(record["scale"]) is list
    # real thresholds follow the new scale, slopes unchanged
    assert n.criteria["g1"]["thresholds"] == {"ind": (0.5 / 10 * 100.0, 0.0), "pref": (1.0 / 10 * 100.0, 0.1)}
    assert n.criteria["g2"]["thresholds"] == {"veto": (25.0 / 50 * 100.0, 0.5)}
    assert "thresholds" not in n.criteria["g3"]
    assert n.criteria["g3"]["preferenceDirection"] == "max"
    # the source is untouched (the default direction was added above by its own normalizeEvaluations)
    del src.criteria["g3"]["preferenceDirection"]
    assert src.__dict__ == before


def test_a_stored_tableaus_name_gives_the_normalized_tableau_of_that_file(in_tmp):
    """The help text's other kind of argument: the name of a stored tableau,
    read in the big-data form (as cPerformanceTableau reads it), with its
    cost criterion stored negated; the standard form, with decimal
    performances, would be refused by the rescaling."""
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=12, numberOfCriteria=4, seed=1)
    t.save("stored")
    by_name = quillet.cNormalizedPerformanceTableau("stored", lowValue=0.0, highValue=10.0)
    by_object = quillet.cNormalizedPerformanceTableau(quillet.cPerformanceTableau("stored"), lowValue=0.0, highValue=10.0)
    assert by_name.name == by_object.name == "norm_stored"
    assert by_name.__dict__ == by_object.__dict__
    assert by_name.criteria["c1"]["preferenceDirection"] == "min"
    assert all(-10.0 <= v <= 0.0 for v in by_name.evaluation["c1"].values() if v != t.NA)


def test_normalized_tableau_single_precision_bounds():
    src = rows_tableau([[45.0]], scales={"g1": (20, 70)}, keys=(1,), thresholds={"g1": {"ind": (5.0, 0.0)}})
    n = quillet.cNormalizedPerformanceTableau(src, lowValue=0.1, highValue=100)
    low, amp = f32(0.1), f32(100.0 - f32(0.1))
    assert n.criteria["g1"]["scale"] == [low, 100.0] and low != 0.1
    assert n.evaluation["g1"][1] == low + ((45.0 - 20) / 50) * amp
    assert n.evaluation["g1"][1] != 50.05
    assert n.criteria["g1"]["thresholds"]["ind"] == (5.0 / 50 * amp, 0.0)
    v = n.evaluation["g1"][1]
    assert n.normalizeEvaluations(0.1, 100) == {"g1": {1: low + ((v - low) / (100.0 - low)) * amp}}


def test_normalized_tableau_decimal_thresholds():
    src = rows_tableau([[2.5]], scales={"g1": (0, 10)}, keys=(1,), thresholds={"g1": {"ind": [Decimal("2.5"), Decimal("0")]}})
    n = quillet.cNormalizedPerformanceTableau(src, coalition="anything")
    intercept, slope = n.criteria["g1"]["thresholds"]["ind"]
    assert intercept == Decimal("25") and str(intercept) == "25.000"
    assert slope == Decimal("0")


def test_normalized_tableau_without_description_and_with_float_keys():
    src = rows_tableau([[1.0, 2.0]], keys=(1.0, 2.0))
    n = quillet.cNormalizedPerformanceTableau(src)
    assert not hasattr(n, "description") and not hasattr(n, "objectives") and not hasattr(n, "weightPreorder")
    assert n.evaluation == {"g1": {1: 10.0, 2: 20.0}}
    assert [type(x) for x in n.evaluation["g1"]] == [int, int]


def test_normalized_tableau_failures(capsys):
    with pytest.raises(AttributeError):
        quillet.cNormalizedPerformanceTableau()
    assert capsys.readouterr().out == "Error: a valid PerformanceTableau instance is required !\n"
    with pytest.raises(TypeError, match="an integer is required"):
        quillet.cNormalizedPerformanceTableau(rows_tableau([[1.0]], keys=("a",)))
    with pytest.raises(TypeError):
        quillet.cNormalizedPerformanceTableau(rows_tableau([[1.0]]), lowValue="x")
