"""Best and worst choice recommendations of the sparse digraphs: the report,
the classification of the choices and the stored choice, with nodara's
machinery replaced by recorders; single-action components; failures; and
the whole road with nodara's machinery on hand-made and constructed objects."""

import copy
import inspect
import re
from collections import OrderedDict
from types import SimpleNamespace

import pytest

import lentivo
import nodara

from support import NoTruth
from support.sparse import SIOD, constructed, make

HEAD = "***********************"
TAIL = "*****************************"
TIME = re.compile(r"^Execution time: \d+\.\d{3} seconds$")


# ---- Recorders ------------------------------------------------------------------


def choice(i0, i3, i4, *keys):
    """A choice tuple with the items that the classification reads."""
    return (i0, "i1", "i2", i3, i4, frozenset(keys))


class Transformed(nodara.Digraph):
    """The transformed digraph, with given good and bad choices: it records
    the calls made on it and prints its choice vectors as one line each."""

    def __init__(self, log, good=(), bad=(), keys=(1, 2), med=0):
        self.log = log
        self.name = "transformed"
        self.actions = OrderedDict((k, {"name": "a%s" % k}) for k in keys)
        self.order = len(keys)
        self.valuationdomain = {"min": med - 10, "med": med, "max": med + 10}
        self.relation = {x: {y: 0 for y in keys} for x in keys}
        self.script = list(good), list(bad)

    def __repr__(self):
        return "<transformed digraph>"

    def gammaSets(self):
        self.log.append(("gammaSets", list(self.actions), self.order))
        return ("gamma", list(self.actions))

    def notGammaSets(self):
        self.log.append(("notGammaSets", list(self.actions)))
        return ("notGamma", list(self.actions))

    def showRelationTable(self):
        self.log.append("showRelationTable")
        print("<relation table>")

    def computePreKernels(self):
        self.log.append("computePreKernels")

    def computeGoodChoices(self, Comments=False):
        self.log.append(("computeGoodChoices", Comments))
        self.goodChoices = self.script[0]

    def computeBadChoices(self, Comments=False):
        self.log.append(("computeBadChoices", Comments))
        self.badChoices = self.script[1]

    def showChoiceVector(self, ch, ChoiceVector=True):
        print("vector %s %s" % (sorted(ch[5]), ChoiceVector))


class Operand:
    """A component digraph whose - and then ~ give the transformed digraph."""

    def __init__(self, transformed):
        self.t = transformed

    def __neg__(self):
        self.t.log.append("-")
        return _Negated(self.t)


class _Negated:
    def __init__(self, t):
        self.t = t

    def __invert__(self):
        self.t.log.append("~")
        return self.t


def circuits_recorder(log, name, extra=0, breakings=0):
    """Stands for BrokenCocsDigraph / CocaDigraph: a result with `extra`
    more actions and the given breakings."""

    def build(*args, **kwargs):
        log.append((name, args, kwargs))
        keys = list(args[0].actions) + ["h%d" % i for i in range(extra)]
        return SimpleNamespace(order=len(keys), actions=OrderedDict((k, {"name": k}) for k in keys),
                               relation={"from": name}, breakings=breakings)

    return build


@pytest.fixture
def scripted(monkeypatch, capsys):
    """run(good, bad, worst=False, **options) runs one Rovaz method on an
    Operand over a Transformed digraph and returns (report lines between the
    valuation line and the empty line, sparse object, transformed digraph, log)."""

    def run(good=(), bad=(), worst=False, extra=0, breakings=0, keys=(1, 2), med=0, **options):
        log = []
        t = Transformed(log, good, bad, keys, med)
        monkeypatch.setattr(lentivo, "BrokenCocsDigraph", circuits_recorder(log, "BrokenCocsDigraph", extra, breakings))
        monkeypatch.setattr(lentivo, "CocaDigraph", circuits_recorder(log, "CocaDigraph", extra, breakings))
        g = make([[1, 2]])
        method = g._showRovazWorstChoiceRecommendation if worst else g._showRovazBestChoiceRecommendation
        assert method(Operand(t), **options) is None
        lines = capsys.readouterr().out.split("\n")
        return lines, g, t, log

    return run


