"""The worker roads of the four modules, set up so that their workers stay busy
until they are stopped, and the two faults tried on them: a worker killed
with SIGKILL, and Ctrl-C (SIGINT) at a given moment of the call.

For the tests and the benchmark of failing workers; it runs in a child
process of its own (the roads patch module state and slow the workers down),
`python -m support.worker_roads <calls>` from the tests folder, whose SIGINT
handler is the default one.  A busy worker writes its pid into
the directory `MARKS` (the observable event the faults are timed on) and then
sleeps; the temporary area of the call (TMPDIR) is left empty by the call on
every road, which `left_behind` checks along with the child processes."""

import builtins
import errno
import gc
import multiprocessing.pool
import multiprocessing.util
import multiprocessing.popen_fork
import os
import pickle
import pickletools
import shutil
import signal
import sys

if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
import tempfile
import threading
import time

import bivalor
import lentivo
import morvane
import quillet
from support import three_criteria
from support.processes import children

PARENT = os.getpid()
MARKS = os.environ["WORKER_MARKS"]
# Set: a busy worker stalls on after its parent is gone (until the system
# ends it, or for two minutes).
ALONE = os.environ.get("WORKER_STALL_ALONE") == "1"
# Cleared: the workers forked from then on do not stall, and the roads' calls
# end on their own with their results.
STALL = True

# The worker roads of bivalor and morvane need more than 4 CPUs.
os.cpu_count = lambda: 8

# The actions of the roads' tableaux.
ACTIONS = 12


def stall():
    """In a worker: marks it busy, then waits until it is stopped (or its
    parent is gone, when a run is cut short, unless ALONE).  While a damage
    run goes on (DAMAGE), the first worker here damages its result file once
    it has written it, and none stalls."""
    if DAMAGE and os.getpid() != PARENT:
        if claim_damage():
            multiprocessing.util.Finalize(None, damage_own_file, exitpriority=100)
    elif STALL and os.getpid() != PARENT:
        with open(os.path.join(MARKS, str(os.getpid())), "w"):
            pass
        deadline = time.monotonic() + (120 if ALONE else 600)
        while (ALONE or os.getppid() == PARENT) and time.monotonic() < deadline:
            time.sleep(0.05)


class SlowInt(int):
    """An integer that a worker reads back only after stall()."""

    def __reduce__(self):
        return slow_int, (int(self),)


def slow_int(v):
    stall()
    return v


class SlowRelation(bivalor.IntegerBipolarOutrankingDigraph):
    def _constructRelationSimple(self, *args, **kw):
        stall()
        return bivalor.IntegerBipolarOutrankingDigraph._constructRelationSimple(self, *args, **kw)


class SlowSorting(morvane.IntegerQuantilesSortingDigraph):
    def orderedCategoryKeys(self, Reverse=False):
        stall()
        return morvane.IntegerQuantilesSortingDigraph.orderedCategoryKeys(self, Reverse)


class SlowCorrelations(lentivo.SparseIntegerOutrankingDigraph):
    def computeCriterion2RankingCorrelation(self, criterion, **kw):
        stall()
        return lentivo.SparseIntegerOutrankingDigraph.computeCriterion2RankingCorrelation(self, criterion, **kw)


def slow_decompose(i, nc, tempDirName):
    stall()


def slow_value(relation):
    """Makes one value of the relation a SlowInt."""
    row = next(iter(relation.values()))
    key = next(iter(row))
    row[key] = SlowInt(row[key])


# ---- The roads: each makes the call to run -----------------------------------


def relation_road():
    t = three_criteria(ACTIONS)
    return lambda: SlowRelation(t, Threading=True, nbrCores=2)


def correlation_road():
    g = bivalor.IntegerBipolarOutrankingDigraph(three_criteria(ACTIONS))
    h = bivalor.IntegerBipolarOutrankingDigraph(three_criteria(ACTIONS, seed=2))
    slow_value(g.relation)
    return lambda: g.computeOrdinalCorrelationMP(h, nbrOfCPUs=2)


def sorting_road():
    t = three_criteria(ACTIONS)
    return lambda: SlowSorting(t, Threading=True, nbrCores=2)


