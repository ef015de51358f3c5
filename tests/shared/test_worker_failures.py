"""Worker processes that die or are interrupted, on every worker road of the
four modules: a worker killed with SIGKILL is named in the error at once (the
other workers, which would otherwise stay busy for ten minutes, are stopped),
and Ctrl-C ends the call with KeyboardInterrupt; either way no worker process
and no file is left behind.  A program's own signal handlers are kept: a
handler's error reaches the caller, a worker the road stops runs none of the
caller's handlers, and a handler's error that cuts a step of the road short
leaves no worker behind.  The roads run in child processes
(support/worker_roads.py), whose SIGINT handler is the default one whatever the
suite was started with.  The times from the fault to the error are measured
by bench/worker_failures.py; here a generous time-out only catches a hang."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

from support.processes import child_json, children, run_child, started_at, started_child

# The worker roads' child program (support/worker_roads.py).
ROADS = "support.worker_roads"
HANG = 120  # seconds: far beyond any road's answer, far below its workers' stall

# road: the error a killed worker gives, and the name its missing file starts with
KILLED = {
    "relation": ("FileNotFoundError", "splitRelation-"),
    "ordinal correlation": ("FileNotFoundError", "splitCorrelation-"),
    "sorting digraph": ("FileNotFoundError", "split"),
    "sorting characteristics": ("FileNotFoundError", "sorting-"),
    "sparse outranking": ("FileNotFoundError", "splitComponent-"),
    "quantiles ranking": ("FileNotFoundError", "splitComponent-"),
    "criterion correlations pool": ("ChildProcessError", None),
}

# how a worker's result file is damaged: the reader's error it gives, type and text
DAMAGES = {
    "truncated": ("UnpicklingError", "pickle data was truncated"),
    "emptied": ("EOFError", "Ran out of input"),
    "bit-flipped": ("ValueError", "unsupported pickle protocol: 133"),
    "bad text": ("UnicodeDecodeError", "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte"),
    "oversized frame": ("UnpicklingError", "pickle data was truncated"),
}
# roads whose tasks are taken by any of their workers from one queue
QUEUE_ROADS = {"sparse outranking", "quantiles ranking"}

# seconds after the call starts, or ("busy", s): s seconds after a worker is busy
MOMENTS = [0.0, 0.002, 0.01, 0.03, ["busy", 0.0], ["busy", 0.02]]


def run_roads(calls, tmp_path):
    """The reports of worker_roads' functions, run in one child process."""
    area, marks = tmp_path / "area", tmp_path / "marks"
    area.mkdir()
    marks.mkdir()
    env = dict(TMPDIR=str(area), WORKER_MARKS=str(marks), WORKER_ROADS_TIMEOUT=str(HANG - 10))
    return child_json(None, json.dumps(calls), module=ROADS, timeout=HANG, env=env)


def test_a_killed_worker_is_named_and_the_others_are_stopped(tmp_path):
    reports = run_roads([["kill_one_worker", [road]] for road in KILLED], tmp_path)
    for (road, (error, prefix)), r in zip(KILLED.items(), reports):
        assert r["error"] == error, (road, r)
        assert "(pid %d)" % r["killed"] in r["message"] and "was killed by signal 9" in r["message"], (road, r)
        if prefix:
            # the interpreter's error for the missing result file
            assert r["errno"] == "ENOENT" and r["filename"].startswith(prefix), (road, r)
            assert r["filename"] in r["message"] and "without writing its result" in r["message"], (road, r)
        assert (r["children"], r["files"]) == ([], []), (road, r)


@pytest.mark.parametrize("road", sorted(set(KILLED) - {"criterion correlations pool"}))
def test_a_damaged_result_file_is_named_with_its_worker(tmp_path, road):
    # One worker damages its result file once written, while the others run
    # (the parent reads the files once all have ended): the reader's error,
    # of its own type and with its own text first, names the file and the
    # worker (on a queue road, the workers any of which took the task), the
    # reader's error as its cause.  A frame claiming 2**62 bytes is refused
    # as truncated, as pickle.loads refuses it, not by a MemoryError.
    reports = run_roads([["damage_one_file", [road, how]] for how in DAMAGES], tmp_path)
    for (how, (error, reader)), r in zip(DAMAGES.items(), reports):
        assert (r["error"], r["cause"], r["context is cause"]) == (error, [error, reader], True), (how, r)
        assert r["message"].startswith(reader + ": ") and r["message"].endswith("/%s'" % r["file"]), (how, r)
        if road in QUEUE_ROADS:
            named = "one of the workers (pid "
            assert str(r["damaged"]) in r["message"].split(named)[1].split(")")[0].split(", "), (how, r)
        else:
            named = "worker %s (pid %d) exited with code 0" % (r["file"].split("-")[-1][:-3], r["damaged"])
        assert named in r["message"] and "left a result file that cannot be read" in r["message"], (how, r)
        assert (r["children"], r["files"]) == ([], []), (how, r)


