"""SparseIntegerOutrankingDigraph: the construction in one process and by
forked workers, the quantile pre-ordering, the action category interval,
the short report and the record the constructor leaves."""

import os
import pickle
import queue
import textwrap
from collections import OrderedDict

import pytest

import bivalor
import lentivo
import nodara

from support import FORK_WITH_FEEDER_THREAD, run_child, tableau, tableau_of

SIOD = lentivo.SparseIntegerOutrankingDigraph

RECORD = [
    "runTimes", "name", "actions", "criteria", "evaluation", "NA", "order", "dimension", "sortingParameters",
    "nbrOfCPUs", "valuationdomain", "profiles", "categories", "sorting", "minimalComponentSize", "decomposition",
    "nbrComponents", "nd", "components", "fillRate", "maximalComponentSize", "componentRankingRule",
    "boostedRanking",
]
TIMES = ["dataInput", "sorting", "preordering", "decomposing", "ordering", "totalTime"]


def hand_tableau():
    """Five actions on two equal criteria: with 2 quantiles, 4 and 5 lie in
    the upper category, 1, 2 and 3 in the lower one."""
    values = {1: 10.0, 2: 90.0, 3: 0.0, 4: 100.0, 5: 95.0}
    return tableau_of(
        list(values),
        [("g1", {"name": "g1", "weight": 2.7, "thresholds": {}, "preferenceDirection": "max"}),
         ("g2", {"name": "g2", "weight": 3, "thresholds": {}, "preferenceDirection": "max"})],
        {"g1": dict(values), "g2": dict(values)}, name="hand", new=True)


def test_hand_tableau_decomposition_and_record():
    t = hand_tableau()
    g = SIOD(t, quantiles=2)
    assert list(vars(g)) == RECORD
    assert list(g.runTimes) == TIMES
    assert g.runTimes["totalTime"] >= sum(g.runTimes[k] for k in TIMES[:-1])
    assert g.name == "hand_mp" and g.order == 5 and g.dimension == 2
    assert g.sortingParameters == {"limitingQuantiles": 2, "strategy": "average", "LowerClosed": False,
                                   "Threading": False, "PrefThresholds": False, "hasNoVeto": False}
    assert list(g.sortingParameters) == ["limitingQuantiles", "strategy", "LowerClosed", "Threading",
                                         "PrefThresholds", "hasNoVeto"]
    assert g.decomposition == [[("1.00]", "]0.50"), [4, 5]], [("0.50]", "]<"), [1, 2, 3]]]
    assert lentivo.decomposition is g.decomposition and lentivo.perfTab is t
    assert (g.nbrComponents, g.nd, g.maximalComponentSize, g.fillRate) == (2, 1, 3, 0.4)
    assert g.minimalComponentSize == 1 and g.nbrOfCPUs == 1 and g.componentRankingRule == "Copeland"
    assert [(k, r["rank"], r["lowQtileLimit"], r["highQtileLimit"]) for k, r in g.components.items()] == [
        ("c1", 1, "]0.50", "1.00]"), ("c2", 2, "]<", "0.50]")]
    assert list(g.components["c1"]) == ["rank", "lowQtileLimit", "highQtileLimit", "subGraph"]
    assert g.boostedRanking == [4, 5, 2, 1, 3]
    assert g.valuationdomain == {"min": -5, "med": 0, "max": 5}
    # The caller's tableau is shared: integer weights, component entries,
    # the profiles' performances.
    assert g.actions is t.actions and g.criteria is t.criteria and g.evaluation is t.evaluation
    assert [r["weight"] for r in t.criteria.values()] == [2, 3]
    assert {x: r["component"] for x, r in t.actions.items()} == {1: "c2", 2: "c2", 3: "c2", 4: "c1", 5: "c1"}
    assert set(g.profiles) <= set(t.evaluation["g1"])
    sub = g.components["c2"]["subGraph"]
    assert type(sub) is nodara.Digraph
    assert not {"criteria", "evaluation", "NA"} & set(vars(sub))
    assert sub.copelandRanking == [2, 1, 3] and sub.name == "rel_partial-hand"
    assert sub.relation == {1: {1: 0, 2: -5, 3: 5}, 2: {1: 5, 2: 0, 3: 5}, 3: {1: -5, 2: -5, 3: 0}}
    assert [g.relation(4, y) for y in (1, 2, 3, 4, 5)] == [5, 5, 5, 0, 5]
    assert [g.relation(x, 4) for x in (1, 2, 3, 5)] == [-5, -5, -5, -5]


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
def test_copied_tableau_and_argument_binding():
    t = hand_tableau()
    g = SIOD(t, 2.9, "optimistic", False, 1, "NetFlows", 1.5, 0, None, 50.2, 8.0, None, 1, False, 0)
    assert g.sortingParameters["limitingQuantiles"] == 2 and g.sortingParameters["LowerClosed"] is True
    assert g.sortingParameters["strategy"] == "optimistic" and g.componentRankingRule == "NetFlows"
    assert g.nbrOfCPUs == 1 and g.minimalComponentSize == 1
    assert g.actions is not t.actions and all("component" not in r for r in t.actions.values())
    assert [r["weight"] for r in t.criteria.values()] == [2, 3]
    assert sorted(g.boostedRanking) == [1, 2, 3, 4, 5]
    one = SIOD(hand_tableau(), quantiles=2, Threading=1, nbrOfCPUs=2, tempDir=None)
    assert one.sortingParameters["Threading"] is True and one.nbrOfCPUs == 2


