"""The main thread ends while a daemon thread is inside one of our calls.

From CPython 3.10 to 3.13 the finalizing interpreter ends a daemon thread
by pthread_exit as soon as it takes the interpreter lock back, which unwinds
its C++ frames; the process must still end with the main thread's status and
print nothing, whatever the daemon thread is doing then: a native step
without the lock, the polling between the parallel helper's chunks, a wait
for a construction's turn, a slow Python callback called from native code,
or a worker road (its workers die with the process), also one that starts
while the atexit handlers run.

Each case runs in a child interpreter of its own session, ended at several
delays after the daemon thread starts.  TARQUELL_EXIT_ROUNDS=n runs n more
rounds of each case at random delays from 0 to 1 s (by hand, e.g. 20)."""

import os
import random
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import support

CHILD = r"""
import os, sys, threading, time
case, delay = sys.argv[1], float(sys.argv[2])
os.cpu_count = lambda: 8  # the worker roads of bivalor and morvane need more than 4 CPUs
import quillet, bivalor, morvane, lentivo

def standard(n, m=7, seed=1):
    return quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=m, seed=seed)

def cost_benefit(n, seed=1):
    return quillet.cRandomCBPerformanceTableau(numberOfActions=n, seed=seed)

def in_daemon(f, *args, **kw):
    threading.Thread(target=f, args=args, kwargs=kw, daemon=True).start()

if case == "relation":  # the relation kernel on the parallel helper's threads
    in_daemon(bivalor.IntegerBipolarOutrankingDigraph, standard(2500, 13))
elif case == "ranking":  # sorting, components and their rankings in one process
    in_daemon(lentivo.cQuantilesRankingDigraph, cost_benefit(20000), quantiles=10)
elif case == "relation-workers":
    in_daemon(bivalor.IntegerBipolarOutrankingDigraph, standard(1500), Threading=True, nbrCores=2)
elif case == "sorting-workers":
    in_daemon(morvane.IntegerQuantilesSortingDigraph, standard(3000), limitingQuantiles=10, Threading=True,
              nbrCores=2)
elif case == "characteristics-workers":
    q = morvane.IntegerQuantilesSortingDigraph(standard(400), limitingQuantiles=5)
    in_daemon(q.computeSortingCharacteristics, Threading=True, nbrOfCPUs=2)
elif case == "correlation-workers":
    g = bivalor.IntegerBipolarOutrankingDigraph(standard(600))
    h = bivalor.IntegerBipolarOutrankingDigraph(standard(600, seed=2))
    in_daemon(g.computeOrdinalCorrelationMP, h, Threading=True, nbrOfCPUs=2)
elif case == "sparse-workers":
    in_daemon(lentivo.SparseIntegerOutrankingDigraph, cost_benefit(3000), Threading=True, nbrOfCPUs=2)
elif case == "ranking-workers":
    in_daemon(lentivo.cQuantilesRankingDigraph, cost_benefit(5000), Threading=True, nbrOfCPUs=2)
elif case == "correlation-pool":
    g = lentivo.SparseIntegerOutrankingDigraph(cost_benefit(400))
    in_daemon(g.computeMarginalVersusGlobalOutrankingCorrelations, Threading=True, nbrCores=2)
elif case == "construction-turn":
    # The first sorting construction is slow in a property of its tableau
    # (a Python callback of the native constructor); the second waits for
    # the module's construction turn.
    class Slow(type(standard(5))):
        @property
        def name(self):
            time.sleep(2)
            return self.__dict__["name"]
        @name.setter
        def name(self, v):
            self.__dict__["name"] = v
    slow = standard(300)
    slow.__class__ = Slow
    in_daemon(morvane.IntegerQuantilesSortingDigraph, slow)
    time.sleep(0.05)
    in_daemon(morvane.IntegerQuantilesSortingDigraph, standard(300, seed=2))
elif case == "reverse-turns":
    # A sorting digraph's method that starts a lentivo construction, while
    # another thread's lentivo construction waits for morvane's turn: the two
    # threads wait for each other for ever.
    held = threading.Event()
    class Nesting(morvane.IntegerQuantilesSortingDigraph):
        def _computeQuantiles(self, *args, **kw):
            held.set()
            time.sleep(0.2)
            lentivo.cQuantilesRankingDigraph(cost_benefit(200, seed=3))
            return morvane.IntegerQuantilesSortingDigraph._computeQuantiles(self, *args, **kw)
    in_daemon(Nesting, standard(200))
    held.wait(10)
    in_daemon(lentivo.cQuantilesRankingDigraph, cost_benefit(300))
elif case in ("road-at-exit", "queue-road-at-exit"):
    # A daemon thread's worker road starts while the atexit handlers run,
    # before ours: from 3.12 on the interpreter refuses its forks and its
    # queue's feeder thread then.
    import atexit
    go = threading.Event()
    def road():
        go.wait()
        if case == "road-at-exit":
            bivalor.IntegerBipolarOutrankingDigraph(standard(1500), Threading=True, nbrCores=2)
        else:
            lentivo.cQuantilesRankingDigraph(cost_benefit(5000), Threading=True, nbrOfCPUs=2)
    in_daemon(road)
    atexit.register(lambda: (go.set(), time.sleep(1.0)))
else:
    raise SystemExit("unknown case " + case)
time.sleep(delay)
print("main thread ends", flush=True)
"""

CASES = ("relation", "ranking", "relation-workers", "sorting-workers", "characteristics-workers",
         "correlation-workers", "sparse-workers", "ranking-workers", "correlation-pool", "construction-turn",
         "reverse-turns", "road-at-exit", "queue-road-at-exit")
ROUNDS = int(os.environ.get("TARQUELL_EXIT_ROUNDS", "0"))


def session_gone(pgid, seconds=30):
    """True once no process of the session `pgid` is left (the workers die
    with their parent: the signal of its end reaches them at once)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            os.killpg(pgid, 0)
        except ProcessLookupError:
            return True
        time.sleep(0.05)
    return False


def kill_session(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def check_exit(case, delay, tmp_path):
    # The child leads a session of its own: its pid is the session's id,
    # which its workers keep, so none of them can hide from the check.
    proc = subprocess.Popen(
        [sys.executable, "-c", "import sys; sys.path.insert(0, %r)\n" % support.TESTS + textwrap.dedent(CHILD),
         case, "%.3f" % delay],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True,
        env=dict(os.environ, TMPDIR=str(tmp_path)))
    try:
        stdout, stderr = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        # The child itself still running, or a worker of its holding its
        # output open after it ended.
        ended = proc.poll() is not None
        kill_session(proc.pid)
        proc.communicate()
        pytest.fail("%s at %.3f s: %s" % (case, delay, "a worker outlived its caller" if ended else "no exit"))
    gone = session_gone(proc.pid)
    if not gone:
        kill_session(proc.pid)
    assert (proc.returncode, stderr, stdout) == (0, "", "main thread ends\n"), (case, delay)
    assert gone, "a worker outlived its caller (%s at %.3f s)" % (case, delay)


@pytest.mark.parametrize("delay", (0.0, 0.1, 0.4))
@pytest.mark.parametrize("case", CASES)
def test_the_process_ends_with_the_main_thread_status(case, delay, tmp_path):
    check_exit(case, delay, tmp_path)


@pytest.mark.skipif(not ROUNDS, reason="TARQUELL_EXIT_ROUNDS not set")
@pytest.mark.parametrize("case", CASES)
def test_random_delays(case, tmp_path):
    rng = random.Random()
    for _ in range(ROUNDS):
        check_exit(case, rng.uniform(0.0, 1.0), tmp_path)
