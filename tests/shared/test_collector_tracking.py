"""The cyclic collector and the constructions' results: the containers that
hold atomic values only are left untracked (the collector has no work with
them), the containers of containers are tracked, and a container stored
later into an untracked one is tracked again by the interpreter, so that a
cycle that a caller makes through a result is collected like any other."""

import gc
import weakref

import pytest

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


# (construction, order, LowerClosed): the sorting of 70,000 actions passes
# the size from which its rows are settled in the collector's oldest
# generation before they are filled.
CASES = [
    pytest.param(sorting_digraph, 200, False, id="sorting-upper-closed"),
    pytest.param(sorting_digraph, 200, True, id="sorting-lower-closed"),
    pytest.param(sorting_digraph, 70_000, False, id="sorting-settled-rows"),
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


@pytest.mark.parametrize("construct, n, lower_closed", CASES)
def test_atomic_records_untracked_and_containers_of_containers_tracked(construct, n, lower_closed):
    g = construct(n, lower_closed)
    records = atomic_records(g)
    assert records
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
