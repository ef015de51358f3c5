"""The component rankings of cQuantilesRankingDigraph: the rankings computed
without the partial tableaux and component digraphs equal those of the road
through those objects, which a replaced class, method or function (or data
that the flat reading does not keep exactly) selects, in one process and on
the worker road."""

import copy
import os
import signal
import sys

import pytest

import bivalor
import lentivo
import ostravel
import quillet
import velmora
from support import FORK_WITH_FEEDER_THREAD, cost_benefit

QRD = lentivo.cQuantilesRankingDigraph


# Constructions bind lentivo.perfTab and lentivo.decomposition.
pytestmark = pytest.mark.usefixtures("fresh_lentivo_state")


# Changes to the tableau that the component road must compute exactly.
def missing_values(t):
    for i, g in enumerate(t.criteria):
        for x in list(t.actions)[i::7]:
            t.evaluation[g][x] = t.NA


def real_weights(t):
    for i, record in enumerate(t.criteria.values()):
        record["weight"] = 1.5 + i * 0.75


def negative_weight(t):
    next(iter(t.criteria.values()))["weight"] = -4


def sloped_thresholds(t):
    for record in t.criteria.values():
        record["thresholds"] = {"ind": (0.5, 0.02), "weakPreference": (1.0, 0.01), "pref": (2.0, 0.03),
                                "weakVeto": (30.0, 0.1), "veto": (40.0, 0.05)}


def unusual_action_record(t):
    t.actions[7]["tags"] = {"a", "b"}  # copied by deepcopy, not by the flat road


def integer_performances(t):
    for g in t.criteria:
        for x in list(t.actions)[::3]:
            t.evaluation[g][x] = int(t.evaluation[g][x])


def float_keyed_entries(t):
    for row in t.evaluation.values():
        for x in (5, 17):
            row[float(x)] = row.pop(x)  # found by equality, not by the pass over the row's int keys


CHANGES = [None, float_keyed_entries, missing_values, real_weights, negative_weight, sloped_thresholds, unusual_action_record,
           integer_performances]


def changed(change):
    t = cost_benefit(200, 4)
    if change:
        change(t)
    return t


def build(t, threading, rule="Copeland", tmp=None, copy_tab=False):
    return QRD(t, quantiles=6, componentRankingRule=rule, minimalComponentSize=3, Threading=threading,
               nbrOfCPUs=3, tempDir=tmp, CopyPerfTab=copy_tab)


def result(g):
    return g.components, g.boostedRanking, {x: r["component"] for x, r in g.actions.items()}, g.fillRate


class ReplacedPartial(velmora.PartialPerformanceTableau):
    pass


class ReplacedDigraph(bivalor.IntegerBipolarOutrankingDigraph):
    pass


@pytest.mark.parametrize("change", CHANGES, ids=lambda c: c.__name__ if c else "plain")
@pytest.mark.parametrize("rule", ["Copeland", "NetFlows"])
def test_one_process_equals_the_road_through_the_objects(change, rule, monkeypatch):
    copy_tab = change is real_weights
    direct = build(changed(change), False, rule, copy_tab=copy_tab)
    monkeypatch.setattr(lentivo, "PartialPerformanceTableau", ReplacedPartial)
    through = build(changed(change), False, rule, copy_tab=copy_tab)
    assert result(direct) == result(through)
    assert list(direct.components) == list(through.components)


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
@pytest.mark.parametrize("change", CHANGES, ids=lambda c: c.__name__ if c else "plain")
def test_workers_equal_the_road_through_the_objects(change, monkeypatch, tmp_path):
    copy_tab = change is real_weights
    direct = build(changed(change), True, tmp=str(tmp_path), copy_tab=copy_tab)
    one = build(changed(change), False, copy_tab=copy_tab)
    monkeypatch.setattr(bivalor, "IntegerBipolarOutrankingDigraph", ReplacedDigraph)
    through = build(changed(change), True, tmp=str(tmp_path), copy_tab=copy_tab)
    assert result(direct) == result(through) == result(one)
    assert os.listdir(tmp_path) == []


