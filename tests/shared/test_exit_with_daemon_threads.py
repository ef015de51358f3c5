"""The main thread ends while a daemon thread is inside one of our calls.

From CPython 3.10 to 3.13 the finalizing interpreter ends a daemon thread
by pthread_exit as soon as it takes the interpreter lock back, which unwinds
its C++ frames; the process must still end with the main thread's status and
print nothing, whatever the daemon thread is doing then: a native step
without the lock, the polling between the parallel helper's chunks, the
turn that a long loop gives the other threads, a wait for a construction's
turn, a slow Python callback called from native code
(also one that joins a thread waiting for that construction's turn),
or a worker road (its workers die with the process), also one that starts
while the atexit handlers run.

A daemon thread parked at exit holds nothing that another thread waits for:
a program's atexit handler that constructs while the daemon thread's road
holds a construction turn (of the same module, or of another that the road
is nested in) runs and gives its right result.  Only a thread that nothing
will join is parked: a thread that threading's shutdown joins gets the
interpreter's own refusal of a fork (3.12) in its road, or finishes it, and
the process exits.  The exit stage acts only when the main interpreter really
ends: atexit's handlers run by hand, or a subinterpreter's end, leave later
roads of other threads as they were.

Each case runs in a child interpreter of its own session, ended at several
delays after the daemon thread starts.  TARQUELL_EXIT_ROUNDS=n runs n more
rounds of each case at random delays from 0 to 1 s (make exit-rounds: 20)."""

import os
import random
import signal
import subprocess
import sys
import time

import pytest

from support.processes import python_command, run_child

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

# The tableau, whose NA runs callback first when it is read: the sorting
# constructor reads it while it holds morvane's turn.
def calling_on_NA(tableau, callback):
    class Calling(type(tableau)):
        @property
        def NA(self):
            callback()
            return self.__dict__["NA"]
        @NA.setter
        def NA(self, v):
            self.__dict__["NA"] = v
    tableau.__class__ = Calling
    return tableau

if case == "relation":  # the relation kernel on the parallel helper's threads
    in_daemon(bivalor.IntegerBipolarOutrankingDigraph, standard(2500, 13))
elif case == "ranking":  # sorting, components and their rankings in one process
    in_daemon(lentivo.cQuantilesRankingDigraph, cost_benefit(20000), quantiles=10)
elif case == "ranking-turns":  # the same, its long loops giving the lock up every few microseconds
    sys.setswitchinterval(1e-5)
    in_daemon(lentivo.cQuantilesRankingDigraph, cost_benefit(20000), quantiles=10)
elif case == "relation-workers":
    in_daemon(bivalor.IntegerBipolarOutrankingDigraph, standard(1500), Threading=True, nbrCores=2)
elif case == "sorting-workers":
    in_daemon(morvane.IntegerQuantilesSortingDigraph, standard(3000), limitingQuantiles=10, Threading=True,
              nbrCores=2)
elif case == "characteristics-workers":
    # Without a stored sorting, the characteristics are computed by workers.
    q = morvane.IntegerQuantilesSortingDigraph(standard(400), limitingQuantiles=5, StoreSorting=False)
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
    in_daemon(morvane.IntegerQuantilesSortingDigraph, calling_on_NA(standard(300), lambda: time.sleep(2)))
    time.sleep(0.05)
    in_daemon(morvane.IntegerQuantilesSortingDigraph, standard(300, seed=2))