def test_the_constructors_call_their_own_steps_by_keyword(tmp_path):
    """The pre-ordering and the saved short report are calls of the object's
    own methods, by keyword in this order; the ranking digraph gives no
    Optimal."""
    calls = []

    def recording(cls):
        class Recording(cls):
            def _computeQuantileOrdering(self, **kw):
                calls.append(("_computeQuantileOrdering", list(kw.items())))
                return super()._computeQuantileOrdering(**kw)

            def showShort(self, **kw):
                calls.append(("showShort", list(kw.items())))
        return Recording

    report = str(tmp_path / "short.txt")
    ordering = [("Descending", True), ("Threading", False), ("nbrOfCPUs", 1)]
    saving = ("showShort", [("fileName", report), ("WithFileSize", False)])
    recording(SIOD)(hand_tableau(), quantiles=2, save2File=report)
    assert calls == [("_computeQuantileOrdering", [("strategy", "average"), ("Optimal", False)] + ordering), saving]
    del calls[:]
    recording(lentivo.cQuantilesRankingDigraph)(hand_tableau(), quantiles=2, save2File=report)
    assert calls == [("_computeQuantileOrdering", [("strategy", "optimal")] + ordering), saving]


@pytest.mark.parametrize("name, bad, error, message", [
    ("quantiles", "4", TypeError, "an integer is required"),
    ("quantiles", 2 ** 31, OverflowError, "value too large to convert to int"),
    ("minimalComponentSize", None, TypeError, "an integer is required"),
    ("componentThreadingThreshold", "50", TypeError, "an integer is required"),
    ("nbrOfCPUs", -2 ** 31 - 1, OverflowError, "value too large to convert to int"),
])
def test_integer_parameters_fail_before_anything(name, bad, error, message):
    t = hand_tableau()
    with pytest.raises(error, match=message):
        SIOD(t, **{name: bad})
    assert t.criteria["g1"]["weight"] == 2.7


@pytest.mark.parametrize("cpus", [0, -3])
def test_no_worker_with_threading_is_refused_before_anything(cpus, tmp_path):
    before = hand_tableau()
    SIOD(before, quantiles=2)
    t = hand_tableau()
    with pytest.raises(ValueError, match="nbrOfCPUs must be at least 1"):
        SIOD(t, Threading=True, nbrOfCPUs=cpus, tempDir=str(tmp_path))
    assert lentivo.perfTab is before and t.criteria["g1"]["weight"] == 2.7
    assert list(tmp_path.iterdir()) == []
    # Without Threading the value is only recorded (and the one-process road sets 1).
    assert SIOD(hand_tableau(), quantiles=2, nbrOfCPUs=cpus).nbrOfCPUs == 1


