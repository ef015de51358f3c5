"""A construction whose input the program's own code changes under it: a
signal handler, another thread or a collector callback that deletes or adds
an action at chosen moments gives either the build of the input as the
construction first read it, or RuntimeError naming the change, never a mix;
and the closing record, refused or failing part way, leaves the caller's
action records as they were."""

import copy
import gc
import os
import signal
import threading
import time

import pytest

import lentivo
import morvane
import quillet

N, X = 500, 77


def change(t, op):
    if op == "delete":
        del t.actions[X]
        for row in t.evaluation.values():
            row.pop(X)
    else:
        t.actions[N + 5] = {k: v for k, v in t.actions[X].items() if k != "component"}
        for row in t.evaluation.values():
            row[N + 5] = row[X]


def build(kind, t, built=lambda: None):
    """What a build gives: its rankings and the actions' component entries,
    or the sorting's category contents.  built() runs as soon as the
    construction returns, before the results are read (a trigger disarmed
    there cannot change the tableau under this reading)."""
    if kind == "sorting":
        g = morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=6)
        built()
        return {k: sorted(v) for k, v in g.categoryContent.items()}, None
    if kind == "ranking":
        g = lentivo.cQuantilesRankingDigraph(t, quantiles=6)
    elif kind == "ranking-workers":
        g = lentivo.cQuantilesRankingDigraph(t, quantiles=6, Threading=True, nbrOfCPUs=2)
    else:
        g = lentivo.SparseIntegerOutrankingDigraph(t, quantiles=6)
    built()
    return list(g.boostedRanking), {x: r.get("component") for x, r in t.actions.items()}


def same(result, expected):
    # The program's change may come after the construction: the entries of
    # the actions still there are compared.
    return result[0] == expected[0] and (
        result[1] is None or all(expected[1].get(x) == c for x, c in result[1].items()))


@pytest.fixture(scope="module")
def tableau():
    return quillet.cRandomCBPerformanceTableau(numberOfActions=N, numberOfCriteria=5, seed=3)


def arm(how, fire):
    """Arms a trigger that calls fire() each time it goes off; returns its disarm."""
    if how == "collector":
        parent = os.getpid()

        def callback(phase, info):
            # In this process only: the workers forked meanwhile inherit it.
            if phase == "start" and os.getpid() == parent:
                fire()
        gc.callbacks.append(callback)
        return lambda: gc.callbacks.remove(callback)
    if how == "signal":
        old = signal.signal(signal.SIGALRM, lambda *a: fire())
        signal.setitimer(signal.ITIMER_REAL, 0.0003, 0.0003)

        def disarm():
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, old)
        return disarm
    stop = threading.Event()

    def run():
        while not stop.wait(0.0002):
            fire()
    th = threading.Thread(target=run)
    th.start()

    def disarm():
        stop.set()
        th.join()
    return disarm


KINDS = ["ranking", "ranking-workers", "sparse", "sorting"]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("how", ["collector", "signal", "thread"])
@pytest.mark.parametrize("op", ["delete", "add"])
def test_change_gives_first_build_or_error(tableau, kind, how, op, collector):
    # The interpreter's usual thresholds, whatever an earlier test left.
    gc.set_threshold(700, 10, 10)
    before = build(kind, copy.deepcopy(tableau))
    changed = copy.deepcopy(tableau)
    change(changed, op)
    after = build(kind, changed)
    during = 0
    for moment in range(1, 13 if kind != "ranking-workers" else 6):
        t = copy.deepcopy(tableau)
        untouched = copy.deepcopy(t.actions)
        state = {"count": 0, "done": False, "building": False}

        def fire():
            state["count"] += 1
            if state["count"] == moment and not state["done"]:
                state["done"] = True
                state["during"] = state["building"]
                change(t, op)
        armed = arm(how, fire)
        disarmed = []

        def disarm():
            if not disarmed:
                disarmed.append(True)
                armed()
        try:
            state["building"] = True
            result = build(kind, t, disarm)
            state["building"] = False
        except RuntimeError as e:
            state["building"] = False
            disarm()
            assert "changed during the construction" in str(e)
            # Nothing written into the caller's records.
            expected = copy.deepcopy(untouched)
            change(type("T", (), {"actions": expected, "evaluation": {}})(), op) if state["done"] else None
            assert t.actions == expected
        else:
            assert same(result, before) or same(result, after), (moment, "a mixed result")
        finally:
            disarm()
        during += state.get("during", False)
    if how == "collector":
        # The collections come with the construction's allocations: some of
        # the changes land while it runs.
        assert during > 0


# ---- The closing record refused or failing part way -----------------------

class Refusing(dict):
    """A record that takes no `component`."""
    def __setitem__(self, key, value):
        if key == "component":
            raise TypeError("this record takes no component")
        dict.__setitem__(self, key, value)


def refusing_record(t, where):
    """A record of one action that refuses the store: a tuple or a mapping
    whose store fails, put first or last in memory order among the records."""
    kind, place = where
    records = sorted(t.actions.values(), key=id)
    candidates = [tuple(records[0].items()) if kind == "tuple" else Refusing(records[0]) for _ in range(64)]
    pick = min(candidates, key=id) if place == "first" else max(candidates, key=id)
    x = list(t.actions)[0 if place == "first" else -1]
    t.actions[x] = pick
    return candidates


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("kind", ["ranking", "ranking-workers", "sparse"])
@pytest.mark.parametrize("where, error", [
    (("tuple", "first"), "'tuple' object does not support item assignment"),
    (("tuple", "last"), "'tuple' object does not support item assignment"),
    (("failing", "first"), "this record takes no component"),
    (("failing", "last"), "this record takes no component"),
])
def test_refused_closing_record_writes_nothing(tableau, kind, where, error):
    t = copy.deepcopy(tableau)
    held = refusing_record(t, where)
    before = copy.deepcopy(t.actions)
    with pytest.raises(TypeError, match=error):
        build(kind, t)
    assert t.actions == before
    assert not [x for x, r in t.actions.items() if isinstance(r, dict) and "component" in r]
    del held


class Changing(dict):
    """A record whose store runs the program's code: it deletes an action, or
    replaces another one's record by an equal copy."""
    def __setitem__(self, key, value):
        if key == "component" and self.todo:
            self.todo.pop()()
        dict.__setitem__(self, key, value)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("kind", ["ranking", "ranking-workers", "sparse"])
@pytest.mark.parametrize("op", ["delete", "replace"])
def test_action_changed_during_the_stores(tableau, kind, op):
    t = copy.deepcopy(tableau)
    keys = list(t.actions)
    record = Changing(t.actions[keys[len(keys) // 2]])
    victim = keys[-1] if op == "delete" else keys[1]

    def act():
        if op == "delete":
            del t.actions[victim]
        else:
            t.actions[victim] = dict(t.actions[victim])
    record.todo = [act]
    t.actions[keys[len(keys) // 2]] = record
    before = copy.deepcopy(t.actions)
    plain = copy.deepcopy(t)
    plain.actions[keys[len(keys) // 2]] = dict(record)
    expected = build(kind, plain)
    if op == "delete":
        with pytest.raises(RuntimeError, match="actions changed during the construction"):
            build(kind, t)
        del before[victim]
        assert t.actions == before
        assert not [x for x, r in t.actions.items() if "component" in r]
    else:
        assert same(build(kind, t), expected)
        assert all(t.actions[x]["component"] == expected[1][x] for x in keys)
