"""A sweep of signals over every worker road (support.worker_roads), each case
in a child interpreter of its own under a time-out, N at a time (make sweep
runs the quick form, make sweep-full the whole one), from the tests folder
with an interpreter that has the modules installed:

  python -m support.signal_sweep [--quick] [--rebinding] [--jobs N]
      [--select REGEX] [--repeat N] [--limit SECONDS] [--json FILE]

It prints a line for each case that failed or hung, then the totals (cases,
failures, hangs), and exits 1 when any case failed or hung.  --select runs
the cases whose name (as printed) matches REGEX, --repeat runs each of them N
times (to tell a rare fault from a steady one), --json writes every case's
report.

A case is a road, what is sent, when, and how:

  what   SIGINT             SIGINT under Python's default handler
         SIGTERM            SIGTERM, whose handler raises SystemExit("term")
         SIGINT+SIGTERM     the two, one right after the other
         recording handler  SIGINT, whose handler of the program's records it
         raising handler    SIGINT, whose handler raises an error of its own
         none               nothing (the control)
  when   0, 5, 20, 50 or 150 ms after the call starts, or as soon as the
         call's first worker is busy (worker_roads.busy_worker)
  how    thread   the road runs in the main thread, another thread sends
                  the signals (os.kill to the process)
         timer    the road runs in the main thread; a SIGALRM timer
                  (signal.setitimer, set at the moment, or by another thread
                  once a worker is busy) has its handler, which runs in the
                  main thread, send the signals
         in a thread  the road runs in a thread of its own, the main thread
                  waits for it (CaseThread: on a pipe that the thread writes
                  as it ends), another thread sends the signals
         beside   as `thread`, with another module's worker road running at
                  the same time in a thread of its own ("relation" beside
                  the roads of morvane and lentivo, "sorting digraph"
                  beside bivalor's)

The control takes no moment, and runs in the main thread, in a thread, and
beside another road.

The road's workers: under SIGINT, SIGTERM, SIGINT+SIGTERM and the raising
handler, in the main thread, they stall until they are stopped (as
worker_roads sets them up), so that only the signal ends the call.  Under the
recording handler and the control, and in every case whose road runs in a
thread, the call must end on its own: worker_roads.STALL is cleared, and each
worker is busy for a moment (PAUSE: it leaves its mark, as a stalled worker
does, then sleeps) before it does its work, so that every moment above falls
inside the call.  The road beside another one pauses its workers the same
way, without marks (the moment is the main road's).

What each case expects, from docs/architecture.md ("Signals and the worker
steps", "The process's exit with daemon threads") and, where it is silent,
from how the interpreter runs signal handlers:

- A road in the main thread whose workers stall ends by the handler's error,
  which the call raises: KeyboardInterrupt (SIGINT), SystemExit (SIGTERM),
  the handler's own error (raising handler), each alone, with no __context__
  (an ordinary error of the clean-up is dropped, and nothing else failed),
  and the interpreter raises nothing more after the call.  Under
  SIGINT+SIGTERM the call raises one of the two, and the other is its
  __context__ (both handlers ran inside the call, the second error raised
  over the first, or a fatal error of the clean-up raised over the first) or
  is raised by the interpreter right after the call; no other error.
- The recording handler runs once (one signal is sent) and the call returns
  its result; the control returns its result.  A result is the one that the
  same road gives, freshly built, with STALL cleared and nothing sent.
- A road in a thread (`in a thread`): the interpreter runs Python signal
  handlers in the main thread only, so the call in the other thread is not
  interrupted and returns its result, while the handler's error surfaces in
  the main thread: in its wait for the road's thread, or, where the
  delivery came during one of the road's short steps and was held over it,
  at the main thread's next check of signals, which may be when that wait
  ends (docs/architecture.md: held signals "wait for the main thread's next
  check of signals"); either way the main thread gets exactly the errors above (for
  SIGINT+SIGTERM the two, in either order, one as the other's __context__ or
  apart) and the recording handler runs once.  Which of the two it was is
  told in the report ("first error"), not judged: a signal that os.kill
  sends from a thread is most often taken by that thread, and then wakes no
  wait of the main thread in plain Python either.
- The road beside: the other road is not disturbed; its thread ends with the
  result that road gives alone.
- After every case: this process has no child process left, the call's
  temporary area (a TMPDIR of the case's own) holds no file, the signal
  dispositions and the main thread's signal mask are the ones set before the
  call (the holding of signals over the short steps puts them back), and a
  further SIGINT, Python's default handler put back, raises
  KeyboardInterrupt in the main thread.

The rebinding mode (--rebinding; with --quick its quick part) runs other
cases: the calls of support.rebinding_calls, a group of them (a module's
objects and their public methods, or the constructions) at a time, each
call several times while the entries of its objects' own mappings are
rebound to equal copies (by a handler at every millisecond, by another
thread, or, in the whole mode, by a callback of the cyclic collector), its
result compared with the one it gives alone.  A case is a group and a way of
rebinding; each call must give its unchanged result every time, and no
child process may be left.  It is meant to run with PYTHONMALLOC=debug, so
that an object freed while a call still reads it is overwritten at once and
the stale read fails (the Makefile runs it so).

This module imports no module of the core when it is imported; a case's
child imports worker_roads (and so the modules) once its SIGINT handler is
the default one."""

