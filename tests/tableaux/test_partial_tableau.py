"""cPartialPerformanceTableau: records, statistics, sharing and class of the restriction."""

import copy
from collections import OrderedDict

import pytest

import quillet
from support import actions_of, tableau_of


def build(cls=quillet.cPerformanceTableau, n=10, objectives=True, **extra):
    """n actions keyed 1..n, criteria g1..g4 under the objectives Eco (g1, g3) and Env (g2, g4)."""
    keys = range(1, n + 1)
    criteria = [("g%d" % j, {"name": "g%d" % j, "weight": j, "objective": "Eco" if j % 2 else "Env",
                             "scale": (0.0, 100.0), "thresholds": {"ind": (1.0, 0.0)}})
                for j in range(1, 5)]
    evaluation = {g: {x: [10.0 * x + j] if g == "g4" else 10.0 * x + j for x in keys}
                  for j, (g, _) in enumerate(criteria, 1)}
    evaluation["g1"][3] = -999
    if objectives:
        extra = dict(objectives=OrderedDict([
            ("Eco", {"name": "Economy", "criteria": ["g1", "g3"], "weight": 4, "comment": "kept"}),
            ("Env", {"name": "Environment", "criteria": ["g2", "g4"], "weight": 6}),
        ]), **extra)
    return tableau_of(actions_of(keys, tags=["t"]), criteria, evaluation, name="src", cls=cls, new=True, **extra)


def test_whole_copy_records_and_sharing():
    scale = (0.0, 100.0)
    src = build(commonScale=scale, BigData=True, valueDigits=3, description="dropped", randomSeed=7)
    before = copy.deepcopy(src.__dict__)
    p = quillet.cPartialPerformanceTableau(src)
    assert type(p) is quillet.cPerformanceTableau
    assert list(p.__dict__) == ["name", "actions", "actionsTypeStatistics", "objectives", "commonScale",
                                "BigData", "criteria", "weightPreorder", "NA", "valueDigits", "evaluation"]
    assert p.name == "partial-src"
    assert p.commonScale is scale and p.BigData is True and p.valueDigits == 3
    assert p.actionsTypeStatistics == {"NA": 10}
    for attr in ("actions", "objectives", "criteria"):
        assert getattr(p, attr) == getattr(src, attr) and getattr(p, attr) is not getattr(src, attr)
        assert type(getattr(p, attr)) is OrderedDict
    assert p.actions[1] is not src.actions[1] and p.actions[1]["tags"] is not src.actions[1]["tags"]
    assert p.criteria["g1"] is not src.criteria["g1"]
    assert p.evaluation == src.evaluation and type(p.evaluation) is dict
    assert p.evaluation["g4"][1] is not src.evaluation["g4"][1]  # mutable performances are deep copies
    assert p.weightPreorder == p.computeWeightPreorder()
    assert src.__dict__ == before


@pytest.mark.parametrize("subset, keys", [([5, 2], [5, 2]), ([4.0, 3, 4], [4, 3]), ([], [])])
def test_actions_subset_order_and_integer_keys(subset, keys):
    src = build()
    p = quillet.cPartialPerformanceTableau(src, actionsSubset=subset)
    assert list(p.actions) == keys and type(p.actions) is OrderedDict
    assert all(list(row) == keys for row in p.evaluation.values()) and list(p.evaluation) == list(src.criteria)
    assert p.actionsTypeStatistics == {"NA": 10}  # every action of the source is counted
    if keys:
        assert p.actions[keys[0]] == src.actions[keys[0]]
        assert p.evaluation["g2"][keys[0]] == src.evaluation["g2"][keys[0]]


def test_missing_performances_stay_the_sources_marker():
    p = quillet.cPartialPerformanceTableau(build(), actionsSubset=[3])
    assert p.evaluation["g1"] == {3: -999}


def test_source_without_objectives_and_defaults():
    src = build(objectives=False)
    del src.NA
    p = quillet.cPartialPerformanceTableau(src, criteriaSubset=["g2"])
    assert p.objectives == OrderedDict() and type(p.objectives) is OrderedDict
    assert p.NA == -999 and p.valueDigits == 2
    assert list(p.criteria) == ["g2"] and list(p.evaluation) == ["g2"]
    assert not hasattr(p, "commonScale")


def test_criteria_subset_narrows_the_objectives():
    p = quillet.cPartialPerformanceTableau(build(), criteriaSubset=["g3", "g1"])
    assert list(p.criteria) == ["g3", "g1"]
    assert p.objectives["Eco"]["criteria"] == ["g3", "g1"]
    # An objective none of whose criteria is kept stays, empty, with its weight.
    assert p.objectives["Env"] == {"name": "Environment", "criteria": [], "weight": 6}