def test_fill_rate_below_two_actions_is_zero():
    t = hand_tableau()
    for g in list(t.evaluation):
        t.evaluation[g] = {1: 10.0}
    t.actions = OrderedDict([(1, {"name": "a1"})])
    g = SIOD(t, quantiles=2)
    assert g.order == 1 and g.fillRate == 0.0 and g.boostedRanking == [1] and g.maximalComponentSize == 1


def test_weights_and_tableau_failures():
    t = hand_tableau()
    t.criteria["g2"]["weight"] = 2 ** 31 - 2
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        SIOD(t)
    t = hand_tableau()
    del t.criteria["g1"]["weight"]
    with pytest.raises(KeyError):
        SIOD(t)
    with pytest.raises(AttributeError, match="name"):
        SIOD(None)


# ---- Comments and Debug ------------------------------------------------------------------------


def test_progress_lines_of_one_process(capsys):
    SIOD(hand_tableau(), quantiles=2, Comments=True)
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "Compiled SparseIntegerOutrankingDigraph class"
    assert out[1] == "Computing the 2-quantiles sorting digraph of order 5 ..."
    mine = [l for l in out if l.split(":")[0] in ("execution time", "weak ordering execution time",
                                                  "decomposing time", "ordering time")]
    assert [l.split(":")[0] for l in mine] == ["execution time", "weak ordering execution time",
                                               "decomposing time", "ordering time"]
    assert all(len(l.split(": ")[1].split(".")[1]) == 4 for l in mine)
    assert out[-1].startswith("{'dataInput': ") and out[-1].count(":") == 6
    SIOD(hand_tableau(), quantiles=2, Debug=True)
    # After the sorting digraph's own lines, only the decomposition.
    assert capsys.readouterr().out.splitlines()[-1] == "[[('1.00]', ']0.50'), [4, 5]], [('0.50]', ']<'), [1, 2, 3]]]"


# ---- The category interval -----------------------------------------------------------------------


def categories(k):
    return OrderedDict((str(c), {"lowLimit": "L%d" % c, "highLimit": "H%d" % c, "lowLimitValue": "%d.00" % c,
                                 "highLimitValue": "%d.50" % c}) for c in range(1, k + 1))


def bare(sorting, k=4, cls=SIOD, **attrs):
    g = cls.__new__(cls)
    g.valuationdomain = {"min": -40, "med": 0, "max": 40}
    g.categories = categories(k)
    g.sorting = sorting
    g.actions = OrderedDict((x, {"name": str(x)}) for x in sorting)
    g.sortingParameters = {"strategy": "average"}
    g.minimalComponentSize = 1
    for name, value in attrs.items():
        setattr(g, name, value)
    return g


def records(*triples):
    return {str(c + 1): {"lowLimit": l, "notHighLimit": n, "categoryMembership": m}
            for c, (l, n, m) in enumerate(triples)}


def test_category_interval_worked_case(capsys):
    g = bare({17: records((40, -20, -20), (20, 0, 0), (0, 12, 0), (-12, 40, -12))})
    assert g.computeActionCategories(17) == (17, "2", "3", 12, 20, 12)
    assert capsys.readouterr().out == ""
    assert g.computeActionCategories(17.8, Show=True, Debug=True) == (17, "2", "3", 12, 20, 12)
    assert capsys.readouterr().out.splitlines() == [
        "17 2 {'lowLimit': 20, 'notHighLimit': 0, 'categoryMembership': 0}",
        "17 3 {'lowLimit': 0, 'notHighLimit': 12, 'categoryMembership': 0}",
        "L2 - H3: 17 with credibility: 12.00 = min(20.00,12.00)",
    ]


@pytest.mark.parametrize("triples, expected", [
    # a gap between qualifying categories
    (((5, 5, 5), (-3, 4, -3), (7, 9, 7)), (1, "1", "3", 7, 7, 9)),
    # one category, its lowLimit at the median is not taken
    (((-1, 3, -1), (0, 5, 0), (-2, -2, -2)), (1, "2", "2", 0, 0, 5)),
    # nothing reaches the median
    (((-1, 3, -1), (-2, 5, -2), (-2, -2, -2)), None),
])
def test_category_interval_cases(triples, expected, capsys):
    g = bare({1: records(*triples)}, k=3)
    assert g.computeActionCategories(1, Show=expected is None) == expected
    assert capsys.readouterr().out == ""


