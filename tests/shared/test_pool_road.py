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
        assert got.startswith("ChildProcessError: ") and NAMED.search(got) and how in got, got
        assert (children, threads) == ([], 1), got


# A busy worker killed while the task handler may be writing a task of a few
# megabytes (each task pickles the whole digraph) into the pool's task queue:
# the error names it, and the stop leaves no process and no thread of the
# pool behind (the pool's terminate() alone leaves its task handler, and its
# own thread, blocked on that write for ever once the workers are gone).
KILLED_WITH_LARGE_TASKS = r"""
import json, os, signal, sys, threading, time
import quillet, lentivo, support
g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=1500, seed=1),
                                           quantiles=10)
start = time.monotonic()
g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=3)
call = time.monotonic() - start
out = []
for _ in range(3):
    killed = []

    def strike():
        while len(support.children()) < 3:
            time.sleep(0.001)
        time.sleep(call / 3)
        killed.append(support.children()[0])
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


def test_a_worker_killed_while_large_tasks_are_queued_leaves_no_thread_of_the_pool():
    proc = run_child(KILLED_WITH_LARGE_TASKS, timeout=HANG, text=True)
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
