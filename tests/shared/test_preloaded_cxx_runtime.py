"""Each module runs on its own copy of the C++ runtime, which it links in
statically, also where another C++ runtime is already in the process's global
scope: a C++ program that embeds Python, LD_PRELOAD, a module imported with
RTLD_GLOBAL.  Here the system's libstdc++ is preloaded into a child
interpreter; none of the modules' names binds to it, a daemon thread inside
a native step or a worker road when the main thread ends is parked by the
module's own personality routine (src/shared/thread_end.cpp), and a C++
exception still becomes the Python error it carries."""

import importlib
import os
import re
import shutil
import subprocess
import sys

import pytest

from support import EXTENSION_MODULES, run_child


def system_cxx_runtime():
    """The system's shared libstdc++, as g++ names it, or None."""
    if not shutil.which("g++"):
        return None
    name = subprocess.run(["g++", "-print-file-name=libstdc++.so.6"], capture_output=True, text=True).stdout.strip()
    # g++ prints the bare name back when it has no such file.
    return os.path.realpath(name) if os.path.isabs(name) and os.path.exists(name) else None


RUNTIME = system_cxx_runtime()
pytestmark = pytest.mark.skipif(RUNTIME is None, reason="no shared libstdc++ from g++ on this machine")

# What a module may bind a name to besides itself: the C library and its
# dynamic loader, and the interpreter (its shared library or the executable).
SYSTEM = {"libc.so.6", "ld-linux-x86-64.so.2"}
BINDING = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `([^']+)'")


def run_preloaded(script, *args, folder, env=None, timeout=120):
    """The script's child interpreter with the system's C++ runtime preloaded,
    run in `folder`, also its temporary directories; a child that outlives the
    time-out fails the test."""
    env = {"LD_PRELOAD": RUNTIME, "TMPDIR": str(folder), **(env or {})}
    try:
        return run_child(script, *args, env=env, timeout=timeout, text=True, cwd=folder)
    except subprocess.TimeoutExpired:
        pytest.fail("no exit within %d s: %s" % (timeout, " ".join(args)))


def is_interpreter(path):
    return os.path.basename(path).startswith("libpython") or os.path.realpath(path) == os.path.realpath(
        sys.executable
    )


def test_no_module_binds_a_name_outside_itself(tmp_path):
    # Every reference is bound at the import (LD_BIND_NOW), and the loader
    # reports each binding: none of a module's may reach the preloaded runtime
    # (nor another module, through the runtime's GNU unique objects).
    log = tmp_path / "bindings"
    child = run_preloaded(
        "import %s" % ", ".join(EXTENSION_MODULES),
        folder=tmp_path,
        env={"LD_DEBUG": "bindings", "LD_DEBUG_OUTPUT": str(log), "LD_BIND_NOW": "1"},
    )
    assert (child.returncode, child.stderr) == (0, "")
    files = {os.path.realpath(importlib.import_module(m).__file__) for m in EXTENSION_MODULES}
    seen, outside = set(), []
    for path in tmp_path.glob("bindings.*"):
        for source, target, symbol in BINDING.findall(path.read_text()):
            if os.path.realpath(source) not in files:
                continue
            seen.add(os.path.realpath(source))
            if not (os.path.realpath(target) == os.path.realpath(source) or os.path.basename(target) in SYSTEM
                    or is_interpreter(target)):
                outside.append("%s -> %s: %s" % (os.path.basename(source), target, symbol))
    assert seen == files
    assert not outside, outside


EXIT_CHILD = r"""
import os, sys, threading, time
case, delay = sys.argv[1], float(sys.argv[2])
os.cpu_count = lambda: 8  # the worker roads of bivalor need more than 4 CPUs
import quillet, bivalor
t = quillet.cRandomPerformanceTableau(numberOfActions=2500 if case == "native step" else 1500,
                                      numberOfCriteria=13, seed=1)
road = {"native step": {}, "worker road": {"Threading": True, "nbrCores": 2}}[case]
threading.Thread(target=bivalor.IntegerBipolarOutrankingDigraph, args=(t,), kwargs=road, daemon=True).start()
time.sleep(delay)
"""


@pytest.mark.parametrize("delay", (0.05, 0.3))
@pytest.mark.parametrize("case", ("native step", "worker road"))
def test_daemon_thread_at_exit_is_parked(case, delay, tmp_path):
    # The relation on the parallel helper's threads, or its forked workers
    # awaited: the main thread ends meanwhile, and the process ends with its
    # status, printing nothing.
    child = run_preloaded(EXIT_CHILD, case, str(delay), folder=tmp_path)
    assert (child.returncode, child.stdout, child.stderr) == (0, "", ""), (case, delay)


ERROR_CHILD = r"""
import sys
import quillet, bivalor, lentivo
case = sys.argv[1]
def tableau():
    return quillet.cRandomPerformanceTableau(numberOfActions=30, numberOfCriteria=4, seed=1)
try:
    if case == "stored call":
        with open("tableau.py", "w") as f:
            f.write("actions = __import__('os')\n")
        quillet.cPerformanceTableau("tableau")
    elif case == "text performance":
        t = tableau()
        t.evaluation["g1"][1] = "ten"
        bivalor.IntegerBipolarOutrankingDigraph(t)
    elif case == "raising property":
        hostile = tableau()
        class Hostile(type(hostile)):
            @property
            def criteria(self):
                raise ValueError("no criteria today")
        hostile.__class__ = Hostile
        lentivo.cQuantilesRankingDigraph(hostile)
except Exception as e:
    print("%s: %s" % (type(e).__name__, e))
# The failed construction gave its turn and its state back as it unwound.
print(len(lentivo.cQuantilesRankingDigraph(tableau(), quantiles=4).boostedRanking))
"""


@pytest.mark.parametrize(
    "case, error",
    [
        ("stored call", "ValueError: tableau.py: line 1: name '__import__' is not allowed in a value"),
        ("text performance", "TypeError: must be real number, not str"),
        ("raising property", "ValueError: no criteria today"),
    ],
)
def test_cxx_exception_becomes_its_python_error(case, error, tmp_path):
    child = run_preloaded(ERROR_CHILD, case, folder=tmp_path, timeout=60)
    assert (child.returncode, child.stderr) == (0, "")
    printed, ranked = child.stdout.splitlines()
    assert printed.startswith(error) and ranked == "30"
