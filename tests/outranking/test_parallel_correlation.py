"""Ordinal correlation by forked worker processes."""

import random
import tempfile

import pytest

from support import missing_result
from support.digraphs import TWO, Other, SparseLike, make, random_relation


@pytest.fixture
def tmpdir_root(tmp_path, monkeypatch):
    """The system's temporary area, so that leftovers can be seen."""
    root = tmp_path / "tmp"
    root.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(root))
    return root


def pair(n, seed=5):
    g = make(random_relation(n, 9, seed), vmax=9)
    return g, make(random_relation(n, 9, seed + 1), vmax=9, actions=g.actions)


@pytest.mark.parametrize("n, nbr", [(10, 4), (9, 4), (57, 0), (3, 8), (1, 3), (300, 5)])
def test_workers_equal_one_process(cpus, tmpdir_root, n, nbr):
    g, h = pair(n)
    expected = g.computeOrdinalCorrelationMP(h, Threading=False)
    assert g.computeOrdinalCorrelationMP(h, nbrOfCPUs=nbr) == expected
    assert g.computeOrdinalCorrelation(h) == expected
    assert list(tmpdir_root.iterdir()) == []


def test_workers_scale_to_the_common_maximum(cpus, tmpdir_root):
    g = make({1: {1: 0, 2: 5}, 2: {1: -5, 2: 0}})
    other = Other({1: {1: 0, 2: 3}, 2: {1: 3, 2: 0}}, 3)
    assert g.computeOrdinalCorrelationMP(other, nbrOfCPUs=2) == {"correlation": 0.0, "determination": 1.0}


@pytest.mark.parametrize("n, nbr, nit, jobs", [(10, 4, 3, 4), (9, 4, 3, 3), (8, 6, 2, 4), (3, 8, 1, 3), (1, 4, 1, 1)])
def test_job_split(cpus, tmpdir_root, capsys, n, nbr, nit, jobs):
    g, h = pair(n)
    g.computeOrdinalCorrelationMP(h, nbrOfCPUs=nbr, Comments=True)
    out = capsys.readouterr().out.splitlines()
    assert out[2:4] == ["nbr of jobs =  %d" % jobs, "nbr of splitActions =  %d" % nit]
    assert out[4] == "".join("Thread = %d/%d " % (j, jobs) for j in range(1, jobs + 1)) + "Exiting computing threads"


def test_comments_lines(cpus, tmpdir_root, capsys):
    g, h = pair(10)
    g.computeOrdinalCorrelationMP(h, nbrOfCPUs=4, Comments=True)
    assert capsys.readouterr().out == (
        "Starting correlation computation with 4 threads ...\n"
        "nbr of actions to split 10\n"
        "nbr of jobs =  4\n"
        "nbr of splitActions =  3\n"
        "Thread = 1/4 Thread = 2/4 Thread = 3/4 Thread = 4/4 Exiting computing threads\n"
    )


def test_default_worker_count_is_the_cpu_count(cpus, tmpdir_root, capsys):
    g, h = pair(3)
    g.computeOrdinalCorrelationMP(h, Comments=True)
    assert capsys.readouterr().out.startswith("Starting correlation computation with 8 threads ...\n")


def test_debug_lines_on_worker_path(cpus, tmpdir_root, capsys):
    g, h = pair(10)
    g.computeOrdinalCorrelationMP(h, nbrOfCPUs=3, Debug=True)
    out = capsys.readouterr().out.splitlines()
    assert out[:5] == ["self Max 9", "other Max 9", "self 1", "other 1", "Nbr of cpus =  3"]
    assert [l.split(" ", 1)[0] for l in out[5:]] == ["splitCorrelation"] * 3
    parts = [eval(l.split(" ", 1)[1]) for l in out[5:]]
    assert all(list(p) == ["correlation", "determination"] for p in parts)


@pytest.mark.parametrize("threading, count", [(False, 8), (True, 4)])
def test_one_process_when_not_threading(cpus, tmpdir_root, capsys, threading, count):
    cpus(count)
    g = make(TWO)
    assert g.computeOrdinalCorrelationMP(g, Threading=threading, Debug=True) == {"correlation": 1.0, "determination": 0.4}
    assert capsys.readouterr().out == "self Max 5\nother Max 5\nself 1\nother 1\nNo threading !\n"
    assert list(tmpdir_root.iterdir()) == []


def test_no_actions_starts_no_worker(cpus, tmpdir_root, monkeypatch):
    import multiprocessing

    monkeypatch.setattr(multiprocessing, "get_context", lambda *a: pytest.fail("a worker context was made"))
    g = make({}, actions={})
    assert g.computeOrdinalCorrelationMP(g) == {"correlation": 0.0, "determination": 0.0}
    assert list(tmpdir_root.iterdir()) == []


def test_failing_worker_is_a_missing_result_file(cpus, tmpdir_root, capfd):
    g, h = pair(10)
    last = list(g.actions)[-1]
    del h.relation[last][1]  # only the last job (worker 3) reads it
    with pytest.raises(FileNotFoundError) as info:
        g.computeOrdinalCorrelationMP(h, nbrOfCPUs=4)
    # The first file missing in job order: worker 3's own, or that of a
    # worker still running when worker 3 failed, which the road stopped
    # (which one depends on which processes are faster); the error names the
    # failed worker either way.
    file, job, failed, how = missing_result(info.value)
    assert (failed, how) == (3, "exited with code 1") and job <= 3 and file == "splitCorrelation-%d.py" % job
    assert list(tmpdir_root.iterdir()) == []
    assert "KeyError" in capfd.readouterr().err


def test_text_keys_fail_every_worker(cpus, tmpdir_root, capfd):
    g = make({"a": {"a": 0, "b": 1}, "b": {"a": 1, "b": 0}})
    with pytest.raises(FileNotFoundError, match="splitCorrelation-0.py"):
        g.computeOrdinalCorrelationMP(g, nbrOfCPUs=2)
    assert list(tmpdir_root.iterdir()) == []
    capfd.readouterr()


def test_operation_relation_is_refused(cpus):
    cpus(2)
    g = make(TWO)
    with pytest.raises(TypeError):
        g.computeOrdinalCorrelationMP(SparseLike(TWO, 5))


def test_merged_sums_beyond_32_bits(cpus, tmpdir_root):
    m = 2**31 - 1
    keys = list(range(1, 7))
    g = make({x: {y: 0 if x == y else (m if x < y else -m) for y in keys} for x in keys}, vmax=m)
    assert g.computeOrdinalCorrelationMP(g, nbrOfCPUs=3) == {"correlation": 1.0, "determination": 1.0}
