"""Printed views of the sparse outranking digraph: decomposition, components'
relation tables, actions, sorting results and criteria (also of the quantiles
ranking digraph where it shares them)."""

import textwrap
from collections import OrderedDict

import pytest

import lentivo
import nodara
import quillet
from support import NoTruth, printed_by
from support.sparse import SIOD, make

QRD = lentivo.cQuantilesRankingDigraph


# Constructions bind lentivo.perfTab and lentivo.decomposition.
pytestmark = pytest.mark.usefixtures("fresh_lentivo_state")


def nine_actions():
    return quillet.cRandomPerformanceTableau(numberOfActions=9, numberOfCriteria=3, seed=4)

# Three components, best first: [3, 1], [4] and [2, 5].
PARTS = [[3, 1], [4], [2, 5]]
TABLES = [{3: {3: 0, 1: 4}, 1: {3: -6, 1: 0}}, {4: {4: 0}}, {2: {2: 0, 5: 10}, 5: {2: 2, 5: 0}}]


def small(**attrs):
    return make(PARTS, vmax=10, tables=TABLES, **attrs)


def printed_table(sub, integer_values=True):
    """What nodara prints for a component digraph."""
    return printed_by(sub.showRelationTable, IntegerValues=integer_values)


DECREASING = textwrap.dedent("""\
    *--- quantiles decomposition in decreasing order---*
    c1. Q2-Q3 : [3, 1]
    c2. Q1-Q2 : [4]
    c3. Q0-Q1 : [2, 5]
    """)
INCREASING = textwrap.dedent("""\
    *--- quantiles decomposition in increasing order---*
    c3. Q0-Q1 : [2, 5]
    c2. Q1-Q2 : [4]
    c1. Q2-Q3 : [3, 1]
    """)


class OwnDecomposition(SIOD):
    def showDecomposition(self, direction="decreasing"):
        print("own", direction)


def test_decomposition_and_components():
    g = small()
    assert printed_by(g.showDecomposition) == DECREASING
    assert printed_by(g.showDecomposition, "increasing") == INCREASING
    assert printed_by(g.showComponents) == INCREASING
    assert printed_by(g.showComponents, direction="decreasing") == DECREASING
    for other in ("Decreasing", None, 3):
        lines = printed_by(g.showDecomposition, other).splitlines()
        assert lines == ["*--- quantiles decomposition in %s order---*" % other] + INCREASING.splitlines()[1:]
    one = make([[7, 8, 9]])
    assert printed_by(one.showDecomposition).splitlines()[1:] == ["c1. Q0-Q1 : [7, 8, 9]"]
    # showComponents is this class's view whatever a subclass redefines.
    h = small(cls=OwnDecomposition)
    assert printed_by(h.showDecomposition) == "own decreasing\n"
    assert printed_by(h.showComponents) == INCREASING


def test_decomposition_lists_the_component_digraphs_actions():
    g = small()
    g.components["c1"]["subGraph"].actions = OrderedDict([(1, {}), (3, {})])
    assert printed_by(g.showDecomposition).splitlines()[1] == "c1. Q2-Q3 : [1, 3]"


def test_relation_table_text():
    g = small()
    subs = [r["subGraph"] for r in g.components.values()]
    whole = ("3 quantiles decomposed relation table in decreasing order\n"
             "Component : c1 [3, 1]\n" + printed_table(subs[0]) +
             "Component : c2 [4]\n"
             "Component : c3 [2, 5]\n" + printed_table(subs[2]))
    assert printed_by(g.showRelationTable) == whole
    assert printed_by(g.showRelationTable, compKeys=["c3", "c2", "c3"]) == (
        "Relation table of component c3\n[2, 5]\n" + printed_table(subs[2]) +
        "Relation table of component c2\n[4]\n"
        "Relation table of component c3\n[2, 5]\n" + printed_table(subs[2]))
    assert printed_by(g.showRelationTable, True, []) == ""
    assert printed_by(g.showRelationTable, compKeys=iter(["c1"])) == (
        "Relation table of component c1\n[3, 1]\n" + printed_table(subs[0]))


class RecordingDigraph(nodara.Digraph):
    """A component digraph recording the relation table calls."""

    def showRelationTable(self, *args, **kwargs):
        calls.append((self.actions and list(self.actions), args, kwargs))
        print("table")


calls = []