def report(lines):
    """The classification part of a report (after the valuation line)."""
    start = next(i for i, l in enumerate(lines) if l.startswith(" Valuation domain: ")) + 1
    return lines[start:-4]


# ---- Parameters -------------------------------------------------------------------


def test_parameters_and_defaults():
    root = vars(lentivo.SparseIntegerDigraph)

    def params(name):
        return [(p.name, p.default) for p in list(inspect.signature(root[name]).parameters.values())[1:]]

    assert params("showBestChoiceRecommendation") == [("Comments", False), ("ChoiceVector", False), ("Debug", False)]
    rovaz = [("g0", None), ("Comments", False), ("ChoiceVector", True), ("Debug", False), ("_OldCoca", False),
             ("Cpp", False)]
    assert params("_showRovazBestChoiceRecommendation") == rovaz
    assert params("_showRovazWorstChoiceRecommendation") == rovaz
    for cls in (lentivo.SparseIntegerOutrankingDigraph, lentivo.cQuantilesRankingDigraph):
        assert cls.showBestChoiceRecommendation is root["showBestChoiceRecommendation"]


# ---- Classification and report, with recorders -------------------------------------

BEST = [
    # good choices, bad choices, printed lines, bestChoice
    ("potential", [choice(-3, 5, 2, 1)], [], [" === >> potential BCR ", "vector [1] True"], {1}),
    ("at the median", [choice(0, 5, 2, 1)], [], [" === >> potential BCR ", "vector [1] True"], {1}),
    ("null", [choice(-3, 4, 4, 1)], [choice(-2, 0, 0, 1)], [], set()),
    ("outranked", [choice(-3, 2, 5, 1)], [choice(-1, 9, 9, 1)], [], set()),
    ("dominating", [choice(-3, 5, 2, 1)], [choice(-1, 0, 0, 1)], [" === >> potential BCR ", "vector [1] True"], {1}),
    ("other bad", [choice(-3, 4, 4, 1)], [choice(-3, 4, 4, 2)], [" === >> potential BCR ", "vector [1] True"], {1}),
    ("non robust", [choice(2, 5, 2, 1)], [], ["vector [1] True"], set()),
    ("several", [choice(-5, 5, 1, 1), choice(-3, 6, 2, 2, 1), choice(1, 0, 0, 2)], [],
     [" === >> potential BCR ", "vector [1] True", " === >> potential BCR ", "vector [1, 2] True", "vector [2] True"],
     {1}),
    ("none", [], [choice(-3, 5, 2, 1)], [], set()),
]


@pytest.mark.parametrize("good, bad, printed, stored", [c[1:] for c in BEST], ids=[c[0] for c in BEST])
def test_best_choice_classification(scripted, good, bad, printed, stored):
    lines, g, t, log = scripted(good, bad)
    assert report(lines) == printed
    assert g.bestChoice == stored and isinstance(g.bestChoice, (set, frozenset))
    assert not hasattr(g, "worstChoice")


WORST = [
    ("potential", [], [choice(-3, 2, 5, 1)], [" === >> potential worst choice ", "vector [1] True"], {1}),
    ("ambiguous first", [choice(-1, 0, 0, 1)], [choice(-3, 4, 4, 1), choice(-2, 1, 5, 2)],
     [" === >> ambiguous choice ", "vector [1] True", " === >> potential worst choice ", "vector [2] True"], {1}),
    ("outranking", [choice(0, 0, 0, 1)], [choice(-3, 5, 2, 1)], [], set()),
    ("absorbed", [choice(0, 9, 9, 1)], [choice(-3, 2, 5, 1)], [" === >> potential worst choice ", "vector [1] True"],
     {1}),
    ("non robust", [], [choice(3, 5, 2, 1)], ["vector [1] True"], set()),
]