import argparse
import json
import os
import re
import select
import signal
import sys
import sysconfig
import threading
import time
import traceback

if __name__ == "__main__" and "--case" in sys.argv:
    signal.signal(signal.SIGINT, signal.default_int_handler)

ROAD_NAMES = ["relation", "ordinal correlation", "sorting digraph", "sorting characteristics", "sparse outranking",
              "quantiles ranking", "criterion correlations pool"]
# The road's module, and the road of another module run beside it.
MODULE = {"relation": "bivalor", "ordinal correlation": "bivalor", "sorting digraph": "morvane",
          "sorting characteristics": "morvane", "sparse outranking": "lentivo", "quantiles ranking": "lentivo",
          "criterion correlations pool": "lentivo"}
BESIDE = {"bivalor": "sorting digraph", "morvane": "relation", "lentivo": "relation"}

SENT = ["SIGINT", "SIGTERM", "SIGINT+SIGTERM", "recording handler", "raising handler"]
CONTROL = "none"
MOMENTS = [0, 5, 20, 50, 150, "busy"]  # ms after the call starts, or once a worker is busy
HOWS = ["thread", "timer", "in a thread", "beside"]
CONTROL_HOWS = ["main thread", "in a thread", "beside"]
QUICK_MOMENTS = [0, "busy"]
QUICK_HOWS = ["thread", "timer"]

# The errors that the main thread gets, by what is sent (their order aside).
EXPECTED_ERRORS = {"SIGINT": ["KeyboardInterrupt"], "SIGTERM": ["SystemExit"],
                   "SIGINT+SIGTERM": ["KeyboardInterrupt", "SystemExit"], "recording handler": [],
                   "raising handler": ["HandlerError"], "none": []}

# Seconds: a worker's pause on the roads that end on their own (beyond the
# latest moment), the wait for a first busy worker, the interpreter's next
# checks after a call, the wait for a further Ctrl-C, the second look at the
# child processes left (a late end, or one left for good), and a case's
# time-out (a case takes a second or two; faulthandler dumps the child's
# threads a little before it).
PAUSE = 0.4
BUSY_WAIT = 30.0
NEXT_CHECKS = 0.05
FURTHER_CTRL_C = 10.0
LEFT_AGAIN = 2.0
LIMIT = 60.0


class HandlerError(Exception):
    """The error that the raising handler raises."""


def case_name(case):
    if case.get("mode") == "rebinding":
        return "rebinding / %s / %s / %s blocks" % (case["group"], case["how"], case["blocks"])
    moment = case["moment"]
    when = "-" if moment is None else ("busy" if moment == "busy" else "%d ms" % moment)
    return "%s / %s / %s / %s" % (case["road"], case["sent"], when, case["how"])


def all_cases(quick):
    moments, hows = (QUICK_MOMENTS, QUICK_HOWS) if quick else (MOMENTS, HOWS)
    cases = []
    for road in ROAD_NAMES:
        for sent in SENT:
            for moment in moments:
                for how in hows:
                    cases.append({"road": road, "sent": sent, "moment": moment, "how": how})
        for how in (CONTROL_HOWS[:1] if quick else CONTROL_HOWS):
            cases.append({"road": road, "sent": CONTROL, "moment": None, "how": how})
    return cases


# A rebinding case builds its objects and runs each call several times,
# under debug allocators: a longer time-out.
REBINDING_LIMIT = 300.0


