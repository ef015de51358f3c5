"""The cyclic collector and the constructions' results: the containers that
hold atomic values only are left untracked (the collector has no work with
them), the containers of containers are tracked, and a container stored
later into an untracked one is tracked again by the interpreter, so that a
cycle that a caller makes through a result is collected like any other.

And the collector's settings stay the program's: no construction turns the
collector off, changes its thresholds or undoes what another thread set,
and one that the program stopped from collecting by itself
(gc.set_threshold(0)) collects nothing during a construction either."""

import contextlib
import gc
import glob
import io
import os
import sys
import tempfile
import threading
import time
import types
import weakref

import pytest

import _digraph_scores
import bivalor
import lentivo
import morvane
import quillet


class Marker:
    """A tracked object that a cycle can hold, and whose end a weak
    reference sees."""


def sorting_digraph(n, lower_closed):
    t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=4, seed=3)
    return morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=5, LowerClosed=lower_closed)


def ranking_digraph(n, lower_closed):
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=5, seed=3)
    return lentivo.cQuantilesRankingDigraph(t, quantiles=5, LowerClosed=lower_closed)


def outranking_digraph(n, lower_closed):
    t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=4, seed=3)
    return bivalor.IntegerBipolarOutrankingDigraph(t)


def first(mapping):
    return next(iter(mapping.values()))


def worker_sorting_digraph(n, lower_closed):
    t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=4, seed=3)
    return morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=5, LowerClosed=lower_closed, Threading=True,
                                                  nbrCores=3)


def worker_characteristics(n, lower_closed):
    """The sorting records that computeSortingCharacteristics' workers give,
    beside the digraph's actions."""
    g = sorting_digraph(n, lower_closed)
    del g.sorting
    return types.SimpleNamespace(sorting=g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=3),
                                 actions=g.actions)


# (construction, order, LowerClosed): the sorting of 70,000 actions passes
# the size from which its rows are settled in the collector's oldest
# generation before they are filled, on one process and read back from the
# workers' files.
CASES = [
    pytest.param(sorting_digraph, 200, False, id="sorting-upper-closed"),
    pytest.param(sorting_digraph, 200, True, id="sorting-lower-closed"),
    pytest.param(sorting_digraph, 70_000, False, id="sorting-settled-rows"),
    pytest.param(worker_sorting_digraph, 200, True, id="sorting-workers"),
    pytest.param(worker_sorting_digraph, 70_000, False, id="sorting-workers-settled-rows"),
    pytest.param(worker_characteristics, 200, False, id="characteristics-workers"),
    pytest.param(ranking_digraph, 600, False, id="ranking"),
    pytest.param(outranking_digraph, 60, False, id="outranking"),
]


def atomic_records(g):
    """The result's containers that hold atomic values only."""
    records = []
    if hasattr(g, "sorting"):
        records += [record for row in list(g.sorting.values())[:50] for record in row.values()]
    if isinstance(getattr(g, "relation", None), dict):
        records += list(g.relation.values())[:50]
    records += list(g.actions.values())[:50]
    records += list(g.categories.values()) if hasattr(g, "categories") else []
    return records


# Dicts untracked while they hold atomic values only: the interpreter's
# lazy untracking, which 3.14 removed (every dict tracked from its making).
LAZY_DICT_UNTRACKING = sys.version_info < (3, 14)


@pytest.mark.parametrize("construct, n, lower_closed", CASES)
def test_atomic_records_untracked_and_containers_of_containers_tracked(construct, n, lower_closed):
    g = construct(n, lower_closed)
    records = atomic_records(g)
    assert records
    if LAZY_DICT_UNTRACKING:
        assert [r for r in records if gc.is_tracked(r)] == []
    if hasattr(g, "sorting"):
        rows = list(g.sorting.values())
        assert all(gc.is_tracked(row) for row in rows[:100] + rows[-100:])
        assert gc.is_tracked(g.sorting)
    if hasattr(g, "gamma"):
        low, high = first(g.gamma)
        assert gc.is_tracked(low) and gc.is_tracked(high)


@pytest.mark.parametrize("construct, n, lower_closed", CASES)
def test_a_container_stored_later_is_tracked_and_its_cycle_collected(construct, n, lower_closed):
    g = construct(n, lower_closed)
    records = atomic_records(g)[:3]
    ends = []
    for record in records:
        # record -> marker -> record: a cycle that only the collector frees.
        marker = Marker()
        marker.back = record
        record["marker"] = marker
        assert gc.is_tracked(record)
        ends.append(weakref.ref(marker))
    row = None
    if hasattr(g, "sorting"):
        # A cycle through a sorting row: row -> record -> marker -> row.
        row = first(g.sorting)
        marker = Marker()
        marker.back = row
        first(row)["marker"] = [marker]
        ends.append(weakref.ref(marker))
    del g, records, record, marker, row
    gc.collect()
    assert [end() for end in ends] == [None] * len(ends)


# ---- the collector's settings stay the program's -------------------------


