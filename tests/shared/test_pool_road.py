"""The pool road (lentivo's criterion correlations on a process pool of the
fork context) with workers that die as they start, workers killed while the
pool's task queue holds tasks larger than its pipe, and Ctrl-C of a terminal
(SIGINT to the whole process group).  Each scenario runs a few times in a
child process of its own with a time-out, so that a call that never ends
fails the test; the times are measured by bench/worker_failures.py."""

import json
import re

import pytest

from support import run_child

HANG = 240  # seconds for a whole scenario: far beyond its calls' answers

# The worker of the pool that the error names, and how it ended.
NAMED = re.compile(r"ForkPoolWorker-\d+ \(pid \d+\)")
# A worker that ended before the road's watch began, named by its replacement.
REPLACED = re.compile(r"^ChildProcessError: a worker of the pool ended before the results arrived: the pool started "
                      r"worker ForkPoolWorker-\d+ \(pid \d+\) in its place, which ")

# Every process forked from the caller ends at its start, as a worker that
# crashes or is killed before it runs anything; the pool's worker handler
# replaces each with another that ends the same way.
DYING_AT_START = r"""
import json, os, signal, sys, threading, time
import quillet, lentivo, support
end = sys.argv[1]
g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=300, seed=1),
                                           quantiles=5)
os.register_at_fork(after_in_child=(lambda: os._exit(7)) if end == "exit"
                    else (lambda: os.kill(os.getpid(), signal.SIGKILL)))
out = []
for _ in range(3):
    try:
        g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=2)
        got = "returned"
    except BaseException as e:
        got = "%s: %s" % (type(e).__name__, e)
    deadline = time.monotonic() + 30  # the pool's threads, once stopped, end at once
    while threading.active_count() > 1 and time.monotonic() < deadline:
        time.sleep(0.01)
    out.append([got, support.children(), threading.active_count()])
print(json.dumps(out))
"""


