"""cQuantilesRankingDigraph: construction in one process and by workers, its
pre-ordering, the relation read from the boosted ranking, the views and the
demo's main job at a small size."""

import json
import os
import pickle
import subprocess
import sys
import textwrap
from collections import OrderedDict
from functools import partial

import pytest

import lentivo
from support import FORK_WITH_FEEDER_THREAD, PROJECT_ROOT, assert_same_as_twin, cost_benefit, printed_by, run_child
from support.sorting import small_tableau

QRD = lentivo.cQuantilesRankingDigraph


# Each construction binds lentivo.perfTab and lentivo.decomposition.
pytestmark = pytest.mark.usefixtures("fresh_lentivo_state")


def seven():
    """One criterion of weight 2.7 over seven actions: 90 and 80 lie in the
    top tercile, 70 and 50 in the middle one, 30, 20 and 10 in the lowest;
    without thresholds the component rankings are by decreasing value."""
    return small_tableau([10, 90, 20, 80, 30, 70, 50], weight=2.7)


HAND_COMPONENTS = OrderedDict(
    [
        ("c1", {"rank": 1, "lowQtileLimit": "]0.67", "highQtileLimit": "1.00]", "componentRanking": [2, 4]}),
        ("c2", {"rank": 2, "lowQtileLimit": "]0.33", "highQtileLimit": "0.67]", "componentRanking": [6, 7]}),
        ("c3", {"rank": 3, "lowQtileLimit": "]<", "highQtileLimit": "0.33]", "componentRanking": [5, 3, 1]}),
    ]
)


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
@pytest.mark.parametrize("threading", [False, True])
def test_hand_tableau_decomposition_and_ranking(threading, tmp_path):
    t = seven()
    g = QRD(t, quantiles=3, Threading=threading, nbrOfCPUs=2, tempDir=str(tmp_path))
    assert g.components == HAND_COMPONENTS
    assert list(g.components) == ["c1", "c2", "c3"]
    assert [list(r) for r in g.components.values()] == [["rank", "lowQtileLimit", "highQtileLimit",
                                                         "componentRanking"]] * 3
    assert g.decomposition == [[("1.00]", "]0.67"), [2, 4]], [("0.67]", "]0.33"), [6, 7]],
                               [("0.33]", "]<"), [1, 3, 5]]]
    assert g.boostedRanking == [2, 4, 6, 7, 5, 3, 1]
    assert g.fillRate == pytest.approx((2 + 2 + 6) / 42)
    assert g.maximalComponentSize == 3
    assert g.valuationdomain == {"min": -2, "med": 0, "max": 2}
    assert {x: r["component"] for x, r in g.actions.items()} == {2: "c1", 4: "c1", 6: "c2", 7: "c2", 1: "c3",
                                                                 3: "c3", 5: "c3"}
    assert g.actions is t.actions and g.criteria is t.criteria and g.evaluation is t.evaluation
    assert not hasattr(g, "NA")
    assert list(g.runTimes) == ["dataInput", "sorting", "preordering", "decomposing", "ordering", "totalTime"]
    assert g.nbrOfCPUs == (2 if threading else 1)
    assert g.nbrComponents == 3 and g.nd == 1
    assert lentivo.decomposition is g.decomposition and lentivo.perfTab is t
    assert list(g.__dict__) == [
        "runTimes", "name", "actions", "criteria", "evaluation", "order", "dimension", "sortingParameters",
        "nbrOfCPUs", "valuationdomain", "profiles", "categories", "sorting", "minimalComponentSize",
        "decomposition", "nbrComponents", "nd", "components", "fillRate", "maximalComponentSize",
        "componentRankingRule", "boostedRanking"]
    assert os.listdir(tmp_path) == []