elif case == "join-in-callback":
    # A property of the tableau starts a second sorting construction in
    # another thread and joins it: that one waits for the turn, the first
    # for it, for ever.
    def join_a_construction():
        inner = threading.Thread(target=morvane.IntegerQuantilesSortingDigraph, args=(standard(50, seed=2),),
                                 daemon=True)
        inner.start()
        inner.join()
    in_daemon(morvane.IntegerQuantilesSortingDigraph, calling_on_NA(standard(300), join_a_construction))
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
elif case.startswith("handler-"):
    # A daemon thread's worker roads, one after the other, hold a
    # construction turn while the program's atexit handler constructs.
    import atexit
    handler_build, daemon_road = case[len("handler-"):].split("-while-")
    small = standard(60)
    builds = {
        "sorting": lambda: morvane.IntegerQuantilesSortingDigraph(small, limitingQuantiles=5).relation,
        "ranking": lambda: lentivo.cQuantilesRankingDigraph(cost_benefit(300, seed=2), quantiles=5).boostedRanking,
    }
    expected = builds[handler_build]()
    def handler():
        print("handler done", builds[handler_build]() == expected, flush=True)
    atexit.register(handler)
    class Nesting(morvane.IntegerQuantilesSortingDigraph):
        # morvane's turn held while a lentivo road runs inside it
        def _computeQuantiles(self, *args, **kw):
            lentivo.SparseIntegerOutrankingDigraph(cost_benefit(1500), Threading=True, nbrOfCPUs=2)
            return morvane.IntegerQuantilesSortingDigraph._computeQuantiles(self, *args, **kw)
    roads = {
        "sorting-road": lambda t=standard(3000): morvane.IntegerQuantilesSortingDigraph(
            t, limitingQuantiles=10, Threading=True, nbrCores=2),
        "sparse-road": lambda t=cost_benefit(3000): lentivo.SparseIntegerOutrankingDigraph(
            t, Threading=True, nbrOfCPUs=2),
        "ranking-road": lambda t=cost_benefit(5000): lentivo.cQuantilesRankingDigraph(t, Threading=True, nbrOfCPUs=2),
        "nested-sparse-road": lambda t=standard(100): Nesting(t),
    }
    def loop(road=roads[daemon_road]):
        while True:
            road()
    in_daemon(loop)
elif case == "ctrl-c-after-parked-guard":
    # The daemon thread is parked at exit right after its pool is made, with
    # Ctrl-C deferred for its road: the deferral goes with the parked road,
    # and a later atexit handler of the program's still gets its Ctrl-C.
    import atexit, multiprocessing.context, signal
    # Ctrl-C raises KeyboardInterrupt here, also when the suite was started
    # with SIGINT ignored (a background job of a shell).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    def handler():
        time.sleep(0.3)
        try:
            os.kill(os.getpid(), signal.SIGINT)
            # Short sleeps: a signal that another thread takes wakes none.
            for _ in range(50):
                time.sleep(0.1)
            print("handler not interrupted", flush=True)
        except KeyboardInterrupt:
            print("handler interrupted", flush=True)
    atexit.register(handler)
    making = threading.Event()
    fork_pool = multiprocessing.context.ForkContext.Pool
    def slow_pool(self, *args, **kw):
        making.set()
        time.sleep(0.5)
        return fork_pool(self, *args, **kw)
    multiprocessing.context.ForkContext.Pool = slow_pool
    g = lentivo.SparseIntegerOutrankingDigraph(cost_benefit(400))
    in_daemon(g.computeMarginalVersusGlobalOutrankingCorrelations, Threading=True, nbrCores=2)
    making.wait(30)
elif case in ("pool-made-slowly", "pool-handler-busy"):
    # The interpreter begins to exit while a daemon thread's pool is being
    # made (its workers forked, its handler threads not yet started) for
    # longer than the hook waits for a road, or while the pool's worker
    # handler is about to replace the workers that have ended: the pool is
    # stopped all the same, and no worker of it (a replacement of a worker
    # killed, above all) outlives the process or prints.
    import multiprocessing.pool
    making = threading.Event()
    Pool = multiprocessing.pool.Pool
    if case == "pool-made-slowly":
        repopulate = Pool._repopulate_pool
        def slow_repopulate(self):
            repopulate(self)
            if threading.current_thread().daemon and not making.is_set():
                making.set()
                time.sleep(3)
        Pool._repopulate_pool = slow_repopulate
    else:
        maintain = Pool._maintain_pool
        def slow_maintain(*args):
            if not making.is_set():
                making.set()
                time.sleep(0.6)
            return maintain(*args)
        Pool._maintain_pool = staticmethod(slow_maintain)
        # Run after the exit stage's hook (registered again as the road
        # starts), before multiprocessing's exit handler: the pool's
        # processes still alive then are replacements forked after the stop.
        import atexit
        def pool_workers_alive():
            time.sleep(1.0)
            alive = [p for p in multiprocessing.active_children() if "PoolWorker" in p.name]
            print("pool workers alive:", len(alive), flush=True)
        atexit.register(pool_workers_alive)
    class Busy(lentivo.SparseIntegerOutrankingDigraph):
        # The workers' tasks outlast the call, so that the exit comes while
        # they run (in the calling process, the task is the usual one).
        def computeCriterion2RankingCorrelation(self, criterion, **kw):
            if os.getpid() != parent:
                time.sleep(30)
            return lentivo.SparseIntegerOutrankingDigraph.computeCriterion2RankingCorrelation(self, criterion, **kw)
    parent = os.getpid()
    g = (Busy if case == "pool-handler-busy" else lentivo.SparseIntegerOutrankingDigraph)(cost_benefit(400))
    in_daemon(g.computeMarginalVersusGlobalOutrankingCorrelations, Threading=True, nbrCores=2)
    making.wait(30)
