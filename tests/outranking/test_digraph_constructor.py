"""IntegerBipolarOutrankingDigraph's constructor: the record it builds, what
it shares with or copies from the tableau, and the characteristic functions."""

from collections import OrderedDict
from decimal import Decimal

import pytest

import bivalor
import nodara
import ostravel
import quillet
from support import f32, tableau
from support.digraphs import G


class Spy(G):
    """Records the relation step's arguments."""

    def _constructRelationWithThreading(self, *args, **kw):
        self.call = (args, kw)
        return G._constructRelationWithThreading(self, *args, **kw)

    def __repr__(self):
        return "<spy %s>" % self.name


def test_record_and_attribute_order():
    t = tableau(n=5, nc=3, seed=3)
    t.description = {"title": "d"}
    t.objectives = OrderedDict([("o", {"name": "o", "criteria": ["g00"], "weight": 1})])
    g = G(t)
    assert list(vars(g)) == [
        "name", "actions", "objectives", "criteria", "totalWeight", "valuationdomain", "methodData", "NA",
        "evaluation", "description", "order", "runTimes", "nbrThreads", "relation", "gamma", "notGamma",
    ]
    assert g.name == "rel_tab3" and g.order == 5 and g.nbrThreads == 1
    assert type(g.criteria) is OrderedDict
    assert g.methodData == {"parameter": {"valuationType": "bipolar", "variant": "standard", "vetoType": "normal"}}
    assert list(g.runTimes) == ["dataInput", "computeRelation", "gammaSets", "totalTime"]
    assert all(isinstance(v, float) for v in g.runTimes.values())
    assert g.runTimes["totalTime"] >= g.runTimes["computeRelation"]
    assert g.relation == G._constructRelationSimple(g, g.criteria, g.evaluation)
    assert g.gamma == ostravel.BipolarOutrankingDigraph.gammaSets(g)


def test_weights_and_valuation_domain():
    t = tableau(n=3, nc=3)
    for g_, w in zip(t.criteria.values(), [1, -2, 3]):
        g_["weight"] = w
    g = G(t)
    assert g.totalWeight == 6
    assert g.valuationdomain == {"min": -6, "med": 0, "max": 6, "hasIntegerValuation": True}


@pytest.mark.parametrize("copy", [True, False])
def test_copying_and_sharing(copy):
    t = tableau(n=4, nc=2)
    t.criteria["g00"]["weight"] = 2.7
    t.criteria["g01"]["weight"] = Decimal("1.5")
    t.description = {"d": 1}
    g = G(t, CopyPerfTab=copy)
    assert [r["weight"] for r in g.criteria.values()] == [2, 1]
    assert [r["weight"] for r in t.criteria.values()] == ([2.7, Decimal("1.5")] if copy else [2, 1])
    for attr in ("actions", "evaluation", "description"):
        assert getattr(g, attr) == getattr(t, attr)
        assert (getattr(g, attr) is getattr(t, attr)) is not copy
    assert (g.criteria["g00"] is t.criteria["g00"]) is not copy
    assert g.criteria is not t.criteria


def test_actions_subset_and_list_actions():
    t = tableau(n=4, nc=2)
    t.actions = None  # not read with actionsSubset
    g = G(t, actionsSubset=[3, 1])
    assert list(g.actions.items()) == [(3, {"name": "3"}), (1, {"name": "1"})]
    assert g.order == 2 and list(g.relation) == [3, 1] and list(g.relation[3]) == [3, 1]
    t.actions = [1, 2]
    for copy in (True, False):
        assert G(t, CopyPerfTab=copy).actions == {1: {"name": "1"}, 2: {"name": "2"}}


def test_coalition():
    t = tableau(n=3, nc=3)
    for g_, w in zip(t.criteria.values(), [1, 2, 4]):
        g_["weight"] = w
    g = G(t, coalition=["g01", "g00"])
    assert list(g.criteria) == ["g01", "g00"] and g.totalWeight == 3
    with pytest.raises(KeyError):
        G(t, coalition=["zz"])


