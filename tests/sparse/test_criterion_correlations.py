"""Criterion versus global ranking correlations of the sparse digraph objects,
and the outside outranking digraph of a coalition that computes them."""

import copy
import json
import multiprocessing
import os
import signal
import subprocess
import textwrap
import time
from collections import OrderedDict
from fractions import Fraction

import pytest

import bivalor
import lentivo
import ostravel
import quillet

from support import run_child
from support.sparse import make

SIOD = lentivo.SparseIntegerOutrankingDigraph
CQRD = lentivo.cQuantilesRankingDigraph
CLASSES = [SIOD, CQRD]


def random_tableau(seed, n=36, criteria=5):
    t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=criteria, seed=seed)
    # a few missing performances, and a negative weight
    keys = list(t.actions)
    for i, g in enumerate(t.criteria):
        t.evaluation[g][keys[(7 * i + seed) % n]] = t.NA
    t.criteria[list(t.criteria)[-1]]["weight"] = -2
    return t


@pytest.fixture(scope="module")
def built():
    """(tableau, object) for each class, built in one process; the module
    state that each construction binds is left as the tests found it."""
    out = {}
    for cls in CLASSES:
        t = random_tableau(3)
        out[cls] = (copy.deepcopy(t), cls(t, quantiles=4, minimalComponentSize=3))
    for name in ("perfTab", "decomposition"):
        if hasattr(lentivo, name):
            delattr(lentivo, name)
    return out


# ---- Plain-Python reading ---------------------------------------------------------


def plain_correlation(tableau, g, ranking):
    """The integer outranking relation of criterion g alone (the outranking
    digraph of the tableau on that coalition), normalized, against the
    relation of the ranking's preorder: x before y asserts x over y."""
    d = bivalor.IntegerBipolarOutrankingDigraph(copy.deepcopy(tableau), coalition=[g])
    W = d.valuationdomain["max"]
    at = {x: i for i, x in enumerate(ranking)}
    keys = list(tableau.actions)
    C = D = Fraction(0)
    for x in keys:
        for y in keys:
            if x != y:
                s = Fraction(d.relation[x][y], W)
                o = 1 if at[x] < at[y] else -1
                C += min(max(-s, o), max(s, -o))
                D += min(abs(s), abs(o))
    n = len(keys)
    if D == 0:
        return {"correlation": 0.0, "determination": 0.0}
    return {"correlation": float(C / D), "determination": float(D / (n * (n - 1)))}


@pytest.mark.parametrize("cls", CLASSES, ids=["sparse", "quantiles"])
def test_each_criterion_against_the_plain_reading(built, cls):
    t, g = built[cls]
    for key in g.criteria:
        assert g.computeCriterion2RankingCorrelation(key) == plain_correlation(t, key, g.boostedRanking)
    assert hasattr(g, "NA") == (cls is SIOD)


@pytest.mark.parametrize("cls", CLASSES, ids=["sparse", "quantiles"])
@pytest.mark.parametrize("Sorted, ValuedCorrelation, nbrCores", [(True, False, None), (False, False, 2),
                                                                 (False, True, 3), (True, True, 1)])
def test_the_pool_gives_the_in_process_list(built, cls, Sorted, ValuedCorrelation, nbrCores):
    t, g = built[cls]
    kw = dict(Sorted=Sorted, ValuedCorrelation=ValuedCorrelation)
    here = g.computeMarginalVersusGlobalOutrankingCorrelations(**kw)
    pooled = g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=nbrCores, **kw)
    assert pooled == here
    assert multiprocessing.active_children() == []
    expected = []
    for key in g.criteria:
        r = plain_correlation(t, key, g.boostedRanking)
        expected.append((r["correlation"] * r["determination"] if ValuedCorrelation else r["correlation"], key))
    assert here == (sorted(expected, reverse=True) if Sorted else expected)


def test_the_outside_digraph_may_compute_on_threads(built):
    t, g = built[SIOD]
    for key in g.criteria:
        assert g.computeCriterion2RankingCorrelation(key, Threading=True, nbrOfCPUs=3) == \
            g.computeCriterion2RankingCorrelation(key)