@pytest.mark.parametrize("road", sorted(KILLED))
def test_ctrl_c_at_any_moment_ends_the_call_and_leaves_nothing(tmp_path, road):
    for moment, r in zip(MOMENTS, run_roads([["interrupt", [road, m]] for m in MOMENTS], tmp_path)):
        assert r == {"outcome": "KeyboardInterrupt", "seconds": r["seconds"], "children": [], "files": []}, moment


@pytest.mark.parametrize("road", sorted(KILLED))
def test_no_worker_outlives_a_caller_killed_by_sigterm(tmp_path, road):
    # The caller has no SIGTERM handler: it dies at once, without stopping
    # its workers, which stall on after their parent is gone unless the
    # system ends them.
    area, marks = tmp_path / "area", tmp_path / "marks"
    area.mkdir()
    marks.mkdir()
    env = dict(TMPDIR=str(area), WORKER_MARKS=str(marks), WORKER_STALL_ALONE="1", WORKER_ROADS_TIMEOUT=str(HANG))
    workers = {}
    try:
        with started_child(None, json.dumps([["until_killed", [road]]]), module=ROADS, env=env, timeout=2 * HANG,
                           stdout=subprocess.DEVNULL) as caller:
            deadline = time.monotonic() + HANG
            while not os.listdir(marks) and caller.poll() is None and time.monotonic() < deadline:
                time.sleep(0.01)
            assert os.listdir(marks) and caller.poll() is None, caller.stderr.read().decode(errors="replace")[-3000:]
            workers = {p: started_at(p) for p in children(caller.pid)}
            assert {int(p) for p in os.listdir(marks)} <= set(workers)
            caller.send_signal(signal.SIGTERM)
            assert caller.wait(timeout=HANG) == -signal.SIGTERM
        deadline = time.monotonic() + 30
        while any(started_at(p) == s for p, s in workers.items()) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert [p for p, s in workers.items() if started_at(p) == s] == []
    finally:
        for p, s in workers.items():
            if s is not None and started_at(p) == s:
                os.kill(p, signal.SIGKILL)


# A worker forked the way a pool's worker handler forks one that replaces a
# worker that ended: by a thread other than the one that created the pool,
# which ends before the worker.  It prints the worker's pid, then whether the
# worker still answers once that thread has ended.
REPLACEMENT_WORKER = r"""
import multiprocessing, os, threading, time
import lentivo
ctx = multiprocessing.get_context("fork")
caller, creator = os.getpid(), threading.get_ident()
ours, theirs = ctx.Pipe()  # no lock that a killed worker could keep

def work():
    lentivo._die_with_parent(caller, creator)
    theirs.send("ready")
    theirs.recv()
    theirs.send("pong")
    time.sleep(600)

def fork():
    worker = ctx.Process(target=work)
    worker.start()
    assert ours.recv() == "ready"
    print(worker.pid, flush=True)

forker = threading.Thread(target=fork)
forker.start()
forker.join()
time.sleep(0.5)  # a signal sent as the forking thread ended has arrived by now
ours.send("ping")
print("answers" if ours.poll(30) and ours.recv() == "pong" else "silent", flush=True)
time.sleep(600)
"""


def test_a_pool_worker_forked_by_another_thread_outlives_that_thread_not_its_caller():
    # Killed as its forking thread ends, a replacement worker waiting for a
    # task would take the lock of the pool's task queue with it, and the
    # pool's shutdown would wait for that lock.
    worker, start = None, None
    try:
        with started_child(REPLACEMENT_WORKER, text=True, timeout=HANG) as caller:
            worker = int(caller.stdout.readline())
            start = started_at(worker)
            assert caller.stdout.readline().strip() == "answers"
            caller.kill()
            caller.wait(timeout=HANG)
        deadline = time.monotonic() + 30
        while started_at(worker) == start and time.monotonic() < deadline:
            time.sleep(0.02)
        assert started_at(worker) != start, "the worker outlived its caller"
    finally:
        if worker is not None and start is not None and started_at(worker) == start:
            os.kill(worker, signal.SIGKILL)


