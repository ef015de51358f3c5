"""The type stubs that the wheels carry hold against the modules: mypy's
stubtest compares every public name, signature and default with the runtime;
the attributes that the stubs declare are compared with the attributes that
the constructors set; and mypy, run on user code against the installed
wheels, reads the stubs (bases, take-over names, misuses)."""

import gc
import importlib
import json
import re
import subprocess
import sys
from collections import abc
from pathlib import Path

import pytest

import bivalor
import lentivo
import morvane
import quillet
from support import EXTENSION_MODULES

pytest.importorskip("mypy", reason="mypy (pinned in constraints.txt) is not installed")

from mypy import build, modulefinder  # noqa: E402
from mypy.nodes import TypeInfo, Var, implicit_module_attrs  # noqa: E402
from mypy.options import Options  # noqa: E402
from mypy.types import AnyType, Instance, NoneType, TupleType, UnionType, get_proper_type  # noqa: E402

HERE = Path(__file__).resolve().parent
CORE = ("quillet", "bivalor", "morvane", "lentivo")
# The stand-ins whose classes the core's classes derive from ship stubs too.
STAND_INS = ("velmora", "nodara", "ostravel")


# morvane's and lentivo's module-level state exists from the first sorting
# and sparse construction on: one small construction binds it, so that
# stubtest compares those names too; then stubtest runs as its command does.
STUBTEST = """
import sys
import lentivo, quillet
lentivo.cQuantilesRankingDigraph(quillet.cRandomPerformanceTableau(numberOfActions=12, seed=1), quantiles=2)
from mypy.stubtest import main
sys.argv[0] = "stubtest"
sys.exit(main())
"""


def test_stubtest_finds_the_stubs_true_to_the_modules(tmp_path):
    """Every public runtime name is in the stubs and every stubbed name is at
    runtime, with the same parameters, kinds and defaults, consistent
    classes and module variables; the allowlist holds only entries still
    needed."""
    allowlist = str(HERE / "stubtest_allowlist.txt")
    r = subprocess.run(
        [sys.executable, "-c", STUBTEST, *EXTENSION_MODULES, *STAND_INS, "--allowlist", allowlist],
        cwd=tmp_path, capture_output=True, text=True, timeout=600,
    )
    assert r.returncode == 0, r.stdout + r.stderr
    assert re.search(r"Success: no issues found in %d modules" % (len(EXTENSION_MODULES) + len(STAND_INS)), r.stdout)


# --- The attributes that the stubs declare, against real instances ----------


@pytest.fixture(scope="module")
def stubs():
    """The installed stubs as mypy reads them: module name -> MypyFile."""
    options = Options()
    options.incremental = False
    options.cache_dir = "/dev/null"
    finder = modulefinder.FindModuleCache(
        modulefinder.compute_search_paths([], options, build.default_data_dir()), fscache=None, options=options
    )
    sources = []
    for name in CORE:
        path = finder.find_module(name)
        assert isinstance(path, str) and path.endswith("-stubs/__init__.pyi"), (name, path)
        sources.append(modulefinder.BuildSource(path, name))
    # mypy's build tunes the collector for itself (a threshold of 200,000
    # allocations, objects frozen): the rest of the session gets it back as
    # it was, or the tests that count on the usual collections see none.
    threshold, enabled, frozen = gc.get_threshold(), gc.isenabled(), gc.get_freeze_count()
    try:
        result = build.build(sources, options)
    finally:
        gc.set_threshold(*threshold)
        if frozen == 0:
            gc.unfreeze()
        (gc.enable if enabled else gc.disable)()
    assert not result.errors, result.errors
    return result.files


def runtime_class(fullname):
    module, _, name = fullname.rpartition(".")
    if module == "typing":  # the generic aliases stand for the abstract classes
        return getattr(abc, name)
    return getattr(importlib.import_module(module), name)