@pytest.mark.parametrize("given, passed", [(True, True), (False, False), (0, False), ("yes", True), ([], False)])
def test_relation_table_passes_a_boolean(given, passed):
    g = small()
    for r in g.components.values():
        r["subGraph"].__class__ = RecordingDigraph
    calls.clear()
    out = printed_by(g.showRelationTable, given)
    assert out.count("table\n") == 2
    assert calls == [([3, 1], (), {"IntegerValues": passed}), ([2, 5], (), {"IntegerValues": passed})]
    assert all(type(c[2]["IntegerValues"]) is bool for c in calls)


def test_relation_table_failures(capsys):
    g = small()
    with pytest.raises(KeyError):
        g.showRelationTable(compKeys=["c2", "c9"])
    assert capsys.readouterr().out == "Relation table of component c2\n[4]\n"
    with pytest.raises(RuntimeError, match="no truth"):
        g.showRelationTable(NoTruth())
    g.nbrComponents = 2 ** 31
    with pytest.raises(OverflowError):
        g.showRelationTable()
    g.nbrComponents = "3"
    with pytest.raises(TypeError):
        g.showRelationTable()
    assert capsys.readouterr().out == ""
    assert printed_by(g.showRelationTable, compKeys=["c2"]) == "Relation table of component c2\n[4]\n"


def test_views_reading_sub_graph_fail_on_the_quantiles_ranking_digraph(capsys):
    q = QRD(nine_actions(), quantiles=3)
    assert all("subGraph" not in r for r in q.components.values())
    # The class's own views work ...
    assert printed_by(q.showDecomposition).startswith("*--- quantiles decomposition in decreasing order---*\nc1")
    # ... the sparse outranking digraph's fail on the missing subGraph.
    with pytest.raises(KeyError, match="subGraph"):
        SIOD.showDecomposition(q)
    assert capsys.readouterr().out == "*--- quantiles decomposition in decreasing order---*\n"
    with pytest.raises(KeyError, match="subGraph"):
        SIOD.showRelationTable(q)
    assert capsys.readouterr().out == "%d quantiles decomposed relation table in decreasing order\n" % q.nbrComponents
    with pytest.raises(KeyError, match="subGraph"):
        SIOD.showActions(q)
    assert capsys.readouterr().out == ""


def test_show_actions(capsys):
    g = make([[5, 2], [1]])
    assert printed_by(g.showActions) == "List of decision actions\n1: 1\n2: 2\n5: 5\n"
    # Names come from the component digraph's records, not the object's.
    g.components["c1"]["subGraph"].actions[5]["name"] = "five"
    assert g.actions[5]["name"] == "a5"
    assert printed_by(g.showActions).splitlines()[-1] == "5: five"
    g.components = OrderedDict()
    assert printed_by(g.showActions) == "List of decision actions\n"
    for fault, error in [(None, AttributeError), ("no subGraph", KeyError)]:
        g.components = None if fault is None else OrderedDict([("c1", {"rank": 1})])
        with pytest.raises(error):
            g.showActions()
        assert capsys.readouterr().out == ""
    g = make([[5, 2], [1]])
    g.components["c2"]["subGraph"].actions = OrderedDict([("1", {"name": "x"})])
    with pytest.raises(TypeError, match="an integer is required"):
        g.showActions()
    assert capsys.readouterr().out == ""


def built():
    return SIOD(nine_actions(), quantiles=3)


def test_actions_sorting_result_reports_each_action(capsys):
    for g in (built(), QRD(nine_actions(), quantiles=3)):
        expected = "Quantiles sorting result per decision action\n"
        for x in g.actions:
            g.computeActionCategories(x, Show=True)
            expected += capsys.readouterr().out
        assert printed_by(g.showActionsSortingResult) == expected
        assert expected.count("\n") == 1 + len(g.actions)
        assert printed_by(g.showActionsSortingResult, []) == "Quantiles sorting result per decision action\n"
        one = printed_by(g.showActionsSortingResult, actionsSubset=(3, 3)).splitlines()
        assert len(one) == 3 and one[1] == one[2] and ": 3 with credibility: " in one[1]


class Recording(SIOD):
    def computeActionCategories(self, *args, **kwargs):
        self.seen.append((args, kwargs))
        if args[0] != 2:
            print("action", args[0])


def test_actions_sorting_result_calls(capsys):
    g = make([[3, 1], [2]], cls=Recording, seen=[])
    assert printed_by(g.showActionsSortingResult) == (
        "Quantiles sorting result per decision action\naction 3\naction 1\n")
    assert g.seen == [((x,), {"Show": True}) for x in (3, 1, 2)]
    g = make([[3, 1], [2]])
    with pytest.raises(TypeError, match="an integer is required"):
        g.showActionsSortingResult(["x"])
    assert capsys.readouterr().out == "Quantiles sorting result per decision action\n"
    del g.actions
    with pytest.raises(AttributeError):
        g.showActionsSortingResult()


