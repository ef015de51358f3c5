"""In-place numeric form conversions and the standard-form copy."""

import copy
from collections import OrderedDict
import decimal
from decimal import Decimal

import pytest

import quillet
import velmora
from support import tableau_of


def two_criteria(weights=(2, 1), performances=None, thresholds=None, keys=(1, 2), NA=-999, objectives=False):
    """Two criteria g1, g2 and the given action keys, in the big-data form;
    every performance 1.5 unless `performances` maps (criterion, key) to it."""
    criteria = [("g%d" % (i + 1), {"name": "g%d" % (i + 1), "weight": w, "scale": (0.0, 10.0),
                                   "thresholds": dict(thresholds or {"ind": (0.5, 0.0), "pref": (1.0, 0.1)})})
                for i, w in enumerate(weights)]
    performances = performances or {}
    evaluation = {g: {x: performances.get((g, x), 1.5) for x in keys} for g, _ in criteria}
    extra = {"objectives": OrderedDict([("o", {"name": "o", "criteria": ["g1", "g2"], "weight": 3})])} if objectives else {}
    return tableau_of(keys, criteria, evaluation, NA=NA, **extra)


def weight(t):
    return t.criteria["g1"]["weight"]


def perf(t):
    return t.evaluation["g1"][1]


def pair(t):
    return t.criteria["g1"]["thresholds"]["ind"]


# (method, keyword arguments, how the tableau is prepared, what is read back, expected value or error)
CASES = [
    ("convertWeight2Integer", {}, dict(weights=(2.7, 1)), weight, 2),
    ("convertWeight2Integer", {}, dict(weights=(-1.5, 1)), weight, -1),
    ("convertWeight2Integer", {}, dict(weights=(Decimal("3"), 1)), weight, 3),
    ("convertWeight2Integer", {}, dict(weights=("4", 1)), weight, 4),
    ("convertWeight2Integer", {}, dict(weights=("2.5", 1)), weight, (ValueError, "invalid literal")),
    ("convertWeight2Decimal", {}, dict(weights=(2, 1)), weight, Decimal("2")),
    ("convertWeight2Decimal", {}, dict(weights=(0.1, 1)), weight, Decimal("0.1")),
    ("convertWeight2Decimal", {}, dict(weights=("x", 1)), weight, (decimal.InvalidOperation, None)),
    ("convertEvaluation2Float", {}, dict(performances={("g1", 1): "1.5"}), perf, 1.5),
    ("convertEvaluation2Float", {}, dict(performances={("g1", 1): Decimal("2.25")}), perf, 2.25),
    ("convertEvaluation2Float", {}, dict(performances={("g1", 1): 7}), perf, 7.0),
    ("convertEvaluation2Float", {}, dict(performances={("g1", 1): Decimal("-999.00")}), perf, Decimal("-999.00")),
    ("convertEvaluation2Float", {}, dict(performances={("g1", 1): "n/a"}), perf, (ValueError, "could not convert")),
    ("convertEvaluation2Float", {}, dict(keys=("x", "y")), lambda t: t.evaluation["g1"]["x"], 1.5),
    ("convertEvaluation2Decimal", {}, dict(performances={("g1", 1): 1.2}), perf, Decimal("1.20")),
    ("convertEvaluation2Decimal", {"ndigits": 1}, dict(performances={("g1", 1): 2.25}), perf, Decimal("2.2")),
    ("convertEvaluation2Decimal", {"ndigits": 1}, dict(performances={("g1", 1): 2.35}), perf, Decimal("2.4")),
    ("convertEvaluation2Decimal", {"ndigits": 0}, dict(performances={("g1", 1): 2.5}), perf, Decimal("2")),
    ("convertEvaluation2Decimal", {"ndigits": 0}, dict(performances={("g1", 1): 3.5}), perf, Decimal("4")),
    ("convertEvaluation2Decimal", {"ndigits": 4.9}, dict(performances={("g1", 1): 1 / 3}), perf, Decimal("0.3333")),
    ("convertEvaluation2Decimal", {}, dict(performances={("g1", 1): Decimal("1.005")}), perf, Decimal("1.00")),
    ("convertEvaluation2Decimal", {}, dict(performances={("g1", 1): 3}), perf, Decimal("3.00")),
    ("convertEvaluation2Decimal", {}, dict(performances={("g1", 1): -999.0}), perf, -999.0),
    ("convertEvaluation2Decimal", {}, dict(keys=(1.0, 2.0)), lambda t: t.evaluation["g1"][1], Decimal("1.50")),
    ("convertEvaluation2Decimal", {"ndigits": "2"}, {}, perf, (TypeError, "^an integer is required$")),
    ("convertEvaluation2Decimal", {"ndigits": 2 ** 31}, {}, perf, (OverflowError, "^value too large to convert to int$")),
    ("convertEvaluation2Decimal", {"ndigits": -1}, {}, perf, (ValueError, "unsupported format character")),
    ("convertEvaluation2Decimal", {}, dict(keys=("x", "y")), perf, (TypeError, "^an integer is required$")),
    ("convertEvaluation2Decimal", {}, dict(keys=(2 ** 40, 1)), perf, (OverflowError, "^value too large to convert to int$")),
    ("convertEvaluation2Decimal", {}, dict(performances={("g1", 1): "7"}), perf, (TypeError, "real number")),
    ("convertDiscriminationThresholds2Float", {}, dict(thresholds={"ind": [10, 0]}), pair, (10.0, 0.0)),
    ("convertDiscriminationThresholds2Float", {}, dict(thresholds={"ind": (1, 2, 3)}), pair, (1.0, 2.0)),
    ("convertDiscriminationThresholds2Float", {}, dict(thresholds={"ind": (Decimal("0.5"), "0")}), pair, (0.5, 0.0)),
    ("convertDiscriminationThresholds2Float", {}, dict(thresholds={"ind": (1,)}), pair, (IndexError, "out of range")),
    ("convertDiscriminationThresholds2Decimal", {}, dict(thresholds={"ind": [10, 0]}), pair, (Decimal("10"), Decimal("0"))),
    ("convertDiscriminationThresholds2Decimal", {}, dict(thresholds={"ind": (0.1, 0.0)}), pair, (Decimal("0.1"), Decimal("0.0"))),
]


