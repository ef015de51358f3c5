"""A program that embeds Python may end the interpreter (Py_FinalizeEx) and
start another (Py_Initialize) in the same process, and import the modules
again there.  Every worker road then gives the one-process result in the
second interpreter as in the first, its workers ending with exit code 0, and
every module's functions pickle: what a module keeps of an interpreter (a
type such as array.array, which the workers pickle, a builtin, an interned
key, the module's own function type) is made again for the new one.
The process's state starts afresh in it as well: a road run by a daemon
thread is not parked as if the interpreter were exiting (the first one's
exit did that), and Ctrl-C stops a road where the new interpreter's main
thread is another thread of the program.

The program (support/reinitialising.c) is compiled against the running
interpreter's libpython with its python3.X-config --embed.  The tests skip,
saying why, where there is no C compiler, python-config or libpython, and
where the interpreter itself fails in a second interpreter with none of the
modules imported (CPython 3.12.1 does, in its decimal and hashlib
modules)."""

import json
import os
import shutil
import signal
import subprocess
import sys
import sysconfig

import pytest

from support.processes import TESTS, run_program

SOURCE = os.path.join(TESTS, "support", "reinitialising.c")

# What each round's script begins with: the paths of this interpreter, where
# the modules, the stand-ins and the tests' own package are found.
PRELUDE = "import site, sys\nsys.path.insert(0, %r)\nfor d in %r: site.addsitedir(d)\n" % (
    TESTS, [p for p in sys.path if os.path.isdir(p)])

# The standard modules that the worker roads import (those with a C part,
# where an interpreter keeps state of its own), and the two that 3.12.1
# breaks, each used once.
STANDARD_MODULES = """
import array, bisect, bz2, decimal, fcntl, hashlib, heapq, json, lzma, math, multiprocessing, pickle, queue
import random, select, socket, struct, subprocess, tempfile, zlib
decimal.Decimal(1) / 3
hashlib.sha256(b"").hexdigest()
"""

# The functions of every module pickle (the lookup of their __reduce__
# finds theirs), also where the types of the interpreter's own modules are
# looked up before the modules are imported in the second interpreter, not
# in the first (a type's first lookup takes the next tag of the
# interpreter's lookup cache, which keys its entries, and from 3.12 on the
# tags start again with each interpreter), and just before the pickling;
# every worker road gives the one-process result.
EVERY_ROAD = """
import importlib, json, pickle, sys
def own_types():
    for name in sorted(sys.builtin_module_names) + ["_datetime", "_decimal", "_socket", "_struct", "array", "select"]:
        try:
            module = importlib.import_module(name)
        except (ImportError, RuntimeError):  # tracemalloc, once it has ended, refuses a second import
            continue
        yield from (c for c in list(vars(module).values()) if isinstance(c, type))
looked_up = [c for c in own_types() if getattr(c, "__reduce__", None)] if ROUND > 1 else []
import quillet, bivalor, morvane, lentivo
from support import plain_roads
functions = {m.__name__: [f for c in vars(m).values() if isinstance(c, type) for f in vars(c).values()
                          if type(f).__name__ == "function" and type(f).__module__ == m.__name__]
             for m in (quillet, bivalor, morvane, lentivo)}
for c in looked_up:
    c.__reduce__
pickled = {m: [len(fs), sum(pickle.loads(pickle.dumps(f)) is f for f in fs)] for m, fs in functions.items()}
print(json.dumps({"round": ROUND, "functions": pickled,
                  "roads": {name: plain_roads.check(name) for name in plain_roads.ROADS}}))
"""

# In a daemon thread, a road runs to its end (the exit stage of the first
# interpreter is over).  The main thread's construction, waiting for the
# sorting construction of another thread (held in its hook), ends with
# KeyboardInterrupt at SIGINT, while the other is still held (the main
# thread checks the signals as it waits), and so does each worker road once
# its first worker is busy, leaving no process or file behind.  The handler
# of the wait raises only in the construction's call (support.interrupts,
# the signal sent until it lands there); a wait that SIGINT does not end
# ends when the holder is let go, after 20 s.
STOPS = """
import json, morvane, signal, threading
signal.signal(signal.SIGINT, signal.default_int_handler)
from support import interrupts, plain_roads, three_criteria, worker_roads
done = {}
daemon = threading.Thread(target=lambda: done.update(result=plain_roads.check("relation")), daemon=True)
daemon.start()
daemon.join(60)

entered, go = threading.Event(), threading.Event()
class Held(morvane.IntegerQuantilesSortingDigraph):
    def _computeQuantiles(self, *args, **kw):
        entered.set()
        go.wait(60)
        return morvane.IntegerQuantilesSortingDigraph._computeQuantiles(self, *args, **kw)
holder = threading.Thread(target=lambda: Held(three_criteria(plain_roads.ACTIONS)), daemon=True)
holder.start()
entered.wait(60)
tableau = three_criteria(plain_roads.ACTIONS)
def construction():
    return morvane.IntegerQuantilesSortingDigraph(tableau)
interrupts.interrupt(interrupts.at_the_call(construction))
unheld = threading.Timer(20, go.set)  # a wait that SIGINT does not end ends here
unheld.start()
try:
    construction()
    waiting = "not interrupted"
except KeyboardInterrupt:
    waiting = "interrupted once unheld" if go.is_set() else "interrupted"
unheld.cancel()
go.set()
signal.signal(signal.SIGINT, signal.default_int_handler)
holder.join(60)

interrupted = {}
for road in worker_roads.ROADS:
    report = worker_roads.interrupt(road, ["busy", 0.0])
    interrupted[road] = [report["outcome"], report["children"], report["files"]]
print(json.dumps({"round": ROUND, "main thread": threading.main_thread() is threading.current_thread(),
                  "daemon": done.get("result", "still running"), "waiting": waiting, "interrupted": interrupted}))
"""


