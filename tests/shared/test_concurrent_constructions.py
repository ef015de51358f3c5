"""Constructions overlapping in the threads of one process.

lentivo's two sparse constructions and morvane's sorting digraph hand their
context to later steps and to forked workers through module-level names;
each module runs its constructions one at a time (a re-entrant lock per
module, lentivo's taken before morvane's).  Two threads building at once on
their own tableaux must get what they get one after the other, and the
module-level names hold one construction's values, the last one's.  A thread
waiting for the lock stops on Ctrl-C, a construction nested in the same
thread goes on as without the lock, a failing construction leaves the lock
free, the child of a fork made while another thread holds the lock can
construct, a construction that waits in its callback for a construction of
another thread is stopped by Ctrl-C in the main thread, and a daemon thread
left waiting for the lock lets the process exit.

TARQUELL_CONCURRENT_ROUNDS=n runs n rounds of each two-thread case (by
hand, e.g. 200)."""

import copy
import os
import threading

import pytest

import lentivo
import morvane
import quillet
from support import run_child

ROUNDS = int(os.environ.get("TARQUELL_CONCURRENT_ROUNDS", "0"))


def tableaux():
    """The two cost-benefit tableaux: 300 x 7 and 200 x 5."""
    return (quillet.cRandomCBPerformanceTableau(numberOfActions=300, numberOfCriteria=7, seed=1),
            quillet.cRandomCBPerformanceTableau(numberOfActions=200, numberOfCriteria=5, seed=2))


# Each kind: how it is built on a tableau (the sorting digraph on its worker
# road, where its workers read the module context), what of its result is
# compared, and the module-level names that must all be its own when it was
# the last construction.
def build(kind, t, cls=None, **kw):
    construct, options = constructor(kind, cls, **kw)
    return construct(t, **options)


def constructor(kind, cls=None, **kw):
    """The class that build() calls and its keywords."""
    if kind == "sparse":
        return cls or lentivo.SparseIntegerOutrankingDigraph, dict(quantiles=5, **kw)
    if kind == "ranking":
        return cls or lentivo.cQuantilesRankingDigraph, dict(quantiles=5, **kw)
    return cls or morvane.IntegerQuantilesSortingDigraph, dict({"limitingQuantiles": 5, "Threading": True,
                                                                "nbrCores": 2}, **kw)


def result(kind, g):
    if kind == "sparse":
        return (g.boostedRanking, g.decomposition,
                [(k, list(r["subGraph"].actions)) for k, r in g.components.items()])
    if kind == "ranking":
        return (g.boostedRanking, g.decomposition, [r["componentRanking"] for r in g.components.values()])
    return (g.categoryContent, g.sorting, g.relation)


def owns_module_names(kind, g):
    """True when every module-level name holds g's object."""
    if kind == "sorting":
        return all(getattr(morvane, n) is getattr(g, n)
                   for n in ("actions", "criteria", "evaluation", "profiles", "valuationdomain"))
    return lentivo.decomposition is g.decomposition and lentivo.perfTab.evaluation is g.evaluation


KINDS = ["sparse", "ranking", "sorting"]


@pytest.fixture(scope="module")
def references():
    """Each kind's results on the two tableaux, built one after the other."""
    saved = os.cpu_count
    os.cpu_count = lambda: 8  # the sorting digraph's worker road on any machine
    try:
        pair = tableaux()
        return pair, {k: [result(k, build(k, copy.deepcopy(t))) for t in pair] for k in KINDS}
    finally:
        os.cpu_count = saved