@pytest.mark.parametrize("method, kwargs, prepare, read, expected", CASES)
def test_converter(method, kwargs, prepare, read, expected):
    t = two_criteria(**prepare)
    if isinstance(expected, tuple) and isinstance(expected[0], type) and issubclass(expected[0], Exception):
        error, message = expected
        with pytest.raises(error, match=message):
            getattr(t, method)(**kwargs)
        return
    assert getattr(t, method)(**kwargs) is None
    got = read(t)
    assert got == expected and type(got) is type(expected)
    if isinstance(got, tuple):
        assert [type(v) for v in got] == [type(v) for v in expected]
    if isinstance(got, Decimal):
        assert str(got) == str(expected)  # the digits kept, not only the value


def test_conversions_work_in_place_on_the_same_mappings():
    t = two_criteria()
    criteria, evaluation, row, thresholds = t.criteria, t.evaluation, t.evaluation["g1"], t.criteria["g1"]["thresholds"]
    t.convertInsite2Standard()
    assert t.criteria is criteria and t.evaluation is evaluation
    assert t.evaluation["g1"] is row and t.criteria["g1"]["thresholds"] is thresholds


def test_standard_and_back_keeps_weights_and_thresholds_and_rounds_performances():
    t = two_criteria(weights=(3, 0.5), thresholds={"ind": (0.1, 0.0), "veto": (2.675, 0.3)},
                performances={("g1", 1): 2.675, ("g1", 2): -999, ("g2", 1): -999.0, ("g2", 2): 1 / 3})
    before = copy.deepcopy(t.criteria)
    t.convertInsite2Standard()
    assert t.evaluation["g1"][1] == Decimal("2.67")  # the real 2.675 lies below the tie
    t.convertInsite2BigData()
    assert t.criteria == {g: dict(r, weight=int(r["weight"])) for g, r in before.items()}
    assert t.evaluation == {"g1": {1: 2.67, 2: -999}, "g2": {1: -999.0, 2: 0.33}}
    assert type(t.evaluation["g1"][2]) is int and type(t.evaluation["g2"][1]) is float
    # Converting again changes nothing.
    snapshot = copy.deepcopy(t.__dict__)
    t.convertInsite2BigData()
    assert t.__dict__ == snapshot


def test_composite_operations_use_the_converters_of_the_instance():
    calls = []

    class Traced(quillet.cPerformanceTableau):
        def convertWeight2Decimal(self):
            calls.append("weights")

        def convertEvaluation2Float(self):
            calls.append("performances")

    t = Traced()
    t.__dict__.update(two_criteria().__dict__)
    t.convertInsite2Standard()
    t.convertInsite2BigData()
    assert calls == ["weights", "performances"]
    assert type(weight(t)) is int  # convertWeight2Integer still ran