# ---- What passes to the outside digraph, and what is made of its results ------------


class Marginal:
    """Stands for the outside digraph: records its calls and answers the
    correlation set for its criterion (a criterion set to an exception
    raises it; one set to "slow", in a worker, sends `sends` (SIGINT) to the
    caller, the process `caller`, and waits a minute)."""

    answers = {}
    calls = []
    caller = None
    sends = signal.SIGINT

    def __init__(self, perfTab, **kw):
        self.criterion = kw["coalition"][0]
        Marginal.calls.append(("init", perfTab, kw))

    def computePreorderRelation(self, preorder):
        Marginal.calls.append(("preorder", preorder))
        return ("relation of", preorder)

    def computeOrdinalCorrelation(self, relation):
        Marginal.calls.append(("correlation", relation))
        answer = Marginal.answers[self.criterion]
        if isinstance(answer, Exception):
            raise answer
        if answer == "slow":
            os.kill(Marginal.caller, Marginal.sends)
            time.sleep(60)
        return dict(answer)


@pytest.fixture
def marginal(monkeypatch):
    monkeypatch.setattr(lentivo, "BipolarOutrankingDigraph", Marginal)
    Marginal.calls = []
    Marginal.answers = {}
    return Marginal


def hand_object(cls, keys, weights=None):
    g = make([[3, 1], [2]], cls=cls)
    g.criteria = OrderedDict((k, {"name": str(k), "weight": (weights or {}).get(k, 1)}) for k in keys)
    return g


@pytest.mark.parametrize("cls", CLASSES, ids=["sparse", "quantiles"])
def test_the_calls_of_one_criterion(marginal, cls, capsys):
    g = hand_object(cls, ["g1"])
    marginal.answers = {"g1": {"correlation": 0.25, "determination": 0.5, "other": 1}}
    r = g.computeCriterion2RankingCorrelation("g1", Threading=1, nbrOfCPUs=4.7, Comments="yes")
    assert r == {"correlation": 0.25, "determination": 0.5, "other": 1}
    (_, tab, kw), (_, preorder), (_, relation) = marginal.calls
    assert tab is g
    assert kw == {"coalition": ["g1"], "Normalized": True, "CopyPerfTab": False, "Threading": True, "nbrCores": 4,
                  "Comments": True}
    assert [type(v) for v in kw.values()] == [list, bool, bool, bool, int, bool]
    assert preorder == [[2], [1], [3]]
    assert relation == ("relation of", preorder)
    assert capsys.readouterr().out == ""
    g.computeCriterion2RankingCorrelation("g1", Debug=True)
    assert capsys.readouterr().out == str(r) + "\n"


@pytest.mark.parametrize("value, error, text", [("4", TypeError, "an integer is required"),
                                                (2 ** 31, OverflowError, "value too large to convert to int")])
def test_nbr_of_cpus_is_checked_before_any_work(marginal, value, error, text):
    g = hand_object(SIOD, ["g1"])
    with pytest.raises(error, match=text):
        g.computeCriterion2RankingCorrelation("g1", nbrOfCPUs=value)
    with pytest.raises(error, match=text):
        g.showMarginalVersusGlobalOutrankingCorrelation(nbrOfCPUs=value)
    assert marginal.calls == []


def test_a_missing_ranking_fails_after_the_outside_digraph_is_built(marginal):
    g = hand_object(SIOD, ["g1"])
    del g.boostedRanking
    with pytest.raises(AttributeError, match="boostedRanking"):
        g.computeCriterion2RankingCorrelation("g1")
    assert [c[0] for c in marginal.calls] == ["init"]


LISTS = [
    ({}, [(0.8, "g2"), (0.5, "g3"), (0.2, "g1")]),
    ({"Sorted": False}, [(0.2, "g1"), (0.8, "g2"), (0.5, "g3")]),
    ({"ValuedCorrelation": True}, [(0.4, "g2"), (0.25, "g3"), (0.1, "g1")]),
]


