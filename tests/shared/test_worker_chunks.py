"""The one rule by which the worker roads cut their actions into chunks: the
integer outranking digraph's relation step (bivalor), the sorting digraph's
relation step and its sorting characteristics (morvane), and the ordinal
correlation (bivalor).  Chunks of ceiling(n / workers) consecutive keys, as
few jobs as cover the list, the last job taking every key no earlier job
took; each road's chunks are read from what its workers were given when
they were started (their splitActions, or the chunk file written for them)."""

import multiprocessing
import os
import pickle
import re
import tempfile

import pytest

import bivalor
import morvane

from support import ordered, tableau
from support.digraphs import make, random_relation

Q = morvane.IntegerQuantilesSortingDigraph


def keys_of(n):
    """n distinct integer keys in an order that is not sorted."""
    return [(37 * i) % 211 + 1 for i in range(n)]


def load(path):
    with open(path, "rb") as f:
        return pickle.loads(f.read())


@pytest.fixture
def started(monkeypatch, tmp_path):
    """The chunk of every worker started, in the order they start; the
    temporary directories of the roads go into tmp_path."""
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    seen = []
    start = multiprocessing.context.ForkProcess.start

    def recording(self):
        if hasattr(self, "splitActions"):
            chunk = list(self.splitActions)
        else:
            name = "splitActions-%d.py" if hasattr(self, "selfMultiple") else "dumpActions%d.py"
            chunk = load(os.path.join(self.workingDirectory, name % self.threadID))
        seen.append((self.threadID, chunk))
        return start(self)

    monkeypatch.setattr(multiprocessing.context.ForkProcess, "start", recording)
    return seen


def relation(keys, workers):
    g = bivalor.IntegerBipolarOutrankingDigraph(tableau(keys=keys, nc=2, seed=3), CopyPerfTab=False)
    got = g._constructRelationWithThreading(g.criteria, g.evaluation, initial=keys, terminal=keys, Threading=True,
                                            nbrCores=workers, tempDir=tempfile.gettempdir())
    return ordered(got), ordered(g._constructRelationSimple(g.criteria, g.evaluation, keys, keys)), keys


def sorting(keys, workers):
    t = tableau(keys=keys, nc=2, seed=4)
    many = Q(t, limitingQuantiles=3, Threading=True, nbrCores=workers, tempDir=tempfile.gettempdir())
    one = Q(t, limitingQuantiles=3)
    return [(ordered(g.relation), g.sorting, g.categoryContent) for g in (many, one)] + [keys]


def characteristics(keys, workers):
    """Its action list: the set of the actions less the profiles."""
    g = Q(tableau(keys=keys, nc=2, seed=5), limitingQuantiles=3, StoreSorting=False)
    return (g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=workers), g.computeSortingCharacteristics(),
            list(set(g.actions) - set(g.profiles)))


def correlation(keys, workers):
    g = make(random_relation(0, 9, 6, keys=keys), vmax=9)
    h = make(random_relation(0, 9, 7, keys=keys), vmax=9, actions=g.actions)
    return g.computeOrdinalCorrelationMP(h, nbrOfCPUs=workers), g.computeOrdinalCorrelationMP(h, Threading=False), keys


ROADS = {"relation": relation, "sorting": sorting, "characteristics": characteristics, "correlation": correlation}


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize(
    "n, workers, sizes",
    [
        (10, 4, [3, 3, 3, 1]),
        (10, 6, [2, 2, 2, 2, 2]),  # fewer jobs than workers
        (9, 4, [3, 3, 3]),
        (7, 6, [2, 2, 2, 1]),
        (3, 8, [1, 1, 1]),
        (7, 1, [7]),
        (100, 8, [13] * 7 + [9]),
    ],
)
def test_every_road_cuts_its_actions_by_the_job_plan(cpus, started, tmp_path, road, n, workers, sizes):
    got, one_process, keys = ROADS[road](keys_of(n), workers)
    assert got == one_process
    bounds = [sum(sizes[:j]) for j in range(len(sizes) + 1)]
    expected = [keys[bounds[j]:bounds[j + 1]] for j in range(len(sizes))]
    if road == "correlation":
        # Its last job lists the keys left as the set of them iterates.
        remain = set(keys)
        for chunk in expected[:-1]:
            remain -= set(chunk)
        expected[-1] = list(remain)
    assert started == list(enumerate(expected))
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "cols, workers, chunks",
    [
        ([1, 2, 2, 3, 1, 4, 5, 6], 3, [[1, 2, 2], [3, 1, 4], [5, 6]]),
        ([1, 2, 3, 4, 5, 5, 4, 6], 2, [[1, 2, 3, 4], [5, 6]]),
        ([1, 2, 3, 1, 2, 3], 2, [[1, 2, 3], []]),  # nothing left for the last job
        ([4, 4, 4, 4], 1, [[4]]),
    ],
)
def test_the_last_job_takes_each_key_left_once(cpus, started, tmp_path, cols, workers, chunks):
    """Both lists as long: the columns are cut."""
    g = bivalor.IntegerBipolarOutrankingDigraph(tableau(n=6, nc=2, seed=8), CopyPerfTab=False)
    got = g._constructRelationWithThreading(g.criteria, g.evaluation, initial=cols, terminal=cols, Threading=True,
                                            nbrCores=workers, tempDir=str(tmp_path))
    assert ordered(got) == ordered(g._constructRelationSimple(g.criteria, g.evaluation, cols, cols))
    assert started == list(enumerate(chunks))
    assert list(tmp_path.iterdir()) == []


# A negative count has no chunk rule and is refused by name; 0 divides by
# zero where the chunk rule divides, naming the parameter, and the
# correlation alone takes it for the CPU count.  No worker starts and no
# directory is left either way.
@pytest.mark.parametrize(
    "road, count, error, message",
    [
        ("relation", -3, ValueError, "nbrCores must be a positive number of worker processes or None, not -3"),
        ("relation", 0, ZeroDivisionError, "nbrCores=0: at least one worker is needed"),
        ("sorting", -3, ValueError, "nbrCores must be a positive number of worker processes or None, not -3"),
        ("sorting", 0, ZeroDivisionError, "nbrCores=0: at least one worker is needed"),
        ("characteristics", -3, ValueError, "nbrOfCPUs must be a positive number of worker processes, not -3"),
        ("characteristics", 0, ZeroDivisionError, "nbrOfCPUs=0: at least one worker is needed"),
        ("correlation", -3, ValueError,
         "nbrOfCPUs must be 0 (the CPU count) or a positive number of worker processes, not -3"),
    ],
)
def test_a_worker_count_without_a_chunk_rule_starts_no_worker(cpus, started, tmp_path, road, count, error,
                                                              message):
    with pytest.raises(error, match="^%s$" % re.escape(message)):
        ROADS[road](keys_of(5), count)
    assert started == [] and list(tmp_path.iterdir()) == []


def test_no_worker_for_the_correlation_is_the_cpu_count(cpus, started, tmp_path):
    got, one_process, _ = correlation(keys_of(20), 0)
    assert got == one_process
    assert [len(chunk) for _, chunk in started] == [3] * 6 + [2]  # 8 CPUs: ceiling(20 / 8) = 3