# The blocks of the parallel helper in a rebinding case: "tiny" forces its
# test switch (TARQUELL_PARALLEL_TEST, 2 threads), so that the objects' rows
# are read on helper threads in chunks of one, and a call lasts long enough
# for several checks of signals; "machine" leaves the helper as it is.
REBINDING_BLOCKS = {"tiny": {"TARQUELL_PARALLEL_TEST": "2"}, "machine": {}}
QUICK_REBINDING_BLOCKS = ["tiny"]


def rebinding_cases(quick):
    from support import rebinding_calls

    hows = rebinding_calls.QUICK_REBINDERS if quick else rebinding_calls.REBINDERS
    blocks = QUICK_REBINDING_BLOCKS if quick else list(REBINDING_BLOCKS)
    return [{"mode": "rebinding", "group": group, "how": how, "blocks": b, "quick": quick}
            for group in rebinding_calls.GROUPS for how in hows for b in blocks]


# ---- In the case's child ----------------------------------------------------------


def run_rebinding_case(case):
    """The rebinding case's report: every call that did not give its result
    alone every time is a problem, and so are no entry rebound at all and a
    child process left."""
    from support import rebinding_calls
    from support.processes import children

    report = {"case": case_name(case), "problems": []}
    got = rebinding_calls.run_group(case["group"], case["how"], case["quick"])
    report.update(got)
    for name, wrong in got["calls"].items():
        if wrong:
            report["problems"].append("%s: %d of %d runs wrong (%s)" % (
                name, len(wrong), rebinding_calls.RUNS[case["quick"]], "; ".join(wrong[:3])))
    if got["rebound"] == 0:
        report["problems"].append("no entry was rebound")
    if got["rebinding errors"]:
        report["problems"].append("rebindings failed: %s" % got["rebinding errors"][:3])
    left = children()
    if left:
        report["problems"].append("child processes left: %s" % left)
    return report



def fingerprint(result):
    """What tells one result of a road from another: the value itself (the
    correlations, the characteristics), a sparse digraph's boosted ranking,
    or a digraph's relation."""
    if isinstance(result, (dict, list, tuple)):
        return repr(result)
    if hasattr(result, "boostedRanking"):
        return repr(result.boostedRanking)
    return repr(result.relation)


# The errors that the signals give: only these count in a chain of contexts.
SIGNAL_ERRORS = ("KeyboardInterrupt", "SystemExit", "HandlerError")
STANDARD_LIBRARY = sysconfig.get_paths()["stdlib"] + os.sep


def chain(error):
    """The type names of an error and of its chain of contexts."""
    names = []
    while error is not None and len(names) < 20:
        names.append(type(error).__name__)
        error = error.__context__
    return names


def frames(trace):
    while trace is not None:
        yield trace.tb_frame
        trace = trace.tb_next


def of_the_moment(error):
    """True when the error's context is an ordinary error that the standard
    library was handling where the error was raised (multiprocessing's
    `except AttributeError: pass`, say): a handler that runs inside an
    except clause raises its error with the error handled there as its
    __context__, as in plain Python.  Told by the context's innermost frame:
    a frame of the standard library's, the very one that the error passed
    through.  An error of the road itself (raised by the module's code, whose
    innermost Python frame is the caller's) is never taken for one."""
    context = error.__context__
    if context is None or type(context).__name__ in SIGNAL_ERRORS or context.__traceback__ is None:
        return False
    innermost = list(frames(context.__traceback__))[-1]
    return (innermost.f_code.co_filename.startswith(STANDARD_LIBRARY)
            and any(f is innermost for f in frames(error.__traceback__)))


def signal_chain(error):
    """The type names of an error and of its chain of contexts, without the
    contexts of the moment (of_the_moment)."""
    names = []
    while error is not None and len(names) < 20:
        names.append(type(error).__name__)
        error = None if of_the_moment(error) else error.__context__
    return names


def told(error):
    return "%s: %s" % (type(error).__name__, error) if str(error) else type(error).__name__


def signal_state():
    """The process's caught and ignored signals and the main thread's mask,
    as the system shows them."""
    state = {}
    for path, keys in (("/proc/self/status", ("SigIgn", "SigCgt")),
                       ("/proc/self/task/%d/status" % threading.main_thread().native_id, ("SigBlk",))):
        with open(path) as f:
            for line in f:
                key = line.split(":")[0]
                if key in keys:
                    state[key] = line.split()[1]
    return state