@pytest.mark.parametrize("Threading", [False, True], ids=["in process", "pool"])
@pytest.mark.parametrize("kw, expected", LISTS)
def test_the_criterion_correlation_list(marginal, kw, expected, Threading):
    g = hand_object(SIOD, ["g1", "g2", "g3"])
    marginal.answers = {k: {"correlation": c, "determination": 0.5} for k, c in (("g1", 0.2), ("g2", 0.8), ("g3", 0.5))}
    assert g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=Threading, nbrCores=2, **kw) == expected


@pytest.mark.parametrize("Threading", [False, True], ids=["in process", "pool"])
def test_equal_values_and_no_criteria(marginal, Threading):
    g = hand_object(CQRD, ["g10", "g3", "g2"])
    marginal.answers = {"g10": {"correlation": 0.5, "determination": 1.0}, "g3": {"correlation": 0.5,
                        "determination": 0.0}, "g2": {"correlation": 0.5, "determination": 0.0}}
    assert g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=Threading) == [(0.5, "g3"), (0.5, "g2"),
                                                                                      (0.5, "g10")]
    g.criteria = OrderedDict()
    assert g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=Threading) == []


HEAD = ("Marginal versus global outranking correlation\n"
        "criterion | weight\t corr\t deter\t corr*deter\n"
        "----------|------------------------------------------\n")


def test_the_report(marginal, capsys):
    g = hand_object(SIOD, ["g1", 7, "ninechars", "a_longer_key"], weights={"g1": 3, 7: 2.5, "ninechars": 1,
                                                                         "a_longer_key": 10})
    marginal.answers = {"g1": {"correlation": 0.5, "determination": 0.25},
                        7: {"correlation": 0.5, "determination": 0.75},
                        "ninechars": {"correlation": -0.125, "determination": 1.0},
                        "a_longer_key": {"correlation": 0.0, "determination": 0.0}}
    assert g.showMarginalVersusGlobalOutrankingCorrelation(Threading=True, nbrOfCPUs=2) is None
    assert capsys.readouterr().out == HEAD + (
        "7         |  2.50 \t 0.500 \t 0.750 \t 0.375\n"
        "g1        |  3.00 \t 0.500 \t 0.250 \t 0.125\n"
        "a_longer_key |  10.00 \t 0.000 \t 0.000 \t 0.000\n"
        "ninechars |  1.00 \t -0.125 \t 1.000 \t -0.125\n")
    assert all(c[2]["Threading"] is True and c[2]["nbrCores"] == 2 for c in marginal.calls if c[0] == "init")
    g.showMarginalVersusGlobalOutrankingCorrelation(Sorted=False, Comments=True)
    assert capsys.readouterr().out.splitlines()[3].startswith("g1        |  3.00")
    assert g.showMarginalVersusGlobalOutrankingCorrelation(Comments=False) is None
    assert capsys.readouterr().out == ""
    g.criteria = OrderedDict()
    g.showMarginalVersusGlobalOutrankingCorrelation()
    assert capsys.readouterr().out == HEAD


def test_a_result_without_its_entries_fails(marginal):
    g = hand_object(SIOD, ["g1"])
    marginal.answers = {"g1": {"correlation": 0.5}}
    with pytest.raises(KeyError, match="determination"):
        g.computeMarginalVersusGlobalOutrankingCorrelations(ValuedCorrelation=True)
    with pytest.raises(KeyError, match="determination"):
        g.showMarginalVersusGlobalOutrankingCorrelation()


# ---- Failures on the pool road ----------------------------------------------------


class PoolLog:
    """multiprocessing.get_context whose pools record how they end."""

    def __init__(self, real):
        self.real = real
        self.calls = []

    def get_context(self, method):
        log, context = self.calls, self.real(method)
        log.append(("context", method))

        class Pool:
            def __init__(self, n, **kw):
                log.append(("pool", n))
                self.pool = context.Pool(n, **kw)

            def __getattr__(self, name):
                # The pool's own state (its workers, its threads, its
                # queues), which the road watches, is read without a record.
                if not name.startswith("_"):
                    log.append(name)
                return getattr(self.pool, name)

        context_view = type("Context", (), {"Pool": Pool})()
        return context_view


