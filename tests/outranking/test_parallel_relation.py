"""_constructRelationWithThreading: worker processes give the one-process
relation, print the documented lines, join only their own processes and
leave no temporary directory behind."""

import functools
import multiprocessing
import os

import pytest

from support import ordered, run_child, tableau, threading_lines
from support.digraphs import G


def digraph(n=12, seed=2, nc=4):
    t = tableau(n=n, nc=nc, seed=seed)
    return G(t, CopyPerfTab=False)


def threaded(g, initial, terminal, tmp_path, **kw):
    return g._constructRelationWithThreading(
        g.criteria, g.evaluation, initial=initial, terminal=terminal, Threading=True, tempDir=str(tmp_path), **kw
    )


def simple(g, initial, terminal, **kw):
    return g._constructRelationSimple(g.criteria, g.evaluation, initial, terminal, **kw)


@pytest.mark.parametrize("cores", [1, 2, 3, 5, None])
@pytest.mark.parametrize("split", ["columns", "rows"])
@pytest.mark.parametrize("symmetric", [True, False])
def test_workers_give_the_one_process_relation(cpus, tmp_path, cores, split, symmetric):
    g = digraph()
    keys = list(g.actions)
    rows = keys if split == "columns" else [5, 2, 9, 1]
    got = threaded(g, rows, keys, tmp_path, nbrCores=cores, hasSymmetricThresholds=symmetric)
    assert ordered(got) == ordered(simple(g, rows, keys, hasSymmetricThresholds=symmetric))
    assert g.nbrThreads == (8 if cores is None else cores)
    assert list(tmp_path.iterdir()) == []


def test_constructor_with_workers_equals_one_process(cpus, tmp_path):
    t = tableau(n=15, nc=5, seed=4)
    one = G(t)
    many = G(t, Threading=True, nbrCores=3, tempDir=str(tmp_path))
    assert ordered(many.relation) == ordered(one.relation)
    assert (one.nbrThreads, many.nbrThreads) == (1, 3)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "n, cores, nit, sizes",
    [
        (10, 4, 3, [3, 3, 3, 1]),
        (10, 6, 2, [2, 2, 2, 2, 2]),
        (9, 4, 3, [3, 3, 3]),
        (3, 8, 1, [1, 1, 1]),
        (100, 8, 13, [13] * 7 + [9]),
        (7, 1, 7, [7]),
    ],
)
def test_chunks_and_comment_lines(cpus, tmp_path, capsys, n, cores, nit, sizes):
    g = digraph(n=n, nc=2)
    keys = list(g.actions)
    threaded(g, keys, keys, tmp_path, nbrCores=cores, Comments=True)
    assert capsys.readouterr().out.splitlines() == threading_lines(n, cores, nit, sizes)
    assert g.nbrThreads == cores


def test_repeated_keys_in_the_split_list(cpus, tmp_path):
    g = digraph(n=6)
    keys = list(g.actions)
    cols = [1, 2, 2, 3, 1, 4, 5, 6]
    got = threaded(g, keys, cols, tmp_path, nbrCores=3)
    assert ordered(got) == ordered(simple(g, keys, cols))


def test_lines_through_a_pipe_are_neither_lost_nor_repeated(tmp_path):
    """Under a block-buffered stdout, text printed before each fork is
    written once."""
    script = """
        import os
        os.cpu_count = lambda: 8
        from support import tableau
        from support.digraphs import G
        print("before")
        g = G(tableau(n=10, nc=2), Threading=True, nbrCores=4, tempDir=%r, Comments=False)
        g._constructRelationWithThreading(g.criteria, g.evaluation, initial=list(g.actions),
            terminal=list(g.actions), Threading=True, nbrCores=4, Comments=True, tempDir=%r)
        print("after")
        """ % (str(tmp_path), str(tmp_path))
    out = run_child(script, text=True, check=True)
    assert out.stdout.splitlines() == ["before"] + threading_lines(10, 4, 3, [3, 3, 3, 1]) + ["after"]


