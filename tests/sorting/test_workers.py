"""The relation step with forked worker processes: the one-process result,
the job plans and progress lines, the worker files, failures, and the
private temporary directory that never stays behind."""

import array
import multiprocessing
import os
import pickle
import tempfile
import time

import pytest

import morvane

from support import missing_result, ordered, tableau, threading_lines

Q = morvane.IntegerQuantilesSortingDigraph


def build(t, tmp_path, **kw):
    return Q(t, Threading=True, tempDir=str(tmp_path), **kw)


@pytest.mark.parametrize("lowerClosed", [True, False])
@pytest.mark.parametrize("cores", [1, 2, 3, 7, None])
def test_workers_give_the_one_process_result(cpus, tmp_path, lowerClosed, cores):
    t = tableau(n=23, nc=4, seed=11, na_rate=0.15)
    one = Q(t, limitingQuantiles=5, LowerClosed=lowerClosed)
    many = build(t, tmp_path, limitingQuantiles=5, LowerClosed=lowerClosed, nbrCores=cores)
    assert ordered(many.relation) == ordered(one.relation)
    assert many.sorting == one.sorting and list(many.sorting) == list(one.sorting)
    assert many.categoryContent == one.categoryContent
    assert all(type(v) is list for v in many.categoryContent.values())
    assert many.nbrThreads == (8 if cores is None else cores)
    assert list(vars(many))[15:18] == ["nbrThreads", "categoryContent", "sorting"]
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("lowerClosed", [True, False])
def test_profiles_among_the_actions_give_the_one_process_result(cpus, tmp_path, lowerClosed):
    t = tableau(n=9, nc=3, seed=12)
    one = Q(t, limitingQuantiles=3, LowerClosed=lowerClosed, AddProfiles2Actions=True, CopyPerfTab=True)
    many = build(t, tmp_path, limitingQuantiles=3, LowerClosed=lowerClosed, AddProfiles2Actions=True,
                 CopyPerfTab=True, nbrCores=2)
    assert ordered(many.relation) == ordered(one.relation)
    assert many.sorting == one.sorting and list(many.sorting) == list(one.sorting)
    assert many.categoryContent == one.categoryContent


def test_store_sorting_false_and_no_veto(cpus, tmp_path):
    t = tableau(n=12, nc=3, seed=13)
    one = Q(t, hasNoVeto=True)
    many = build(t, tmp_path, hasNoVeto=True, StoreSorting=False, nbrCores=3)
    assert not hasattr(many, "sorting")
    assert many.relation == one.relation and many.categoryContent == one.categoryContent


def test_progress_lines(cpus, tmp_path, capsys):
    build(tableau(n=10, nc=2), tmp_path, nbrCores=4, Comments=True)
    assert capsys.readouterr().out.splitlines() == threading_lines(10, 4, 3, [3, 3, 3, 1])
    g = Q(tableau(n=10, nc=2))
    g._constructRelationWithThreading(initial=g.profiles, terminal=g.actions, Threading=True, tempDir=str(tmp_path),
                                      nbrCores=4, Debug=True)
    assert capsys.readouterr().out == "" and g.nbrThreads == 4


@pytest.mark.parametrize(
    "n, cores, nit, sizes",
    [(10, 4, 3, [3, 3, 3, 1]), (9, 4, 3, [3, 3, 3]), (7, 6, 2, [2, 2, 2, 1]), (100, 8, 13, [13] * 7 + [9]),
     (3, 8, 1, [1, 1, 1]), (5, 1, 5, [5])],
)
def test_job_plans(cpus, tmp_path, capsys, n, cores, nit, sizes):
    g = build(tableau(n=n, nc=1), tmp_path, nbrCores=cores, Comments=True)
    out = capsys.readouterr().out.splitlines()
    assert "nbr of jobs =  %d" % len(sizes) in out and "nbr of splitActions =  %d" % nit in out
    assert [int(line.split(" ")[-1]) for line in out if line.startswith("Thread = ")] == sizes
    assert g.nbrThreads == cores


@pytest.fixture
def kept_dirs(monkeypatch):
    """Temporary directories that stay, so that the worker files can be read."""
    made = []

    class Kept:
        def __init__(self, dir=None):
            self.name = tempfile.mkdtemp(dir=dir)
            made.append(self.name)

        def cleanup(self):
            pass

    monkeypatch.setattr(tempfile, "TemporaryDirectory", Kept)
    return made


def load(path):
    with open(path, "rb") as f:
        return pickle.loads(f.read())


@pytest.mark.parametrize("lowerClosed", [True, False])
def test_worker_files(cpus, tmp_path, kept_dirs, lowerClosed):
    t = tableau(n=5, nc=2, seed=3)
    g = build(t, tmp_path, nbrCores=2, LowerClosed=lowerClosed, limitingQuantiles=2)
    (d,) = kept_dirs
    assert sorted(os.listdir(d)) == sorted("split%s-%d.py" % (k, j) for k in ("Relation", "Sorting", "CategoryContent")
                                           for j in (0, 1))
    for j, chunk in ((0, [1, 2, 3]), (1, [4, 5])):
        contents = load(os.path.join(d, "splitCategoryContent-%d.py" % j))
        assert list(contents) == ["1", "2"]
        for c, members in contents.items():
            assert type(members) is array.array and members.typecode == "i"
            assert list(members) == [x for x in g.categoryContent[c] if x in chunk]
        sorting = load(os.path.join(d, "splitSorting-%d.py" % j))
        assert sorting == {x: g.sorting[x] for x in chunk} and list(sorting) == chunk
        relation = load(os.path.join(d, "splitRelation-%d.py" % j))
        if lowerClosed:
            assert relation == {x: g.relation[x] for x in chunk}
        else:
            assert relation == {p: {x: g.relation[p][x] for x in chunk} for p in g.profiles}