def pool_scenario(failure):
    """Runs the list on the pool road with the outside digraph replaced and
    the pools recorded: (what the call raised, the pool's calls, the live
    child processes left)."""
    log = PoolLog(multiprocessing.get_context)
    multiprocessing.get_context = log.get_context
    lentivo.BipolarOutrankingDigraph = Marginal
    g = hand_object(SIOD, ["g1", "g2", "g3"])
    Marginal.answers = {k: {"correlation": 0.5, "determination": 0.5} for k in ("g1", "g2", "g3")}
    if failure == "worker":
        Marginal.answers["g2"] = ValueError("a failing criterion")
    elif failure == "pickling":
        g.unpicklable = lambda: None
    elif failure == "no criteria":
        g.criteria = OrderedDict()
    elif failure in ("interrupt", "raising handler"):
        # Ctrl-C, or a signal whose handler of the program's raises an
        # ordinary error, while the workers compute: sent by the worker that
        # computes g2, once it does.
        Marginal.answers["g2"] = "slow"
        Marginal.caller = os.getpid()
        if failure == "raising handler":
            Marginal.sends = signal.SIGUSR1
            signal.signal(signal.SIGUSR1, raise_handler_error)
    try:
        outcome = len(g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=2))
    except KeyboardInterrupt:
        outcome = "KeyboardInterrupt"
    except Exception as e:
        outcome = "%s: %s" % (type(e).__name__, e)
        # The serialiser's own error, whose type and text vary between
        # versions: the one that pickling the attribute alone raises here.
        if failure == "pickling" and outcome == pickling_error(g.unpicklable):
            outcome = "cannot pickle"
    return outcome, log.calls, len(multiprocessing.active_children())


class HandlerError(Exception):
    pass


def raise_handler_error(signum, frame):
    raise HandlerError("the handler's")


def pickling_error(obj):
    """The error that the pool's pickler raises for obj, as "Type: text"."""
    from multiprocessing.reduction import ForkingPickler

    try:
        ForkingPickler.dumps(obj)
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)
    return None