@contextlib.contextmanager
def collections_seen():
    """The list of gc.isenabled() as each collection started, while the
    block runs."""
    seen = []

    def callback(phase, info):
        if phase == "start":
            seen.append(gc.isenabled())

    gc.callbacks.append(callback)
    try:
        yield seen
    finally:
        gc.callbacks.remove(callback)


def stored_tableau_file(directory, n):
    """A stored tableau of n actions whose records each hold a list: 2n
    containers that the reader keeps, the read's settled ones."""
    t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=3, seed=5)
    for record in t.actions.values():
        record["tags"] = [1]
    path = os.path.join(str(directory), "stored")
    with contextlib.redirect_stdout(io.StringIO()):  # the save's own line
        t.save(path)
    return path


def sorting_tableau(n):
    return quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=4, seed=3)


# Each road as (make, files): make(tmp_path, n) gives the call, run in the
# test; files, the pattern under tmp_path of the sorting records that the
# workers write, which the parent reads back once all are there.
def sorting_workers(tmp, n):
    t = sorting_tableau(n)
    return lambda: morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=5, Threading=True, nbrCores=3,
                                                          tempDir=str(tmp))


def characteristics_workers(tmp, n):
    g = morvane.IntegerQuantilesSortingDigraph(sorting_tableau(n), limitingQuantiles=5)
    del g.sorting

    def call():
        saved, tempfile.tempdir = tempfile.tempdir, str(tmp)  # where the road makes its directory
        try:
            return g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=3)
        finally:
            tempfile.tempdir = saved

    return call


def ranking_workers(tmp, n):
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=5, seed=3)
    return lambda: lentivo.cQuantilesRankingDigraph(t, quantiles=5, Threading=True, nbrOfCPUs=3, tempDir=str(tmp))


WORKER_ROADS = {
    "sorting": (sorting_workers, "*/splitSorting-*.py"),
    "characteristics": (characteristics_workers, "*/sorting-*.py"),
    "ranking": (ranking_workers, "*/splitSorting-*.py"),
}
ROAD_SIZE = 30_000
SETTLED_SIZE = 70_000  # above the 65,536 new rows from which a road settles them
# Before 3.12 the collections that allocations call for run within the
# allocating call; from 3.12 on, at the interpreter's next check of its
# pending work between two bytecodes, so a construction in C++ sets off few.
COLLECTS_WITHIN_CALLS = sys.version_info < (3, 12)
JOBS = 3  # the workers asked for: 3 chunks of the actions


# The tests' own threads are alive while the roads fork their workers.
FORK_BESIDE_THREADS = "ignore:This process .* is multi-threaded, use of fork:DeprecationWarning"


@pytest.mark.filterwarnings(FORK_BESIDE_THREADS)
@pytest.mark.parametrize("road", sorted(WORKER_ROADS))
def test_another_threads_disable_during_the_read_back_stays(collector, tmp_path, road):
    """Another thread turns the collector off while the worker road reads
    the workers' records back (at a collection in the parent once every
    worker has written its records; at 70,000 actions the read-back settles
    its rows with one, whichever the interpreter's own): it is still off
    when the call returns, and the call's result is whole."""
    make, pattern = WORKER_ROADS[road]
    call = make(tmp_path, SETTLED_SIZE)
    asked, done = threading.Event(), threading.Event()
    parent = os.getpid()  # the workers, forked later, inherit the callback

    def other_thread():
        if asked.wait(60):
            gc.disable()
            done.set()

    def callback(phase, info):
        if (phase == "start" and os.getpid() == parent and not asked.is_set()
                and len(glob.glob(str(tmp_path / pattern))) == JOBS):
            asked.set()
            done.wait(10)

    gc.enable()
    thread = threading.Thread(target=other_thread)
    thread.start()
    gc.callbacks.append(callback)
    try:
        result = call()
    finally:
        gc.callbacks.remove(callback)
        asked.set()
        thread.join()
    assert done.is_set() and not gc.isenabled()
    records = getattr(result, "sorting", result)
    assert len(records) >= SETTLED_SIZE


def stored_read(tmp, n):
    path = stored_tableau_file(tmp, n)
    return lambda: quillet.cPerformanceTableau(path)


def one_process_sorting(tmp, n):
    t = sorting_tableau(n)
    return lambda: morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=5)


STATE_ROADS = dict({name: make for name, (make, _) in WORKER_ROADS.items()}, stored=stored_read,
                   one_process=one_process_sorting)


@pytest.mark.filterwarnings(FORK_BESIDE_THREADS)
@pytest.mark.parametrize("road", sorted(STATE_ROADS))
def test_no_thread_sees_the_collector_turned_off(collector, tmp_path, road):
    """A thread that polls gc.isenabled() while the road runs, and each
    collection that the road's allocations set off, find the collector on:
    the road collects as the program has it (before 3.12, its 150,000 new
    records, or the stored tableau's 60,000 containers, set off well over 20
    collections within the call), and no other thread sees it turned off."""
    call = STATE_ROADS[road](tmp_path, ROAD_SIZE)
    polls, stop = [], threading.Event()

    def poll():
        while not stop.is_set():
            polls.append(gc.isenabled())
            time.sleep(0.0002)

    gc.enable()
    gc.set_threshold(700, 10, 10)
    thread = threading.Thread(target=poll)
    with collections_seen() as seen:
        thread.start()
        try:
            call()
        finally:
            stop.set()
            thread.join()
    assert polls and all(polls)
    assert len(seen) >= (20 if COLLECTS_WITHIN_CALLS else 0) and all(seen)