def test_category_interval_failures():
    g = bare({1: records((1, 1, 1), (1, 1, 1))}, k=2)
    with pytest.raises(TypeError, match="an integer is required"):
        g.computeActionCategories("1")
    with pytest.raises(OverflowError):
        g.computeActionCategories(1, nbrOfCPUs=2 ** 40)
    with pytest.raises(KeyError):
        g.computeActionCategories(2)
    del g.sorting[1]["2"]["notHighLimit"]
    with pytest.raises(KeyError, match="notHighLimit"):
        g.computeActionCategories(1)


# ---- The quantile pre-ordering -----------------------------------------------------------------------


def interval_sorting(pairs, k=4, low=10, notHigh=10):
    """Sorting records placing each action in the categories lc..hc."""
    out = OrderedDict()
    for x, (lc, hc) in pairs.items():
        out[x] = records(*[(low, notHigh, 5) if lc <= c <= hc else (-5, -5, -5) for c in range(1, k + 1)])
    return out


WORKED = OrderedDict([(1, (3, 4)), (2, (4, 4)), (3, (3, 4)), (4, (1, 2)), (5, (2, 3)), (6, (1, 1))])


class Overridden(SIOD):
    """computeActionCategories through Python: the pre-ordering must call it."""

    calls = 0

    def computeActionCategories(self, action, Show=False, Debug=False, Comments=False, Threading=False,
                                nbrOfCPUs=1):
        Overridden.calls += 1
        return SIOD.computeActionCategories(self, action, Show, Debug, Comments, Threading, nbrOfCPUs)


@pytest.mark.parametrize("cls", [SIOD, Overridden])
def test_pre_ordering_worked_example(cls):
    g = bare(interval_sorting(WORKED), cls=cls, minimalComponentSize=2)
    expected = [[("H4", "L4"), [2, 1, 3], 7, "3", "4"], [("H2", "L2"), [5, 4], 3, "1", "2"],
                [("H1", "L1"), [6], 2, "1", "1"]]
    assert g._computeQuantileOrdering(strategy="average", Descending=True) == expected
    assert g._computeQuantileOrdering() == expected
    flipped = g._computeQuantileOrdering(Descending=False)
    assert [e[0] for e in flipped] == [("L4", "H4"), ("L2", "H2"), ("L1", "H1")]
    assert [e[1:] for e in flipped] == [e[1:] for e in expected]
    if cls is Overridden:
        assert Overridden.calls == 3 * len(WORKED)


def reference_ordering(g, strategy, optimal, minimal, descending=True):
    """The pre-ordering rule, plainly, from the object's sorting records."""
    med = g.valuationdomain["med"]
    table = OrderedDict()
    for x in g.actions:
        cats, low, notHigh = [], 0, 0
        for c in g.categories:
            r = g.sorting[x][c]
            if r["categoryMembership"] >= med:
                if r["lowLimit"] > med:
                    low = r["lowLimit"]
                if r["notHighLimit"] > med:
                    notHigh = r["notHighLimit"]
                cats.append(c)
        lc, hc = int(cats[0]), int(cats[-1])
        scores = {"average": (lc + hc, low - notHigh, lc + hc, low - notHigh),
                  "optimistic": (hc, -notHigh, lc, low)}.get(strategy, (lc, low, hc, -notHigh))
        key = (scores if optimal else scores[:1]) + (cats[0], cats[-1])
        table.setdefault(key, []).append(x)
    keys = sorted(table, key=lambda k: k[:4] if optimal else k[:1], reverse=True)
    out, content = [], []
    for n, k in enumerate(keys):
        if not content:
            lowLabel = g.categories[k[-2]]["lowLimit"]
        highLabel = g.categories[k[-1]]["highLimit"]
        content = content + table[k]
        if len(content) >= minimal or n == len(keys) - 1:
            pair = (highLabel, lowLabel) if descending else (lowLabel, highLabel)
            out.append([pair, content, k[0], k[-2], k[-1]])
            content = []
    return out