# A signal whose handler (the program's own, which counts its calls and
# raises: SystemExit for SIGTERM, KeyboardInterrupt for SIGINT) has not run
# yet when a worker road starts its first worker: stdout's flush(), C code
# through and through, raises it once at the start, so the handler runs only
# where the road's Ctrl-C deferral begins and checks the signals.
SIGNAL_AT_A_DEFERRAL = r"""
import ctypes, itertools, json, multiprocessing, signal, sys
import bivalor, quillet
signum = getattr(signal, sys.argv[1])
error = {"SIGTERM": SystemExit, "SIGINT": KeyboardInterrupt}[sys.argv[1]]
calls = []

def mine(signum, frame):
    calls.append(signum)
    raise error("mine %d" % len(calls))

signal.signal(signum, mine)
t = quillet.cRandomPerformanceTableau(numberOfActions=10, numberOfCriteria=3, seed=1)

class Out:
    def write(self, text):
        return sys.__stdout__.write(text)

out = Out()
out.flush = itertools.chain(map(ctypes.CDLL(None)["raise"], [signum]), itertools.repeat(0)).__next__
sys.stdout = out
try:
    bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2)
    outcome = "returned"
except error as e:
    outcome = str(e)
sys.stdout = sys.__stdout__
print(json.dumps([outcome, len(calls), len(multiprocessing.active_children())]))
"""


@pytest.mark.parametrize("signame", ["SIGTERM", "SIGINT"])
def test_a_signal_handlers_error_met_by_the_ctrl_c_deferral_is_raised_once_after_it(signame):
    # SIGTERM: the handler's SystemExit was reported as unraisable and lost,
    # the call returned.  SIGINT: the handler's KeyboardInterrupt was dropped
    # and the signal raised again after the deferral, the handler ran twice
    # for one signal.
    assert child_json(SIGNAL_AT_A_DEFERRAL, signame, timeout=HANG) == ["mine 1", 1, 0]


def test_lentivo_forks_no_more_workers_than_jobs(tmp_path):
    """A huge worker count starts one component worker per component and a
    pool of one process per criterion; the counts reported stay the ones
    asked for, and the results those of two workers."""
    result = child_json("""
        import json, multiprocessing, multiprocessing.context as mc
        import lentivo, quillet
        started, pools = [], []
        start, Pool = mc.ForkProcess.start, mc.BaseContext.Pool
        def counting_start(self):
            if getattr(self, "_target", None) in (lentivo._worker, lentivo._worker1):
                started.append(1)
            assert len(started) < 100, "too many workers"
            start(self)
        def counting_pool(self, processes=None, *args, **kw):
            pools.append(processes)
            assert processes < 100, "too many pool processes"
            return Pool(self, processes, *args, **kw)
        mc.ForkProcess.start, mc.BaseContext.Pool = counting_start, counting_pool
        out = {}
        for cls in (lentivo.SparseIntegerOutrankingDigraph, lentivo.cQuantilesRankingDigraph):
            t = quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=1)
            del started[:]
            g = cls(t, quantiles=5, minimalComponentSize=3, Threading=True, nbrOfCPUs=10**6)
            workers = len(started)
            h = cls(quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=1), quantiles=5,
                    minimalComponentSize=3, Threading=True, nbrOfCPUs=2)
            del pools[:]
            c = g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=10**6)
            out[cls.__name__] = [g.nbrOfCPUs, g.nbrComponents, workers,
                                 g.boostedRanking == h.boostedRanking, pools, len(g.criteria),
                                 c == g.computeMarginalVersusGlobalOutrankingCorrelations()]
        out["left"] = len(multiprocessing.active_children())
        print(json.dumps(out))
        """, cwd=tmp_path, timeout=HANG)
    assert result.pop("left") == 0
    for name, (cpus, nc, workers, same, pools, criteria, same_correlations) in result.items():
        assert nc > 1 and (cpus, workers, same) == (10**6, nc, True), name
        assert (pools, same_correlations) == ([criteria], True), name