@pytest.mark.parametrize("good, bad, printed, stored", [c[1:] for c in WORST], ids=[c[0] for c in WORST])
def test_worst_choice_classification(scripted, good, bad, printed, stored):
    lines, g, t, log = scripted(good, bad, worst=True)
    assert report(lines) == printed
    assert g.worstChoice == stored and not hasattr(g, "bestChoice")


def test_whole_report_and_calls_without_comments(scripted):
    lines, g, t, log = scripted([choice(-3, 5, 2, 1)], [choice(-2, 1, 5, 2)], keys=(1, 2), med=5)
    assert lines[:5] == [HEAD, "Best Choice Recommendation", "* --- Best choice recommendation(s) ---*",
                         " (in decreasing order of determinateness)   ", " Valuation domain: [-5.00;15.00]"]
    assert lines[5:7] == [" === >> potential BCR ", "vector [1] True"]
    assert lines[7] == "" and TIME.match(lines[8]) and lines[9:] == [TAIL, ""]
    assert log == [
        "-", "~", ("BrokenCocsDigraph", (t,), {"Cpp": False, "Comments": False}),
        ("gammaSets", [1, 2], 2), ("notGammaSets", [1, 2]), "computePreKernels",
        ("computeGoodChoices", False), ("computeBadChoices", False),
    ]
    assert t.relation_orig == t.relation and t.relation_orig is not t.relation
    assert not hasattr(t, "actions_orig")
    assert t.gamma == ("gamma", [1, 2]) and t.notGamma == ("notGamma", [1, 2])


def test_execution_time_leaves_out_the_printed_choices(scripted, monkeypatch):
    import time

    # A clock that only printing a choice moves, by a minute: the time
    # reported is that of the computation alone, whatever the machine's load.
    now = [1000.0]

    def show(self, ch, ChoiceVector=True):
        now[0] += 60.0

    monkeypatch.setattr(Transformed, "showChoiceVector", show)
    with monkeypatch.context() as m:
        m.setattr(time, "time", lambda: now[0])
        lines, g, t, log = scripted([choice(-3, 5, 2, 1), choice(-2, 5, 2, 2)], [])
    seconds = float(next(l for l in lines if TIME.match(l)).split()[2])
    assert now[0] == 1120.0  # both choices were printed
    assert seconds == 0.0 and g.bestChoice == {1}


def test_comments_add_their_lines(scripted):
    good = [choice(-3, 4, 4, 1), choice(-2, 2, 5, 2), choice(4, 0, 0, 3)]
    bad = [choice(-1, 0, 0, 1), choice(-1, 0, 0, 2), choice(-1, 0, 0, 1)]
    lines, g, t, log = scripted(good, bad, keys=(1, 2, 3), Comments=1, ChoiceVector=0)
    assert lines[:5] == [HEAD, "Best Choice Recommendation", "All comments !!!", "<transformed digraph>",
                         "List of pseudo-independent choices"]
    # The actions print as this interpreter prints an OrderedDict.
    assert lines[5] == repr(OrderedDict((k, {"name": "a%d" % k}) for k in (1, 2, 3)))
    assert report(lines) == [
        "null choice ", "vector [1] False", "vector [1] False",
        "null choice ", "vector [1] False", "vector [1] False",
        "outranked choice ", "vector [2] False", "vector [2] False",
        "non robust best choice ", "vector [3] False",
    ]
    assert g.bestChoice == set()
    assert ("computeGoodChoices", True) in log and log[2][2] == {"Cpp": False, "Comments": True}


def test_debug_implies_comments_and_adds_the_table_and_the_lists(scripted):
    good, bad = [choice(-3, 2, 5, 1)], [choice(-3, 5, 2, 1)]
    lines, g, t, log = scripted(good, bad, worst=True, Debug=True, Cpp="yes")
    assert "All comments !!!" in lines and "<relation table>" in lines
    assert "good and bad choices:  %s %s" % (good, bad) in lines
    assert lines.index("<relation table>") < lines.index("good and bad choices:  %s %s" % (good, bad))
    assert report(lines) == ["outranking choice ", "vector [1] True", "vector [1] True"]
    assert log[2][2] == {"Cpp": True, "Comments": True} and ("computeBadChoices", True) in log