@pytest.mark.parametrize("strategy", ["average", "optimistic", "pessimistic", "optimal", "Average"])
@pytest.mark.parametrize("optimal", [False, True])
@pytest.mark.parametrize("minimal", [1, 3, 100])
def test_pre_ordering_against_the_rule(strategy, optimal, minimal):
    import random
    rnd = random.Random(hash((strategy, optimal, minimal)) % 1000)
    sorting = OrderedDict()
    for x in rnd.sample(range(1, 200), 60):
        lc = rnd.randint(1, 5)
        hc = rnd.randint(lc, 5)
        sorting[x] = records(*[(rnd.choice([3, 7, 0]), rnd.choice([2, 9, 0]), 1) if lc <= c <= hc else (-1, -1, -1)
                               for c in range(1, 6)])
    g = bare(sorting, k=5, minimalComponentSize=minimal)
    got = g._computeQuantileOrdering(strategy=strategy, Optimal=optimal)
    assert got == reference_ordering(g, strategy, optimal, minimal)
    assert sorted(x for e in got for x in e[1]) == sorted(sorting)


def test_pre_ordering_edges():
    assert bare(OrderedDict())._computeQuantileOrdering() == []
    g = bare(interval_sorting(OrderedDict([(1, (2, 2)), (2, (9, 9))]), k=2), k=2)
    with pytest.raises(TypeError, match="cannot unpack non-iterable NoneType object"):
        g._computeQuantileOrdering()
    g = bare(interval_sorting(WORKED))
    g.actions["x"] = {}
    with pytest.raises(TypeError, match="an integer is required"):
        g._computeQuantileOrdering()


# ---- Random tableaux, one process and workers ---------------------------------------------------------


CASES = [
    dict(n=40, nc=4, seed=1, quantiles=4),
    dict(n=60, nc=5, seed=2, quantiles=10, quantilesOrderingStrategy="optimistic", LowerClosed=True),
    dict(n=55, nc=3, seed=3, quantiles=5, OptimalQuantileOrdering=True, minimalComponentSize=6),
    dict(n=30, nc=6, seed=4, quantiles=3, quantilesOrderingStrategy="pessimistic"),
]


def split(case):
    case = dict(case)
    return tableau(n=case.pop("n"), nc=case.pop("nc"), seed=case.pop("seed")), case


@pytest.mark.parametrize("case", CASES)
def test_random_tableaux_components(case):
    t, kw = split(case)
    g = SIOD(t, **kw)
    members = [x for r in g.components.values() for x in r["subGraph"].actions]
    assert sorted(members) == sorted(t.actions) and sorted(g.boostedRanking) == sorted(t.actions)
    assert g.boostedRanking == [x for r in g.components.values() for x in r["subGraph"].copelandRanking]
    assert all(t.actions[x]["component"] == k for k, r in g.components.items() for x in r["subGraph"].actions)
    expected = reference_ordering(g, g.sortingParameters["strategy"], kw.get("OptimalQuantileOrdering", False),
                                  kw.get("minimalComponentSize", 1))
    assert g.decomposition == [[e[0], e[1]] for e in expected]
    assert list(g.components) == ["c%0*d" % (g.nd, i + 1) for i in range(g.nbrComponents)]
    assert [r["rank"] for r in g.components.values()] == list(range(1, g.nbrComponents + 1))
    for (bounds, keys), r in zip(g.decomposition, g.components.values()):
        assert (r["highQtileLimit"], r["lowQtileLimit"]) == bounds
        assert list(r["subGraph"].actions) == keys
        alone = bivalor.IntegerBipolarOutrankingDigraph(t, actionsSubset=keys, CopyPerfTab=False)
        assert r["subGraph"].relation == alone.relation
    sizes = [len(k) for _, k in g.decomposition]
    assert g.fillRate == sum(s * (s - 1) for s in sizes) / (g.order * (g.order - 1))
    assert g.maximalComponentSize == max(sizes)