def test_lentivo_workers_take_a_bytes_directory_that_is_not_utf8(tmp_path):
    result = child_json("""
        import json, os
        import lentivo, quillet
        os.mkdir(b"td\\xff")
        out = []
        for cls in (lentivo.SparseIntegerOutrankingDigraph, lentivo.cQuantilesRankingDigraph):
            make = lambda **kw: cls(quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=2), quantiles=5, **kw)
            g = make(Threading=True, nbrOfCPUs=2, tempDir=b"td\\xff")
            out.append([g.boostedRanking == make().boostedRanking, os.listdir(b"td\\xff")])
        print(json.dumps(out))
        """, cwd=tmp_path, timeout=HANG)
    assert result == [[True, []], [True, []]]


@pytest.mark.parametrize("road", sorted(KILLED))
def test_a_fatal_error_of_the_clean_up_after_ctrl_c_takes_the_place_of_the_interrupt(tmp_path, road):
    # As in a finally: block: a SIGTERM handler's SystemExit raised in the
    # clean-up (the pool's terminate(), the directory's removal) replaces the
    # KeyboardInterrupt, which becomes its context; an ordinary error of the
    # clean-up never hides it.  The SystemExit was printed and dropped.  Cut
    # short before its work ("SIGTERM first"), the directory's removal is
    # made again: it stayed behind.
    faults = ["SIGTERM"] if road == "criterion correlations pool" else ["SIGTERM", "OSError", "SIGTERM first"]
    reports = run_roads([["interrupt_failing_clean_up", [road, fault]] for fault in faults], tmp_path)
    for fault, r in zip(faults, reports):
        if fault.startswith("SIGTERM"):
            assert (r["outcome"], r["context"]) == ("SystemExit: term", "KeyboardInterrupt"), r
        else:
            assert r["outcome"] == "KeyboardInterrupt" and r["context"] != "OSError", r
        assert (r["children"], r["files"]) == ([], []), (fault, r)


@pytest.mark.parametrize("error", ["KeyboardInterrupt", "SystemExit"])
def test_a_fatal_error_of_a_stop_with_no_error_on_its_way_is_raised_after_it(tmp_path, error):
    # The stop of the other workers once one has died cannot raise: its
    # KeyboardInterrupt was handed on by running the SIGINT handler (the
    # program's, which raised nothing here, so the interrupt was lost), its
    # SystemExit printed and dropped.  Either is raised by the interpreter
    # at its next check, the SIGINT handler not run.
    (r,) = run_roads([["kill_one_worker_failing_stop", ["relation", error]]], tmp_path)
    assert r == {"outcome": error + ": the stop", "handler calls": 0, "children": [], "files": []}


# A worker road run on another thread, its Ctrl-C deferral kept alive (the
# temporary directory, which is made with Ctrl-C deferred, waits) while the
# main thread gives SIGINT the system's default action.  The deferral begins
# with the interpreter's handler in place, also when the suite was started
# with SIGINT ignored (which its children inherit).
SIGINT_ACTION_SET_DURING_A_DEFERRAL = r"""
import os, signal, tempfile, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import bivalor, quillet
t = quillet.cRandomPerformanceTableau(numberOfActions=10, numberOfCriteria=3, seed=1)
inside, go = threading.Event(), threading.Event()
made = tempfile.TemporaryDirectory

def waiting(*args, **kwargs):
    inside.set()
    go.wait(60)
    return made(*args, **kwargs)

tempfile.TemporaryDirectory = waiting
road = threading.Thread(target=lambda: bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2))
road.start()
assert inside.wait(60)
signal.signal(signal.SIGINT, signal.SIG_DFL)
go.set()
road.join()
os.kill(os.getpid(), signal.SIGINT)
time.sleep(10)
print("alive")
"""


def test_a_sigint_action_set_while_another_thread_defers_ctrl_c_is_kept():
    # The end of the deferral put the interpreter's handler back: the SIGINT
    # was then "ignored due to race condition" instead of ending the process.
    proc = run_child(SIGINT_ACTION_SET_DURING_A_DEFERRAL, text=True, timeout=HANG)
    assert (proc.returncode, proc.stdout) == (-signal.SIGINT, ""), proc.stderr[-3000:]


