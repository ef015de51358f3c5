"""What is the process's by nature is kept once, whichever modules are
imported: the deferral of signals, the exit hook, the registries of the
roads.  Worker roads of two modules run at once in two threads, and the
signals afterwards reach the interpreter's handlers as before; each module
says whose its function type is; a subinterpreter is refused."""

import importlib
import sys

import pytest

from support import EXTENSION_MODULES
from support.processes import run_child

# Two modules' worker roads run at once in two threads, three times each;
# then SIGINT reaches the program's own handler ("own"), or the default one,
# which raises KeyboardInterrupt: the child sets it first, since a suite
# started with SIGINT ignored (a background job of a shell without job
# control) gives its children SIGINT ignored, which the interpreter then
# leaves so.
TWO_ROADS = r"""
import os, signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import quillet, bivalor, morvane, lentivo
first, second, own = sys.argv[1], sys.argv[2], sys.argv[3] == "own"
ran = []
if own:
    signal.signal(signal.SIGINT, lambda signum, frame: ran.append(signum))

def road(name, seed):
    if name == "lentivo":
        t = quillet.cRandomCBPerformanceTableau(numberOfActions=150, seed=seed)
        return lentivo.SparseIntegerOutrankingDigraph, (t,), dict(quantiles=5, Threading=True, nbrOfCPUs=2)
    t = quillet.cRandomPerformanceTableau(numberOfActions=120, seed=seed)
    if name == "morvane":
        return morvane.IntegerQuantilesSortingDigraph, (t,), dict(limitingQuantiles=5, Threading=True, nbrCores=2)
    return bivalor.IntegerBipolarOutrankingDigraph, (t,), dict(Threading=True, nbrCores=2)

errors = []
def run(name, seed):
    f, args, kwargs = road(name, seed)
    try:
        for _ in range(3):
            f(*args, **kwargs)
    except BaseException as e:
        errors.append(repr(e))

a = threading.Thread(target=run, args=(first, 1))
b = threading.Thread(target=run, args=(second, 2))
a.start(); b.start(); a.join(); b.join()
print("both done", errors, flush=True)
try:
    os.kill(os.getpid(), signal.SIGINT)
    deadline = time.monotonic() + 5
    while not ran and time.monotonic() < deadline:
        time.sleep(0.01)
    print("handler ran" if ran else "nothing", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
"""


@pytest.mark.parametrize("handler", ["default", "own"])
@pytest.mark.parametrize("first,second", [("morvane", "bivalor"), ("lentivo", "bivalor"), ("morvane", "lentivo")])
def test_a_signal_after_two_modules_roads_in_two_threads_reaches_its_handler(first, second, handler):
    proc = run_child(TWO_ROADS, first, second, handler, text=True)
    expected = "handler ran" if handler == "own" else "KeyboardInterrupt"
    assert (proc.returncode, proc.stdout.splitlines()) == (0, ["both done []", expected]), proc.stderr


def test_one_exit_hook_and_one_state_whatever_the_modules_imported():
    proc = run_child(r"""
        import atexit, multiprocessing.util, os
        os.cpu_count = lambda: 8
        hooks = set()
        register = atexit.register
        def recording(f, *args, **kwargs):
            hooks.add(f)
            return register(f, *args, **kwargs)
        atexit.register = recording
        import quillet, bivalor, morvane, lentivo, _digraph_scores
        # Registered by the roads as they start, once for the process.
        t = quillet.cRandomPerformanceTableau(numberOfActions=12, seed=1)
        bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2)
        morvane.IntegerQuantilesSortingDigraph(t, Threading=True, nbrCores=2)
        print(sorted(getattr(f, "__name__", "?") for f in hooks))
        modules = (quillet, bivalor, morvane, lentivo)
        values = [v for m in modules for v in vars(m).values()]
        values += [v for c in values if isinstance(c, type) for v in vars(c).values()]
        print(sorted({type(v).__module__ + "." + type(v).__qualname__ for v in values
                      if type(v).__module__ in {m.__name__ for m in modules}}))
    """, text=True)
    assert proc.returncode == 0, proc.stderr
    hooks, names = proc.stdout.splitlines()
    # One hook of ours, whatever the modules (tempfile's finalizers register
    # their own).
    assert eval(hooks).count("_stop_worker_roads_at_exit") == 1, hooks
    assert names == str(sorted(m + ".function" for m in ("bivalor", "lentivo", "morvane", "quillet")))