def comparable(g):
    return ([(k, r["rank"], r["lowQtileLimit"], r["highQtileLimit"], list(r["subGraph"].actions),
              r["subGraph"].relation, r["subGraph"].copelandRanking) for k, r in g.components.items()],
            g.boostedRanking, g.decomposition, g.fillRate, g.maximalComponentSize)


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
@pytest.mark.parametrize("case", CASES[:3])
@pytest.mark.parametrize("cpus", [1, 3, 64])
def test_worker_road_equals_one_process_road(case, cpus, tmp_path):
    t, kw = split(case)
    one = SIOD(t, CopyPerfTab=True, **kw)
    many = SIOD(t, CopyPerfTab=True, Threading=True, nbrOfCPUs=cpus, tempDir=str(tmp_path), **kw)
    assert comparable(many) == comparable(one)
    assert many.nbrOfCPUs == cpus and one.nbrOfCPUs == 1
    assert list(vars(many)) == RECORD
    sub = next(iter(many.components.values()))["subGraph"]
    assert type(sub) is nodara.Digraph and sub.NA == -999 and "criteria" not in vars(sub)
    assert all(r == {"name": str(x)} for x, r in sub.actions.items())
    assert list(tmp_path.iterdir()) == []


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
def test_worker_progress_and_debug_lines(tmp_path, capfd):
    t, kw = split(CASES[0])
    g = SIOD(t, Threading=True, nbrOfCPUs=2, tempDir=str(tmp_path), Comments=True, **kw)
    out = capfd.readouterr().out.splitlines()
    nc = g.nbrComponents
    start = out.index("Processing the %d components" % nc)
    end = out.index("Exit 2 threads")
    # The workers start before the parent prints "started", so their lines
    # may come before it as well as after.
    sizes = {i: len(k) for i, (_, k) in enumerate(g.decomposition)}
    results = {"%d/%d (%d)" % (i, nc, s) for i, s in sizes.items()}
    assert [l for l in out[start + 1:end] if l not in results] == ["Threading ...", "started"]
    assert sorted(l for l in out[start + 1:end] if l in results) == sorted(results)
    SIOD(t, Threading=True, nbrOfCPUs=2, tempDir=str(tmp_path), Debug=True, **kw)
    lines = capfd.readouterr().out.splitlines()
    jobs = [l for l in lines if l.startswith("job ")]
    assert jobs == ["job %d" % j for j in range(nc)]
    assert sum(l.startswith("splitComponent {'compKey': 'c") for l in lines) == nc


def test_decompose_and_worker_functions(tmp_path, capsys):
    t, kw = split(CASES[1])
    g = SIOD(t, **kw)
    nc = g.nbrComponents
    assert nc >= 10
    keys = g.decomposition[0][1]
    text = lentivo._decompose(0, nc, str(tmp_path))
    assert text == "0/%d (%d)" % (nc, len(keys))
    with open(tmp_path / "splitComponent-0.py", "rb") as f:
        record = pickle.load(f)
    assert list(record) == ["compKey", "compDict"] and record["compKey"] == "c%02d" % 1
    comp = record["compDict"]
    assert [comp["rank"], comp["lowQtileLimit"], comp["highQtileLimit"]] == [
        1, g.decomposition[0][0][1], g.decomposition[0][0][0]]
    assert comp["subGraph"].relation == g.components["c01"]["subGraph"].relation
    # The worker loop, fed from any queue: one task, then its sentinel.
    q = queue.Queue()
    for item in [(True, (1, nc, str(tmp_path))), (False, (2, nc, str(tmp_path))), "STOP", "left"]:
        q.put(item)
    assert lentivo._worker(q) is None
    assert q.get() == "left"
    assert capsys.readouterr().out == "1/%d (%d)\n" % (nc, len(g.decomposition[1][1]))
    assert sorted(os.listdir(tmp_path)) == ["splitComponent-%d.py" % i for i in range(3)]
    q.put((True, 1, 2))
    with pytest.raises(ValueError, match="too many values to unpack"):
        lentivo._worker(q)
    with pytest.raises(IndexError):
        lentivo._decompose(nc, nc, str(tmp_path))
    with pytest.raises(TypeError, match="an integer is required"):
        lentivo._decompose("0", nc, str(tmp_path))


FAILING_WORKER = """
import os, tempfile
import lentivo
from support import fail_components, tableau
fail_components(lentivo, "_decompose", "component 0 fails", component=0)
area = tempfile.mkdtemp()
t = tableau(n=40, nc=4, seed=1)
try:
    lentivo.SparseIntegerOutrankingDigraph(t, Threading=True, nbrOfCPUs={cpus}, tempDir=area)
except FileNotFoundError as e:
    print("missing", os.path.basename(e.filename))
print("left", os.listdir(area))
"""