def conforms(value, typ):
    """Whether value is of the declared type, item by item through
    containers (floats take ints, as in the type system)."""
    typ = get_proper_type(typ)
    if isinstance(typ, AnyType):
        return True
    if isinstance(typ, NoneType):
        return value is None
    if isinstance(typ, UnionType):
        return any(conforms(value, t) for t in typ.items)
    if isinstance(typ, TupleType):
        return (
            isinstance(value, tuple)
            and len(value) == len(typ.items)
            and all(conforms(v, t) for v, t in zip(value, typ.items))
        )
    assert isinstance(typ, Instance), typ
    name = typ.type.fullname
    cls = (int, float) if name == "builtins.float" else runtime_class(name)
    if not isinstance(value, cls):
        return False
    if isinstance(value, abc.Mapping) and len(typ.args) == 2:
        k, v = typ.args
        return all(conforms(x, k) and conforms(y, v) for x, y in value.items())
    if isinstance(value, abc.Iterable) and not isinstance(value, str) and len(typ.args) == 1:
        return all(conforms(x, typ.args[0]) for x in value)
    return True


def declared_attributes(info):
    """name -> declared type of the attributes that the core's stub classes
    declare for this class (the most derived declaration)."""
    out = {}
    for base in info.mro:
        if base.module_name not in CORE:
            continue
        for name, sym in base.names.items():
            if isinstance(sym.node, Var) and sym.node.type is not None and name not in out:
                out[name] = sym.node.type
    return out


def tableau():
    return quillet.cRandomCBPerformanceTableau(numberOfActions=12, numberOfCriteria=4, seed=3)


STORED = """\
from collections import OrderedDict
actions = OrderedDict([(1, {'name': 'a1'}), (2, {'name': 'a2'})])
objectives = OrderedDict([('O1', {'name': 'first', 'criteria': ['g1'], 'weight': 2})])
criteria = OrderedDict([('g1', {'name': 'g1', 'weight': 2, 'scale': (0.0, 10.0), 'thresholds': {'ind': (0.5, 0.0)},
                                'preferenceDirection': 'max', 'objective': 'O1'})])
NA = -999
evaluation = {'g1': {1: 1.0, 2: -999}}
"""


def loaded(tmp_path):
    """A tableau read from a stored tableau file, with objectives."""
    (tmp_path / "stored.py").write_text(STORED)
    return quillet.cPerformanceTableau(str(tmp_path / "stored"))


def with_rankings(digraph):
    """The sparse digraph with its cached Copeland and net-flows rankings."""
    digraph.computeCopelandRanking()
    digraph.computeNetFlowsRanking()
    return digraph


# class -> the instances whose attributes are compared with its stub class.
INSTANCES = {
    "quillet.cPerformanceTableau": [lambda tmp: quillet.cPerformanceTableau(), loaded],
    "quillet.cPartialPerformanceTableau": [lambda tmp: quillet.cPartialPerformanceTableau(tableau(), actionsSubset=[1, 2, 3])],
    "quillet.cRandomPerformanceTableau": [lambda tmp: quillet.cRandomPerformanceTableau(numberOfActions=12, seed=1)],
    "quillet.cRandomRankPerformanceTableau": [lambda tmp: quillet.cRandomRankPerformanceTableau(numberOfActions=12)],
    "quillet._cRandomCoalitionsPerformanceTableau": [
        lambda tmp: quillet._cRandomCoalitionsPerformanceTableau(numberOfActions=12, seed=1)
    ],
    "quillet.cRandom3ObjectivesPerformanceTableau": [
        lambda tmp: quillet.cRandom3ObjectivesPerformanceTableau(numberOfActions=12, seed=1)
    ],
    "quillet.cRandomCBPerformanceTableau": [lambda tmp: tableau()],
    "quillet.cNormalizedPerformanceTableau": [lambda tmp: quillet.cNormalizedPerformanceTableau(tableau())],
    "bivalor.IntegerBipolarOutrankingDigraph": [lambda tmp: bivalor.IntegerBipolarOutrankingDigraph(tableau())],
    "morvane.IntegerQuantilesSortingDigraph": [
        lambda tmp: morvane.IntegerQuantilesSortingDigraph(tableau(), limitingQuantiles=3)
    ],
    "lentivo.SparseIntegerOutrankingDigraph": [
        lambda tmp: with_rankings(lentivo.SparseIntegerOutrankingDigraph(tableau(), quantiles=3))
    ],
    "lentivo.cQuantilesRankingDigraph": [
        lambda tmp: with_rankings(lentivo.cQuantilesRankingDigraph(tableau(), quantiles=3))
    ],
}
# SparseIntegerDigraph has no constructor of its own: its attributes are
# compared on the instances of its two subclasses.
WITHOUT_INSTANCES = {"lentivo.SparseIntegerDigraph"}