@pytest.mark.parametrize("end, how", [("exit", "exited with code 7"), ("signal", "was killed by signal 9")])
def test_workers_that_die_as_they_start_fail_the_call_with_the_worker_named(end, how):
    proc = run_child(DYING_AT_START, end, timeout=HANG, text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    for got, children, threads in json.loads(proc.stdout):
        # A worker the road watched is named with how it ended.  One that died
        # before the watch began is gone from the pool, its end unknown: the
        # error names the worker started in its place.  Which of the two a
        # call meets is the scheduler's choice.
        assert got.startswith("ChildProcessError: ") and NAMED.search(got), got
        assert how in got or REPLACED.search(got), got
        assert (children, threads) == ([], 1), got


# A busy worker killed while the task handler is writing a task of a few
# megabytes (each task pickles the whole digraph) into the pool's task queue:
# the error names it, and the stop leaves no process and no thread of the
# pool behind (the pool's terminate() alone leaves its task handler, and its
# own thread, blocked on that write for ever once the workers are gone).  The
# workers keep their first task until they are stopped, so that the task
# handler is blocked on that write, with tasks left to write, whenever the
# kill comes (the call cannot end before it), and a worker marks itself busy
# in the directory named by the first argument, which tells the one killed.
KILLED_WITH_LARGE_TASKS = r"""
import json, linecache, os, signal, sys, threading, time
import quillet, lentivo, support
marks, source, parent = sys.argv[1], sys.argv[2], os.getpid()
if source == "without source":
    # A program frozen to compiled files, or an image without the standard
    # library's .py files: no source line is found for any code.
    linecache.getline = lambda *args, **kwargs: ""
    linecache.getlines = lambda *args, **kwargs: []

class Busy(lentivo.SparseIntegerOutrankingDigraph):
    def computeCriterion2RankingCorrelation(self, criterion, **kw):
        if os.getpid() != parent:
            open(os.path.join(marks, str(os.getpid())), "w").close()
            time.sleep(600)
        return lentivo.SparseIntegerOutrankingDigraph.computeCriterion2RankingCorrelation(self, criterion, **kw)

g = Busy(quillet.cRandomCBPerformanceTableau(numberOfActions=1500, seed=1), quantiles=10)
assert len(g.criteria) > 3  # tasks left in the queue while the three workers keep theirs
out = []
for _ in range(3):
    for mark in os.listdir(marks):
        os.unlink(os.path.join(marks, mark))
    killed = []

    def strike():
        while len(os.listdir(marks)) < 3:
            time.sleep(0.001)
        killed.append(int(os.listdir(marks)[0]))
        os.kill(killed[0], signal.SIGKILL)

    killer = threading.Thread(target=strike)
    killer.start()
    try:
        g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=3)
        got = "returned"
    except BaseException as e:
        got = "%s: %s" % (type(e).__name__, e)
    killer.join()
    deadline = time.monotonic() + 30
    while threading.active_count() > 1 and time.monotonic() < deadline:
        time.sleep(0.01)
    out.append([got, killed, support.children(), threading.active_count()])
print(json.dumps(out))
"""


@pytest.mark.parametrize("source", ["shipped", "without source"])
def test_a_worker_killed_while_large_tasks_are_queued_leaves_no_thread_of_the_pool(tmp_path, source):
    proc = run_child(KILLED_WITH_LARGE_TASKS, str(tmp_path), source, timeout=HANG, text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    for got, killed, children, threads in json.loads(proc.stdout):
        assert got.startswith("ChildProcessError: ") and "(pid %d)" % killed[0] in got, got
        assert "was killed by signal 9" in got, got
        assert (children, threads) == ([], 1), got


# Ctrl-C on a terminal: SIGINT to the whole process group (the child makes a
# group of its own) once the pool's workers run.  The caller gets the
# KeyboardInterrupt and stops the workers, which print nothing.
INTERRUPTED_GROUP = r"""
import os, signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import quillet, lentivo, support
os.setpgrp()
g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=900, seed=1),
                                           quantiles=5)

def ctrl_c(after):
    while len(support.children()) < 2:
        time.sleep(0.001)
    time.sleep(after)
    os.killpg(os.getpgrp(), signal.SIGINT)

for after in (0.0, 0.05, 0.15):
    interrupter = threading.Thread(target=ctrl_c, args=(after,))
    interrupter.start()
    try:
        g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=2)
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("KeyboardInterrupt", support.children(), flush=True)
    interrupter.join()
"""


def test_ctrl_c_of_the_terminal_is_the_callers_alone_and_the_workers_print_nothing():
    proc = run_child(INTERRUPTED_GROUP, timeout=HANG, text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.splitlines() == ["KeyboardInterrupt []"] * 3, proc.stderr[-3000:]
    assert "ForkPoolWorker" not in proc.stderr and "Traceback" not in proc.stderr, proc.stderr[-3000:]



# The pool road in the main thread while bivalor's worker road runs over and
# over in another thread: the pool's watch and its stops take the pool's own
# processes only, never the other road's workers (which are children of this
# process too, forked meanwhile).
BESIDE_ANOTHER_ROAD = r"""
import json, threading
import quillet, bivalor, lentivo
t = quillet.cRandomPerformanceTableau(numberOfActions=120, seed=2)
g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=900, seed=1),
                                           quantiles=5)
expected = g.computeMarginalVersusGlobalOutrankingCorrelations()
reference = bivalor.IntegerBipolarOutrankingDigraph(t).relation
done, errors, same = threading.Event(), [], []

def other_road():
    while not done.is_set():
        try:
            same.append(bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2).relation == reference)
        except BaseException as e:
            errors.append(repr(e))

thread = threading.Thread(target=other_road)
thread.start()
try:
    got = [g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=2) == expected
           for _ in range(4)]
finally:
    done.set()
    thread.join()
print(json.dumps([got, errors, bool(same) and all(same)]))
"""


def test_the_pool_road_beside_another_modules_road_takes_none_of_its_workers():
    proc = run_child(BESIDE_ANOTHER_ROAD, timeout=HANG, text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert json.loads(proc.stdout) == [[True] * 4, [], True], proc.stderr[-3000:]


# Each process forked from the caller reports, first thing after its fork,
# which thread forked it and whether SIGINT is kept from it, ignored or
# blocked (into the file named by the first argument).  One worker is killed, so that the pool's worker
# handler forks its replacement, unless the road stops the pool first: the
# call is made again until a replacement has been forked (ten times at most).
FORKED_IGNORING_SIGINT = r"""
import os, signal, sys, threading, time
# The caller's own SIGINT is not ignored (the suite may have been started with
# SIGINT ignored, which its children inherit): the workers' is their road's.
signal.signal(signal.SIGINT, signal.default_int_handler)
import quillet, lentivo, support
reports = sys.argv[1]

def report():
    with open("/proc/self/status") as f:
        masks = {l.split(":")[0]: int(l.split()[1], 16) for l in f if l.startswith(("SigIgn:", "SigBlk:"))}
    kept = (masks["SigIgn"] | masks["SigBlk"]) >> (signal.SIGINT - 1) & 1
    line = b"%s %d\n" % (threading.current_thread().name.encode(), kept)
    fd = os.open(reports, os.O_WRONLY | os.O_APPEND | os.O_CREAT)
    os.write(fd, line)
    os.close(fd)

os.register_at_fork(after_in_child=report)
g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=900, seed=1),
                                           quantiles=5)
for calls in range(1, 11):
    def strike():
        while len(support.children()) < 2:
            time.sleep(0.001)
        time.sleep(0.1)
        os.kill(support.children()[0], signal.SIGKILL)

    killer = threading.Thread(target=strike)
    killer.start()
    try:
        g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=2)
    except ChildProcessError:
        pass
    killer.join()
    with open(reports) as f:
        if "(_handle_workers)" in f.read():
            break
print(calls)
"""


def test_pool_workers_and_their_replacements_keep_sigint_away_from_their_fork_on(tmp_path):
    reports = tmp_path / "forks"
    proc = run_child(FORKED_IGNORING_SIGINT, str(reports), timeout=HANG, text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    forks = [line.rsplit(" ", 1) for line in reports.read_text().splitlines()]
    # Every fork keeps SIGINT away, the creator's and the replacements', of
    # which there is one at least; how many of each there are is up to when
    # the kill lands.
    creator = [ignored for name, ignored in forks if name == "MainThread"]
    handler = [ignored for name, ignored in forks if name.endswith("(_handle_workers)")]
    assert creator and set(creator) == {"1"} and handler and set(handler) == {"1"}, forks


# What the pool road reads of the standard library that is not its public
# interface, beside what the exit stage reads (test_exit_with_daemon_threads):
# a version that lacks one of these fails here, where the road would step
# over the missing name (no drain of the task queue, no early stop).
STANDARD_LIBRARY_NAMES = r"""
import dis, inspect, multiprocessing.pool, sys, threading
Pool = multiprocessing.pool.Pool
# terminate() takes the task queue's read lock, drains the queue once, then
# sets the result handler's state to TERMINATE.
drain = inspect.getsource(Pool._help_stuff_finish)
assert "inqueue._rlock.acquire()" in drain and "inqueue._reader.recv()" in drain, drain
ending = inspect.getsource(Pool._terminate_pool)
assert 0 <= ending.index("_help_stuff_finish(") < ending.index("result_handler._state = TERMINATE"), ending
# The road knows terminate() waits for the lock by the position of that
# frame: the call that follows the load of "acquire" in the compiled code.
instructions = list(dis.get_instructions(Pool._help_stuff_finish.__code__))
loads = [k for k, i in enumerate(instructions) if i.argval == "acquire"]
assert loads and any(i.opname.startswith("CALL") for i in instructions[loads[0] + 1:]), instructions
pool = multiprocessing.get_context("fork").Pool(1)
try:
    assert type(sys._current_frames()) is dict
    assert type(pool._worker_handler.ident) is int and isinstance(pool._worker_handler, threading.Thread)
    assert type(pool._inqueue._reader.fileno()) is int and pool._task_handler.is_alive()
    assert [type(p.sentinel) for p in pool._pool] == [int] and type(pool._processes) is int
    assert pool._result_handler._state == multiprocessing.pool.RUN
finally:
    pool.terminate()
    pool.join()
print("ok")
"""


def test_the_standard_library_has_what_the_pool_road_reads():
    proc = run_child(STANDARD_LIBRARY_NAMES, text=True)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "ok\n", "")