elif case in ("joined-thread", "executor-jobs"):
    # Threads that threading's shutdown joins, whose roads start as the main
    # thread ends: 3.12 refuses their forks, which they get as plain Python
    # gives them; they are never parked.
    t = standard(300)
    def job():
        time.sleep(0.3)
        try:
            n = len(bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2).actions)
            line = "road done %d" % n
        except RuntimeError as e:
            line = "road refused" if str(e).endswith(" at interpreter shutdown") else "road raised %r" % e
        sys.stdout.write(line + "\n")  # one write: the lines of the jobs never mix
        sys.stdout.flush()
    if case == "joined-thread":
        threading.Thread(target=job).start()
    else:
        import concurrent.futures
        pool = concurrent.futures.ThreadPoolExecutor(2)
        for _ in range(4):
            pool.submit(job)
elif case in ("exit-handlers-by-hand", "subinterpreter-ends"):
    REFUSED_IMPORT = "try:\n    import bivalor\nexcept ImportError:\n    pass\nelse:\n    raise SystemExit('imported')\n"
    # The atexit handlers run by hand, or a subinterpreter that tries to
    # import bivalor (refused: the modules load in the main interpreter
    # only) ends: the interpreter goes on, and so do later roads.
    import atexit
    t = standard(60)
    bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2)
    if case == "exit-handlers-by-hand":
        atexit._run_exitfuncs()
    elif sys.version_info >= (3, 13):
        import _interpreters
        sub = _interpreters.create("legacy")
        _interpreters.run_string(sub, REFUSED_IMPORT)
        _interpreters.destroy(sub)
    else:
        import _xxsubinterpreters
        sub = _xxsubinterpreters.create(isolated=False)
        _xxsubinterpreters.run_string(sub, REFUSED_IMPORT)
        _xxsubinterpreters.destroy(sub)
    later = threading.Thread(target=bivalor.IntegerBipolarOutrankingDigraph, args=(t,),
                             kwargs=dict(Threading=True, nbrCores=2), daemon=True)
    later.start()
    later.join(60)
    print("later road ended:", not later.is_alive(), flush=True)
else:
    raise SystemExit("unknown case " + case)
time.sleep(delay)
sys.stdout.write("main thread ends\n")  # one write: another thread's line never cuts it
sys.stdout.flush()
"""

DAEMON_CASES = ("relation", "ranking", "ranking-turns", "relation-workers", "sorting-workers", "characteristics-workers",
                "correlation-workers", "sparse-workers", "ranking-workers", "correlation-pool", "construction-turn",
                "join-in-callback", "reverse-turns", "road-at-exit", "queue-road-at-exit", "pool-made-slowly")
# The daemon thread's road, and what the program's atexit handler builds.
HANDLER_CASES = ("handler-sorting-while-sorting-road", "handler-ranking-while-sparse-road",
                 "handler-ranking-while-ranking-road", "handler-ranking-while-sorting-road",
                 "handler-sorting-while-nested-sparse-road")
JOINED_CASES = ("joined-thread", "executor-jobs")
INTERRUPTED_CASES = ("ctrl-c-after-parked-guard",)
POOL_CASES = ("pool-handler-busy",)
GOING_ON_CASES = ("exit-handlers-by-hand",) + (("subinterpreter-ends",) if sys.version_info >= (3, 12) else ())
CASES = DAEMON_CASES + HANDLER_CASES + INTERRUPTED_CASES + POOL_CASES + JOINED_CASES + GOING_ON_CASES
ROUNDS = int(os.environ.get("TARQUELL_EXIT_ROUNDS", "0"))
# What a joined thread's road may give: its result, or, from 3.12 on, the
# interpreter's refusal of its fork once the main thread has begun to end.
JOINED_ENDS = {"road done 300"} | ({"road refused"} if sys.version_info >= (3, 12) else set())


def check_output(case, stdout):
    """The child's lines, as the case expects them."""
    lines = stdout.splitlines()
    if case in HANDLER_CASES:
        assert lines == ["main thread ends", "handler done True"]
    elif case in INTERRUPTED_CASES:
        assert lines == ["main thread ends", "handler interrupted"]
    elif case in POOL_CASES:
        assert lines == ["main thread ends", "pool workers alive: 0"]
    elif case in JOINED_CASES:
        assert lines.count("main thread ends") == 1
        ends = [line for line in lines if line != "main thread ends"]
        assert len(ends) == (1 if case == "joined-thread" else 4) and set(ends) <= JOINED_ENDS, lines
    elif case in GOING_ON_CASES:
        assert lines == ["later road ended: True", "main thread ends"]
    else:
        assert lines == ["main thread ends"]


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
        python_command(CHILD, case, "%.3f" % delay),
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
    assert (proc.returncode, stderr) == (0, ""), (case, delay, stdout)
    check_output(case, stdout)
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