def test_debug_line_names_the_directory(cpus, tmp_path, capsys):
    g = digraph(n=4)
    keys = list(g.actions)
    threaded(g, keys, keys, tmp_path, nbrCores=2, Debug=True)
    (line,) = capsys.readouterr().out.splitlines()
    words = line.split(" ")
    assert words[:2] == ["temDirName,", "selfFileName"]
    assert os.path.dirname(words[2]) == str(tmp_path)
    assert words[3] == words[2] + "/dumpSelf.py"


def failing_kernel(*args, **kw):
    raise RuntimeError("worker fails")


def test_failed_worker_surfaces_as_missing_file(cpus, tmp_path):
    g = digraph(n=8)
    keys = list(g.actions)
    g._constructRelationSimple = failing_kernel  # seen by the forked workers only
    with pytest.raises(FileNotFoundError, match="splitRelation-0.py"):
        threaded(g, keys, keys, tmp_path, nbrCores=2)
    assert list(tmp_path.iterdir()) == []


# A worker's rows changed before they are written: the merge walks a row in
# step with the relation's columns while its keys are those columns in
# their order, and looks the rest up by key.
ROWS_CHANGED = {
    "reversed": lambda row: dict(reversed(row.items())),
    "equal float keys": lambda row: {float(y): v for y, v in row.items()},
    "one key reversed": lambda row: dict(list(row.items())[:2] + list(row.items())[2:][::-1]),
    "an extra key first": lambda row: {"extra": 0, **row},
    "a key missing": lambda row: dict(list(row.items())[1:]),
}


CHANGED = {}  # the digraph whose rows the workers change, inherited at the fork


def changed_kernel(change, *args, **kw):
    rows = G._constructRelationSimple(CHANGED["digraph"], *args, **kw)
    return {x: ROWS_CHANGED[change](row) for x, row in rows.items()}


@pytest.mark.parametrize("change", sorted(ROWS_CHANGED))
def test_the_merge_reads_rows_in_any_key_order(cpus, tmp_path, change):
    g = CHANGED["digraph"] = digraph(n=10)
    keys = list(g.actions)
    expected = simple(g, keys, keys)
    g._constructRelationSimple = functools.partial(changed_kernel, change)  # seen by the forked workers only
    if change == "a key missing":
        with pytest.raises(KeyError):
            threaded(g, keys, keys, tmp_path, nbrCores=3)
    else:
        got = threaded(g, keys, keys, tmp_path, nbrCores=3)
        assert [list(row) for row in got.values()] == [keys] * len(keys) and got == expected
    assert list(tmp_path.iterdir()) == []


def test_directory_removed_when_the_merge_fails(cpus, tmp_path):
    g = digraph(n=6)
    with pytest.raises(KeyError):
        # rows are cut; the column 99 is no action, so no worker file holds it
        threaded(g, [1, 2], list(g.actions) + [99], tmp_path, nbrCores=2)
    assert list(tmp_path.iterdir()) == []


def test_one_cpu_or_no_threading_is_the_one_process_road(cpus, tmp_path, capsys):
    g = digraph(n=5)
    keys = list(g.actions)
    cpus(1)
    got = threaded(g, keys, keys, tmp_path, nbrCores=4, Comments=True)
    assert ordered(got) == ordered(simple(g, keys, keys))
    assert g.nbrThreads == 1
    g.nbrThreads = None
    got = g._constructRelationWithThreading(g.criteria, g.evaluation, keys, keys, Threading=False, Comments=True)
    assert g.nbrThreads == 1
    assert capsys.readouterr().out == ""
    assert list(tmp_path.iterdir()) == []


def test_negative_cores_refused_before_forking(cpus, tmp_path, capsys):
    g = digraph(n=5)
    keys = list(g.actions)
    with pytest.raises(ValueError, match="nbrCores"):
        threaded(g, keys, keys, tmp_path, nbrCores=-2, Comments=True)
    assert capsys.readouterr().out == ""
    assert list(tmp_path.iterdir()) == []