def counting(calls, f):
    def counted(*args, **kwargs):
        calls.append(1)
        return f(*args, **kwargs)
    return counted


REPLACEMENTS = {
    "partial class": lambda calls: (lentivo, "PartialPerformanceTableau",
                                    counting(calls, velmora.PartialPerformanceTableau)),
    "digraph class": lambda calls: (bivalor, "IntegerBipolarOutrankingDigraph",
                                    type("Counted", (bivalor.IntegerBipolarOutrankingDigraph,),
                                         {"__init__": counting(calls, bivalor.IntegerBipolarOutrankingDigraph.__init__)})),
    "ranking method": lambda calls: (bivalor.IntegerBipolarOutrankingDigraph, "computeCopelandRanking",
                                     counting(calls, bivalor.IntegerBipolarOutrankingDigraph.computeCopelandRanking)),
    "relation method": lambda calls: (bivalor.IntegerBipolarOutrankingDigraph, "_constructRelationSimple",
                                      counting(calls, bivalor.IntegerBipolarOutrankingDigraph._constructRelationSimple)),
    "gamma sets": lambda calls: (ostravel.BipolarOutrankingDigraph, "gammaSets",
                                 counting(calls, ostravel.BipolarOutrankingDigraph.gammaSets)),
    "omax": lambda calls: (bivalor, "omax", counting(calls, bivalor.omax)),
}


@pytest.mark.parametrize("what", list(REPLACEMENTS))
def test_a_replaced_piece_is_called_on_every_component(what, monkeypatch):
    plain = build(cost_benefit(200, 4), False)
    calls = []
    target, name, value = REPLACEMENTS[what](calls)
    monkeypatch.setattr(target, name, value)
    replaced = build(cost_benefit(200, 4), False)
    assert calls and len(calls) >= replaced.nbrComponents
    assert result(replaced) == result(plain)
    # Put back, the flat road is taken again: nothing counts any more.
    monkeypatch.undo()
    calls.clear()
    assert result(build(cost_benefit(200, 4), False)) == result(plain)
    assert calls == []


def test_a_replaced_tableau_attribute_takes_the_road_through_the_objects():
    class Tableau(quillet.cPerformanceTableau):
        reads = 0

        @property
        def NA(self):
            Tableau.reads += 1
            return self.__dict__["_NA"]

    t = cost_benefit(200, 4)
    odd = Tableau.__new__(Tableau)
    state = dict(vars(t))
    state["_NA"] = state.pop("NA")
    odd.__dict__.update(copy.deepcopy(state))
    plain = build(t, False)
    g = build(odd, False)
    assert result(g)[:2] == result(plain)[:2]
    assert Tableau.reads > g.nbrComponents  # the partial tableaux read it once each


@pytest.mark.parametrize("rule", ["Copeland", "NetFlows"])
def test_one_component_larger_than_a_block_of_rows(rule, monkeypatch):
    # 300 actions in one component: its relation is computed in several
    # blocks of rows.
    direct = QRD(cost_benefit(300, 9), quantiles=4, minimalComponentSize=300, componentRankingRule=rule)
    monkeypatch.setattr(lentivo, "PartialPerformanceTableau", ReplacedPartial)
    through = QRD(cost_benefit(300, 9), quantiles=4, minimalComponentSize=300, componentRankingRule=rule)
    assert direct.nbrComponents == 1 and direct.fillRate == 1.0
    assert result(direct) == result(through)


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
@pytest.mark.parametrize("threading", [False, True])
def test_the_collections_own_pieces_are_not_called(threading, monkeypatch, tmp_path):
    # Watched without replacing anything: the pieces' Python code is never
    # entered while they are the collection's own, and entered once the
    # partial class (one process) or the digraph class (workers) is replaced.
    watched = {velmora.PartialPerformanceTableau.__init__.__code__,
               ostravel.BipolarOutrankingDigraph.computeCopelandRanking.__code__}
    entered = []

    def profile(frame, event, arg):
        if event == "call" and frame.f_code in watched:
            entered.append(frame.f_code.co_name)

    def built():
        entered.clear()
        sys.setprofile(profile)
        try:
            return build(cost_benefit(200, 4), threading, tmp=str(tmp_path))
        finally:
            sys.setprofile(None)

    plain = built()
    assert entered == []
    if threading:
        monkeypatch.setattr(bivalor, "IntegerBipolarOutrankingDigraph", ReplacedDigraph)
        # The workers' calls happen in the forked processes, out of sight:
        # the result is what matters there.
        assert result(built()) == result(plain)
    else:
        monkeypatch.setattr(lentivo, "PartialPerformanceTableau", ReplacedPartial)
        assert result(built()) == result(plain)
        assert "__init__" in entered