def next_checks():
    """Runs bytecode for a moment: the interpreter's next checks of signals."""
    deadline = time.monotonic() + NEXT_CHECKS
    while time.monotonic() < deadline:
        time.sleep(0.005)


def send_each(signums):
    """Sends this process each signal in turn, also when the handler of one
    of them raises in the os.kill that sent it (in the main thread, os.kill
    runs the handlers at once)."""
    if signums:
        try:
            os.kill(os.getpid(), signums[0])
        finally:
            send_each(signums[1:])


class Late:
    """The errors that the main thread gets outside the call (a handler's,
    raised at a later check): calmly(f) runs f to its end, keeping each
    error that interrupts it and running it again.  A second handler's error
    may be raised inside the except clause that keeps the first (a handler
    runs wherever the main thread checks): it is kept too, the first as its
    __context__."""

    def __init__(self):
        self.errors = []
        self.times = []  # when each was caught

    def calmly(self, f):
        for _ in range(20):
            try:
                try:
                    return f()
                except BaseException as e:
                    self.keep(e)
            except BaseException as e:
                self.keep(e)
        raise RuntimeError("interrupted 20 times")

    def keep(self, error):
        self.errors.append(error)
        self.times.append(time.monotonic())

    def types(self, *errors):
        """The type names of the errors given and of the errors kept, with
        their contexts (but those of the moment), each error once."""
        seen, names = set(), []
        for error in list(errors) + self.errors:
            while error is not None and id(error) not in seen:
                seen.add(id(error))
                names.append(type(error).__name__)
                error = None if of_the_moment(error) else error.__context__
        return sorted(names)


class CaseThread:
    """A thread of the case, which tells its end on a pipe.  The main thread
    waits for it in select, not in Thread.join: on 3.10 to 3.12 a join
    interrupted by a handler's error marks the thread it waits for as ended
    while it still runs (threading's except clause takes the lock held for
    the running thread for one that the join acquired), and every later join
    returns at once; and select reads nothing, where a handler's error raised
    as a read returned would lose what it read.  Every thread is started
    before anything is sent: Thread.start waits on a Condition, whose locks
    a handler's error raised there breaks, as it does in plain Python."""

    def __init__(self, target):
        self.target, self.ended = target, None
        self.ends = os.pipe()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            self.target()
        finally:
            self.ended = time.monotonic()
            os.write(self.ends[1], b"x")

    def wait(self):
        while self.ended is None:
            select.select([self.ends[0]], [], [])

    def close(self, late):
        late.calmly(self.wait)
        late.calmly(self.thread.join)
        for fd in self.ends:
            os.close(fd)


class WorkersPausing:
    """The roads' workers that pause instead of stalling (a road that ends
    on its own): each one busy for PAUSE, marked as a stalled worker is, then
    at its work.  The road beside another one pauses its workers in its own
    slow step, without marks.  Set up before the roads are built (the
    components roads take their module's task function as they are built)
    and put back after the case."""

    BESIDE_STEPS = {"relation": ("SlowRelation", "_constructRelationSimple"),
                    "sorting digraph": ("SlowSorting", "orderedCategoryKeys")}

    def __init__(self, wr, lentivo, pausing, beside):
        self.wr, self.lentivo, self.pausing = wr, lentivo, pausing
        self.stall = wr.stall
        self.tasks = {task: getattr(lentivo, task) for task in ("_decompose", "_decompose1")}
        if pausing:
            wr.stall = lambda: self.pause(True)
            wr.STALL = False
            for task, real in self.tasks.items():
                setattr(lentivo, task, self.paused_task(real))
        self.step = None
        if beside:
            cls_name, name = self.BESIDE_STEPS[beside]
            cls = getattr(wr, cls_name)
            own, base = cls.__dict__[name], getattr(cls.__mro__[1], name)

            def quiet(road, *args, **kwargs):
                self.pause(False)
                return base(road, *args, **kwargs)

            setattr(cls, name, quiet)
            self.step = cls, name, own

    def pause(self, mark):
        if os.getpid() != self.wr.PARENT:
            if mark:
                with open(os.path.join(self.wr.MARKS, str(os.getpid())), "w"):
                    pass
            time.sleep(PAUSE)

    def paused_task(self, real):
        def task(*args, **kwargs):
            self.pause(True)
            return real(*args, **kwargs)
        return task

    def roads_built(self):
        for task, real in self.tasks.items():
            setattr(self.lentivo, task, real)

    def put_back(self):
        self.wr.stall = self.stall
        self.wr.STALL = True
        if self.step:
            setattr(*self.step)