def test_objectives_subset_keeps_the_objectives_criteria_in_their_order():
    src = build()
    src.objectives["Eco"]["criteria"] = ["g3", "g1"]
    p = quillet.cPartialPerformanceTableau(src, objectivesSubset=["Eco"])
    assert list(p.objectives) == ["Eco"] and list(p.criteria) == ["g3", "g1"]
    assert p.objectives["Eco"] == {"name": "Economy", "criteria": ["g3", "g1"], "weight": 4, "comment": "kept"}
    q = quillet.cPartialPerformanceTableau(src, criteriaSubset=["g1", "g2", "gx"], objectivesSubset=["Env", "Eco"])
    assert list(q.objectives) == ["Env", "Eco"] and list(q.criteria) == ["g2", "g1"]
    assert q.objectives["Env"]["criteria"] == ["g2"]


@pytest.mark.parametrize("kwargs, error", [
    (dict(actionsSubset=["x"]), ValueError),
    (dict(actionsSubset=[99]), KeyError),
    (dict(actionsSubset=["3"]), KeyError),
    (dict(criteriaSubset=["gx"]), KeyError),
    (dict(objectivesSubset=["Soc"]), KeyError),
])
def test_failures_leave_the_source_unchanged(kwargs, error):
    src = build()
    before = copy.deepcopy(src.__dict__)
    with pytest.raises(error):
        quillet.cPartialPerformanceTableau(src, **kwargs)
    assert src.__dict__ == before


def test_objectives_subset_on_a_source_without_objectives():
    with pytest.raises(AttributeError):
        quillet.cPartialPerformanceTableau(build(objectives=False), objectivesSubset=["Eco"])


class Generated(quillet.cPerformanceTableau):
    def extra(self):
        return "generated"


def test_the_restriction_keeps_the_class_of_its_source():
    p = quillet.cPartialPerformanceTableau(build(Generated), actionsSubset=[1])
    assert type(p) is Generated and p.extra() == "generated"
    q = quillet.cPartialPerformanceTableau(p)
    assert type(q) is Generated and q.name == "partial-partial-src"


@pytest.fixture
def generator_classes(monkeypatch):
    """Stand-ins for the cost-benefit and three-objectives generator classes, looked up in quillet at each call."""
    class CB(quillet.cPerformanceTableau):
        pass

    class ThreeObjectives(quillet.cPerformanceTableau):
        pass

    monkeypatch.setattr(quillet, "cRandomCBPerformanceTableau", CB, raising=False)
    monkeypatch.setattr(quillet, "cRandom3ObjectivesPerformanceTableau", ThreeObjectives, raising=False)
    return CB, ThreeObjectives


def test_type_statistics_of_a_cost_benefit_source(generator_classes):
    CB, _ = generator_classes
    src = build(CB, n=5)
    for x, kind in zip(src.actions, ["cheap", "advantageous", "cheap", "neutral", "advantageous"]):
        src.actions[x]["type"] = kind
    p = quillet.cPartialPerformanceTableau(src, actionsSubset=[4])
    assert list(p.actionsTypeStatistics.items()) == [("cheap", 2), ("advantageous", 2), ("neutral", 1)]
    assert type(p) is CB
    # The restriction is itself of the class, so restricting it counts the same way.
    assert quillet.cPartialPerformanceTableau(p).actionsTypeStatistics == {"neutral": 1}
    # A subclass does not count.
    Sub = type("Sub", (CB,), {})
    assert quillet.cPartialPerformanceTableau(build(Sub, n=3)).actionsTypeStatistics == {"NA": 3}


def test_profile_statistics_of_a_three_objectives_source(generator_classes):
    _, ThreeObjectives = generator_classes
    src = build(ThreeObjectives, n=3)
    for x, (eco, soc, env) in zip(src.actions, ["~+-", "~+-", "+--"]):
        src.actions[x]["profile"] = {"Eco": eco, "Soc": soc, "Env": env}
    p = quillet.cPartialPerformanceTableau(src)
    assert p.actionsTypeStatistics == {"Soc+Eco~Env-": 2, "Soc-Eco+Env-": 1}
    del src.actions[2]["profile"]["Env"]
    with pytest.raises(KeyError):
        quillet.cPartialPerformanceTableau(src)


def test_without_the_generator_classes_every_source_counts_as_na(monkeypatch):
    monkeypatch.delattr(quillet, "cRandomCBPerformanceTableau", raising=False)
    monkeypatch.delattr(quillet, "cRandom3ObjectivesPerformanceTableau", raising=False)
    assert quillet.cPartialPerformanceTableau(build(n=4)).actionsTypeStatistics == {"NA": 4}


def test_any_object_with_the_tableau_attributes_serves_as_source():
    class Holder:  # like the sparse digraph objects
        def computeWeightPreorder(self):
            return ["preorder"]

    src = Holder()
    src.__dict__.update(build().__dict__)
    p = quillet.cPartialPerformanceTableau(src, actionsSubset=[2, 1])
    assert type(p) is Holder and p.weightPreorder == ["preorder"] and list(p.actions) == [2, 1]
