"""The deferral of signals over the worker roads' short steps stands in for
the interpreter's own handler only.  A handler that another library set
(faulthandler's, which chains to the one it found) is that library's: it
runs when its signal comes, before, during and after the roads, and the
two never hand a signal to each other for ever.  Every delivery the
deferral keeps reaches the interpreter as it came (a wake-up fd gets one
byte a signal), and the modules' import leaves the program's handlers as
they were."""

import json

import pytest

from support.processes import run_child

# Roads of bivalor's worker road in a thread, signals for a Python handler
# of the program's from the main thread, and faulthandler registered for the
# same signal, chained, before the roads, while they run, or after a first
# run of them (then they run again).
CHAINED = r"""
import faulthandler, os, signal, sys, threading, time
import quillet, bivalor
os.cpu_count = lambda: 8
sig = getattr(signal, sys.argv[1])
when = sys.argv[2]
got = []
signal.signal(sig, lambda signum, frame: got.append(signum))
dump = open(os.devnull, "w")
t = quillet.cRandomPerformanceTableau(numberOfActions=40, seed=1)
forks = []
os.register_at_fork(before=lambda: forks.append(1))

def send(n):
    for _ in range(n):
        os.kill(os.getpid(), sig)
        time.sleep(0.004)

def with_roads(step):
    stop = threading.Event()
    def roads():
        while not stop.is_set():
            bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2)
    thread = threading.Thread(target=roads)
    thread.start()
    first = len(forks)
    while len(forks) == first:
        time.sleep(0.001)
    step()
    stop.set()
    thread.join()

if when == "before":
    faulthandler.register(sig, file=dump, chain=True)
    with_roads(lambda: send(150))
elif when == "during":
    with_roads(lambda: (send(20), faulthandler.register(sig, file=dump, chain=True), send(130)))
else:
    with_roads(lambda: send(50))
    faulthandler.register(sig, file=dump, chain=True)
    with_roads(lambda: send(100))
faulthandler.unregister(sig)
during = len(got)
os.kill(os.getpid(), sig)
time.sleep(0.05)
print(during > 0, len(got) == during + 1, flush=True)
"""


@pytest.mark.parametrize("when", ["before", "during", "after"])
@pytest.mark.parametrize("signame", ["SIGUSR1", "SIGTERM", "SIGINT"])
def test_a_chained_faulthandler_and_the_worker_roads_share_a_signal(signame, when):
    proc = run_child(CHAINED, signame, when, timeout=120, text=True)
    assert (proc.returncode, proc.stdout) == (0, "True True\n"), proc.stderr[-3000:]


# faulthandler registered while a road's step defers the signals chains to
# the deferral's recorder; signals then sent while the step lasts are kept,
# and handed on when it ends, in the road's thread.  faulthandler writes one
# stack for each delivery: a kept delivery must not come through its handler
# a second time.  The step is made to last by the directory's creation,
# which runs deferred.
CHAINED_IN_A_STEP = r"""
import faulthandler, os, signal, sys, tempfile, threading, time
import quillet, bivalor
os.cpu_count = lambda: 8
sig = getattr(signal, sys.argv[1])
got = []
signal.signal(sig, lambda signum, frame: got.append(signum))
dump = tempfile.TemporaryFile("w+")
t = quillet.cRandomPerformanceTableau(numberOfActions=40, seed=1)
real_directory = tempfile.TemporaryDirectory
inside, go_on = threading.Event(), threading.Event()
def held_directory(*args, **kwargs):
    if not inside.is_set():
        faulthandler.register(sig, file=dump, all_threads=False, chain=True)
        inside.set()
        go_on.wait(30)
    return real_directory(*args, **kwargs)
tempfile.TemporaryDirectory = held_directory

def send(n):
    for _ in range(n):
        os.kill(os.getpid(), sig)
        time.sleep(0.004)

road = threading.Thread(target=lambda: bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2))
road.start()
inside.wait(30)
send(5)
go_on.set()
road.join()
send(5)
faulthandler.unregister(sig)
time.sleep(0.05)
dump.seek(0)
print(dump.read().count("most recent call first"), len(got) > 5, flush=True)
"""


@pytest.mark.parametrize("signame", ["SIGUSR1", "SIGINT"])
def test_a_kept_signal_runs_a_chained_faulthandler_once(signame):
    proc = run_child(CHAINED_IN_A_STEP, signame, timeout=120, text=True)
    assert (proc.returncode, proc.stdout) == (0, "10 True\n"), proc.stderr[-3000:]


# A program's wake-up fd (asyncio's way of hearing signals) while the pool
# road runs again and again in a thread: one byte for each signal sent.
WAKE_UP = r"""
import os, signal, threading, time
import quillet, lentivo
os.cpu_count = lambda: 8
read, write = os.pipe()
os.set_blocking(read, False)
os.set_blocking(write, False)
signal.set_wakeup_fd(write, warn_on_full_buffer=False)
signal.signal(signal.SIGUSR1, lambda signum, frame: None)
g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=60, seed=1), quantiles=5)
stop = threading.Event()
def roads():
    while not stop.is_set():
        g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=2)
thread = threading.Thread(target=roads)
thread.start()
time.sleep(0.2)
for _ in range(200):
    os.kill(os.getpid(), signal.SIGUSR1)
    time.sleep(0.003)
stop.set()
thread.join()
time.sleep(0.05)
got = b""
try:
    while True:
        got += os.read(read, 4096)
except BlockingIOError:
    pass
print(got.count(bytes([signal.SIGUSR1])), flush=True)
"""


def test_every_signal_kept_over_the_roads_reaches_the_wake_up_fd():
    proc = run_child(WAKE_UP, timeout=120, text=True)
    assert (proc.returncode, proc.stdout) == (0, "200\n"), proc.stderr[-3000:]


IMPORT_KEEPS_HANDLERS = r"""
import json, signal
def handlers():
    return {s: repr(signal.getsignal(s)) for s in range(1, signal.NSIG) if s not in (signal.SIGKILL, signal.SIGSTOP)
            and s not in (32, 33)}
before = handlers()
import quillet, bivalor, morvane, lentivo, _digraph_scores
print(json.dumps(handlers() == before))
"""


def test_importing_the_modules_leaves_the_programs_signal_handlers_as_they_were():
    proc = run_child(IMPORT_KEEPS_HANDLERS, timeout=60, text=True)
    assert (proc.returncode, proc.stdout) == (0, "true\n"), proc.stderr