# The sorting digraph forks its workers while the other thread lives (it
# waits for the lock, or has not yet reached it); the child runs only the
# worker's own code.
@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded, use of fork:DeprecationWarning")
@pytest.mark.parametrize("kind, rounds", [("sparse", 60), ("ranking", 60), ("sorting", 30)])
def test_two_threads_get_the_results_of_one_after_the_other(kind, rounds, references, cpus, fresh_lentivo_state,
                                                            fast_switching):
    pair, want = references
    rounds = ROUNDS or rounds
    wrong = []
    for r in range(rounds):
        built = [None, None]

        def run(i):
            try:
                built[i] = build(kind, copy.deepcopy(pair[i]))
            except Exception as e:  # noqa: BLE001 - a failure is one of the outcomes compared
                built[i] = e

        threads = [threading.Thread(target=run, args=(i,), daemon=True) for i in (0, 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=300)
        assert not any(t.is_alive() for t in threads), "round %d did not end" % r
        for i in (0, 1):
            got = built[i] if isinstance(built[i], Exception) else result(kind, built[i])
            if got != want[kind][i]:
                wrong.append((r, i, repr(got)[:200]))
        if not wrong:
            # the last construction's names, all of them
            assert sum(owns_module_names(kind, g) for g in built) == 1, "round %d" % r
    assert wrong == [], "%d of %d results differ from the sequential ones" % (len(wrong), 2 * rounds)


# The child scripts below run in a fresh interpreter with a time-out, since
# a lock that is not released, or a wait that does not give up the
# interpreter lock, would hang.  `Held` is a subclass whose hook (called
# inside the construction, with the module's lock held) sets `entered`,
# waits for `go` (at most 120 s) and then sets `unheld`; start_holder()
# builds one on the first tableau in a thread of its own and returns once it
# is held there.
CHILD_COMMON = """
import copy, os, signal, sys, tempfile, threading, time, warnings
import lentivo, morvane
from support import interrupts
import %s as T
""" % __name__ + """
kind = sys.argv[1]
signal.signal(signal.SIGINT, signal.default_int_handler)  # whatever the suite was started with
os.cpu_count = lambda: 8
pair = T.tableaux()
want = [T.result(kind, T.build(kind, copy.deepcopy(t))) for t in pair]
base = {"sparse": lentivo.SparseIntegerOutrankingDigraph, "ranking": lentivo.cQuantilesRankingDigraph,
        "sorting": morvane.IntegerQuantilesSortingDigraph}[kind]
hook = "_computeQuantiles" if kind == "sorting" else "_computeQuantileOrdering"
entered, go, unheld = threading.Event(), threading.Event(), threading.Event()

def held_hook(self, *args, **kw):
    entered.set()
    go.wait(120)
    unheld.set()
    return getattr(base, hook)(self, *args, **kw)

Held = type("Held", (base,), {hook: held_hook})
holder = {}

def hold():
    holder["tableau"] = copy.deepcopy(pair[0])
    holder["result"] = T.result(kind, T.build(kind, holder["tableau"], Held)) == want[0]

def bound_to_holder():
    if kind == "sorting":
        return morvane.evaluation is holder["tableau"].evaluation
    return lentivo.perfTab is holder["tableau"]

def start_holder():
    thread = threading.Thread(target=hold, daemon=True)
    thread.start()
    assert entered.wait(120)
    return thread

def in_thread(f):
    out = []
    def run():
        try:
            out.append(f())
        except Exception as e:
            out.append(type(e).__name__)
    t = threading.Thread(target=run, daemon=True)
    t.start()
    t.join(120)
    return out[0] if out else "no-end"

def second():
    return T.result(kind, T.build(kind, copy.deepcopy(pair[1]))) == want[1]
"""


def run_case(kind, body):
    out = run_child(CHILD_COMMON + body, kind, timeout=300, text=True)
    assert out.returncode == 0, out.stderr
    return out.stdout.split()


@pytest.mark.parametrize("kind", KINDS)
def test_ctrl_c_stops_a_construction_waiting_for_the_lock(kind):
    # The main thread's construction waits while another thread's is held
    # in its hook; SIGINT ends the wait with KeyboardInterrupt, before the
    # waiting construction binds anything.  Then the holder ends right, and
    # another thread constructs.  The handler raises only while the main
    # thread is in the construction's call and the other one still holds
    # (support.interrupts, the signal sent until it lands there): a wait
    # that runs no handler goes on until the holder lets go, and the
    # construction then ends uninterrupted.
    body = """
thread = start_holder()
construct, options = T.constructor(kind)
tableau = copy.deepcopy(pair[1])

def waiting():
    return construct(tableau, **options)

in_the_wait = interrupts.at_the_call(waiting)
interrupts.interrupt(lambda frame: in_the_wait(frame) and not unheld.is_set())
try:
    waiting()
    print("not-interrupted")
except KeyboardInterrupt:
    print("interrupted")
signal.signal(signal.SIGINT, signal.default_int_handler)
print(bound_to_holder())
go.set()
thread.join(120)
print(holder.get("result"), in_thread(second))
"""
    assert run_case(kind, body) == ["interrupted", "True", "True", "True"]


@pytest.mark.parametrize("kind", KINDS)
def test_a_construction_nested_in_the_same_thread_goes_on(kind):
    # A hook that runs after the construction's last read of its context
    # (the short report of a sparse construction, the category order of the
    # sorting relation step in one process) builds another one on the
    # second tableau, in the same thread: both are right, and the outer
    # one, which ends last, holds the module-level names again
    # (test_nested_constructions.py nests them everywhere else).
    body = """
hook2 = "orderedCategoryKeys" if kind == "sorting" else "showShort"
inner = {}

def nested_hook(self, *args, **kw):
    if not inner:
        inner["g"] = T.build(kind, copy.deepcopy(pair[1]))
    return getattr(base, hook2)(self, *args, **kw)

Nested = type("Nested", (base,), {hook2: nested_hook})
if kind == "sorting":
    options = {"Threading": False}
else:
    options = {"save2File": os.path.join(tempfile.mkdtemp(), "short.txt")}
alone = T.result(kind, T.build(kind, copy.deepcopy(pair[0]), **options))
outer = in_thread(lambda: T.build(kind, copy.deepcopy(pair[0]), Nested, **options))
print(T.result(kind, outer) == alone, T.result(kind, inner["g"]) == want[1], T.owns_module_names(kind, outer))
"""
    assert run_case(kind, body) == ["True", "True", "True"]


@pytest.mark.parametrize("kind", KINDS)
def test_ctrl_c_stops_a_callback_that_joins_a_construction_of_another_thread(kind):
    # The hook of the main thread's construction starts a construction of
    # the same module in another thread and joins it: that one waits for the
    # lock the joining thread holds.  SIGINT ends the join in the main
    # thread with KeyboardInterrupt, the outer construction fails with it
    # and frees the lock, and the other one then runs, right and last.  The
    # SIGINT is sent once the hook joins (never before the outer
    # construction has reached its hook, however slow the machine).
    body = """
done, box, joining = threading.Event(), {}, threading.Event()

def other():
    try:
        box["g"] = T.build(kind, copy.deepcopy(pair[1]))
    except Exception as e:
        box["g"] = e
    done.set()

def joining_hook(self, *args, **kw):
    thread = threading.Thread(target=other, daemon=True)
    thread.start()
    joining.set()
    thread.join()
    return getattr(base, hook)(self, *args, **kw)

def interrupt():
    if joining.wait(120):
        time.sleep(0.1)  # the main thread's join() has begun (a signal before it ends the hook all the same)
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

Joining = type("Joining", (base,), {hook: joining_hook})
threading.Thread(target=interrupt, daemon=True).start()
try:
    T.build(kind, copy.deepcopy(pair[0]), Joining)
    print("not-interrupted")
except KeyboardInterrupt:
    print("interrupted")
print(done.wait(120), T.result(kind, box.get("g")) == want[1], T.owns_module_names(kind, box.get("g")))
"""
    assert run_case(kind, body) == ["interrupted", "True", "True", "True"]


@pytest.mark.parametrize("kind", KINDS)
def test_a_daemon_thread_left_waiting_for_the_lock_lets_the_process_exit(kind):
    # One daemon thread holds the lock for ever (in its hook), another waits
    # for it; the program ends.  The waiting thread must not take the
    # interpreter lock back while the interpreter finalizes: the process
    # would abort.
    body = """
start_holder()
threading.Thread(target=second, daemon=True).start()
time.sleep(0.3)
print("exit")
"""
    assert run_case(kind, body) == ["exit"]


@pytest.mark.parametrize("kind", KINDS)
def test_a_failing_construction_leaves_the_lock_free(kind):
    # The hook raises in one thread; a construction in another thread then
    # runs (it would wait for ever on a lock left held).
    body = """
def failing_hook(self, *args, **kw):
    raise ValueError("a failing hook")

Failing = type("Failing", (base,), {hook: failing_hook})
print(in_thread(lambda: T.build(kind, copy.deepcopy(pair[0]), Failing)), in_thread(second))
"""
    assert run_case(kind, body) == ["ValueError", "True"]


@pytest.mark.parametrize("kind", KINDS)
def test_the_child_of_a_fork_constructs_while_a_parent_thread_holds_the_lock(kind):
    # Forked while another thread is held inside its construction, the
    # child (where that thread does not exist) constructs and gets the
    # right result; the holder then ends right in the parent.
    body = """
thread = start_holder()
with warnings.catch_warnings():
    warnings.filterwarnings("ignore", message="This process .* is multi-threaded", category=DeprecationWarning)
    pid = os.fork()
if pid == 0:
    os._exit(0 if second() else 3)
deadline = time.monotonic() + 120
while True:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        print(os.waitstatus_to_exitcode(status))
        break
    if time.monotonic() > deadline:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        print("hung")
        break
    time.sleep(0.05)
go.set()
thread.join(120)
print(holder.get("result"))
"""
    assert run_case(kind, body) == ["0", "True"]