@pytest.mark.parametrize(
    "old, extra, breakings, substituted",
    [(False, 0, 0, False), (False, 0, 2, True), (False, 1, 0, True), (True, 1, 5, True), (True, 0, 5, False)],
    ids=["nothing broken", "broken", "added", "coca added", "coca breakings ignored"],
)
def test_substitution_and_restoration(scripted, old, extra, breakings, substituted):
    lines, g, t, log = scripted([choice(-3, 5, 2, 1)], [], extra=extra, breakings=breakings, _OldCoca=old)
    name = "CocaDigraph" if old else "BrokenCocsDigraph"
    assert log[2] == (name, (t,), {"Cpp": False, "Comments": False})
    during = [1, 2] + ["h%d" % i for i in range(extra)] if substituted else [1, 2]
    gammas = [e for e in log if e[0] == "gammaSets"]
    assert gammas[0] == ("gammaSets", during, len(during))
    assert list(t.actions) == [1, 2] and t.order == 2 and t.relation == t.relation_orig
    assert t.gamma == ("gamma", [1, 2]) and t.notGamma == ("notGamma", [1, 2])
    if substituted:
        assert gammas[1:] == [("gammaSets", [1, 2], 2)] and list(t.actions_orig) == [1, 2]
        assert t.relation is not t.relation_orig
    else:
        assert len(gammas) == 1 and not hasattr(t, "actions_orig")


def test_choice_is_stored_before_the_restoration_fails(monkeypatch, capsys):
    calls = []

    def once(self):
        calls.append(1)
        if len(calls) > 1:
            raise RuntimeError("gamma sets")
        return {}

    monkeypatch.setattr(Transformed, "gammaSets", once)
    monkeypatch.setattr(lentivo, "BrokenCocsDigraph", circuits_recorder([], "BrokenCocsDigraph", breakings=1))
    g = make([[1, 2]])
    with pytest.raises(RuntimeError, match="gamma sets"):
        g._showRovazBestChoiceRecommendation(Operand(Transformed([], [choice(-3, 5, 2, 1)])))
    assert g.bestChoice == {1} and capsys.readouterr().out.endswith(TAIL + "\n")


def test_failures_of_the_machinery_keep_the_earlier_choice(monkeypatch, capsys):
    g = make([[1, 2]])
    g.bestChoice = "earlier"

    def refuse(*args, **kwargs):
        raise ValueError("refused")

    monkeypatch.setattr(lentivo, "BrokenCocsDigraph", refuse)
    with pytest.raises(ValueError, match="refused"):
        g._showRovazBestChoiceRecommendation()
    assert g.bestChoice == "earlier"
    assert capsys.readouterr().out == HEAD + "\nBest Choice Recommendation\n"
    with pytest.raises(TypeError):
        g._showRovazBestChoiceRecommendation(object())  # no unary minus


# ---- showBestChoiceRecommendation --------------------------------------------------


class Recorded(SIOD):
    """Records the calls of the two Rovaz methods."""

    def _showRovazBestChoiceRecommendation(self, *args, **kwargs):
        self.calls = getattr(self, "calls", []) + [("best", args, kwargs)]

    def _showRovazWorstChoiceRecommendation(self, *args, **kwargs):
        self.calls = getattr(self, "calls", []) + [("worst", args, kwargs)]


@pytest.mark.parametrize("options", [{}, {"ChoiceVector": True}, {"Comments": 1, "Debug": [0]}])
def test_components_are_handed_to_the_rovaz_methods(options, capsys):
    g = make([[1, 2], [5], [3, 4, 6]], cls=Recorded)
    g.showBestChoiceRecommendation(**options)
    keys = list(g.components)
    flags = {"Debug": bool(options.get("Debug")), "ChoiceVector": False, "Comments": bool(options.get("Comments"))}
    assert g.calls == [("best", (g.components[keys[0]]["subGraph"],), flags),
                       ("worst", (g.components[keys[-1]]["subGraph"],), flags)]
    assert capsys.readouterr().out == ""