def test_defaults_copies_and_refusals():
    t = seven()
    g = QRD(t, CopyPerfTab=True)
    assert g.sortingParameters == {"limitingQuantiles": 4, "strategy": "optimal", "LowerClosed": False,
                                   "Threading": False, "PrefThresholds": False, "hasNoVeto": False}
    assert g.componentRankingRule == "Copeland" and g.nbrOfCPUs == 1
    assert g.actions is not t.actions and g.evaluation is not t.evaluation and g.criteria is not t.criteria
    assert all("component" not in r for r in t.actions.values())
    for bad in ({"OptimalQuantileOrdering": True}, {"componentThreadingThreshold": 5}):
        with pytest.raises(TypeError):
            QRD(seven(), **bad)
    with pytest.raises(ValueError, match="nbrOfCPUs"):
        QRD(seven(), Threading=True, nbrOfCPUs=0)
    assert QRD.__init__.__defaults__ == (4, "optimal", False, "Copeland", 1, False, None, 1, None, False, False,
                                         False)


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
@pytest.mark.parametrize("n, seed, quantiles, minimal", [(300, 1, 5, 1), (400, 7, 10, 20), (250, 3, 4, 50)])
def test_random_tableaux_workers_equal_one_process(n, seed, quantiles, minimal, tmp_path):
    one = QRD(cost_benefit(n, seed), quantiles=quantiles, minimalComponentSize=minimal)
    many = QRD(cost_benefit(n, seed), quantiles=quantiles, minimalComponentSize=minimal, Threading=True, nbrOfCPUs=3,
               tempDir=str(tmp_path))
    assert sorted(one.boostedRanking) == sorted(one.actions) == list(range(1, n + 1))
    joined = [x for r in one.components.values() for x in r["componentRanking"]]
    assert one.boostedRanking == joined
    assert [set(r["componentRanking"]) for r in one.components.values()] == [set(e[1]) for e in one.decomposition]
    for k, r in one.components.items():
        assert all(one.actions[x]["component"] == k for x in r["componentRanking"])
    sizes = [len(r["componentRanking"]) for r in one.components.values()]
    assert all(s >= minimal for s in sizes[:-1])
    assert one.maximalComponentSize == max(sizes)
    assert one.fillRate == pytest.approx(sum(s * (s - 1) for s in sizes) / (n * (n - 1)))
    assert many.components == one.components and many.boostedRanking == one.boostedRanking
    assert many.maximalComponentSize == one.maximalComponentSize and many.fillRate == one.fillRate
    assert os.listdir(tmp_path) == []


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
def test_ranking_rule_chooses_the_one_process_ranking(tmp_path):
    copeland = QRD(cost_benefit(200, 5), quantiles=3)
    flows = QRD(cost_benefit(200, 5), quantiles=3, componentRankingRule="NetFlows")
    workers = QRD(cost_benefit(200, 5), quantiles=3, componentRankingRule="copeland", Threading=True, nbrOfCPUs=2,
                  tempDir=str(tmp_path))
    assert workers.boostedRanking == copeland.boostedRanking
    assert flows.componentRankingRule == "NetFlows"
    # Net flows rank within the same components.
    for a, b in zip(flows.components.values(), copeland.components.values()):
        assert sorted(a["componentRanking"]) == sorted(b["componentRanking"])
    assert flows.boostedRanking != copeland.boostedRanking


FAILING_WORKER = """
import json, os, sys
import lentivo
from support import cost_benefit, fail_components, missing_result
tmp = sys.argv[1]
fail_components(lentivo, "_decompose1", "worker failure", component=1)
t = cost_benefit(150, 2)
try:
    lentivo.cQuantilesRankingDigraph(t, quantiles=4, Threading=True, nbrOfCPUs=2, tempDir=tmp)
except FileNotFoundError as e:
    print(json.dumps(missing_result(e)))
print(json.dumps(os.listdir(tmp)))
"""


def test_failing_worker_leaves_no_temporary_files(tmp_path):
    r = run_child(FAILING_WORKER, str(tmp_path), timeout=120, text=True)
    assert r.returncode == 0, r.stderr
    # The error is that of the first component file missing: component 1's,
    # never written, or component 0's, when the other worker had not written
    # it yet as the road stopped it (which depends on which worker is faster,
    # and so does which of the two took component 1); it names the failed
    # worker.
    (file, job, failed, how), left = map(json.loads, r.stdout.splitlines())
    assert file in ("splitComponent-0.py", "splitComponent-1.py") and failed in (0, 1), r.stdout
    assert (job, how, left) == (failed, "exited with code 1", []), r.stdout
    assert "worker failure" in r.stderr


def test_decompose1_writes_the_component_file(tmp_path):
    g = QRD(seven(), quantiles=3)
    text = lentivo._decompose1(0, 10, str(tmp_path))
    assert text == "0/10 (2)"
    with open(tmp_path / "splitComponent-0.py", "rb") as f:
        record = pickle.load(f)
    assert record == {"compKey": "c01", "compDict": {"rank": 1, "lowQtileLimit": "]0.67", "highQtileLimit": "1.00]",
                                                     "componentRanking": [2, 4]}}
    assert list(record) == ["compKey", "compDict"]
    assert lentivo._decompose1(2, 100, str(tmp_path)) == "2/100 (3)"
    with open(tmp_path / "splitComponent-2.py", "rb") as f:
        assert pickle.load(f)["compKey"] == "c003"
    with pytest.raises(IndexError):
        lentivo._decompose1(3, 3, str(tmp_path))
    assert g.boostedRanking == [2, 4, 6, 7, 5, 3, 1]


def plain_relation(g, x, y):
    vd = g.valuationdomain
    if int(x) == int(y):
        return vd["med"]
    r = g.boostedRanking
    return vd["max"] if r.index(int(x)) < r.index(int(y)) else vd["min"]