# Declared attributes that an instance may lack.
OPTIONAL = {"objectives"}  # only on tableaux that have objectives
# Attributes declared on a base class that a subclass's constructor does not
# set: the digraphs keep no weight preorder, the sorting digraph no method
# data or gamma sets, the quantiles ranking digraph no NA.
DIGRAPHS = (
    "bivalor.IntegerBipolarOutrankingDigraph",
    "morvane.IntegerQuantilesSortingDigraph",
    "lentivo.SparseIntegerOutrankingDigraph",
    "lentivo.cQuantilesRankingDigraph",
)
NOT_SET = {
    *((cls, "weightPreorder") for cls in ("quillet.cNormalizedPerformanceTableau", *DIGRAPHS)),
    ("morvane.IntegerQuantilesSortingDigraph", "methodData"),
    ("morvane.IntegerQuantilesSortingDigraph", "gamma"),
    ("morvane.IntegerQuantilesSortingDigraph", "notGamma"),
    ("lentivo.cQuantilesRankingDigraph", "NA"),
}


def test_every_stub_class_has_instances_to_compare(stubs):
    classes = {
        f"{m}.{name}" for m in CORE for name, sym in stubs[m].names.items()
        if isinstance(sym.node, TypeInfo) and sym.node.module_name == m
    }
    assert classes == set(INSTANCES) | WITHOUT_INSTANCES


@pytest.mark.parametrize("cls", sorted(INSTANCES))
def test_declared_attributes_are_set_with_their_types(cls, stubs, in_tmp, fresh_lentivo_state):
    module, _, name = cls.partition(".")
    declared = declared_attributes(stubs[module].names[name].node)
    assert declared
    for make in INSTANCES[cls]:
        obj = make(in_tmp)
        for attr, typ in sorted(declared.items()):
            if not hasattr(obj, attr):
                assert attr in OPTIONAL or (cls, attr) in NOT_SET, f"{cls}: no attribute {attr}"
                continue
            assert conforms(getattr(obj, attr), typ), f"{cls}.{attr} = {getattr(obj, attr)!r:.200} is not {typ}"
    assert all(a in declared for c, a in NOT_SET if c == cls)


def test_module_variables_have_their_types(stubs, in_tmp, fresh_lentivo_state):
    """__version__, and morvane's and lentivo's state after a sparse
    construction (which builds a sorting digraph)."""
    lentivo.cQuantilesRankingDigraph(tableau(), quantiles=3)
    checked = []
    for m in CORE:
        runtime = importlib.import_module(m)
        for name, sym in stubs[m].names.items():
            if isinstance(sym.node, Var) and sym.node.fullname == f"{m}.{name}" and name not in implicit_module_attrs:
                assert conforms(getattr(runtime, name), sym.node.type), f"{m}.{name}"
                checked.append(f"{m}.{name}")
    assert {"quillet.__version__", "morvane.categories", "lentivo.decomposition"} <= set(checked)