def in_child(call):
    """The printed value of `call` (an expression on this module, T), run in
    a child process with a time-out: a pool that does not end would hang."""
    code = ("import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
            "import %s as T\nprint(repr(%s))" % (__name__, call))
    out = run_child(code, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout


@pytest.mark.parametrize("failure, outcome", [("worker", "ValueError: a failing criterion"),
                                              ("pickling", "cannot pickle"), ("success", 3), ("no criteria", 0),
                                              ("interrupt", "KeyboardInterrupt"),
                                              ("raising handler", "HandlerError: the handler's")])
def test_the_pool_is_closed_and_joined_on_every_road(failure, outcome):
    # closed and let finish after the tasks' own end, or stopped at once
    # after an interruption or a signal handler's error (not left to the
    # tasks still running); no more processes than tasks, and at least one
    end = "terminate" if failure in ("interrupt", "raising handler") else "close"
    calls = [("context", "fork"), ("pool", 1 if failure == "no criteria" else 2), "map_async", end, "join"]
    assert in_child("T.pool_scenario(%r)" % failure) == repr((outcome, calls, 0)) + "\n"


def test_a_failing_criterion_of_a_real_object_on_both_roads():
    # In a child process with a time-out: a pool that does not end would hang.
    code = textwrap.dedent("""
        import multiprocessing
        from quillet import cRandomPerformanceTableau
        from lentivo import SparseIntegerOutrankingDigraph
        g = SparseIntegerOutrankingDigraph(cRandomPerformanceTableau(numberOfActions=20, seed=2), quantiles=3)
        g.criteria["g3"]["weight"] = "heavy"
        for threading in (False, True):
            try:
                g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=threading, nbrCores=3)
            except TypeError as e:
                print(type(e).__name__, len(multiprocessing.active_children()))
    """)
    out = run_child(code, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "TypeError 0\nTypeError 0\n"


# ---- A pool whose creation fails after it has forked -------------------------------

# The child's end of the failed-creation tests: what the call raised, and the
# child processes and threads left once the call is over (polled for a while:
# only a process left for good counts).
FAILED_CREATION = textwrap.dedent("""
    import json, multiprocessing, multiprocessing.pool, os, threading, time
    import lentivo, quillet
    from support import children

    def attempt(g):
        try:
            g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=3)
            outcome = "returned"
        except (RuntimeError, OSError) as e:
            outcome = "%s: %s" % (type(e).__name__, e)
        deadline = time.monotonic() + 20
        while (children() or threading.active_count() > 1) and time.monotonic() < deadline:
            time.sleep(0.05)
        return {"outcome": outcome, "children": children(), "active": len(multiprocessing.active_children()),
                "threads": threading.active_count()}

    g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=1),
                                               quantiles=4)
""")


def test_the_pool_initializer_refuses_a_process_that_is_not_a_worker():
    # Its check that the parent is alive would end the calling process.
    code = textwrap.dedent("""
        import os, lentivo
        for parent in (os.getpid(), os.getppid(), 1):
            try:
                lentivo._die_with_parent(parent)
            except RuntimeError as e:
                print(e)
        """)
    out = run_child(code, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert [line.rsplit(" ", 1)[0] for line in out.stdout.splitlines()] == [
        "not a worker process started by process"] * 3


def run_failed_creation(script):
    """The report the child prints; the child must exit by itself (a pool
    left running would keep the interpreter from exiting)."""
    try:
        out = run_child(FAILED_CREATION + textwrap.dedent(script), text=True, timeout=150)
    except subprocess.TimeoutExpired as e:
        pytest.fail("the child did not exit: %s" % (e.stdout or b"")[-2000:])
    assert out.returncode == 0, out.stderr[-5000:]
    return json.loads(out.stdout.splitlines()[-1])


@pytest.mark.parametrize("handler", ["_handle_workers", "_handle_tasks", "_handle_results"])
def test_a_pool_whose_thread_cannot_start_leaves_no_worker(handler):
    # Each of the pool's three handler threads failing to start in turn: the
    # ones started before are ended, the forked workers stopped.
    report = run_failed_creation("""
        start = threading.Thread.start
        def failing_start(self):
            if getattr(getattr(self, "_target", None), "__name__", "") == %r:
                raise RuntimeError("can't start new thread")
            return start(self)
        threading.Thread.start = failing_start
        report = attempt(g)
        threading.Thread.start = start
        print(json.dumps(report))
        """ % handler)
    assert report == {"outcome": "RuntimeError: can't start new thread", "children": [], "active": 0, "threads": 1}


def test_a_pool_under_a_low_process_limit_leaves_no_worker():
    # RLIMIT_NPROC a few tasks above what the user runs: the pool's third
    # fork, or one of its threads, cannot start.  Root ignores the limit, so
    # the child first drops to a user id of its own, which no other process
    # shares (not nobody: the limit counts every process of the user, and two
    # runs of the suite at once would disturb each other's count), after one
    # pool has run, for the imports: that user may not read the interpreter's
    # library.
    report = run_failed_creation("""
        import resource, sys
        attempt(g)
        if os.geteuid() == 0:
            try:
                own = 0x70000000 + os.getpid()
                os.setgroups([])
                os.setgid(own)
                os.setuid(own)
            except OSError as e:
                print(json.dumps({"skip": "cannot leave the root user: %s" % e}))
                sys.exit()

        def settled_tasks():
            deadline = time.monotonic() + 10
            while len(os.listdir("/proc/self/task")) > 1 and time.monotonic() < deadline:
                time.sleep(0.01)

        def headroom():
            # how many more threads the limit lets this user start
            stop, started = threading.Event(), []
            try:
                while len(started) < 64:
                    t = threading.Thread(target=stop.wait)
                    t.start()
                    started.append(t)
            except RuntimeError:
                pass
            stop.set()
            for t in started:
                t.join()
            settled_tasks()
            return len(started)

        hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]
        reports = []
        for extra in (-1, 0, 1, 2, 3):
            limit = len(os.listdir("/proc/self/task")) + 32
            resource.setrlimit(resource.RLIMIT_NPROC, (limit, hard))
            room = headroom()
            if room >= 64:
                print(json.dumps({"skip": "RLIMIT_NPROC has no effect here"}))
                sys.exit()
            # three workers, then extra more tasks: the third fork fails, then
            # each handler thread in turn, then nothing
            resource.setrlimit(resource.RLIMIT_NPROC, (limit - room + 3 + extra, hard))
            reports.append(attempt(g))
            resource.setrlimit(resource.RLIMIT_NPROC, (limit, hard))
        print(json.dumps(reports))
        """)
    if isinstance(report, dict):
        pytest.skip(report["skip"])
    assert [r["outcome"] for r in report[1:4]] == ["RuntimeError: can't start new thread"] * 3, report
    assert report[0]["outcome"].startswith("BlockingIOError") and report[-1]["outcome"] == "returned", report
    for r in report:
        assert (r["children"], r["active"], r["threads"]) == ([], 0, 1), report


# ---- The outside outranking digraph of a coalition --------------------------------


@pytest.mark.parametrize("seed", [1, 4])
def test_the_coalition_relation_is_the_outranking_relation_on_those_criteria(seed):
    t = random_tableau(seed, n=25, criteria=4)
    keys = list(t.actions)
    for coalition in [[g] for g in t.criteria] + [list(t.criteria)[1:3]]:
        reference = bivalor.IntegerBipolarOutrankingDigraph(copy.deepcopy(t), coalition=coalition)
        W = reference.valuationdomain["max"]
        for normalized, scale in ((True, W), (False, 1)):
            d = ostravel.BipolarOutrankingDigraph(t, coalition=coalition, Normalized=normalized, CopyPerfTab=False)
            assert d.valuationdomain["max"] == W / scale
            assert list(d.criteria) == coalition and d.evaluation is t.evaluation
            assert {x: dict(d.relation[x]) for x in keys} == \
                {x: {y: reference.relation[x][y] / scale for y in keys} for x in keys}


def test_the_three_roads_of_the_correlation(monkeypatch):
    assert ostravel._native is not None
    t = random_tableau(6, n=30, criteria=3)
    ranking = list(t.actions)[::-1]
    preorder = [[x] for x in reversed(ranking)]
    results = []
    for g in list(t.criteria) + [None]:
        d = ostravel.BipolarOutrankingDigraph(t, coalition=None if g is None else [g], Normalized=True,
                                              CopyPerfTab=True, Threading=True, nbrCores=2)
        rel = d.computePreorderRelation(preorder)
        native = d.computeOrdinalCorrelation(rel)
        with monkeypatch.context() as m:
            m.setattr(ostravel, "_native", None)
            python = d.computeOrdinalCorrelation(rel)
        d.relation = {x: dict(d.relation[x]) for x in t.actions}
        generic = d.computeOrdinalCorrelation({x: dict(rel[x]) for x in rel})
        assert native == python == generic
        if g is not None:
            assert native == plain_correlation(t, g, ranking)
        results.append(native)
    assert len({r["correlation"] for r in results}) == len(results)


def test_the_preorder_relation():
    d = ostravel.BipolarOutrankingDigraph(random_tableau(1, n=4, criteria=1), Normalized=True)
    rel = d.computePreorderRelation([[4], [2, 3], [1]])
    assert {x: dict(rel[x]) for x in rel} == {
        4: {4: 0.0, 2: -1.0, 3: -1.0, 1: -1.0}, 2: {4: 1.0, 2: 0.0, 3: 1.0, 1: -1.0},
        3: {4: 1.0, 2: 1.0, 3: 0.0, 1: -1.0}, 1: {4: 1.0, 2: 1.0, 3: 1.0, 1: 0.0}}