@pytest.mark.parametrize(
    "parameter, method",
    [
        ({"valuationType": "x"}, ("bipolar", "standard", "normal")),
        ({"valuationType": "x", "variant": "y", "vetoType": "z"}, ("x", "y", "z")),
        ({"vetoType": "bipolar"}, ("bipolar", "standard", "bipolar")),
    ],
)
def test_method_data(parameter, method):
    t = tableau(n=3, nc=2)
    t.parameter = parameter
    g = Spy(t, hasBipolarVeto=False)
    p = g.methodData["parameter"]
    assert (p["valuationType"], p["variant"], p["vetoType"]) == method
    assert g.call[1]["hasBipolarVeto"] is (method[2] == "bipolar")


def test_relation_step_call():
    t = tableau(n=3, nc=2)
    g = Spy(t, hasNoVeto=1, Threading=0, tempDir="/x", nbrCores=3, Debug="d", Comments=0, WithVetoCounts=True)
    args, kw = g.call
    assert args == (g.criteria, g.evaluation) and args[1] is g.evaluation
    assert kw["initial"] == [1, 2, 3] and kw["initial"] is kw["terminal"]
    assert kw == dict(
        initial=[1, 2, 3], terminal=[1, 2, 3], hasNoVeto=True, hasBipolarVeto=True, hasSymmetricThresholds=True,
        Threading=False, tempDir="/x", nbrCores=3, Debug="d", Comments=0,
    )


def test_big_data_and_missing_optional_parts():
    t = tableau(n=3, nc=2)
    t.description = {"d": 1}
    g = G(t, BigData=True)
    assert not hasattr(g, "description") and not hasattr(g, "objectives")
    assert G(t, WithConcordanceRelation=True, WithVetoCounts=True).relation == g.relation


def test_no_tableau(capsys):
    g = G.__new__(G)
    with pytest.raises(UnboundLocalError):
        g.__init__()
    assert capsys.readouterr().out == "Performance tableau required !\n"
    assert vars(g) == {}


def test_no_tableau_error_speaks_like_the_running_interpreter():
    def f():
        perfTab  # noqa: F821 - read before the assignment below
        perfTab = None  # noqa: F841

    with pytest.raises(UnboundLocalError) as own:
        f()
    with pytest.raises(UnboundLocalError) as ours:
        G()
    assert str(ours.value) == str(own.value)


def test_comments_print_the_object_once_at_the_end(capsys):
    Spy(tableau(n=3, nc=2), Comments=True)
    assert capsys.readouterr().out == "<spy rel_tab1>\n"
    Spy(tableau(n=3, nc=2))
    assert capsys.readouterr().out == ""


def test_failures_leave_what_was_set():
    t = tableau(n=3, nc=2)
    t.criteria["g01"]["weight"] = 2**31
    g = G.__new__(G)
    with pytest.raises(OverflowError):
        g.__init__(t, CopyPerfTab=False)
    assert t.criteria["g00"]["weight"] == int(t.criteria["g00"]["weight"]) and not hasattr(g, "totalWeight")
    t = tableau(n=3, nc=2)
    t.name = 5
    with pytest.raises(TypeError):
        G(t)
    t = tableau(n=3, nc=2)
    t.actions = OrderedDict()
    t.actions = None
    with pytest.raises(TypeError):
        G(t, CopyPerfTab=False)


def test_module_bindings():
    assert bivalor.omax is nodara.omax
    assert bivalor.cPerformanceTableau is quillet.cPerformanceTableau
    assert G.__mro__[:2] == (G, ostravel.BipolarOutrankingDigraph)


# ---- stand-in rankings -------------------------------------------------------


