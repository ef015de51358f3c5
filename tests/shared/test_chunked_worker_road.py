"""The worker count of the chunked worker road, taken the same way by the
integer outranking digraph's relation step (bivalor) and the sorting
digraph's relation step (morvane): each value either gives the one-process
result with its job plan, or fails with the same exception and message
before any worker is forked, leaving no temporary directory behind."""

import re

import pytest

import bivalor
import morvane

from support import ordered, tableau

N = 5  # keys to split: the digraph's actions, the sorting digraph's decision actions


class Count(int):
    """An int subclass."""


class RelationRoad:
    """_constructRelationWithThreading of an integer outranking digraph, both
    key lists its actions (so the columns are cut)."""

    def __init__(self, tmp_path):
        self.tmp_path = tmp_path
        self.digraph = bivalor.IntegerBipolarOutrankingDigraph(tableau(n=N, nc=3, seed=7), CopyPerfTab=False)
        self.digraph.nbrThreads = None

    def run(self, **kw):
        g = self.digraph
        keys = list(g.actions)
        return ordered(g._constructRelationWithThreading(g.criteria, g.evaluation, initial=keys, terminal=keys,
                                                         tempDir=str(self.tmp_path), **kw))


class SortingRoad:
    """The sorting digraph's construction, whose relation step cuts its
    decision actions."""

    def __init__(self, tmp_path):
        self.tmp_path = tmp_path
        self.digraph = morvane.IntegerQuantilesSortingDigraph.__new__(morvane.IntegerQuantilesSortingDigraph)

    def run(self, **kw):
        g = self.digraph
        g.__init__(tableau(n=N, nc=3, seed=8), limitingQuantiles=3, tempDir=str(self.tmp_path), **kw)
        return ordered(g.relation), ordered(g.sorting), g.categoryContent


def refused(count):
    return ValueError, "nbrCores must be a positive number of worker processes or None, not %d" % count


ZERO = (ZeroDivisionError, "nbrCores=0: at least one worker is needed")


@pytest.mark.parametrize("road", [RelationRoad, SortingRoad], ids=["bivalor", "morvane"])
@pytest.mark.parametrize(
    "nbrCores, outcome, threads",
    [
        (None, [1] * N, 8),  # the CPU count: 8 asked for, one key a job
        (2, [3, 2], 2),
        (0, ZERO, 0),
        (False, ZERO, 0),
        (True, [N], 1),
        (Count(3), [2, 2, 1], 3),
        (2**70, [1] * N, 2**70),  # beyond 64 bits: one key a job
        (-1, refused(-1), None),
        (-2**70, refused(-2**70), None),
        (2.0, (TypeError, "'float' object cannot be interpreted as an integer"), None),
        ("3", (TypeError, "'str' object cannot be interpreted as an integer"), None),
    ],
    ids=["None", "2", "0", "False", "True", "int subclass", "2**70", "-1", "-2**70", "float", "text"],
)
def test_worker_counts(cpus, tmp_path, capsys, road, nbrCores, outcome, threads):
    """`outcome` is the job sizes of a road that gives the one-process
    result, or the exception type and message of one that fails."""
    one_process = road(tmp_path).run()
    capsys.readouterr()
    r = road(tmp_path)
    if isinstance(outcome, list):
        assert r.run(Threading=True, nbrCores=nbrCores, Comments=True) == one_process
        lines = capsys.readouterr().out.splitlines()
        assert [int(line.split(" ")[-1]) for line in lines if line.startswith("Thread = ")] == outcome
    else:
        error, message = outcome
        with pytest.raises(error, match="^%s$" % re.escape(message)):
            r.run(Threading=True, nbrCores=nbrCores, Comments=True)
        # A count refused outright prints nothing; 0 is seen only once the
        # worker path has begun and set it as the digraph's nbrThreads.
        out = capsys.readouterr().out
        assert out == ("" if threads is None else "Threading ...\nNbr of cpus =  %d\n" % nbrCores)
    assert getattr(r.digraph, "nbrThreads", None) == threads
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("road", [RelationRoad, SortingRoad], ids=["bivalor", "morvane"])
@pytest.mark.parametrize("nbrCores", [-1, 2.0, "3", 2**70])
def test_worker_count_unread_without_the_worker_path(cpus, tmp_path, capsys, road, nbrCores):
    """On one CPU, or without Threading, the count is never looked at."""
    one_process = road(tmp_path).run()
    cpus(1)
    for threading in (True, False):
        r = road(tmp_path)
        assert r.run(Threading=threading, nbrCores=nbrCores, Comments=True) == one_process
        assert r.digraph.nbrThreads == 1
    assert capsys.readouterr().out == ""
    assert list(tmp_path.iterdir()) == []