# Ctrl-C during the criterion correlations' pool (the handler raises only
# within the call: support.interrupts), and SIGTERM once it has raised,
# whose handler raises SystemExit: that SystemExit is raised inside the
# pool's clean-up, or, should the clean-up be over, in the finally: block
# below, which waits for it.  Either way it is what the program gets.  (Now and then the SIGTERM
# comes while the KeyboardInterrupt is still on its way out of the wait of
# threading's Condition, whose lock the SystemExit then keeps from being
# taken back: the program gets that Condition's RuntimeError, the SystemExit
# as its context.)  It prints the chain of the error's contexts.
SIGTERM_AFTER_CTRL_C_ON_THE_POOL = r"""
import json, os, signal, threading, time
import lentivo, quillet
from support import interrupts

def term(signum, frame):
    raise SystemExit("term")

signal.signal(signal.SIGTERM, term)
g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=500, seed=2))
g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=3)
interrupted = interrupts.interrupt(interrupts.in_calls_given(lambda: g))
termed = threading.Event()

def sender():
    while not interrupts.has_raised(interrupted):
        time.sleep(0.001)
    os.kill(os.getpid(), signal.SIGTERM)
    termed.set()

threading.Thread(target=sender, daemon=True).start()
try:
    try:
        g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=3)
    finally:
        if interrupted["raised"]:
            termed.wait(60)
            time.sleep(0.05)  # the interpreter's next checks
    print(json.dumps([]))
except BaseException as e:
    chain = []
    while e is not None and len(chain) < 10:
        chain.append("%s: %s" % (type(e).__name__, e) if str(e) else type(e).__name__)
        e = e.__context__
    print(json.dumps(chain))
"""


def test_a_sigterm_handlers_error_after_ctrl_c_on_the_pool_is_what_the_program_gets():
    # It was printed to stderr and the program got KeyboardInterrupt.
    proc = run_child(SIGTERM_AFTER_CTRL_C_ON_THE_POOL, text=True, timeout=HANG)
    assert proc.returncode == 0, proc.stderr[-3000:]
    chain = json.loads(proc.stdout)
    assert chain[:2] == ["SystemExit: term", "KeyboardInterrupt"] or chain[:2] == [
        "RuntimeError: release unlocked lock", "SystemExit: term"], (chain, proc.stderr[-3000:])


# Two threads whose worker roads fail at once (a relation value that cannot
# be written for the workers, once the temporary directory is made), whose
# directories' removals, each raising SystemExit, overlap: the removal of
# thread a begins, that of thread b begins while a's waits, then a's ends
# before b's.  Then a third one fails on the main thread.
OVERLAPPING_FAILURE_ROADS = r"""
import json, shutil, tempfile, threading
import morvane, quillet

q = morvane.IntegerQuantilesSortingDigraph(quillet.cRandomPerformanceTableau(numberOfActions=10, numberOfCriteria=3,
                                                                           seed=1), StoreSorting=False)
# A value that cannot be written for the workers: each road fails at its
# dump, once its directory is made.
row = next(iter(q.relation.values()))
row[next(iter(row))] = lambda: 0
steps = {name: (threading.Event(), threading.Event()) for name in ("a", "b", "MainThread")}
steps["MainThread"][1].set()

class Waiting:
    # The removal tells that it has begun, waits for its go, then raises.
    def __init__(self, dir=None):
        self.name = tempfile.mkdtemp(dir=dir)
        self.thread = threading.current_thread().name

    def cleanup(self):
        shutil.rmtree(self.name)
        began, go = steps[self.thread]
        began.set()
        go.wait(60)
        raise SystemExit("removal in " + self.thread)

tempfile.TemporaryDirectory = Waiting
outcomes = {}

def road():
    try:
        q.computeSortingCharacteristics(Threading=True, nbrOfCPUs=2)
    except BaseException as e:
        outcomes[threading.current_thread().name] = "%s: %s" % (type(e).__name__, e)

a = threading.Thread(target=road, name="a")
a.start()
steps["a"][0].wait(60)
b = threading.Thread(target=road, name="b")
b.start()
steps["b"][0].wait(60)
steps["a"][1].set()
a.join()
steps["b"][1].set()
b.join()
road()
print(json.dumps(outcomes, sort_keys=True))
"""