def run_case(case):
    import lentivo
    from support import worker_roads as wr

    road, sent, moment, how = case["road"], case["sent"], case["moment"], case["how"]
    beside = BESIDE[MODULE[road]] if how == "beside" else None
    report = {"case": case_name(case), "problems": []}
    if sorted(ROAD_NAMES) != sorted(wr.ROADS):
        report["problems"].append("the sweep's roads %s are not worker_roads' %s" % (ROAD_NAMES, list(wr.ROADS)))

    # The results that the roads give alone, nothing sent.
    def reference(name):
        wr.STALL = False
        try:
            return fingerprint(wr.ROADS[name]()())
        finally:
            wr.STALL = True

    expected = {"road": reference(road), "beside": reference(beside) if beside else None}
    wr.settle()
    if wr.left_behind() != {"children": [], "files": []}:
        report["problems"].append("the reference runs left %s" % wr.left_behind())

    pausing = WorkersPausing(wr, lentivo, sent in ("recording handler", CONTROL) or how == "in a thread", beside)
    try:
        call = wr.ROADS[road]()
        beside_call = wr.ROADS[beside]() if beside else None
    finally:
        pausing.roads_built()
    wr.clear_marks()
    try:
        got = run_call(wr, case, call, beside_call)
    finally:
        pausing.put_back()
    judge(case, pausing.pausing, got, expected, report)

    # What is left.
    wr.settle()
    left = report["left"] = wr.left_behind()
    if left["children"]:
        report["problems"].append("child processes left: %s" % [described(wr, p) for p in left["children"]])
        time.sleep(LEFT_AGAIN)
        wr.settle()
        report["problems"].append("%g s later: %s" % (LEFT_AGAIN, [described(wr, p) for p in wr.children()]))
    if left["files"]:
        report["problems"].append("files left in the temporary area: %s" % left["files"])
    if got["signals after"] != got["signals set"]:
        report["problems"].append("signal state after the call %s, before it %s" % (got["signals after"],
                                                                                  got["signals set"]))
    if got["signals put back"] != got["signals before"]:
        report["problems"].append("signal state with the handlers put back %s, before the case %s" % (
            got["signals put back"], got["signals before"]))
    report["further Ctrl-C"] = further_ctrl_c()
    if report["further Ctrl-C"] != "KeyboardInterrupt":
        report["problems"].append("a further Ctrl-C gave %s" % report["further Ctrl-C"])
    wr.clear_marks()
    return report