def test_single_action_components_are_named(capsys):
    g = make([[7], [1, 2], [9]], cls=Recorded)
    g.components["c3"]["subGraph"].actions[9]["name"] = "last one"
    assert g.showBestChoiceRecommendation() is None
    assert capsys.readouterr().out == (HEAD + "\nBest choice recommendation:\n * choice : '7'\n"
                                       + HEAD + "\nWorst choice recommendation:\n * choice : 'last one'\n")
    assert not hasattr(g, "calls") and not hasattr(g, "bestChoice") and not hasattr(g, "worstChoice")
    one = make([[4]], cls=Recorded)
    one.showBestChoiceRecommendation()
    assert capsys.readouterr().out.count(" * choice : '4'") == 2
    both = make([[4, 8]], cls=Recorded)
    both.showBestChoiceRecommendation()
    assert [c[1][0] for c in both.calls] == [both.components["c1"]["subGraph"]] * 2


def test_failures_of_the_recommendation(capsys):
    def no_subgraph():
        g = make([[1, 2], [3]], cls=lentivo.cQuantilesRankingDigraph)
        for record in g.components.values():
            del record["subGraph"]
        return g

    empty_last = make([[1, 2], [3]], cls=Recorded)
    empty_last.components["c2"]["subGraph"].actions = OrderedDict()
    failing_best = make([[1, 2], [3, 4]], cls=Recorded)
    failing_best._showRovazBestChoiceRecommendation = None
    cases = [
        (lambda: no_subgraph().showBestChoiceRecommendation(), KeyError, "", "subGraph"),
        (lambda: make([]).showBestChoiceRecommendation(), IndexError, "", "list index out of range"),
        (lambda: empty_last.showBestChoiceRecommendation(), IndexError, HEAD + "\nWorst choice recommendation:\n", ""),
        (lambda: failing_best.showBestChoiceRecommendation(), TypeError, "", ""),
        (lambda: make([[1, 2]]).showBestChoiceRecommendation(1, 2, 3, 4), TypeError, "", ""),
        (lambda: make([[1, 2]]).showBestChoiceRecommendation(Debug=NoTruth(ArithmeticError)), ArithmeticError, "", "no truth"),
        (lambda: make([[1, 2]])._showRovazWorstChoiceRecommendation(None, 0, 0, 0, 0, 0, 0), TypeError, "", ""),
        (lambda: make([[1, 2]])._showRovazWorstChoiceRecommendation(Cpp=NoTruth(ArithmeticError)), ArithmeticError, "", ""),
        (lambda: no_subgraph()._showRovazWorstChoiceRecommendation(), KeyError,
         HEAD + "\nWorst Choice Recommendation\n", "subGraph"),
        (lambda: make([])._showRovazBestChoiceRecommendation(), IndexError,
         HEAD + "\nBest Choice Recommendation\n", ""),
    ]
    for call, error, printed, match in cases:
        with pytest.raises(error, match=match or None):
            call()
        assert capsys.readouterr().out == printed
    assert not hasattr(failing_best, "calls")


# ---- With nodara's machinery ----------------------------------------------------------

STRICT_WINNER = {1: {1: 0, 2: 6, 3: 5}, 2: {1: -4, 2: 0, 3: 2}, 3: {1: -7, 2: 1, 3: 0}}