def test_failure_roads_of_two_threads_settle_their_own_errors():
    # The second thread's road took the first's, which was running, for the
    # road it was nested in: its error went to the first's record, gone by
    # then (a crash), and so did every later road's.
    proc = run_child(OVERLAPPING_FAILURE_ROADS, text=True, timeout=HANG)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert json.loads(proc.stdout) == {name: "SystemExit: removal in " + name for name in ("MainThread", "a", "b")}


# ---- A program's own signal handlers --------------------------------------------

# The roads whose workers hand their results back in the call's directory.
DIRECTORY_ROADS = sorted(set(KILLED) - {"criterion correlations pool"})


def test_a_sigint_handlers_error_as_the_last_clean_ups_begin_reaches_the_caller(tmp_path):
    # The handler ran at the start of the clean-up of the road's workers,
    # which took its ValueError for an error of its own and dropped it: the
    # call returned as if no signal had come.
    reports = run_roads([["handler_error_at_the_clean_up", [road]] for road in DIRECTORY_ROADS], tmp_path)
    for road, r in zip(DIRECTORY_ROADS, reports):
        assert r == {"outcome": "ValueError: handler", "handler calls": 1, "children": [], "files": []}, road


def test_a_handlers_error_in_a_process_objects_finalizer_reaches_the_caller(tmp_path):
    # The handler ran inside the finalizer of a worker's process object as
    # the road let it go, where the interpreter printed its ValueError as
    # "Exception ignored" and dropped it: the call returned as if no signal
    # had come.
    roads = sorted(KILLED)
    reports = run_roads([["handler_error_in_a_finalizer", [road]] for road in roads], tmp_path)
    for road, r in zip(roads, reports):
        assert r == {"outcome": "ValueError: handler", "handler calls": 1, "children": [], "files": []}, road


def test_two_handler_errors_in_a_row_reach_the_caller_as_they_came(tmp_path):
    # The SIGTERM handler's SystemExit came right inside the unwinding of the
    # Ctrl-C: on the pool's road, inside the wait for the results (the
    # result's wait(), threading's condition), where it left the condition's
    # lock given up and the call raised threading's "release unlocked lock"
    # RuntimeError in place of the two.
    roads = sorted(KILLED)
    reports = run_roads([["two_handler_errors_in_a_row", [road]] for road in roads], tmp_path)
    for road, r in zip(roads, reports):
        assert r["chain"] in (["SystemExit", "KeyboardInterrupt"], ["KeyboardInterrupt"]), (road, r)
        assert (r["children"], r["files"]) == ([], []), (road, r)


def test_a_stopped_worker_runs_no_sigterm_handler_of_the_caller(tmp_path):
    # Forked with the caller's memory, every worker stopped with SIGTERM ran
    # the caller's handler (here it leaves a mark; one that raises SystemExit
    # printed it from every worker).
    roads = sorted(KILLED)
    reports = run_roads([["interrupt_with_a_sigterm_handler", [road]] for road in roads], tmp_path)
    for road, r in zip(roads, reports):
        assert (r["outcome"], r["handled in workers"], r["children"], r["files"]) == (
            "KeyboardInterrupt", [], [], []), (road, r)


# After a worker road has run (its fork handlers are in place), the
# program forks a child of its own with os.fork and one with a Process of
# the fork context; each tells that it runs, gets SIGTERM, and its handler
# (the program's) ends it with code 3.
OWN_FORKS = r"""
import json, multiprocessing, os, signal, time
import bivalor, quillet
bivalor.IntegerBipolarOutrankingDigraph(quillet.cRandomPerformanceTableau(numberOfActions=10, seed=1), Threading=True,
                                        nbrCores=2)
signal.signal(signal.SIGTERM, lambda signum, frame: os._exit(3))

def child(w):
    os.write(w, b"r")
    time.sleep(60)

codes = []
r, w = os.pipe()
pid = os.fork()
if pid == 0:
    child(w)
    os._exit(0)
os.read(r, 1)
os.kill(pid, signal.SIGTERM)
codes.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
p = multiprocessing.get_context("fork").Process(target=child, args=(w,))
p.start()
os.read(r, 1)
p.terminate()
p.join(60)
codes.append(p.exitcode)
print(json.dumps(codes))
"""


def test_the_programs_own_forks_keep_its_sigterm_handler():
    proc = run_child(OWN_FORKS, text=True, timeout=HANG)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert json.loads(proc.stdout) == [3, 3]