@pytest.mark.parametrize("cpus", [1, 3])
def test_a_failing_worker_leaves_a_missing_file_and_no_directory(cpus):
    done = run_child(FAILING_WORKER.format(cpus=cpus), timeout=120, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["missing splitComponent-0.py", "left []"]
    assert "component 0 fails" in done.stderr


MANY_TASKS_LEFT = """
import os, tempfile
import lentivo
from support import fail_components, tableau
fail_components(lentivo, "_decompose", "every component fails")
# A long directory name makes every queued task large: the tasks left behind
# by the failed worker fill the queue's pipe.
area = os.path.join(tempfile.mkdtemp(), "d" * 200)
os.mkdir(area)
t = tableau(n=600, nc=3, seed=5)
try:
    lentivo.SparseIntegerOutrankingDigraph(t, quantiles=40, OptimalQuantileOrdering=True, Threading=True,
                                           nbrOfCPUs=1, tempDir=area)
except FileNotFoundError as e:
    print("missing", os.path.basename(e.filename))
print("left", os.listdir(area), lentivo.decomposition.__len__() > 300)
"""


def test_tasks_left_in_a_full_queue_do_not_hold_the_parent():
    done = run_child(MANY_TASKS_LEFT, timeout=120, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["missing splitComponent-0.py", "left [] True"]


PARENT_FAILS_AFTER_START = """
import os, sys, tempfile
import lentivo
from support import tableau
t = tableau(n=40, nc=4, seed=1)
g = lentivo.SparseIntegerOutrankingDigraph(t)  # the sorting digraph's own lines stay out of the way
class Failing:
    def write(self, text):
        if "started" in text:
            raise RuntimeError("no more output")
        return len(text)
    def flush(self):
        pass
area = tempfile.mkdtemp()
real = sys.stdout
sys.stdout = Failing()
try:
    lentivo.SparseIntegerOutrankingDigraph(t, Threading=True, nbrOfCPUs={cpus}, tempDir=area, Comments=True)
except RuntimeError as e:
    sys.stdout = real
    print("failed:", e)
import multiprocessing
print("children", len(multiprocessing.active_children()), "left", os.listdir(area))
"""


@pytest.mark.parametrize("cpus", [1, 4])
def test_a_parent_failing_while_workers_run_joins_them_and_removes_the_directory(cpus):
    done = run_child(PARENT_FAILS_AFTER_START.format(cpus=cpus), timeout=120, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["failed: no more output", "children 0 left []"]


def test_a_missing_temporary_area_fails_before_any_worker(tmp_path):
    t, kw = split(CASES[0])
    with pytest.raises(FileNotFoundError):
        SIOD(t, Threading=True, nbrOfCPUs=2, tempDir=str(tmp_path / "missing"), **kw)


# ---- The short report -----------------------------------------------------------------------------------


def reported():
    g = SIOD(hand_tableau(), quantiles=2)
    g.runTimes = OrderedDict([("dataInput", 0.5), ("sorting", 1.25), ("preordering", 0.125), ("decomposing", 2.0),
                              ("ordering", 1.5), ("totalTime", 4.0)])
    return g


CONSOLE = """\
*----- show short --------------*
Instance name     : hand_mp
# Actions         : 5
# Criteria        : 2
Sorting by        : 2-Tiling
Ordering strategy : average
Ranking rule      : Copeland
# Components      : 2
Minimal order     : 1
Maximal order     : 3
Average order     : 2.5
Fill rate         : 40.000%
----  Constructor run times (in sec.) ----
Nbr of thread     : 1
Total time        : 4.00000
QuantilesSorting  : 1.25000
Preordering       : 0.12500
Decomposing       : 2.00000
Ordering          : 1.50000
"""

FILE = """\
*----- show short --------------*
Instance name      : hand_mp
Size (in bytes)    : 4242
# Actions          : 5
# Criteria         : 2
Sorting by         : 2-Tiling
Ordering strategy  : average
Local ranking rule : Copeland
# Components       : 2
Minimal size       : 1
Maximal order      : 3
Average order      : 2.5
Fill rate          : 40.000%
*-- Constructor run times (in sec.) --*
# Threads          : 1
Total time         : 4.00000
QuantilesSorting   : 1.25000
Preordering        : 0.12500
Decomposing        : 2.00000
Ordering           : 1.50000
"""


@pytest.fixture
def sizes(monkeypatch):
    calls = []

    def total_size(o):
        calls.append(o)
        return 4242

    monkeypatch.setattr(nodara, "total_size", total_size)
    return calls


def test_short_report_console_and_file(sizes, in_tmp, capsys):
    g = reported()
    assert g.showShort(WithFileSize=True) is None
    assert capsys.readouterr().out == CONSOLE and sizes == []
    (in_tmp / "r.txt").write_text("before\n")
    assert g.showShort("r.txt", True) is None
    g.showShort(fileName="r.txt")
    assert capsys.readouterr().out == ""
    assert (in_tmp / "r.txt").read_text() == "before\n" + FILE + FILE.replace("Size (in bytes)    : 4242\n", "")
    assert sizes == [g]


def test_short_report_without_ordering_time_and_failures(sizes, in_tmp, capsys):
    g = reported()
    del g.runTimes["ordering"]
    g.showShort()
    assert capsys.readouterr().out == CONSOLE.replace("Ordering          : 1.50000\n", "")
    g.nbrComponents = 0
    with pytest.raises(ZeroDivisionError):
        g.showShort("z.txt")
    assert (in_tmp / "z.txt").read_text().splitlines()[-1] == "Maximal order      : 3"
    with pytest.raises(OSError):
        g.showShort("")
    with pytest.raises(TypeError):
        g.showShort(None, False, 3)
    monkeypatch_missing = pytest.MonkeyPatch()
    monkeypatch_missing.delattr(nodara, "total_size")
    try:
        with pytest.raises(ImportError):
            g.showShort()
    finally:
        monkeypatch_missing.undo()
    assert capsys.readouterr().out == ""


class Index:
    """An object that open() would take for a file descriptor."""

    def __init__(self, fd):
        self.fd = fd

    def __index__(self):
        return self.fd


NOT_PATHS = {"descriptor": lambda fd: fd, "index": Index}


@pytest.mark.parametrize("kind", NOT_PATHS, ids=list(NOT_PATHS))
def test_a_report_file_that_is_not_a_path_is_refused(sizes, in_tmp, kind):
    """showShort and save2File take a path (str, bytes or os.PathLike): an
    integer would be opened as a file descriptor, written into and closed.
    Refused with TypeError before anything is written, the construction
    before it has read the tableau; the descriptor stays open and empty."""
    fd = os.open("target.txt", os.O_RDWR | os.O_CREAT)
    try:
        g = reported()
        with pytest.raises(TypeError, match="os.PathLike"):
            g.showShort(NOT_PATHS[kind](fd))
        for cls in (SIOD, lentivo.cQuantilesRankingDigraph):
            obj = cls.__new__(cls)
            with pytest.raises(TypeError, match="os.PathLike"):
                obj.__init__(hand_tableau(), quantiles=2, save2File=NOT_PATHS[kind](fd))
            assert obj.__dict__ == {}
        assert os.fstat(fd).st_size == 0
    finally:
        os.close(fd)
    # Paths of every kind still append the report.
    import pathlib
    for name in ("a.txt", b"b.txt", pathlib.Path("c.txt")):
        g.showShort(name)
    assert [(in_tmp / n).read_text() for n in ("a.txt", "b.txt", "c.txt")] == [FILE.replace("Size (in bytes)    : 4242\n", "")] * 3


def test_construction_appends_the_file_form(sizes, in_tmp):
    g = SIOD(hand_tableau(), quantiles=2, save2File="short.txt")
    text = (in_tmp / "short.txt").read_text().splitlines()
    assert len(text) == 19 and text[0] == "*----- show short --------------*" and sizes == []
    assert text[1] == "Instance name      : hand_mp" and text[-1].startswith("Ordering           : ")
    SIOD(hand_tableau(), quantiles=2)
    assert len((in_tmp / "short.txt").read_text().splitlines()) == 19
    assert g.showShort.__doc__ and "WithFileSize: add a line with the object's size in bytes (False)" in g.showShort.__doc__