def criteria_of(*records):
    g = make([[1]])
    g.criteria = OrderedDict(records)
    return g


CRITERIA = criteria_of(
    ("g2", {"name": "second", "scale": (0.0, 100.0), "weight": 2, "thresholds": {"ind": (1.0, 0.0), "pref": (2.5, 0.1)}}),
    ("g10", {"scale": (0, 10), "weight": 1, "thresholds": {}}),
    ("g1", {"name": "it's", "scale": "ordinal", "weight": 1}),
)


@pytest.mark.parametrize("kw, expected", [
    ({}, """\
*----  criteria -----*
g1 "it's"
  Scale = ordinal
  Weight = 0.250 

g10 ''
  Scale = (0, 10)
  Weight = 0.250 

g2 'second'
  Scale = (0.0, 100.0)
  Weight = 0.500 
  Threshold ind : 1.00 + 0.00x   Threshold pref : 2.50 + 0.10x 
"""),
    ({"IntegerWeights": True, "Debug": True}, """\
*----  criteria -----*
g1 "it's"
  Scale = ordinal
  Weight = 1 

g10 ''
  Scale = (0, 10)
  Weight = 1 

g2 'second'
  Scale = (0.0, 100.0)
  Weight = 2 
-->>> ind 1.0 0.0
  Threshold ind : 1.00 + 0.00x -->>> pref 2.5 0.1
  Threshold pref : 2.50 + 0.10x 
"""),
])
def test_criteria_text(kw, expected):
    assert printed_by(CRITERIA.showCriteria, **kw) == expected


def test_criteria_weights_thresholds_and_failures(capsys):
    g = criteria_of(("a", {"name": "a", "scale": 1, "weight": 1.5}), ("b", {"name": "b", "scale": 1, "weight": 1.5}))
    assert printed_by(g.showCriteria).count("  Weight = 0.750 \n") == 2
    assert "  Weight = 1 \n" in printed_by(g.showCriteria, IntegerWeights=True)
    # A failing threshold ends the line there, with its debug line printed.
    g = criteria_of(("g", {"scale": 1, "weight": 1, "thresholds": OrderedDict(
        [("ind", (1, 0)), ("pref", ("x", 0)), ("veto", (9, 0))])}))
    out = printed_by(g.showCriteria, Debug=1).splitlines()
    assert out[-3:] == ["-->>> ind 1 0", "  Threshold ind : 1.00 + 0.00x -->>> pref x 0", ""]
    assert printed_by(g.showCriteria).splitlines()[-1] == "  Threshold ind : 1.00 + 0.00x "
    g.criteria["g"]["thresholds"] = 5
    assert printed_by(g.showCriteria).endswith("  Weight = 1.000 \n\n")
    assert printed_by(criteria_of().showCriteria) == "*----  criteria -----*\n"
    # Failures after the lines before them.
    head = "*----  criteria -----*\n"
    for records, error, printed in [
        ((("g", {"scale": 1}),), KeyError, head),
        ((("g", {"scale": 1, "weight": "1"}),), TypeError, head),
        ((("g", {"scale": 1, "weight": 2 ** 31}),), OverflowError, head),
        ((("g", {"weight": 1}),), KeyError, head + "g ''\n"),
        ((("g", {"scale": 1, "weight": 0}),), ZeroDivisionError, head + "g ''\n  Scale = 1\n"),
        (((1, {"scale": 1, "weight": 1}), ("g", {"scale": 1, "weight": 1})), TypeError, head),
    ]:
        with pytest.raises(error):
            criteria_of(*records).showCriteria()
        assert capsys.readouterr().out == printed
    with pytest.raises(RuntimeError):
        CRITERIA.showCriteria(Debug=NoTruth())
    assert capsys.readouterr().out == ""


def test_criteria_of_built_objects():
    t = nine_actions()
    for g in (SIOD(t, quantiles=3), QRD(t, quantiles=3)):
        out = printed_by(g.showCriteria, IntegerWeights=True).splitlines()
        keys = sorted(g.criteria)
        assert out[0] == "*----  criteria -----*" and len(out) == 1 + 4 * len(keys)
        assert [out[1 + 4 * i].split(" ")[0] for i in range(len(keys))] == keys