def test_zero_cores_divides_by_zero_before_forking(cpus, tmp_path, capsys):
    g = digraph(n=5)
    keys = list(g.actions)
    with pytest.raises(ZeroDivisionError, match="^nbrCores=0: at least one worker is needed$"):
        threaded(g, keys, keys, tmp_path, nbrCores=0, Comments=True)
    assert capsys.readouterr().out == "Threading ...\nNbr of cpus =  0\n"
    assert g.nbrThreads == 0
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("rows, cols, expected", [([], None, {}), (None, [], "rows")])
def test_empty_split_list_forks_nothing(cpus, tmp_path, capsys, rows, cols, expected):
    g = digraph(n=4)
    keys = list(g.actions)
    rows = keys if rows is None else rows
    cols = keys if cols is None else cols
    got = threaded(g, rows, cols, tmp_path, nbrCores=3, Comments=True)
    assert got == ({x: {} for x in keys} if expected == "rows" else expected)
    assert g.nbrThreads == 1
    assert capsys.readouterr().out == ""
    assert list(tmp_path.iterdir()) == []


def test_non_integer_keys_cannot_be_split(cpus, tmp_path):
    g = digraph(n=3)
    with pytest.raises(TypeError):
        threaded(g, ["a", "b"], list(g.actions), tmp_path, nbrCores=2)
    assert list(tmp_path.iterdir()) == []


def _wait_for(event):
    event.wait(30)


def test_waits_only_for_its_own_workers(cpus, tmp_path):
    ctx = multiprocessing.get_context("fork")
    event = ctx.Event()
    other = ctx.Process(target=_wait_for, args=(event,))
    other.start()
    try:
        g = digraph(n=6)
        keys = list(g.actions)
        got = threaded(g, keys, keys, tmp_path, nbrCores=2)
        assert other.is_alive()  # the call returned while an unrelated child still runs
        assert ordered(got) == ordered(simple(g, keys, keys))
    finally:
        event.set()
        other.join()


def test_worker_class_is_a_fork_process(cpus, tmp_path):
    import bivalor  # noqa: F401

    g = digraph(n=4)
    seen = []
    original = multiprocessing.context.ForkProcess.start

    def start(self):
        seen.append(self)
        return original(self)

    mp = pytest.MonkeyPatch()
    mp.setattr(multiprocessing.context.ForkProcess, "start", start)
    try:
        threaded(g, list(g.actions), list(g.actions), tmp_path, nbrCores=2)
    finally:
        mp.undo()
    assert [w.threadID for w in seen] == [0, 1]
    w = seen[0]
    assert isinstance(w, multiprocessing.context.ForkProcess)
    assert w.digraph is g and w.InitialSplit is False
    assert list(w.splitActions) == [1, 2] and w.splitActions.typecode == "i"
    assert w.workingDirectory.startswith(str(tmp_path))
    assert (w.hasNoVeto, w.hasBipolarVeto, w.hasSymmetricThresholds, w.Debug) == (False, True, True, False)


@pytest.mark.parametrize("as_given", [str, os.fsencode, __import__("pathlib").Path], ids=["text", "bytes", "path"])
def test_temp_dir_as_text_bytes_or_path(cpus, tmp_path, capsys, as_given):
    """tempDir takes what tempfile takes; the workers and the Debug line see
    the directory as text."""
    g = digraph(n=6)
    keys = list(g.actions)
    seen = []
    original = multiprocessing.context.ForkProcess.start

    def start(self):
        seen.append(self.workingDirectory)
        return original(self)

    mp = pytest.MonkeyPatch()
    mp.setattr(multiprocessing.context.ForkProcess, "start", start)
    try:
        got = g._constructRelationWithThreading(
            g.criteria, g.evaluation, initial=keys, terminal=keys, Threading=True, tempDir=as_given(str(tmp_path)),
            nbrCores=2, Debug=True,
        )
    finally:
        mp.undo()
    assert ordered(got) == ordered(simple(g, keys, keys))
    assert all(isinstance(d, str) and os.path.dirname(d) == str(tmp_path) for d in seen) and len(seen) == 2
    assert capsys.readouterr().out.split()[2] == seen[0]
    assert list(tmp_path.iterdir()) == []