# Public runtime names that the stubs leave out: standard objects that the
# modules bind for their own use.
NOT_EXPORTED = {
    "array": ("bivalor", "morvane", "lentivo"),  # the array module
    "time": ("lentivo",),  # time.time
}


@pytest.mark.parametrize("module", CORE)
def test_stubs_export_the_runtime_namespace(module, stubs, in_tmp, fresh_lentivo_state):
    """The names a module takes over from the modules below it (stubtest
    compares only the names a module defines) are exported by its stub, and
    nothing else: every public name of the runtime module after a sparse
    construction (which binds the module-level state)."""
    lentivo.cQuantilesRankingDigraph(tableau(), quantiles=3)
    runtime = {n for n in dir(importlib.import_module(module)) if not n.startswith("_")}
    exported = {
        n for n, sym in stubs[module].names.items()
        if sym.module_public and not n.startswith("_") and n not in implicit_module_attrs
    }
    assert exported == runtime - {n for n, where in NOT_EXPORTED.items() if module in where}


# --- mypy on user code, against the installed wheels --------------------------

USER_CODE = """\
import bivalor
import lentivo
import morvane
import quillet

t = quillet.cRandomCBPerformanceTableau(numberOfActions=10, seed=1)
reveal_type(t.actions)
reveal_type(t.computeWeightPreorder())
g = bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True)
reveal_type(g.relation)
reveal_type(g.computeCopelandRanking())
reveal_type(g.gammaSets())
s = morvane.IntegerQuantilesSortingDigraph(t)
reveal_type(s.showSorting(isReturningHTML=True))
q = lentivo.cQuantilesRankingDigraph(t)
reveal_type(q.boostedRanking)
reveal_type(q.relation(1, 2))
reveal_type(lentivo.PartialPerformanceTableau)
reveal_type(lentivo.Digraph)
reveal_type(morvane.flatten)
reveal_type(bivalor.cPerformanceTableau)
t.showCriteria(IntegerWeight=False)
g.computeRankingCorrelation(3)
lentivo.cQuantilesRankingDigraph()
q.fillRate = "full"
s.showActionsSortingResult([3])
q.showActionsSortingResult([3])
"""

REVEALED = [
    (7, "dict[Any, dict[str, Any]]"),
    # through velmora's, ostravel's and nodara's stubs: the bases resolve
    (8, "list[list[str]]"),
    (10, "dict[Any, dict[Any, int]]"),
    (11, "list[Any]"),
    (12, "dict[Any, tuple[set[Any], set[Any]]]"),
    (14, "str"),
    (16, "list[Any]"),
    (17, "int"),
    # names taken over from the modules below
    (18, "def (inPerfTab: velmora.PerformanceTableau"),
    (19, "def () -> nodara.Digraph"),
    (20, "def (iterable: typing.Iterable[typing.Iterable[Any]]) -> list[Any]"),
    (21, "def (filePerfTab: str | os.PathLike[str] | None =) -> quillet.cPerformanceTableau"),
]
# morvane's showActionsSortingResult takes a list of lists of keys (26),
# lentivo's a flat list (27, no error).
MISUSES = [(22, "call-arg"), (23, "arg-type"), (24, "call-arg"), (25, "assignment"), (26, "list-item")]


def test_mypy_reads_the_installed_stubs(tmp_path):
    """Types come from the stubs of the installed wheels (not 'missing
    library stubs'), through the bases and the take-over, and misuses are
    errors."""
    (tmp_path / "user.py").write_text(USER_CODE)
    # A config of its own: no user or project configuration applies.
    (tmp_path / "mypy.ini").write_text("[mypy]\nshow_error_codes = True\nincremental = False\ncache_dir = /dev/null\n")
    r = subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", "mypy.ini", "user.py"],
        cwd=tmp_path, capture_output=True, text=True, timeout=600,
    )
    out = r.stdout
    assert "import-untyped" not in out and "import-not-found" not in out and "missing library stubs" not in out, out
    for line, revealed in REVEALED:
        assert re.search(rf'^user\.py:{line}: note: Revealed type is "{re.escape(revealed)}', out, re.M), (line, out)
    errors = re.findall(r"^user\.py:(\d+): error: .*\[([a-z-]+)\]$", out, re.M)
    assert sorted((int(n), code) for n, code in errors) == MISUSES, out
    assert r.returncode == 1