def test_standard_conversion_of_text_keys_stops_after_the_weights():
    t = two_criteria(keys=("x", "y"))
    with pytest.raises(TypeError, match="an integer is required"):
        t.convertInsite2Standard()
    assert weight(t) == Decimal("2") and type(weight(t)) is Decimal
    assert t.evaluation["g1"]["x"] == 1.5 and type(t.evaluation["g1"]["x"]) is float
    assert pair(t) == (0.5, 0.0)


def test_threshold_failure_leaves_earlier_criteria_converted():
    t = two_criteria()
    del t.criteria["g2"]["thresholds"]
    with pytest.raises(KeyError, match="thresholds"):
        t.convertDiscriminationThresholds2Decimal()
    assert pair(t) == (Decimal("0.5"), Decimal("0.0"))


def test_empty_thresholds_and_extra_performances_pass_untouched():
    t = two_criteria(thresholds={})
    t.criteria["g1"]["thresholds"] = {}
    t.evaluation["g1"][99] = 1.2345
    t.evaluation["gx"] = {1: 7.777}
    t.convertInsite2Standard()
    assert t.evaluation["g1"][99] == 1.2345 and t.evaluation["gx"] == {1: 7.777}


# ---- standard-form copy ---------------------------------------------------


@pytest.fixture
def source():
    t = two_criteria(performances={("g1", 1): 2.5, ("g1", 2): -999, ("g2", 1): 0.1, ("g2", 2): 7.0},
                keys=(1, 2, 3), objectives=True)
    t.actions[1]["shortName"] = "A1"
    t.actions[1]["comment"] = "not copied"
    t.actions[3]["name"] = "a1"  # same name as action 1
    t.evaluation["g1"][3] = 4.25
    t.weightPreorder = t.computeWeightPreorder()
    return t


def test_standard_copy_records(source):
    before = copy.deepcopy(source.__dict__)
    std = source.convert2Standard()
    assert type(std) is velmora.PerformanceTableau
    assert std.name == "std_empty_instance"
    # Action 3 carries action 1's name: one entry, at the first position, from the later action.
    assert list(std.actions.items()) == [
        ("a1", {"id": 3, "name": "a1", "shortname": "a1"}),
        ("a2", {"id": 2, "name": "a2", "shortname": "a2"}),
    ]
    assert type(std.actions) is OrderedDict
    assert std.evaluation["g1"] == {"a1": Decimal("4.25"), "a2": Decimal("-999")}
    assert [str(v) for v in std.evaluation["g2"].values()] == ["1.5", "7.0"]
    assert std.evaluation["g1"]["a2"] == std.NA == -999
    assert std.criteria["g1"]["weight"] == Decimal("2") and type(std.criteria["g1"]["weight"]) is Decimal
    assert std.criteria["g1"]["thresholds"]["pref"] == (Decimal("1.0"), Decimal("0.1"))
    assert std.objectives == source.objectives and std.objectives is not source.objectives
    assert std.weightPreorder == source.weightPreorder
    assert source.__dict__ == before  # the source is unchanged


def test_standard_copy_short_names_and_unrounded_decimals():
    t = two_criteria(performances={("g1", 1): 2.5, ("g1", 2): 1 / 3})
    t.actions[1]["shortName"] = "A"
    std = t.convert2Standard()
    assert std.actions["a1"]["shortname"] == "A" and std.actions["a2"]["shortname"] == "a2"
    assert str(std.evaluation["g1"]["a1"]) == "2.5"
    assert std.evaluation["g1"]["a2"] == Decimal(str(1 / 3))
    assert not hasattr(std, "objectives") or std.objectives == OrderedDict()


def test_standard_copy_uses_the_root_converters():
    class Odd(quillet.cPerformanceTableau):
        def convertWeight2Decimal(self):
            raise AssertionError("the source's converter must not run")

    t = Odd()
    t.__dict__.update(two_criteria().__dict__)
    assert t.convert2Standard().criteria["g1"]["weight"] == Decimal("2")


@pytest.mark.parametrize("spoil, error", [
    (lambda t: delattr(t, "name"), AttributeError),
    (lambda t: setattr(t, "name", 3), TypeError),
    (lambda t: t.actions[1].pop("name"), KeyError),
    (lambda t: t.evaluation["g1"].__setitem__(1, "abc"), Exception),
])
def test_standard_copy_failures(spoil, error):
    t = two_criteria()
    spoil(t)
    with pytest.raises(error):
        t.convert2Standard()