@pytest.mark.parametrize("attribute", ["pid", "exitcode"])
def test_a_process_read_cut_short_by_a_handlers_error_leaves_no_worker(tmp_path, attribute):
    # The stop of the workers after Ctrl-C took a worker whose pid or exit
    # code it could not read for one never forked or already ended, and left
    # it running: it outlived the call, and wrote into a directory gone.
    roads = sorted(KILLED)
    reports = run_roads([["interrupt_failing_read", [road, attribute]] for road in roads], tmp_path)
    for road, r in zip(roads, reports):
        assert r["outcome"] in ("SystemExit: read", "KeyboardInterrupt"), (road, r)
        assert (r["children at the end"], r["children"], r["files"]) == ([], [], []), (road, r)


def test_a_directory_removal_cut_short_by_a_handlers_error_is_made_again(tmp_path):
    # The directory stayed behind, half removed, when the handler's error
    # came inside the removal.
    reports = run_roads([["removal_cut_short", [road]] for road in DIRECTORY_ROADS], tmp_path)
    for road, r in zip(DIRECTORY_ROADS, reports):
        assert r == {"outcome": "SystemExit: the removal", "children at the end": [], "children": [],
                     "files": []}, road


def test_a_start_cut_short_after_its_fork_leaves_no_worker(tmp_path):
    # The process object never kept its pid: the start counted as no fork,
    # and the worker ran on after the call.
    roads = sorted(KILLED)
    reports = run_roads([["start_cut_short_after_the_fork", [road]] for road in roads], tmp_path)
    for road, r in zip(roads, reports):
        assert r == {"outcome": "SystemExit: after the fork", "children at the end": [], "children": [],
                     "files": []}, road


# A road whose workers stall while their caller lives, and the signals sent at
# the first fork of a worker, while the start's guard holds them: the
# program's SIGTERM handler raises SystemExit, then Ctrl-C.
HELD_AT_THE_FORK = r"""
import os, signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import quillet, bivalor
os.cpu_count = lambda: 8
MAIN = os.getpid()

class Slow(bivalor.IntegerBipolarOutrankingDigraph):
    def _constructRelationSimple(self, *args, **kw):
        while os.getpid() != MAIN and os.getppid() == MAIN:
            time.sleep(0.05)
        return bivalor.IntegerBipolarOutrankingDigraph._constructRelationSimple(self, *args, **kw)

def road():
    Slow(quillet.cRandomPerformanceTableau(numberOfActions=12, numberOfCriteria=3, seed=1), Threading=True,
         nbrCores=2)

def once(f):
    done = []
    def first(*args):
        if not done and os.getpid() == MAIN:
            done.append(1)
            f(*args)
    return first
"""

HANDLER_ERRORS_IN_ORDER = HELD_AT_THE_FORK + r"""
def term(signum, frame):
    raise SystemExit("term")
signal.signal(signal.SIGTERM, term)
os.register_at_fork(before=once(lambda: (os.kill(MAIN, signal.SIGTERM), os.kill(MAIN, signal.SIGINT))))
try:
    road()
    print("returned")
except BaseException as e:
    print(repr(e), repr(e.__context__))
"""


def test_handler_errors_of_signals_held_together_reach_the_caller_chained_in_order():
    # The SIGTERM handler's SystemExit, then Ctrl-C's KeyboardInterrupt with
    # it as its context: the interrupt raised again as a fresh one would drop
    # the first error.
    proc = run_child(HANDLER_ERRORS_IN_ORDER, timeout=HANG, text=True)
    assert (proc.returncode, proc.stdout) == (0, "KeyboardInterrupt() SystemExit('term')\n"), proc.stderr[-3000:]


# Ctrl-C that lands in the start's guard of a road run in another thread,
# while the main thread waits for that thread: the main thread's wait is
# woken as it is without the guard, and the interrupt is raised there.  The
# guard asks for the signal once the main thread is in its wait, and holds
# on until it has been sent, and a while more.
HELD_IN_ANOTHER_THREAD = HELD_AT_THE_FORK + r"""
import subprocess
from support import interrupts
sender = subprocess.Popen([sys.executable, "-c", "import os, sys; sys.stdin.read(1); os.kill(%d, 2); print()" % MAIN],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
def ask():
    while not interrupts.waits_in_join(threading.main_thread().ident):
        time.sleep(0.01)
    sender.stdin.write(b"x")
    sender.stdin.flush()
    sender.stdout.readline()
    time.sleep(0.2)  # the signal is handled meanwhile, during the guard
os.register_at_fork(before=once(ask))
threading.Timer(30, lambda: (print("the wait went on", flush=True), os._exit(1))).start()
def caught():
    with open("/proc/self/status") as status:
        return [line for line in status if line.startswith("SigCgt:")]
before = caught()
thread = threading.Thread(target=road, daemon=True)
thread.start()
try:
    thread.join()
except KeyboardInterrupt:
    # The wake is an action of its own for as long as it is on its way.
    print("KeyboardInterrupt in the wait", caught() == before, flush=True)
    os._exit(0)
"""