def test_no_sorting_files_without_store_sorting(cpus, tmp_path, kept_dirs):
    build(tableau(n=4, nc=2), tmp_path, nbrCores=2, StoreSorting=False)
    (d,) = kept_dirs
    assert sorted(os.listdir(d)) == ["splitCategoryContent-0.py", "splitCategoryContent-1.py",
                                     "splitRelation-0.py", "splitRelation-1.py"]


class FailingInWorkers(Q):
    """Its category order fails in the worker processes only."""

    parent = os.getpid()

    def orderedCategoryKeys(self, Reverse=False):
        if os.getpid() != FailingInWorkers.parent:
            raise RuntimeError("worker fails")
        return Q.orderedCategoryKeys(self, Reverse)


def test_a_failing_worker_gives_file_not_found_and_leaves_no_directory(cpus, tmp_path):
    FailingInWorkers.parent = os.getpid()
    g = FailingInWorkers.__new__(FailingInWorkers)
    with pytest.raises(FileNotFoundError) as info:
        g.__init__(tableau(n=6, nc=2), Threading=True, tempDir=str(tmp_path), nbrCores=2)
    # Each worker writes its relation and sorting parts, then fails at its
    # category contents.  The error names the worker seen failing first
    # (either one, whichever is faster) and job 0's first file missing: its
    # contents, or an earlier part when worker 1 failed first and the road
    # stopped worker 0 before it had written that part.
    file, job, failed, how = missing_result(info.value)
    assert (job, how) == (0, "exited with code 1") and failed in (0, 1)
    assert file == "splitCategoryContent-0.py" or (
        failed == 1 and file in ("splitRelation-0.py", "splitSorting-0.py")), info.value
    assert list(tmp_path.iterdir()) == []
    assert g.nbrThreads == 2 and not hasattr(g, "categoryContent")


def test_workers_killed_before_writing(cpus, tmp_path, monkeypatch):
    parent = os.getpid()
    real = morvane.IntegerQuantilesSortingDigraph.orderedCategoryKeys

    class Killed(Q):
        def orderedCategoryKeys(self, Reverse=False):
            if os.getpid() != parent:
                os._exit(9)
            return real(self, Reverse)

    g = Killed.__new__(Killed)
    with pytest.raises(FileNotFoundError):
        g.__init__(tableau(n=6, nc=2), Threading=True, tempDir=str(tmp_path), nbrCores=3)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "cores, error, threads",
    [(-1, ValueError, None), (0, ZeroDivisionError, 0), ("2", TypeError, None), (2.5, TypeError, None)],
)
def test_bad_worker_counts(cpus, tmp_path, capsys, cores, error, threads):
    g = Q.__new__(Q)
    with pytest.raises(error, match="nbrCores" if error in (ValueError, ZeroDivisionError) else None):
        g.__init__(tableau(n=5, nc=2), Threading=True, tempDir=str(tmp_path), nbrCores=cores, Comments=True)
    assert list(tmp_path.iterdir()) == []
    assert getattr(g, "nbrThreads", None) == threads
    if error is ValueError:
        assert capsys.readouterr().out == ""


def test_no_action_to_split_forks_nothing(cpus, tmp_path, capsys):
    g = build(tableau(n=0, nc=2), tmp_path, nbrCores=4, Comments=True)
    assert g.nbrThreads == 1 and g.categoryContent == {"1": [], "2": [], "3": [], "4": []}
    assert capsys.readouterr().out == ""


def test_missing_temporary_area(cpus, tmp_path, capsys):
    g = Q.__new__(Q)
    with pytest.raises(FileNotFoundError):
        g.__init__(tableau(n=5, nc=2), Threading=True, tempDir=str(tmp_path / "absent"), Comments=True, nbrCores=2)
    assert capsys.readouterr().out == "Threading ...\n" and not hasattr(g, "nbrThreads")


def test_text_keys_cannot_be_split(cpus, tmp_path):
    t = tableau(n=3, nc=2, keys=["a", "b", "c"])
    g = Q.__new__(Q)
    with pytest.raises(TypeError):
        g.__init__(t, Threading=True, tempDir=str(tmp_path), nbrCores=2)
    assert list(tmp_path.iterdir()) == []


def sleeper():
    time.sleep(30)


def test_waiting_joins_only_the_workers_of_the_call(cpus, tmp_path):
    other = multiprocessing.get_context("fork").Process(target=sleeper)
    other.start()
    try:
        # The other process sleeps for 30 s: had the call waited for it, it
        # would have ended.
        build(tableau(n=8, nc=2), tmp_path, nbrCores=2)
        assert other.is_alive()
    finally:
        other.terminate()
        other.join()


@pytest.mark.parametrize("seed", [21, 22, 23, 24])
def test_random_tableaux_on_both_roads(cpus, tmp_path, seed):
    import random

    rng = random.Random(seed)
    t = tableau(n=rng.randint(2, 40), nc=rng.randint(1, 5), seed=seed, na_rate=rng.choice([0.0, 0.2]),
                directions=rng.random() < 0.5)
    kw = dict(limitingQuantiles=rng.choice([2, 3, "quintiles"]), LowerClosed=rng.random() < 0.5,
              hasNoVeto=rng.random() < 0.3)
    one = Q(t, **kw)
    many = build(t, tmp_path, nbrCores=rng.randint(1, 6), **kw)
    assert ordered(many.relation) == ordered(one.relation)
    assert many.sorting == one.sorting and many.categoryContent == one.categoryContent
    assert list(tmp_path.iterdir()) == []