def test_the_helpers_results_equal_one_slots(monkeypatch):
    # Components of very uneven sizes, dealt to the helpers by their work and
    # handed on in order while the others are computed: the same rankings as
    # one slot computing them one after the other.
    def built(slots):
        if slots is None:
            monkeypatch.delenv("TARQUELL_PARALLEL_TEST", raising=False)
        else:
            monkeypatch.setenv("TARQUELL_PARALLEL_TEST", slots)
        t = cost_benefit(700, 5)
        for i, row in enumerate(t.evaluation.values()):  # 200 close actions: large components
            for x in range(1, 201):
                row[x] = row[1] + (x % 7) * 0.001 * (i % 3)
        return QRD(t, quantiles=5, minimalComponentSize=2)

    one = built("1")
    sizes = sorted(len(r["componentRanking"]) for r in one.components.values())
    assert sizes[0] * 20 < sizes[-1] and len(sizes) > 100
    for slots in (None, "2", "8"):
        assert result(built(slots)) == result(one)


def swap_two_actions(evaluation, entries):
    # The first and last actions of the largest component trade performances.
    keys = max((entry[1] for entry in entries), key=len)
    x, y = keys[0], keys[-1]
    for row in evaluation.values():
        row[x], row[y] = row[y], row[x]


def same_values_new_objects(evaluation, entries):
    for row in evaluation.values():
        for x in entries[0][1]:
            row[x] = row[x] + 0.0


@pytest.mark.parametrize("change", [swap_two_actions, same_values_new_objects], ids=lambda c: c.__name__)
def test_performances_changed_after_the_sorting_are_read_again(change, monkeypatch):
    # The component step reuses the performances that the sorting read only
    # while nothing they came from has changed: a change made between the
    # two (here by the pre-ordering of a subclass) is read as the road
    # through the objects reads it.
    class Changing(QRD):
        def _computeQuantileOrdering(self, *args, **kwargs):
            entries = super()._computeQuantileOrdering(*args, **kwargs)
            change(lentivo.perfTab.evaluation, entries)
            return entries

    def built():
        return Changing(cost_benefit(300, 2), quantiles=4, minimalComponentSize=30)

    direct = built()
    monkeypatch.setattr(lentivo, "PartialPerformanceTableau", ReplacedPartial)
    through = built()
    assert result(direct) == result(through)
    if change is same_values_new_objects:
        monkeypatch.undo()
        assert result(direct) == result(QRD(cost_benefit(300, 2), quantiles=4, minimalComponentSize=30))


class Uncopyable:
    def __deepcopy__(self, memo):
        raise RuntimeError("this record cannot be copied")


def records_of(t):
    return [(x, [(k, v) for k, v in r.items() if k != "odd"]) for x, r in t.actions.items()]