# --- Each documented kind of argument, through mypy --strict and at run time ---

# The calls that take a file, a directory or a tableau, with each kind of
# argument that they take at run time and that their help texts name: a
# file or directory name as a str, as bytes where open() takes them (the
# short report, the workers' directory), as a path object (pathlib's, a
# directory entry, one of the caller's own, whose str() is no path); a stored
# tableau's name where a tableau is taken; None where it is the default.
# Then a tableau whose actions and criteria are plain dicts, sorted by
# quantile levels given in a list.
KINDS = """\
import os
import pathlib

import bivalor
import lentivo
import morvane
import quillet


def fresh() -> quillet.cRandomCBPerformanceTableau:
    # The sorting and sparse constructions change the tableau they are given.
    return quillet.cRandomCBPerformanceTableau(numberOfActions=12, numberOfCriteria=4, seed=1)


here = pathlib.Path(".")
t = fresh()
t.save()
t.save("stored")
t.save(fileName=here / "stored")
t.save(pathlib.PurePosixPath("stored"))
loaded = [quillet.cPerformanceTableau(), quillet.cPerformanceTableau(None), quillet.cPerformanceTableau("stored"),
          quillet.cPerformanceTableau(filePerfTab=here / "stored")]
assert [x.evaluation == t.evaluation for x in loaded] == [False, False, True, True]
g = bivalor.IntegerBipolarOutrankingDigraph("stored")
g = bivalor.IntegerBipolarOutrankingDigraph(t)
g = bivalor.IntegerBipolarOutrankingDigraph(loaded[3], Threading=True, nbrCores=2, tempDir=".")
g = bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2, tempDir=b".")
g = bivalor.IntegerBipolarOutrankingDigraph(argPerfTab=t, Threading=True, nbrCores=2, tempDir=here)
n = quillet.cNormalizedPerformanceTableau("stored")
n = quillet.cNormalizedPerformanceTableau(t)
p = quillet.cPartialPerformanceTableau(t, actionsSubset=[1, 2, 3])
p = quillet.cPartialPerformanceTableau(g, actionsSubset=[1, 2, 3])
s = morvane.IntegerQuantilesSortingDigraph(fresh(), Threading=True, nbrCores=2, tempDir=here)
s = morvane.IntegerQuantilesSortingDigraph(fresh(), Threading=True, nbrCores=2, tempDir=b".")
q = lentivo.cQuantilesRankingDigraph(fresh(), Threading=True, nbrOfCPUs=2, tempDir=here, save2File=here / "short1.txt")
q = lentivo.cQuantilesRankingDigraph(fresh(), tempDir=b".", save2File=b"short2.txt")
q = lentivo.cQuantilesRankingDigraph(fresh(), tempDir=".", save2File="short3.txt")
q.showShort()
q.showShort(None)
q.showShort("short4.txt")
q.showShort(fileName=b"short5.txt")
q.showShort(fileName=here / "short6.txt")
o = lentivo.SparseIntegerOutrankingDigraph(fresh(), Threading=True, nbrOfCPUs=2, tempDir=b".",
                                           save2File=here / "short7.txt")
o = lentivo.SparseIntegerOutrankingDigraph(fresh(), tempDir=here, save2File=b"short8.txt")
o.showShort(fileName=pathlib.PurePosixPath("short9.txt"))


class Named:
    def __init__(self, path: str) -> None:
        self.path = path

    def __fspath__(self) -> str:
        return self.path


os.mkdir("d")
open("d/entry", "w").close()
entry = next(os.scandir("d"))
t.save(entry)
t.save(fileName=Named("d/own"))
assert [quillet.cPerformanceTableau(x).evaluation == t.evaluation for x in (entry, Named("d/own"))] == [True, True]
plain = fresh()
plain.actions = {x: {"name": "a%d" % x} for x in plain.actions}
plain.criteria = {g: dict(record) for g, record in plain.criteria.items()}
s = morvane.IntegerQuantilesSortingDigraph(plain, limitingQuantiles=[0.0, 0.5, 1.0])
assert s.limitingQuantiles == [0.0, 0.5, 1.0] and type(plain.actions) is dict
"""
# Kinds that the calls refuse: mypy reports each line, and each call fails
# at run time with this error.
REFUSED_KINDS = [
    ("quillet.cPerformanceTableau(b'stored')", "TypeError"),
    ("bivalor.IntegerBipolarOutrankingDigraph(here / 'stored')", "AttributeError"),
    ("morvane.IntegerQuantilesSortingDigraph('stored')", "AttributeError"),
    ("morvane.IntegerQuantilesSortingDigraph(fresh(), limitingQuantiles=(0.0, 0.5, 1.0))", "UnboundLocalError"),
    ("lentivo.cQuantilesRankingDigraph('stored')", "AttributeError"),
    ("q.showShort(fileName=3)", "TypeError"),
    ("lentivo.cQuantilesRankingDigraph(fresh(), save2File=3)", "TypeError"),
]
# Runs kinds.py, then each refused call: what each raised, and the files left.
RUN_KINDS = """\
import contextlib, io, json, os, sys
outcomes = []
with contextlib.redirect_stdout(io.StringIO()):
    exec(open("kinds.py").read())
    for refused in sys.argv[1:]:
        try:
            exec(refused)
            outcomes.append("accepted")
        except Exception as e:
            outcomes.append(type(e).__name__)
print(json.dumps({"outcomes": outcomes, "files": sorted(os.listdir("."))}))
"""