@pytest.mark.parametrize("road", ["one_process", "sorting", "characteristics", "stored", "gamma_sets"])
def test_automatic_collection_turned_off_gives_no_collection(collector, tmp_path, road):
    """gc.set_threshold(0) stops the collector from collecting by itself,
    and a construction then collects nothing either, beyond the size from
    which it would settle its new containers (70,000 rows, 140,000 kept
    containers, 250,000 members of gamma sets)."""
    if road == "gamma_sets":
        keys = list(range(500))
        relation = {x: {y: (x * 7 + y * 3) % 5 - 2 for y in keys} for x in keys}
        call = lambda: _digraph_scores.gamma_sets(relation, keys, 0, False)  # noqa: E731
    else:
        call = STATE_ROADS[road](tmp_path, SETTLED_SIZE)
    gc.enable()
    gc.set_threshold(0)
    with collections_seen() as seen:
        call()
    assert seen == []
    assert gc.isenabled() and gc.get_threshold()[0] == 0


def standalone_sorting(t):
    return morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=5).sorting


def nested_sorting(t):
    return lentivo.cQuantilesRankingDigraph(t, quantiles=5).sorting


def standalone_after_a_failed_ranking(t):
    """A ranking whose sorting digraph fails (a criterion without weight),
    then a sorting digraph of its own: the failed call left no mark."""
    broken = quillet.cRandomCBPerformanceTableau(numberOfActions=50, numberOfCriteria=4, seed=3)
    del first(broken.criteria)["weight"]
    with pytest.raises(KeyError):
        lentivo.cQuantilesRankingDigraph(broken, quantiles=5)
    return standalone_sorting(t)


@pytest.mark.parametrize("make, full_within", [(standalone_sorting, False), (nested_sorting, True),
                                               (standalone_after_a_failed_ranking, False)],
                         ids=["standalone", "nested in a ranking", "standalone after a failed ranking"])
def test_the_sorting_rows_meet_the_full_collection_their_settle_calls_for(collector, make, full_within):
    """The sorting rows of 70,000 actions, settled into the oldest
    generation, call for a full collection.  A sorting digraph that returns
    with the caller's construction fills them at once, with no allocation,
    so that the full collection falls on the caller's later allocations; the
    one nested in a ranking, which goes on allocating, makes the records of
    its last few actions after the settle, each row holding a stand-in, and
    those records set the full collection off while the rows are nearly
    empty (before 3.12, where collections run within the allocating call).
    Either way every row ends tracked, holding its own records in the
    categories' order, the same as the rows made with the collector off, and
    no stand-in is left."""
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=SETTLED_SIZE, numberOfCriteria=4, seed=3)
    gc.disable()
    reference = make(t)
    gc.enable()
    gc.set_threshold(700, 10, 10)
    gc.collect()
    # The interpreter collects the oldest generation once it has grown by a
    # quarter of what it held after its last collection: the settled rows
    # call for it where the process holds fewer than four times as many
    # tracked objects.
    heap = len(gc.get_objects())
    for _ in range(12):  # the oldest generation's count past its threshold
        gc.collect(1)
    with collections_seen() as seen, stand_ins_at_full_collections() as stand_ins:
        sorting = make(t)
    assert seen and all(seen)
    if COLLECTS_WITHIN_CALLS and heap < 4 * SETTLED_SIZE - 10_000:
        # Nested, the full collection walks rows that hold their stand-in.
        assert (max(stand_ins, default=0) > SETTLED_SIZE // 2) == full_within
    categories = list(first(reference))
    rows = list(sorting.values())
    assert len(rows) == SETTLED_SIZE and sorting == reference
    assert all(gc.is_tracked(row) and list(row) == categories for row in rows)
    records = [record for row in rows for record in row.values()]
    assert all(type(record) is dict and len(record) == 3 for record in records)
    assert not any(gc.is_tracked(record) for record in records[::97])
    assert len({id(record) for record in records}) == len(records)


@contextlib.contextmanager
def stand_ins_at_full_collections():
    """For each full collection that starts while the block runs, how many
    tracked dicts hold one empty list alone (a sorting row's stand-in)."""
    seen = []

    def callback(phase, info):
        if phase == "start" and info["generation"] == 2:
            seen.append(sum(1 for o in gc.get_objects() if type(o) is dict and len(o) == 1
                            and [type(v) for v in o.values()] == [list] and not first(o)))

    gc.callbacks.append(callback)
    try:
        yield seen
    finally:
        gc.callbacks.remove(callback)