def described(wr, pid):
    """A child process left: its pid, its state (a zombie: Z), and whether
    it is a worker of the case's road (marked busy)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        state = "gone"
    return "%d (%s%s)" % (pid, state, ", the road's" if str(pid) in os.listdir(wr.MARKS) else "")


def run_call(wr, case, call, beside_call):
    """Runs the case's call under its handlers, the signals sent at its
    moment by its sender: what it gave, what the main thread got besides,
    the handlers' runs and the signal states."""
    sent, moment, how = case["sent"], case["moment"], case["how"]
    signums = {"SIGINT": [signal.SIGINT], "SIGTERM": [signal.SIGTERM],
               "SIGINT+SIGTERM": [signal.SIGINT, signal.SIGTERM], "recording handler": [signal.SIGINT],
               "raising handler": [signal.SIGINT], CONTROL: []}[sent]
    ran = {"SIGINT": 0, "SIGTERM": 0, "SIGALRM": 0}
    got = {"ran": ran, "late": Late()}
    late = got["late"]

    def handler(name, error=None, then=None):
        """A handler that counts its runs; it raises error() (noting where
        it ran), or runs then()."""
        def run(signum, frame):
            ran[name] += 1
            if error is not None:
                got.setdefault("handled at", []).append(traceback.format_stack(frame)[-4:])
                raise error()
            if then is not None:
                then()
        return run

    term = handler("SIGTERM", lambda: SystemExit("term"))
    recording = handler("SIGINT")
    raising = handler("SIGINT", lambda: HandlerError("handler"))
    alarm = handler("SIGALRM", then=lambda: send_each(signums))

    got["signals before"] = signal_state()
    previous = {s: signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGALRM)}
    signal.signal(signal.SIGTERM, term)
    if sent == "recording handler":
        signal.signal(signal.SIGINT, recording)
    elif sent == "raising handler":
        signal.signal(signal.SIGINT, raising)
    if how == "timer":
        signal.signal(signal.SIGALRM, alarm)
    got["signals set"] = signal_state()

    # The threads wait on this pipe for the call's start: a byte each.
    go = os.pipe()

    def send():
        os.read(go[0], 1)
        if moment == "busy":
            if wr.busy_worker(timeout=BUSY_WAIT) is None:
                got["unsent"] = "no worker was busy within %g s" % BUSY_WAIT
                return
        else:
            time.sleep(moment / 1000.0)
        if how == "timer":
            signal.setitimer(signal.ITIMER_REAL, 1e-6)
        else:
            send_each(signums)

    def start():
        os.write(go[1], b"go")
        if how == "timer" and moment != "busy":
            signal.setitimer(signal.ITIMER_REAL, max(moment / 1000.0, 1e-6))

    def run_road():
        os.read(go[0], 1)
        try:
            got["result"] = fingerprint(call())
        except BaseException as e:
            got["error"] = e

    def run_beside():
        try:
            got["beside"] = fingerprint(beside_call())
        except BaseException as e:
            got["beside error"] = told(e)

    threads = []
    if beside_call is not None:
        threads.append(CaseThread(run_beside))
    if signums and not (how == "timer" and moment != "busy"):
        threads.append(CaseThread(send))
    if how == "in a thread":
        road_thread = CaseThread(run_road)
        for step in (start, road_thread.wait):
            while True:  # a handler's error raised as calmly() begins (below)
                try:
                    late.calmly(step)
                    break
                except BaseException as e:
                    late.keep(e)
        got["road ended"] = road_thread.ended
        threads.append(road_thread)
    else:
        try:
            try:
                start()
                got["result"] = fingerprint(call())
            except BaseException as e:
                got["error"] = e
        except BaseException as e:
            # A second handler's error, raised as the except clause began:
            # the call's error is its context.
            got.setdefault("error", e.__context__)
            late.keep(e)
    # The first check of signals after the call may be the entry of calmly(),
    # before its own try: a handler's error raised there is this frame's to
    # keep.
    while True:
        try:
            late.calmly(next_checks)
            break
        except BaseException as e:
            late.keep(e)
    for thread in threads:
        thread.close(late)
    late.calmly(next_checks)
    got["signals after"] = late.calmly(signal_state)
    late.calmly(lambda: signal.setitimer(signal.ITIMER_REAL, 0))
    for s, h in previous.items():
        late.calmly(lambda s=s, h=h: signal.signal(s, h))
    late.calmly(next_checks)
    got["signals put back"] = signal_state()
    for fd in go:
        os.close(fd)
    return got