def characteristics_road():
    q = morvane.IntegerQuantilesSortingDigraph(three_criteria(ACTIONS), StoreSorting=False)
    slow_value(q.relation)
    return lambda: q.computeSortingCharacteristics(Threading=True, nbrOfCPUs=2)


def components_road(cls, task):
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=1)

    def damaging(i, nc, tempDirName):
        text = real(i, nc, tempDirName)
        if claim_damage():
            damage_file(os.path.join(tempDirName, "splitComponent-%d.py" % i))
        return text

    def call():
        setattr(lentivo, task, damaging if DAMAGE else slow_decompose if STALL else real)
        try:
            return cls(t, quantiles=5, minimalComponentSize=1, Threading=True, nbrOfCPUs=2)
        finally:
            setattr(lentivo, task, real)

    real = getattr(lentivo, task)
    return call


def pool_road():
    g = SlowCorrelations(three_criteria(20, seed=2), quantiles=3)
    return lambda: g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=2)


ROADS = {
    "relation": relation_road,
    "ordinal correlation": correlation_road,
    "sorting digraph": sorting_road,
    "sorting characteristics": characteristics_road,
    "sparse outranking": lambda: components_road(lentivo.SparseIntegerOutrankingDigraph, "_decompose"),
    "quantiles ranking": lambda: components_road(lentivo.cQuantilesRankingDigraph, "_decompose1"),
    "criterion correlations pool": pool_road,
}


# ---- A damaged result file ---------------------------------------------------

# road: the start of the name of the file that a worker damages (on the
# sorting roads, a file of records, read back by the records' reader)
DAMAGED_FILES = {
    "relation": "splitRelation-",
    "ordinal correlation": "splitCorrelation-",
    "sorting digraph": "splitSorting-",
    "sorting characteristics": "sorting-",
    "sparse outranking": "splitComponent-",
    "quantiles ranking": "splitComponent-",
}
# (how, road) while a damage run goes on; the forked workers inherit it
DAMAGE = None