def test_relation_reads_the_boosted_ranking_at_each_call():
    g = QRD(cost_benefit(120, 4), quantiles=4)
    keys = list(g.actions)
    for x in keys[::7]:
        for y in keys[::5]:
            assert g.relation(x, y) == plain_relation(g, x, y)
    g.boostedRanking.reverse()
    g.boostedRanking[0], g.boostedRanking[5] = g.boostedRanking[5], g.boostedRanking[0]
    for x in keys[::3]:
        for y in keys[::11]:
            assert g.relation(x=x, y=y) == plain_relation(g, x, y)


class Key:
    """An action key of another type, equal to an integer by value."""

    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        return other == self.v

    __hash__ = None


@pytest.mark.parametrize(
    "x, y, ranking, expected",
    [
        (4, 3, [4, 1, 3], 10),
        (3, 4, [4, 1, 3], -10),
        (1, 3, [4, 1, 3], 10),
        (4.9, 4, [4, 1, 3], 0),
        (7, 7, [], 0),
        (3, 4, [Key(4), 1, 3], -10),
        (4, 3, [4.0, 1, 3], 10),
    ],
)
def test_relation_cases(x, y, ranking, expected):
    g = QRD.__new__(QRD)
    g.valuationdomain = {"min": -10, "med": 0, "max": 10}
    g.boostedRanking = ranking
    assert g.relation(x, y) == expected


class IndexOnly:
    """A position that only converts to an int: it has no order."""

    def __init__(self, i):
        self.i = i

    def __index__(self):
        return self.i


class Ranked:
    """A boosted ranking that is not a list: its index() runs Python code that
    fails when an error is pending (sys.exc_info), then gives the position
    as `kind` makes it."""

    def __init__(self, keys, kind):
        self.keys, self.kind = keys, kind

    def index(self, x):
        sys.exc_info()
        return self.kind(self.keys.index(x))


@pytest.mark.parametrize("kind", [float, IndexOnly, lambda i: i + 2**63, lambda i: -(2**70) * (i + 1), str],
                         ids=["float", "__index__", "beyond 2**63", "below -2**63", "str"])
def test_relation_compares_the_positions_of_a_ranking_that_is_not_a_list(kind):
    # They were read as a C size, the error of that reading left pending
    # while the second index() ran: a SystemError.
    g = QRD.__new__(QRD)
    g.valuationdomain = {"min": -10, "med": 0, "max": 10}
    keys = [4, 1, 3, 12]
    g.boostedRanking = Ranked(keys, kind)
    for x, y in [(4, 3), (3, 4), (12, 1), (1, 12)]:
        assert_same_as_twin(g.relation, partial(plain_relation, g), x, y)


def test_relation_failures():
    g = QRD.__new__(QRD)
    g.valuationdomain = {"min": -10, "med": 0, "max": 10}
    g.boostedRanking = [4, 1, 3]
    with pytest.raises(ValueError, match="^7 is not in list"):
        g.relation(4, 7)
    with pytest.raises(ValueError, match="^7 is not in list"):
        g.relation(7, 8)
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        g.relation(2 ** 31, 1)
    with pytest.raises(TypeError, match="an integer is required"):
        g.relation("4", 1)
    with pytest.raises(TypeError):
        g.relation(4)
    g.valuationdomain = {"min": -10, "med": 0}
    with pytest.raises(KeyError):
        g.relation(4, 4)


def test_views_text(capsys):
    g = QRD(seven(), quantiles=3)
    decreasing = textwrap.dedent("""\
        *--- quantiles decomposition in decreasing order---*
        c1. ]0.67-1.00] : [2, 4]
        c2. ]0.33-0.67] : [6, 7]
        c3. ]<-0.33] : [5, 3, 1]
        """)
    increasing = textwrap.dedent("""\
        *--- quantiles decomposition in increasing order---*
        c3. ]<-0.33] : [5, 3, 1]
        c2. ]0.33-0.67] : [6, 7]
        c1. ]0.67-1.00] : [2, 4]
        """)
    assert printed_by(g.showDecomposition) == decreasing
    assert printed_by(g.showDecomposition, "increasing") == increasing
    assert printed_by(g.showComponents) == increasing
    assert printed_by(g.showComponents, direction="decreasing") == decreasing
    assert printed_by(g.showDecomposition, None).splitlines()[:2] == [
        "*--- quantiles decomposition in None order---*", "c3. ]<-0.33] : [5, 3, 1]"]
    table = textwrap.dedent("""\
        3 quantiles decomposed relation table in decreasing order
        Component : c1 [2, 4]
        Component : c2 [6, 7]
        Component : c3 [5, 3, 1]
        """)
    assert printed_by(g.showRelationTable) == table
    assert printed_by(g.showRelationTable, False) == table
    assert printed_by(g.showRelationTable, compKeys=["c3", "c1", "c3"]) == (
        "Relation table of component c3\n[5, 3, 1]\nRelation table of component c1\n[2, 4]\n"
        "Relation table of component c3\n[5, 3, 1]\n")
    assert printed_by(g.showRelationTable, compKeys=[]) == ""
    with pytest.raises(KeyError):
        g.showRelationTable(compKeys=["c2", "c9"])
    assert capsys.readouterr().out == "Relation table of component c2\n[6, 7]\n"
    assert printed_by(g.showActions) == "List of decision actions\n" + "".join(
        "%d: a%d\n" % (i, i) for i in range(1, 8))