def judge(case, paused, got, expected, report):
    """Writes into the report what the case gave, and its problems: how that
    differs from what it should give (the module's docstring)."""
    sent, how = case["sent"], case["how"]
    problems = report["problems"]
    late = got["late"]
    error = got.get("error")
    report["call"] = told(error) if error is not None else ("returned" if "result" in got else "did not end")
    report["call chain"] = signal_chain(error)
    if chain(error) != report["call chain"]:
        report["call chain, all of it"] = chain(error)
    report["late"] = [told(e) for e in late.errors]
    report["late chains"] = [chain(e) for e in late.errors]
    report["tracebacks"] = [traceback.format_exception(type(e), e, e.__traceback__)
                            for e in ([error] if error is not None else []) + late.errors]
    report["handlers ran"] = got["ran"]
    report["handlers' errors raised at"] = got.get("handled at", [])
    if "unsent" in got:
        problems.append(got["unsent"])
    want = EXPECTED_ERRORS[sent]
    if how == "in a thread":
        if error is not None:
            problems.append("the call in the thread raised %s (its chain %s)" % (told(error), report["call chain"]))
        elif got.get("result") != expected["road"]:
            problems.append("the call in the thread did not return its result: %s" % report["call"])
        if late.types() != sorted(want):
            problems.append("the main thread got %s (chains %s), expected %s" % (report["late"], report["late chains"],
                                                                               want))
        # Where the first error came: in the main thread's wait, while the
        # road ran, or once the road's thread had ended (told, not judged).
        if late.times:
            report["first error"] = "in the wait" if late.times[0] < got["road ended"] else "after the road ended"
    elif paused:
        if error is not None:
            problems.append("the call raised %s (its chain %s)" % (told(error), report["call chain"]))
        elif got.get("result") != expected["road"]:
            problems.append("the call did not return its result")
        if late.errors:
            problems.append("errors after the call: %s" % report["late"])
    elif error is None:
        problems.append("the call returned (its workers stall: only the signal ends it)")
    elif len(want) == 1 and (report["call chain"] != want or late.errors):
        problems.append("the call raised %s (its chain %s), then %s; expected %s alone" % (
            told(error), report["call chain"], report["late"] or "nothing", want[0]))
    elif late.types(error) != sorted(want) or type(error).__name__ not in want:
        problems.append("the call raised %s (its chain %s), then %s; expected %s" % (
            told(error), report["call chain"], report["late"] or "nothing", " and ".join(want)))
    ran = got["ran"]
    if sent in ("recording handler", "raising handler") and ran["SIGINT"] != 1:
        problems.append("the %s ran %d times for one signal" % (sent, ran["SIGINT"]))
    if "SIGTERM" in sent and ran["SIGTERM"] != 1:
        problems.append("the SIGTERM handler ran %d times for one signal" % ran["SIGTERM"])
    if how == "timer" and ran["SIGALRM"] != 1:
        problems.append("the timer's handler ran %d times" % ran["SIGALRM"])
    if how == "beside":
        report["beside"] = got.get("beside error", "returned" if "beside" in got else "did not end")
        if got.get("beside") != expected["beside"]:
            problems.append("the road beside (%s) gave %s" % (BESIDE[MODULE[case["road"]]], report["beside"]))


def further_ctrl_c():
    """Sends SIGINT from another thread, Python's default handler in place:
    what the main thread gets."""
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sender = threading.Thread(target=lambda: (time.sleep(0.01), os.kill(os.getpid(), signal.SIGINT)), daemon=True)
    try:
        sender.start()
        deadline = time.monotonic() + FURTHER_CTRL_C
        while time.monotonic() < deadline:
            time.sleep(0.005)
        outcome = "nothing within %g s" % FURTHER_CTRL_C
    except KeyboardInterrupt:
        outcome = "KeyboardInterrupt"
    except BaseException as e:
        outcome = told(e)
    sender.join()
    return outcome


# ---- The sweep ------------------------------------------------------------------------


# Ctrl-C stops the sweep: the cases not yet started are dropped, and the
# sessions of those that run are killed.
STOPPING = threading.Event()
RUNNING = set()
RUNNING_LOCK = threading.Lock()


def stop_sweep():
    STOPPING.set()
    with RUNNING_LOCK:
        for proc in RUNNING:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def run_one(case, limit, root):
    """Runs a case in a child of its own: its report, with "verdict" ok,
    failed or hung."""
    import shutil
    import tempfile

    from support.processes import ChildHung, started_child

    place = tempfile.mkdtemp(prefix="case-", dir=root)
    area, marks = os.path.join(place, "area"), os.path.join(place, "marks")
    os.mkdir(area)
    os.mkdir(marks)
    env = dict(TMPDIR=area, WORKER_MARKS=marks, SIGNAL_SWEEP_LIMIT=str(limit))
    if case.get("mode") == "rebinding":
        env.update(REBINDING_BLOCKS[case["blocks"]])
    got = {}
    try:
        if STOPPING.is_set():
            return {"case": case_name(case), "verdict": "not run", "problems": []}
        with started_child(None, "--case", json.dumps(case), module="support.signal_sweep", timeout=limit, env=env,
                           text=True) as proc:
            with RUNNING_LOCK:
                RUNNING.add(proc)
            try:
                got["out"], got["err"] = proc.communicate()
            finally:
                with RUNNING_LOCK:
                    RUNNING.discard(proc)
            got["rc"] = proc.returncode
            try:
                os.killpg(proc.pid, signal.SIGKILL)  # whatever the case's child left in its session
            except (ProcessLookupError, PermissionError):
                pass
    except ChildHung:
        got.setdefault("err", "")
        return {"case": case_name(case), "verdict": "hung", "problems": ["no end within %g s" % limit],
                "stderr": got["err"][-3000:]}
    finally:
        shutil.rmtree(place, ignore_errors=True)
    err = got["err"]
    if "Timeout (" in err and got["rc"] != 0:  # faulthandler's dump, a little before the time-out
        return {"case": case_name(case), "verdict": "hung", "problems": ["no end within %g s" % limit],
                "stderr": err[-6000:]}
    try:
        report = json.loads(got["out"].splitlines()[-1])
    except (IndexError, ValueError):
        # The rebinding mode names each call as it begins: the last one named
        # is the one that crashed.
        begun = [line for line in err.splitlines() if line.startswith("rebinding call: ")]
        during = " (during %s)" % begun[-1][len("rebinding call: "):] if begun else ""
        return {"case": case_name(case), "verdict": "failed",
                "problems": ["the child exited with %s and no report%s" % (got["rc"], during)], "stderr": err[-3000:]}
    report["verdict"] = "failed" if report["problems"] else "ok"
    if report["problems"]:
        report["stderr"] = err[-3000:]
    return report