def test_hand_made_component_end_to_end(capsys):
    # The codual of the component has the arcs 1->2 and 1->3 only: {1} is
    # its dominant prekernel and {2, 3} its absorbent one.
    g = make([[1, 2, 3]], tables=[STRICT_WINNER])
    sub = g.components["c1"]["subGraph"]
    before = copy.deepcopy(vars(sub))
    g.showBestChoiceRecommendation(ChoiceVector=True)
    lines = capsys.readouterr().out.split("\n")
    body = [HEAD, "Best Choice Recommendation", "* --- Best choice recommendation(s) ---*",
            " (in decreasing order of determinateness)   ", " Valuation domain: [-10.00;10.00]",
            " === >> potential BCR ", "* choice              : [1]", "  independence        : 10",
            "  dominance           : 4", "  absorbency          : -6", "  qualification       : 4", ""]
    assert lines[:12] == body and TIME.match(lines[12]) and lines[13] == TAIL
    assert lines[14:27] == [HEAD, "Worst Choice Recommendation", "* --- Worst choice recommendation(s) ---*",
                            " (in decreasing order of determinateness)   ", " Valuation domain: [-10.00;10.00]",
                            " === >> potential worst choice ", "* choice              : [2, 3]",
                            "  independence        : 1", "  dominance           : -5", "  absorbency          : 7",
                            "  qualification       : 1", "", lines[26]]
    assert g.bestChoice == {1} and g.worstChoice == {2, 3}
    assert vars(sub) == before
    g._showRovazBestChoiceRecommendation()
    assert "  choice vector       : 1: 10, 2: -4, 3: -7" in capsys.readouterr().out


def test_broken_and_covered_circuit_end_to_end(capsys):
    # The codual holds the circuit 1->2->3->1 (weakest arc 2->3) and 3->4.
    # Broken, it has the dominant prekernel {2, 3}; covered, the hyper-action
    # of the circuit dominates every other action.
    table = {1: {1: 0, 2: 5, 3: -8, 4: 5}, 2: {1: -6, 2: 0, 3: 5, 4: 5}, 3: {1: 5, 2: -4, 3: 0, 4: 5},
             4: {1: 5, 2: 5, 3: -7, 4: 0}}
    g = make([[1, 2, 3, 4]], tables=[table])
    g._showRovazBestChoiceRecommendation(Comments=True)
    assert "Chordless odd circuits broken: 1\n [1, 2, 3] broken at 2 -> 3\n" in capsys.readouterr().out
    assert g.bestChoice == {2, 3}
    g._showRovazWorstChoiceRecommendation()
    assert g.worstChoice == {2, 4}
    g._showRovazBestChoiceRecommendation(_OldCoca=True, Comments=True)
    out = capsys.readouterr().out
    # The printed actions end with the hyper-action of the circuit, in the
    # form this interpreter prints an OrderedDict in ("(5, {...})])" or
    # "5: {...}})"): the repr of a one-item OrderedDict, less its opening.
    hyper = OrderedDict([(5, {"name": "chordless odd 3-circuit", "members": (1, 2, 3)})])
    assert repr(hyper)[len("OrderedDict(["):] in out
    assert g.bestChoice == {1, 2, 3}


@pytest.mark.usefixtures("fresh_lentivo_state")
def test_constructed_object_end_to_end(capsys):
    g = constructed(n=60, seed=5, quantiles=5)
    keys = list(g.components)
    first, last = (g.components[k]["subGraph"] for k in (keys[0], keys[-1]))
    kept = copy.deepcopy(vars(first)), copy.deepcopy(vars(last))
    g.showBestChoiceRecommendation()
    out = capsys.readouterr().out
    assert (copy.deepcopy(vars(first)), copy.deepcopy(vars(last))) == kept

    def kernel_of(sub, ch, dominant):
        # an independent and dominant (absorbent) choice of the codual with
        # its chordless odd circuits broken
        b = nodara.BrokenCocsDigraph(~(-sub))
        r, med = b.relation, b.valuationdomain["med"]
        inside = all(r[x][y] <= med for x in ch for y in ch if x != y)
        arc = (lambda y, x: r[y][x]) if dominant else (lambda y, x: r[x][y])
        covered = all(any(arc(y, x) > med for y in ch) for x in sub.actions if x not in ch)
        return inside and covered

    assert g.bestChoice and kernel_of(first, g.bestChoice, True)
    assert out.count(" === >> potential BCR ") >= 1
    if len(last.actions) > 1:
        assert not g.worstChoice or kernel_of(last, g.worstChoice, False)
    else:
        assert out.endswith("Worst choice recommendation:\n * choice : '%s'\n" % list(last.actions.values())[0]["name"])