class Twelve(QRD):
    """A subclass whose showDecomposition the inherited showComponents must call."""

    def showDecomposition(self, direction="decreasing"):
        print("own", direction)


def test_show_components_dispatches_and_twelve_keys():
    g = Twelve.__new__(Twelve)
    assert printed_by(g.showComponents) == "own increasing\n"
    h = QRD.__new__(QRD)
    h.components = OrderedDict(("c%02d" % i, {"lowQtileLimit": "l", "highQtileLimit": "h", "componentRanking": []})
                               for i in range(1, 13))
    lines = printed_by(h.showDecomposition, "x").splitlines()
    assert lines[1] == "c12. l-h : []" and lines[-1] == "c01. l-h : []"


def test_pre_ordering_switches(capsys):
    g = QRD(seven(), quantiles=3)
    assert capsys.readouterr().out == ""
    entries = g._computeQuantileOrdering()
    assert [e[:2] for e in entries] == [[e[0], e[1]] for e in g.decomposition]
    assert [e[0] for e in g._computeQuantileOrdering(Descending=False)] == [(l, h) for h, l in
                                                                             (e[0] for e in entries)]
    g._computeQuantileOrdering(Debug=True, Comments=True)
    out = capsys.readouterr().out.splitlines()
    assert len(out) == 1 and out[0].startswith("[(")
    g.minimalComponentSize = 4
    joined = g._computeQuantileOrdering()
    assert [e[1] for e in joined] == [[2, 4, 6, 7], [1, 3, 5]]
    assert joined[0][0] == ("0.67]", "]0.67")
    g.minimalComponentSize = 100
    assert [e[1] for e in g._computeQuantileOrdering(strategy="pessimistic")] == [[2, 4, 6, 7, 1, 3, 5]]


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
def test_comments_lines(capsys, tmp_path):
    QRD(seven(), quantiles=3, Threading=True, nbrOfCPUs=2, tempDir=str(tmp_path), Comments=True)
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "Compiled cQuantilesRankingDigraph class"
    assert out[1] == "Computing the 3-quantiles sorting digraph of order 7 ..."
    described = out.index("*-----  Object instance description -----------*")
    timed = [i for i, l in enumerate(out) if l.startswith("execution time: ")]
    assert timed and described < timed[0]
    worker_lines = ["Processing the 3 components", "Threading ...", "Maximal component size: 3", "started",
                    "Exit 2 threads"]
    at = out.index(worker_lines[0])
    for line in worker_lines[1:]:
        at = out.index(line, at + 1)  # each after the one before

    assert out[-1].startswith("{'dataInput': ")


def test_demo_runs_at_small_size(tmp_path):
    env = dict(os.environ)
    r = subprocess.run([sys.executable, os.path.join(PROJECT_ROOT, "examples", "demo.py"), "3000",
                        str(tmp_path)], capture_output=True,
                       text=True, timeout=300, env=env, cwd=str(tmp_path))
    assert r.returncode == 0, r.stderr
    out = r.stdout
    assert "3000 random cost-benefit actions" in out
    assert "*----- show short --------------*" in out
    assert "first 10 of the boosted ranking" in out and "last 10 of the boosted ranking" in out
    assert "peak memory" in out
    assert sorted(os.listdir(tmp_path)) == ["partial_sample.py", "quantiles_ranking_short.txt"]
    assert str(tmp_path / "quantiles_ranking_short.txt") in out
    for name in ("dataInput", "sorting", "preordering", "decomposing", "ordering", "totalTime"):
        assert name in out


def test_demo_counts_the_cpus_the_process_may_use():
    # Started on one or two of the machine's CPUs (as taskset would start
    # it), the demo counts those, as the modules' parallel helper does.
    mask = sorted(os.sched_getaffinity(0))
    for k in sorted({1, min(2, len(mask))}):
        chosen = set(mask[:k])
        r = subprocess.run([sys.executable, "-c", "import demo; print(demo.usable_cpus(), demo.helper_threads())"],
                           capture_output=True, text=True, timeout=120, cwd=os.path.join(PROJECT_ROOT, "examples"),
                           preexec_fn=lambda: os.sched_setaffinity(0, chosen))
        assert r.returncode == 0, r.stderr
        assert r.stdout.split() == [str(k), str(k)]