def sweep(cases, jobs, limit, out=sys.stdout):
    import concurrent.futures
    import shutil
    import tempfile

    root = tempfile.mkdtemp(prefix="signal-sweep-")
    reports = []
    started = time.monotonic()
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            futures = [pool.submit(run_one, case, limit, root) for case in cases]
            try:
                done = concurrent.futures.as_completed(futures)
                for future in done:
                    r = future.result()
                    reports.append(r)
                    if r["verdict"] != "ok":
                        print("%s %s: %s" % ("HANG" if r["verdict"] == "hung" else "FAIL", r["case"],
                                             "; ".join(r["problems"])), file=out, flush=True)
                        if "report" in r["problems"][0]:  # the child's own failure: the end of its traceback
                            print("    " + "\n    ".join(r["stderr"].rstrip().splitlines()[-3:]), file=out,
                                  flush=True)
            except KeyboardInterrupt:
                stop_sweep()
                raise
    finally:
        shutil.rmtree(root, ignore_errors=True)
    failures = sum(r["verdict"] == "failed" for r in reports)
    hangs = sum(r["verdict"] == "hung" for r in reports)
    print("cases: %d, failures: %d, hangs: %d (Python %s, %d at a time, %.0f s)" % (
        len(reports), failures, hangs, sys.version.split()[0], jobs, time.monotonic() - started), file=out, flush=True)
    return reports


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m support.signal_sweep", description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="moments 0 ms and busy, senders thread and timer")
    parser.add_argument("--rebinding", action="store_true",
                        help="the rebinding mode: entries of the objects rebound to equal copies during the calls")
    parser.add_argument("--jobs", type=int, default=4, help="cases run at a time (4)")
    parser.add_argument("--select", help="only the cases whose name matches this regular expression")
    parser.add_argument("--repeat", type=int, default=1, help="runs each case this many times")
    parser.add_argument("--limit", type=float, help="a case's time-out in seconds (%g; %g in the rebinding mode)" % (
        LIMIT, REBINDING_LIMIT))
    parser.add_argument("--json", help="writes every case's report to this file")
    parser.add_argument("--case", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.case is not None:
        import faulthandler

        faulthandler.dump_traceback_later(float(os.environ.get("SIGNAL_SWEEP_LIMIT", LIMIT)) - 5, exit=True)
        case = json.loads(args.case)
        if case.get("mode") == "rebinding":
            faulthandler.enable()  # a stale read's crash names the call that made it
        print(json.dumps(run_rebinding_case(case) if case.get("mode") == "rebinding" else run_case(case)), flush=True)
        return 0
    cases = rebinding_cases(args.quick) if args.rebinding else all_cases(args.quick)
    if args.select:
        cases = [c for c in cases if re.search(args.select, case_name(c))]
    cases = [c for c in cases for _ in range(args.repeat)]
    limit = args.limit if args.limit is not None else REBINDING_LIMIT if args.rebinding else LIMIT
    reports = sweep(cases, args.jobs, limit)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(reports, f, indent=1)
    return 0 if all(r["verdict"] == "ok" for r in reports) else 1


if __name__ == "__main__":
    sys.exit(main())