@pytest.mark.parametrize("road", ["flat", "objects"])
def test_a_failing_component_leaves_the_callers_records_as_they_were(road, monkeypatch):
    # The components before the failing one are ranked (on the flat road
    # their records are found and kept for the closing record); the failing
    # one takes the road through the objects, whose copy of one of its
    # records raises.  No record of the caller's tableau has changed: none
    # has a `component` entry, and the one that had its own keeps it.
    plain = build(cost_benefit(200, 4), False)
    later = list(plain.components.values())[plain.nbrComponents * 2 // 3]["componentRanking"]
    t = cost_benefit(200, 4)
    t.actions[later[0]]["odd"] = Uncopyable()
    t.actions[list(plain.components.values())[0]["componentRanking"][0]]["component"] = "the caller's"
    before = records_of(t)
    if road == "objects":
        monkeypatch.setattr(lentivo, "PartialPerformanceTableau", ReplacedPartial)
    with pytest.raises(RuntimeError, match="cannot be copied"):
        build(t, False)
    assert records_of(t) == before


def grown(actions, keys):
    for x in keys[:3]:
        actions[x]["extra"] = 1.5


def not_plain(actions, keys):
    actions[keys[1]]["tags"] = {"a", "b"}


def replaced(actions, keys):
    for x in keys[::4]:
        actions[x] = dict(actions[x])


def moved(actions, keys):
    record = actions.pop(keys[0])
    actions[keys[0]] = record


@pytest.mark.parametrize("change", [grown, not_plain, replaced, moved], ids=lambda c: c.__name__)
def test_records_changed_after_the_preordering_are_read_again(change, monkeypatch):
    # The pre-ordering walks the action records for the component step and
    # the closing record, which use them only while nothing has changed: a
    # change made between the two (here by the pre-ordering of a subclass)
    # is read as the road through the objects reads it, and the closing
    # record writes each action's component into its record of the moment.
    class Changing(QRD):
        def _computeQuantileOrdering(self, *args, **kwargs):
            entries = super()._computeQuantileOrdering(*args, **kwargs)
            change(lentivo.perfTab.actions, max((entry[1] for entry in entries), key=len))
            return entries

    def built():
        t = cost_benefit(300, 2)
        return Changing(t, quantiles=4, minimalComponentSize=30), t

    direct, t = built()
    assert all(t.actions[x]["component"] == key for key, record in direct.components.items()
               for x in record["componentRanking"])
    monkeypatch.setattr(lentivo, "PartialPerformanceTableau", ReplacedPartial)
    through, _ = built()
    assert result(direct) == result(through)


def test_records_replaced_while_the_construction_runs(monkeypatch):
    # A signal handler replaces action records by copies, again and again,
    # while the construction runs (between the helpers' chunks of the
    # pre-ordering's walk, in the component step, in the closing record):
    # each record of `actions` at the end has its component.  How often the
    # handler runs in one construction depends on the machine, so the
    # constructions go on until it has run a good many times.
    monkeypatch.setenv("TARQUELL_PARALLEL_TEST", "2")
    t = cost_benefit(300, 4)
    keys = list(t.actions)
    turns = 0

    def replace(signum, frame):
        nonlocal turns
        x = keys[turns % len(keys)]
        turns += 1
        t.actions[x] = dict(t.actions[x])

    previous = signal.signal(signal.SIGALRM, replace)
    try:
        for _ in range(200):
            signal.setitimer(signal.ITIMER_REAL, 0.0002, 0.0002)
            try:
                g = build(t, False)
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
            for key, record in g.components.items():
                for x in record["componentRanking"]:
                    assert t.actions[x]["component"] == key
            if turns > 100:
                break
    finally:
        signal.signal(signal.SIGALRM, previous)
    assert turns > 100


@pytest.mark.parametrize("cls", [QRD, lentivo.SparseIntegerOutrankingDigraph], ids=lambda c: c.__name__)
def test_action_keys_at_both_ends_of_the_64_bit_range_are_refused(cls):
    # The pre-ordering's walk of the action records spans the keys from the
    # smallest to the largest: here 2^64 - 1, beyond a signed difference.
    # The keys are then refused as the 32-bit conversion refuses them.
    t = cost_benefit(40, 2)
    first, second = list(t.actions)[:2]
    wide = {first: -2**63, second: 2**63 - 1}
    t.actions = {wide.get(x, x): record for x, record in t.actions.items()}
    t.evaluation = {g: {wide.get(x, x): v for x, v in row.items()} for g, row in t.evaluation.items()}
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        cls(t, quantiles=4)