def test_rankings_are_deterministic_with_ties_in_actions_order():
    g = G.__new__(G)
    g.actions = OrderedDict((x, {}) for x in [3, 1, 2])
    g.valuationdomain = {"min": -1, "med": 0, "max": 1}
    g.relation = {3: {3: 0, 1: 0, 2: 0}, 1: {3: 0, 1: 0, 2: 1}, 2: {3: 0, 1: -1, 2: 0}}
    assert g.computeCopelandRanking() == [1, 3, 2] == g.copelandRanking
    assert g.computeNetFlowsRanking() == [1, 3, 2] == g.netFlowsRanking
    g.relation = {x: {y: 0 for y in [3, 1, 2]} for x in [3, 1, 2]}
    assert g.computeCopelandRanking() == [3, 1, 2]


# ---- characteristic functions -------------------------------------------------


def char_digraph(x, y, thresholds, weight=1):
    g = G.__new__(G)
    g.NA = -999
    g.criteria = {"g": {"weight": weight, "thresholds": thresholds}}
    g.evaluation = {"g": {"a": x, "b": y}}
    calls = []
    g._localConcordance = lambda *args: calls.append(args) or 7
    return g, calls


@pytest.mark.parametrize(
    "method, x, y, symmetric, weight, expected",
    [
        ("criterionCharacteristicFunction", 50.0, 80.0, True, 1, (-30.0, 9.0, -1.0, -1.0)),
        ("criterionCharacteristicFunction", 50.0, 80.0, False, 1, (-30.0, 6.0, -1.0, -1.0)),
        ("criterionCharacteristicFunction", 50.0, 80.0, True, 0, (30.0, 9.0, -1.0, -1.0)),
        ("criterionCharacteristicFunction", 50.0, 80.0, True, -2, (30.0, 9.0, -1.0, -1.0)),
        ("computeCriterionRelation", 50.0, 80.0, True, 1, (-30.0, 9.0, -1.0, -1.0)),
        ("computeCriterionRelation", 50.0, 80.0, False, 1, (-30.0, 6.0, -1.0, -1.0)),
        ("computeCriterionRelation", 50.0, 80.0, True, -2, (-30.0, 9.0, -1.0, -1.0)),
    ],
)
def test_characteristic_arguments(method, x, y, symmetric, weight, expected):
    g, calls = char_digraph(x, y, {"ind": (1.0, 0.1)}, weight)
    assert getattr(g, method)("g", "a", "b", hasSymmetricThresholds=symmetric) == 7
    assert calls == [expected]


def test_characteristic_bases_and_decimals():
    g, calls = char_digraph(2.5, -7.9, {"ind": (0, 1), "weakPreference": (0, 1), "pref": (0, 1)})
    g.criterionCharacteristicFunction("g", "a", "b")
    g.computeCriterionRelation("g", "a", "b")
    f79 = f32(7.9)
    assert calls[0][1:] == (f79, f79, f79) and calls[1][1:] == (7, 7, 7)
    g, calls = char_digraph(Decimal("1.5"), Decimal("2.5"), {k: (Decimal("1"), Decimal("0.5")) for k in ("ind", "weakPreference", "pref")})
    g.criterionCharacteristicFunction("g", "a", "b")
    assert calls[-1] == (-1.0, 2.25, 2.25, -1.0)  # decimal times float fails: pref absent
    g.computeCriterionRelation("g", "a", "b")
    assert calls[-1] == (Decimal("-1.0"), Decimal("2.0"), Decimal("2.0"), Decimal("2.0"))
    g.computeCriterionRelation("g", "a", "b", hasSymmetricThresholds=False)
    assert calls[-1][1:] == (-1.0, -1.0, -1.0)


def test_characteristic_special_cases():
    g, calls = char_digraph(-999, 3.0, {})
    assert g.criterionCharacteristicFunction("g", "a", "b") == 0
    assert g.computeCriterionRelation("g", "a", "b") == 0
    assert g.computeCriterionRelation("g", "a", "a") == 1
    assert calls == []
    g, calls = char_digraph(3.0, 3.0, {})
    del g.criteria["g"]["thresholds"]
    g.criterionCharacteristicFunction("g", "a", "a")
    assert calls == [(0.0, -1.0, -1.0, -1.0)]