# What the exit stage and the worker roads read of the standard library that
# is not its public interface: a version that lacks one of these fails here,
# where the roads would step over the missing name in silence, or take the
# interpreter's refusal of a fork for another error.
STANDARD_LIBRARY_NAMES = r"""
import _thread, atexit, multiprocessing.pool, os, sys, threading, time
assert isinstance(threading._SHUTTING_DOWN, bool) and not threading._SHUTTING_DOWN
# A thread that threading did not start, once it asks for current_thread(),
# is recorded in _active by its identifier, as a _DummyThread.
seen = []
def foreign():
    threading.current_thread()
    seen.append(isinstance(threading._active.get(threading.get_ident()), threading._DummyThread))
_thread.start_new_thread(foreign, ())
deadline = time.monotonic() + 30
while not seen and time.monotonic() < deadline:
    time.sleep(0.01)
assert seen == [True]
pool = multiprocessing.get_context("fork").Pool(1)
try:
    for handler in ("_worker_handler", "_task_handler", "_result_handler"):
        thread = getattr(pool, handler)
        assert isinstance(thread, threading.Thread) and thread._state == multiprocessing.pool.RUN, handler
    assert multiprocessing.pool.TERMINATE != multiprocessing.pool.RUN
    assert callable(pool._change_notifier.put) and callable(pool._terminate.cancel)
    assert [type(p.pid) for p in pool._pool] == [int] and pool._processes == 1
    # The worker handler replaces the workers that end by as many as its list
    # lacks of the count: with a placeholder that never ends in the list, a
    # worker killed is not replaced (what a pool being stopped relies on).
    import signal, types
    pool._pool.append(types.SimpleNamespace(exitcode=None, pid=None, terminate=int, kill=int, join=int, close=int,
                                            is_alive=bool))
    worker = pool._pool[0]
    os.kill(worker.pid, signal.SIGKILL)
    deadline = time.monotonic() + 30
    while worker in pool._pool and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.3)
    assert [type(p).__name__ for p in pool._pool] == ["SimpleNamespace"], pool._pool
    # The killed worker held the task queue's lock, waiting for a task.
    pool._inqueue._rlock.acquire(False)
    pool._inqueue._rlock.release()
finally:
    pool.terminate()
    pool.join()

# The refusal of a start once the main thread has begun to end, seen by a
# daemon thread while the atexit handlers run: the handler lets the thread go
# and waits until it has tried both.
exiting, tried = threading.Event(), threading.Event()
def refused():
    exiting.wait(60)
    for what, start in (("fork", os.fork), ("thread", threading.Thread(target=int).start)):
        try:
            if start() == 0:
                os._exit(0)
            print(what, "started", flush=True)
        except RuntimeError as e:
            print(what, type(e).__name__, str(e).endswith(" at interpreter shutdown"), threading._SHUTTING_DOWN,
                  flush=True)
    tried.set()
threading.Thread(target=refused, daemon=True).start()
atexit.register(lambda: (exiting.set(), tried.wait(60)))
"""


def test_the_standard_library_has_what_the_exit_stage_reads():
    proc = run_child(STANDARD_LIBRARY_NAMES, text=True, env={"PYTHONWARNINGS": "ignore::DeprecationWarning"})
    assert (proc.returncode, proc.stderr) == (0, "")
    if sys.version_info >= (3, 13):
        # The refusal, where it comes, is of its own type.
        assert issubclass(PythonFinalizationError, RuntimeError)  # noqa: F821 (3.13 on)
        assert proc.stdout in ("fork started\nthread started\n",
                               "fork PythonFinalizationError True True\nthread PythonFinalizationError True True\n")
    elif sys.version_info >= (3, 12):
        assert proc.stdout == "fork RuntimeError True True\nthread RuntimeError True True\n"
    else:
        assert proc.stdout == "fork started\nthread started\n"