def test_strict_mypy_and_the_runtime_take_each_documented_kind_of_argument(tmp_path):
    """mypy --strict accepts every documented kind of argument of the calls
    that take a file, a directory or a tableau, and the code runs, writing
    each file; mypy refuses the kinds that the runtime refuses, each with
    an arg-type error."""
    refused = [line for line, _ in REFUSED_KINDS]
    (tmp_path / "kinds.py").write_text(KINDS + "".join(line + "\n" for line in refused))
    (tmp_path / "mypy.ini").write_text("[mypy]\nshow_error_codes = True\nincremental = False\ncache_dir = /dev/null\n")
    r = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--config-file", "mypy.ini", "kinds.py"],
        cwd=tmp_path, capture_output=True, text=True, timeout=600,
    )
    first = KINDS.count("\n") + 1
    errors = re.findall(r"^kinds\.py:(\d+): error: .*\[([a-z-]+)\]$", r.stdout, re.M)
    assert sorted((int(n), code) for n, code in errors) == [
        (first + i, "arg-type") for i in range(len(refused))
    ], r.stdout
    (tmp_path / "kinds.py").write_text(KINDS)
    run = subprocess.run([sys.executable, "-c", RUN_KINDS, *refused], cwd=tmp_path, capture_output=True, text=True,
                         timeout=600)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout)
    assert result["outcomes"] == [error for _, error in REFUSED_KINDS], run.stderr
    written = set(result["files"])
    assert {"tempperftab.py", "stored.py", *("short%d.txt" % i for i in range(1, 10))} <= written, written
    assert not any(name.startswith("tmp") for name in written), written  # the workers' directories are removed
    # A path object names the file that it stands for, not the text of its
    # str() ("<DirEntry 'entry'>", "<Named object at ...>").
    assert not any("<" in name for name in written), written
    assert sorted(p.name for p in (tmp_path / "d").iterdir()) == ["entry", "entry.py", "own.py"]