def python_config():
    """This interpreter's python3.X-config, or None."""
    path = os.path.join(sys.base_prefix, "bin", "python%d.%d-config" % sys.version_info[:2])
    return path if os.access(path, os.X_OK) else None


def libpython():
    """This interpreter's library (shared, or static), and the link options
    it asks beside python-config's; None without one."""
    if sysconfig.get_config_var("Py_ENABLE_SHARED"):
        libdir = sysconfig.get_config_var("LIBDIR")
        path = os.path.join(libdir, sysconfig.get_config_var("LDLIBRARY"))
        return (path, ["-Wl,-rpath," + libdir]) if os.path.exists(path) else None
    # A static library: the program exports its symbols to the extension
    # modules that it loads.
    path = os.path.join(sysconfig.get_config_var("LIBPL") or "", sysconfig.get_config_var("LIBRARY") or "")
    return (path, (sysconfig.get_config_var("LINKFORSHARED") or "").split()) if os.path.isfile(path) else None


def signal_name(code):
    return "signal %s" % signal.Signals(-code).name if code < 0 else "exit code %d" % code


@pytest.fixture(scope="module")
def program(tmp_path_factory):
    """The embedding program, built for this interpreter: its path."""
    compiler, config, library = shutil.which("cc") or shutil.which("gcc"), python_config(), libpython()
    if compiler is None:
        pytest.skip("no C compiler (cc or gcc) to build the embedding program")
    if config is None:
        pytest.skip("no python%d.%d-config beside this interpreter" % sys.version_info[:2])
    if library is None:
        pytest.skip("this interpreter has no libpython to embed")
    flags = [subprocess.run([config, *options], capture_output=True, text=True, check=True).stdout.split()
             for options in (["--includes"], ["--ldflags", "--embed"])]
    path = str(tmp_path_factory.mktemp("embedding") / "reinitialising")
    built = subprocess.run([compiler, SOURCE, "-o", path, "-pthread", *flags[0], *flags[1], *library[1]],
                           capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    # The interpreter's own part, without the modules: two rounds of the
    # standard modules that the roads use.
    probe = run_program([path, "2", STANDARD_MODULES], text=True)
    if probe.returncode != 0:
        pytest.skip("CPython %s itself fails in a second interpreter, without the modules: %s, %s" % (
            sys.version.split()[0], signal_name(probe.returncode), (probe.stderr.strip().splitlines() or [""])[-1]))
    return path


def rounds(program, script, tmp_path, *mode):
    """Two rounds of the script, each in an interpreter of its own; the report
    that each printed, by round."""
    temporary, marks = tmp_path / "tmp", tmp_path / "marks"
    temporary.mkdir()
    marks.mkdir()
    run = run_program([program, "2", PRELUDE + script, *mode], timeout=240, text=True,
                      env={"TMPDIR": str(temporary), "WORKER_MARKS": str(marks)})
    assert run.returncode == 0, (signal_name(run.returncode), run.stderr[-3000:])
    reports = [json.loads(line) for line in run.stdout.splitlines() if line.startswith('{"round"')]
    assert [r["round"] for r in reports] == [1, 2], run.stdout[-3000:]
    return reports


@pytest.mark.parametrize("mode", [[], ["threads"]], ids=["in the main thread", "in a thread of its own"])
def test_every_worker_road_gives_the_one_process_result_in_each_interpreter(program, tmp_path, mode):
    for report in rounds(program, EVERY_ROAD, tmp_path, *mode):
        for module, (functions, unpickled) in report["functions"].items():
            assert functions > 0 and unpickled == functions, (report["round"], module)
        for road, (same, forks, exit_codes) in report["roads"].items():
            assert (same, forks > 0, exit_codes) == (True, True, [0]), (report["round"], road)


def test_a_second_interpreter_started_in_another_thread_runs_stops_and_interrupts_the_roads(program, tmp_path):
    for report in rounds(program, STOPS, tmp_path, "threads"):
        assert report["main thread"]
        assert report["daemon"] == [True, 2, [0]], report["round"]
        assert report["waiting"] == "interrupted", report["round"]
        for road, got in report["interrupted"].items():
            assert got == ["KeyboardInterrupt", [], []], (report["round"], road)