def damaged(data, how):
    """A pickle's bytes damaged: cut to half, emptied, its protocol number's
    high bit flipped, its first short text starting with a byte that is no
    UTF-8, or its first frame claiming 2**62 bytes."""
    if how == "bad text":
        def texts(data):
            return [pos for op, arg, pos in pickletools.genops(data) if op.name == "SHORT_BINUNICODE" and arg]

        if not texts(data):  # a file of numbers only: one text in its place
            data = pickle.dumps("x", 5)
        at = texts(data)[0]
        return data[: at + 2] + b"\xff" + data[at + 3 :]
    if how == "truncated":
        return data[: len(data) // 2]
    if how == "emptied":
        return b""
    if how == "bit-flipped":
        return data[:1] + bytes([data[1] ^ 0x80]) + data[2:]
    assert how == "oversized frame" and data[2] == 0x95, data[:11]  # FRAME and its 8-byte length
    return data[:3] + (1 << 62).to_bytes(8, "little") + data[11:]


def claim_damage():
    """In a worker: true for the first one to ask in the run, whose pid is marked."""
    try:
        fd = os.open(os.path.join(MARKS, "damaged"), os.O_WRONLY | os.O_CREAT | os.O_EXCL)
    except FileExistsError:
        return False
    os.write(fd, b"%d " % os.getpid())
    os.close(fd)
    return True


def damage_file(path):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(damaged(data, DAMAGE[0]))
    with open(os.path.join(MARKS, "damaged"), "a") as f:
        f.write(os.path.basename(path))


def damage_own_file():
    """At a chunk worker's exit, once its files are written: its file of
    DAMAGED_FILES, in its working directory."""
    me = multiprocessing.current_process()
    damage_file("%s%d.py" % (DAMAGED_FILES[DAMAGE[1]], me.threadID))


def damage_one_file(road, how):
    """Runs the road's call, its workers not stalled, the first of them
    damaging its result file (damaged()) before it exits: the error the call
    raised, its cause, the damaged worker's pid and file, and what is left
    behind."""
    global DAMAGE
    call = ROADS[road]()
    clear_marks()
    DAMAGE = (how, road)
    try:
        call()
        error = None
    except Exception as e:
        error = e
    finally:
        DAMAGE = None
    settle()
    with open(os.path.join(MARKS, "damaged")) as f:
        pid, name = f.read().split()
    cause = error and error.__cause__
    report = {"error": type(error).__name__, "message": str(error), "damaged": int(pid), "file": name,
              "cause": cause and [type(cause).__name__, str(cause)],
              "context is cause": error is not None and error.__context__ is cause}
    report.update(left_behind())
    clear_marks()
    return report


# ---- Observing the call ---------------------------------------------------------


def busy_worker(k=0, timeout=60.0):
    """The pid of the (k+1)-th worker marked busy, once it is; None after the time-out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        marks = sorted(os.listdir(MARKS), key=lambda p: os.stat(os.path.join(MARKS, p)).st_mtime_ns)
        if len(marks) > k:
            return int(marks[k])
        time.sleep(0.002)
    return None


def clear_marks():
    for p in os.listdir(MARKS):
        os.unlink(os.path.join(MARKS, p))


def settle():
    """Collects the garbage of a run before the next one: a finaliser that
    the collector runs during a call (of a pool's threads, say) would
    swallow a KeyboardInterrupt raised in it, as the interpreter does with
    any exception of a finaliser."""
    gc.collect()


def left_behind():
    """The child processes and the files of the temporary area left."""
    return {"children": children(), "files": sorted(os.listdir(tempfile.gettempdir()))}


def kill_one_worker(road):
    """Runs the road's call, SIGKILLs the first worker marked busy: the error
    the call raised, what it tells, and the time from the kill to the error."""
    call = ROADS[road]()
    clear_marks()
    killed = {}

    def killer():
        pid = busy_worker()
        if pid is not None:
            killed["pid"] = pid
            killed["at"] = time.monotonic()
            os.kill(pid, signal.SIGKILL)

    thread = threading.Thread(target=killer, daemon=True)
    thread.start()
    try:
        call()
        error = None
    except Exception as e:
        error = e
    ended = time.monotonic()
    thread.join()
    settle()
    report = {"error": type(error).__name__, "message": str(error), "killed": killed.get("pid"),
              "seconds": ended - killed["at"] if "at" in killed else None}
    if isinstance(error, OSError):
        report["errno"] = errno.errorcode.get(error.errno)
        report["filename"] = error.filename and os.path.basename(error.filename)
    report.update(left_behind())
    clear_marks()
    return report


def interrupt(road, moment):
    """Runs the road's call and sends this process SIGINT at `moment`: a number
    of seconds after the call starts, or ("busy", s), s seconds after its first
    worker is marked busy.  What the call raised, the time from the signal to
    it, and what is left behind."""
    call = ROADS[road]()
    clear_marks()
    sent = {}

    def interrupter():
        if isinstance(moment, (int, float)):
            time.sleep(moment)
        else:
            busy_worker()
            time.sleep(moment[1])
        sent["at"] = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=interrupter, daemon=True)
    try:
        thread.start()
        call()
        # The call never ends on its own: only the signal stops it.
        outcome = "returned"
    except KeyboardInterrupt:
        outcome = "KeyboardInterrupt"
    except BaseException as e:
        outcome = "%s: %s" % (type(e).__name__, e)
    ended = time.monotonic()
    thread.join()
    settle()
    report = {"outcome": outcome, "seconds": ended - sent["at"] if "at" in sent else None}
    report.update(left_behind())
    clear_marks()
    return report


def kill_one_worker_failing_stop(road, error):
    """Runs the road's call and SIGKILLs its first busy worker, as
    kill_one_worker does; the stop of the other workers that follows (no
    error on its way out yet) raises `error` ("KeyboardInterrupt" or
    "SystemExit") once it has stopped the first of them; a SIGINT handler of
    the program's counts its calls.  What the call raised once the
    interpreter has made its next checks, the handler's calls, and what is
    left behind."""
    call = ROADS[road]()
    clear_marks()
    calls = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: calls.append(signum))
    real = multiprocessing.process.BaseProcess.terminate

    def terminate(self):
        real(self)
        multiprocessing.process.BaseProcess.terminate = real
        raise getattr(builtins, error)("the stop")

    def killer():
        pid = busy_worker()
        if pid is not None:
            os.kill(pid, signal.SIGKILL)

    thread = threading.Thread(target=killer, daemon=True)
    multiprocessing.process.BaseProcess.terminate = terminate
    try:
        thread.start()
        try:
            call()
        finally:
            time.sleep(0.05)  # the interpreter's next checks
        outcome = "returned"
    except BaseException as e:
        outcome = "%s: %s" % (type(e).__name__, e)
    finally:
        multiprocessing.process.BaseProcess.terminate = real
        signal.signal(signal.SIGINT, previous)
    thread.join()
    settle()
    report = {"outcome": outcome, "handler calls": len(calls)}
    report.update(left_behind())
    clear_marks()
    return report


# The clean-up step each road takes after Ctrl-C: (class, method).  The
# worker roads remove their temporary directory; the pool road stops its
# pool (terminate(), on a helper thread).
CLEAN_UP_STEPS = {road: (tempfile.TemporaryDirectory, "cleanup") for road in ROADS}
CLEAN_UP_STEPS["criterion correlations pool"] = (multiprocessing.pool.Pool, "terminate")


def interrupt_failing_clean_up(road, fault):
    """Ctrl-C once the road's first worker is busy, and a fault of the clean-up
    step that follows (CLEAN_UP_STEPS), once the step has done its work:
    "SIGTERM" sends this process SIGTERM, whose handler raises
    SystemExit("term"); "OSError" makes the step raise OSError; "SIGTERM
    first" (the directory's removal only) sends SIGTERM inside the removal,
    once tempfile has taken it in hand and before it removes anything, the
    first time only.  What the call raised (and the type of that error's
    __context__), and what is left behind."""
    cls, name = CLEAN_UP_STEPS[road]
    real = getattr(cls, name)

    def term(signum, frame):
        raise SystemExit("term")

    first = []

    def step(self, *args, **kwargs):
        if fault == "SIGTERM first" and sent.is_set() and not first:
            first.append(1)
            return cutting_rmtree_short(send_sigterm, lambda: real(self, *args, **kwargs))
        result = real(self, *args, **kwargs)
        if not sent.is_set():
            return result  # a step of the call's normal road
        if fault == "SIGTERM":
            os.kill(os.getpid(), signal.SIGTERM)
            time.sleep(0.01)  # the handler runs here (or, off the main thread, in the road's next step)
        elif fault == "OSError":
            raise OSError("the clean-up fails")
        return result

    call = ROADS[road]()
    clear_marks()
    previous = signal.signal(signal.SIGTERM, term)
    sent = threading.Event()

    def interrupter():
        busy_worker()
        sent.set()
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=interrupter, daemon=True)
    setattr(cls, name, step)
    try:
        thread.start()
        call()
        outcome, context = "returned", None
    except BaseException as e:
        outcome = "%s: %s" % (type(e).__name__, e) if str(e) else type(e).__name__
        context = type(e.__context__).__name__ if e.__context__ is not None else None
    finally:
        setattr(cls, name, real)
        signal.signal(signal.SIGTERM, previous)
    thread.join()
    settle()
    report = {"outcome": outcome, "context": context}
    report.update(left_behind())
    clear_marks()
    return report


def raising_handler_run(road, signum, patch):
    """Runs the road's call with workers that do not stall (it ends on its
    own) and a handler of the program's for `signum` that raises ValueError;
    patch(calls) puts in place the step that sends the signal (once, while
    `calls` is empty) and returns what takes it out again.  What the call
    raised, or what the interpreter's next checks raised right after it; the
    handler's calls; what is left behind."""
    global STALL
    calls = []

    def handler(signum, frame):
        calls.append(signum)
        raise ValueError("handler")

    call = ROADS[road]()
    previous = signal.signal(signum, handler)
    STALL = False
    unpatch = patch(calls)
    try:
        try:
            call()
        finally:
            unpatch()
            time.sleep(0.05)  # the interpreter's next checks
        outcome = "returned"
    except BaseException as e:
        outcome = "%s: %s" % (type(e).__name__, e)
    finally:
        STALL = True
        signal.signal(signum, previous)
    settle()
    report = {"outcome": outcome, "handler calls": len(calls)}
    report.update(left_behind())
    return report


def handler_error_at_the_clean_up(road):
    """raising_handler_run with SIGINT, the signal sent by the removal of the
    call's directory once it has removed it: a step with Ctrl-C deferred, so
    that the handler runs as the road's last clean-ups begin."""
    def patch(calls):
        real = tempfile.TemporaryDirectory.cleanup

        def cleanup(self, *args, **kwargs):
            real(self, *args, **kwargs)
            if not calls:
                os.kill(os.getpid(), signal.SIGINT)

        tempfile.TemporaryDirectory.cleanup = cleanup
        return lambda: setattr(tempfile.TemporaryDirectory, "cleanup", real)

    return raising_handler_run(road, signal.SIGINT, patch)


def handler_error_in_a_finalizer(road):
    """raising_handler_run with SIGTERM, the signal sent by the finalizer of a
    worker's process object (multiprocessing's, which closes its pipe) as
    the call lets the object go.  In a finalizer, the interpreter prints a
    handler's error and drops it."""
    def patch(calls):
        real = multiprocessing.util.close_fds

        def close_fds(*fds):
            if not calls and os.getpid() == PARENT:
                os.kill(os.getpid(), signal.SIGTERM)
                time.sleep(0.01)  # the handler runs here, on the thread that handles signals
            return real(*fds)

        multiprocessing.util.close_fds = close_fds
        return lambda: setattr(multiprocessing.util, "close_fds", real)

    return raising_handler_run(road, signal.SIGTERM, patch)


def send_sigterm():
    os.kill(os.getpid(), signal.SIGTERM)


def cutting_rmtree_short(strike, step):
    """Runs step(), whose first shutil.rmtree, which tempfile's removal of a
    directory calls once it has taken the removal in hand (its finalizer
    detached), calls strike() before it removes anything."""
    rmtree = shutil.rmtree

    def cut(*args, **kwargs):
        shutil.rmtree = rmtree
        strike()
        time.sleep(0.01)  # a signal handler runs here (or, off the main thread, in the road's next step)
        return rmtree(*args, **kwargs)

    shutil.rmtree = cut
    try:
        return step()
    finally:
        shutil.rmtree = rmtree


def removal_cut_short(road):
    """Runs the road's call with workers that do not stall (it ends on its
    own); the first removal of its directory raises SystemExit inside
    shutil.rmtree, before it removes anything, as a SIGTERM handler run
    there would.  What the call raised, and what is left behind."""
    global STALL
    real = tempfile.TemporaryDirectory.cleanup
    cut = []

    def strike():
        raise SystemExit("the removal")

    def cleanup(self, *args, **kwargs):
        if not cut:
            cut.append(1)
            return cutting_rmtree_short(strike, lambda: real(self, *args, **kwargs))
        return real(self, *args, **kwargs)

    call = ROADS[road]()
    STALL = False
    tempfile.TemporaryDirectory.cleanup = cleanup
    try:
        outcome, at_the_end = ended_call(call)
    finally:
        tempfile.TemporaryDirectory.cleanup = real
        STALL = True
    return final_report({"outcome": outcome, "children at the end": at_the_end})


def handled_in_workers():
    """The directory where a SIGTERM handler run in a worker leaves its mark."""
    path = os.path.join(os.path.dirname(MARKS), "handled")
    os.makedirs(path, exist_ok=True)
    return path


def interrupt_with_a_sigterm_handler(road):
    """Ctrl-C once the road's first worker is busy (interrupt), the program
    having a SIGTERM handler that leaves a mark and raises SystemExit: the
    road stops its workers with SIGTERM, and a worker that ran the handler
    (inherited with the caller's memory) leaves its mark.  The interrupt's
    report, and the pids of the workers that ran the handler."""
    handled = handled_in_workers()

    def term(signum, frame):
        if os.getpid() != PARENT:
            with open(os.path.join(handled, str(os.getpid())), "w"):
                pass
        raise SystemExit("term")

    previous = signal.signal(signal.SIGTERM, term)
    try:
        report = interrupt(road, ["busy", 0.0])
    finally:
        signal.signal(signal.SIGTERM, previous)
    report["handled in workers"] = sorted(os.listdir(handled))
    return report


def two_handler_errors_in_a_row(road):
    """Ctrl-C once the road's first worker is busy, under a SIGINT handler of
    the program's that raises KeyboardInterrupt and has SIGTERM sent to this
    process as the next Python function is called: the SIGTERM handler
    (SystemExit) runs right inside whatever the first error unwinds, or the
    first Python code that the road runs after it.  The call's error and the
    chain of its contexts (type names), and what is left."""
    def term(signum, frame):
        raise SystemExit("term")

    def send_sigterm(frame, event, arg):
        sys.settrace(None)
        os.kill(PARENT, signal.SIGTERM)

    def interrupted(signum, frame):
        sys.settrace(send_sigterm)
        raise KeyboardInterrupt

    call = ROADS[road]()
    clear_marks()
    previous = signal.signal(signal.SIGTERM, term), signal.signal(signal.SIGINT, interrupted)

    def interrupter():
        busy_worker()
        os.kill(PARENT, signal.SIGINT)

    thread = threading.Thread(target=interrupter, daemon=True)
    chain = []
    try:
        thread.start()
        try:
            call()
            chain.append("returned")
        except BaseException as e:
            while e is not None:
                chain.append(type(e).__name__)
                e = e.__context__
        thread.join()
    finally:
        signal.signal(signal.SIGTERM, previous[0])
        signal.signal(signal.SIGINT, previous[1])
    return final_report({"chain": chain})


def ended_call(call):
    """Runs the call: "returned", or its error's type and text, and this
    process's children at the moment the call ended."""
    try:
        try:
            call()
        finally:
            at_the_end = children()
        return "returned", at_the_end
    except BaseException as e:
        return ("%s: %s" % (type(e).__name__, e) if str(e) else type(e).__name__), at_the_end


def final_report(report):
    """The report of a run, with what the run left behind once its garbage is
    collected; the marks cleared for the next run."""
    settle()
    report.update(left_behind())
    clear_marks()
    return report


def interrupt_failing_read(road, attribute):
    """Ctrl-C once the road's first worker is busy; the next read of a
    process's `attribute` ("pid", "exitcode" or "sentinel", each a property
    of multiprocessing's process objects) in the main thread after the
    signal raises SystemExit, as a SIGTERM handler run inside that read
    would.  What the call raised, the children left at the moment the call
    ended, and what is left behind."""
    cls = multiprocessing.process.BaseProcess
    real = cls.__dict__[attribute]
    sent = threading.Event()
    fired = []

    def read(self):
        if sent.is_set() and not fired and threading.current_thread() is threading.main_thread():
            fired.append(1)
            raise SystemExit("read")
        return real.fget(self)

    def interrupter():
        busy_worker()
        sent.set()
        os.kill(os.getpid(), signal.SIGINT)

    call = ROADS[road]()
    clear_marks()
    thread = threading.Thread(target=interrupter, daemon=True)
    setattr(cls, attribute, property(read))
    try:
        thread.start()
        outcome, at_the_end = ended_call(call)
    finally:
        setattr(cls, attribute, real)
    thread.join()
    return final_report({"outcome": outcome, "children at the end": at_the_end})


def start_cut_short_after_the_fork(road):
    """The road's call, whose first worker's start() raises SystemExit right
    after the fork (in the parent, before the process object keeps its
    Popen), as a SIGTERM handler run at that moment would.  What the call
    raised, the children left at the moment the call ended, and what is
    left behind."""
    popen = multiprocessing.popen_fork.Popen
    real = popen._launch
    fired = []

    def launch(self, process_obj):
        real(self, process_obj)
        if not fired:
            fired.append(1)
            raise SystemExit("after the fork")

    call = ROADS[road]()
    clear_marks()
    popen._launch = launch
    try:
        outcome, at_the_end = ended_call(call)
    finally:
        popen._launch = real
    return final_report({"outcome": outcome, "children at the end": at_the_end})


def until_killed(road):
    """Runs the road's call, whose workers stall: this process waits in it
    until it is killed."""
    call = ROADS[road]()
    clear_marks()
    call()


if __name__ == "__main__":
    # A child run: python -m support.worker_roads <json list of [function, args]>
    import faulthandler
    import json

    faulthandler.dump_traceback_later(float(os.environ.get("WORKER_ROADS_TIMEOUT", "600")), exit=True)
    results = []
    for f, args in json.loads(sys.argv[1]):
        print(f, args, file=sys.stderr, flush=True)
        results.append(globals()[f](*args))
        print(" ->", json.dumps(results[-1]), file=sys.stderr, flush=True)
    print(json.dumps(results))