def test_ctrl_c_held_by_another_threads_road_wakes_the_main_threads_wait():
    proc = run_child(HELD_IN_ANOTHER_THREAD, timeout=HANG, text=True)
    assert (proc.returncode, proc.stdout) == (0, "KeyboardInterrupt in the wait True\n"), proc.stderr[-3000:]


# A worker whose sentinel another process holds open (forked by the caller
# while the pipe was open, as another thread's road may fork at that moment):
# the stop after Ctrl-C reaps it all the same, and no zombie is left.  The
# handler raises once that process is forked (support.interrupts).
SENTINEL_HELD_ELSEWHERE = HELD_AT_THE_FORK + r"""
import json, multiprocessing.process
from support import interrupts
held = threading.Event()
def hold():
    if os.fork() == 0:
        time.sleep(3)
        os._exit(0)
    held.set()
os.register_at_fork(after_in_parent=once(hold))
interrupts.interrupt(lambda frame: held.is_set())
try:
    road()
except KeyboardInterrupt:
    pass
print(json.dumps([p.pid for p in multiprocessing.process._children if p._popen.returncode is None]))
"""


def test_the_stop_reaps_a_worker_whose_sentinel_another_process_holds():
    proc = run_child(SENTINEL_HELD_ELSEWHERE, timeout=HANG, text=True)
    assert (proc.returncode, proc.stdout) == (0, "[]\n"), proc.stderr[-3000:]


READ_BACK_INTERRUPTED = """if 1:
    import os, signal, subprocess, sys, bivalor, quillet

    class Stop(Exception):
        pass

    # (position, size) of the result file that process `pid` has open, if any
    READ_BACK = '''if 1:
        def read_back(pid):
            for fd in os.listdir("/proc/%s/fd" % pid):
                try:
                    path = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                    if os.path.basename(path).startswith("splitRelation-"):
                        with open("/proc/%s/fdinfo/%s" % (pid, fd)) as info:
                            return int(info.readline().split()[1]), os.path.getsize(path)
                except OSError:
                    pass
    '''
    exec(READ_BACK)

    # The signal comes from a process of its own, which watches this one's
    # files without waiting for its interpreter lock: a thread of this
    # process, waiting for the lock, could miss the whole read.
    WATCH = '''if 1:
        import os, signal, sys, time
        exec(sys.argv[2])
        pid = int(sys.argv[1])
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            at = read_back(pid)
            if at and 0 < at[0] < at[1] // 2:
                os.kill(pid, signal.SIGUSR1)
                break
            time.sleep(0.0002)
    '''

    seen = []
    def handler(*args):
        seen.append(read_back("self"))
        raise Stop

    signal.signal(signal.SIGUSR1, handler)
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=2000, seed=1)
    watcher = subprocess.Popen([sys.executable, "-c", WATCH, str(os.getpid()), READ_BACK])
    try:
        bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=2)
    except Stop:
        print("stopped while reading" if seen[0] else "stopped after reading")
    finally:
        watcher.kill()
        watcher.wait()
"""


def test_a_signal_during_a_long_read_back_is_handled_before_the_file_is_read_whole(tmp_path):
    """A worker's result file (here some 10 MB of relation rows) is read back
    a frame at a time, and the handlers of signals that came run between two
    frames: the handler finds the file still open, not read to its end."""
    out = subprocess.run([sys.executable, "-c", READ_BACK_INTERRUPTED], capture_output=True, text=True,
                         timeout=HANG, env=dict(os.environ, TMPDIR=str(tmp_path)))
    assert (out.stdout, out.returncode) == ("stopped while reading\n", 0), out.stderr
    assert list(tmp_path.iterdir()) == []