@pytest.mark.parametrize("kind", ["isolated", "legacy"])
def test_a_subinterpreter_is_refused(kind):
    if kind == "isolated" and sys.version_info < (3, 12):
        pytest.skip("subinterpreters with their own settings from 3.12 on")
    proc = run_child(r"""
        import sys
        kind = sys.argv[1]
        if sys.version_info >= (3, 13):
            import _interpreters as interpreters
            sub = interpreters.create(kind)
        elif sys.version_info >= (3, 12):
            import _xxsubinterpreters as interpreters
            sub = interpreters.create(isolated=(kind == "isolated"))
        else:
            import _xxsubinterpreters as interpreters
            sub = interpreters.create()
        code = "try:\n import bivalor\nexcept ImportError as e:\n print('refused:', e, flush=True)\n"
        interpreters.run_string(sub, code)
        interpreters.destroy(sub)
        import bivalor
        print("main:", bivalor.__name__, flush=True)
    """, kind, text=True)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["refused: module bivalor does not support loading in subinterpreters",
                                        "main: bivalor"]


def test_the_process_state_is_compiled_into_one_module():
    # The owner's code (its exit hook, its probe of the interpreter's signal
    # handler) is in the module that holds the state, and in no other.
    files = {m: open(importlib.import_module(m).__file__, "rb").read() for m in EXTENSION_MODULES}
    for mark in (b"_stop_worker_roads_at_exit", b"_probe_signal_handler", b"_after_worker_fork"):
        assert [m for m, data in files.items() if mark in data] == ["_tarquell_process"], mark


# What a module finds where the table is looked for, set before its import.
TAMPERED_TABLE = r"""
import ctypes, struct, sys
import _tarquell_process
what = sys.argv[1]
new_capsule = ctypes.pythonapi.PyCapsule_New
new_capsule.restype = ctypes.py_object
new_capsule.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
name = b"_tarquell_process.table"
if what == "missing":
    del _tarquell_process.table
elif what == "an int":
    _tarquell_process.table = 7
elif what == "another capsule":
    _tarquell_process.table = new_capsule(ctypes.addressof(ctypes.c_int(0)), b"somebody.else", None)
elif what == "no function":
    # The owner's own table, copied, with one function left empty.
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    own = get_pointer(_tarquell_process.table, name)
    version, size = struct.unpack("II", ctypes.string_at(own, 8))
    copy = ctypes.create_string_buffer(ctypes.string_at(own, size), size)
    entry = int(sys.argv[2])
    ctypes.memset(ctypes.addressof(copy) + 8 + 8 * entry, 0, 8)
    _tarquell_process.table = new_capsule(ctypes.addressof(copy), name, None)
else:
    version, size = {"an older table": (1, 1024), "a smaller table": (2, 16)}[what]
    header = ctypes.create_string_buffer(struct.pack("II", version, size), 1024)
    _tarquell_process.table = new_capsule(ctypes.addressof(header), name, None)
try:
    import bivalor
    print("imported")
except ImportError as e:
    print("ImportError:", e)
"""


@pytest.mark.parametrize("what, entry, says", [
    ("missing", None, "module _tarquell_process has no attribute table"),
    ("an int", None, "_tarquell_process.table is an object of type int, not the capsule \"_tarquell_process.table\""),
    ("another capsule", None, "_tarquell_process.table is a capsule named \"somebody.else\""),
    ("an older table", None, "it was built for version 2 of its table, and _tarquell_process holds version 1"),
    ("a smaller table", None, "its table of version 2 has 16 bytes"),
    # A function left empty (a field that the owner's make_table does not
    # fill), which the first call through it would crash on: the first, one
    # between and the last, by their place after the version and size.
    ("no function", 0, "its table of version 2 has no function defer_begin"),
    ("no function", 13, "its table of version 2 has no function park"),
    ("no function", 15, "its table of version 2 has no function starting_worker"),
])
def test_a_module_refuses_what_is_not_the_process_states_table(what, entry, says):
    proc = run_child(TAMPERED_TABLE, what, str(entry), text=True)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith("ImportError: module bivalor cannot share the process state") and says in proc.stdout, \
        proc.stdout
