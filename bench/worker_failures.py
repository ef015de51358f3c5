"""How fast each worker road of the four modules answers a failing worker and
Ctrl-C: the time from SIGKILL of a busy worker to the error that names it,
and from SIGINT to KeyboardInterrupt (signals at several moments of the
call), with every worker stopped and nothing left in the temporary area.

The roads and the faults are those of the tests (tests/support/worker_roads.py,
run as a child program): the workers stay busy until they are stopped, so
every figure is the time the parent takes to notice, stop the other workers
and remove its files.  The last line does the same on a real pool call of
the criterion correlations (a sparse digraph of 1,500 actions, 4 pool
processes)."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import textwrap

from _support import target

HERE = os.path.dirname(os.path.abspath(__file__))
# The tests' worker roads, a child program run from the tests folder.
TESTS = os.path.join(HERE, "..", "tests")
ROADS_PROGRAM = [sys.executable, "-m", "support.worker_roads"]
ROADS = ["relation", "ordinal correlation", "sorting digraph", "sorting characteristics", "sparse outranking",
         "quantiles ranking", "criterion correlations pool"]
KILLS = 3
MOMENTS = [0.0, 0.002, 0.01, 0.03, ["busy", 0.0], ["busy", 0.02], ["busy", 0.1]]


def run_child(args, code=None):
    with tempfile.TemporaryDirectory() as d:
        area, marks = os.path.join(d, "area"), os.path.join(d, "marks")
        os.mkdir(area)
        os.mkdir(marks)
        env = dict(os.environ, TMPDIR=area, WORKER_MARKS=marks, WORKER_ROADS_TIMEOUT="110")
        command = [sys.executable, "-c", code, *args] if code else [*ROADS_PROGRAM, *args]
        try:
            proc = subprocess.run(command, capture_output=True, text=True, timeout=120, env=env,
                                  cwd=HERE if code else TESTS)
        except subprocess.TimeoutExpired as e:
            sys.exit("a road did not answer:\n" + (e.stderr or b"").decode(errors="replace")[-5000:])
        if proc.returncode != 0:
            sys.exit(proc.stderr[-3000:])
        return json.loads(proc.stdout)


def figures(values):
    return "%7.3f %7.3f" % (statistics.median(values), max(values))


REAL_POOL = textwrap.dedent("""
    import json, os, signal, sys, threading, time
    signal.signal(signal.SIGINT, signal.default_int_handler)
    import multiprocessing, quillet, lentivo
    from _support import child_pids as children, left_behind
    os.cpu_count = lambda: 8  # as on the roads
    g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=1500, seed=1),
                                               quantiles=10)
    out = {"kill": [], "interrupt": [], "call": []}
    start = time.monotonic()
    g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=4)
    call = time.monotonic() - start
    out["call"] = call
    for fault in ["kill"] * 3 + ["interrupt"] * 3:
        at = {}
        def strike():
            while len(children()) < 4:
                time.sleep(0.001)
            time.sleep(call / 3)
            at["t"] = time.monotonic()
            if fault == "kill":
                os.kill(children()[0], signal.SIGKILL)
            else:
                os.kill(os.getpid(), signal.SIGINT)
        thread = threading.Thread(target=strike, daemon=True)
        try:
            thread.start()
            g.computeMarginalVersusGlobalOutrankingCorrelations(Threading=True, nbrCores=4)
            got = "returned"
        except (ChildProcessError, KeyboardInterrupt) as e:
            got = type(e).__name__
        ended = time.monotonic()
        thread.join()
        assert got == ("ChildProcessError" if fault == "kill" else "KeyboardInterrupt"), got
        assert left_behind() == {"children": [], "files": []}, left_behind()
        out[fault].append(ended - at["t"])
    print(json.dumps(out))
""")


def main():
    calls = [["kill_one_worker", [road]] for road in ROADS for _ in range(KILLS)]
    calls += [["interrupt", [road, m]] for road in ROADS for m in MOMENTS]
    reports = run_child([json.dumps(calls)])
    kills, interrupts = reports[:len(ROADS) * KILLS], reports[len(ROADS) * KILLS:]
    print("Failing workers: time from the fault to the error, seconds (median, max)")
    print("%-28s %15s   %15s" % ("road", "SIGKILL->error", "SIGINT->KeyboardInterrupt"))
    worst = 0.0
    for i, road in enumerate(ROADS):
        k = kills[i * KILLS:(i + 1) * KILLS]
        n = interrupts[i * len(MOMENTS):(i + 1) * len(MOMENTS)]
        for r in k + n:
            assert r["children"] == [] and r["files"] == [], (road, r)
        assert all(r["outcome"] == "KeyboardInterrupt" for r in n), (road, n)
        ks, ns = [r["seconds"] for r in k], [r["seconds"] for r in n]
        worst = max(worst, *ks, *ns)
        print("%-28s %15s   %15s   (%d kills, %d interrupts)" % (road, figures(ks), figures(ns), len(ks), len(ns)))
    real = run_child([], REAL_POOL)
    worst = max(worst, *real["kill"], *real["interrupt"])
    print("%-28s %15s   %15s   (one call %.2f s)" % ("pool, 1500 real actions", figures(real["kill"]),
                                                      figures(real["interrupt"]), real["call"]))
    print("slowest answer %.3f s (target 2 s)" % worst)
    target("slowest answer to a failing worker or Ctrl-C", "%.3f s" % worst, "<= 2 s", worst <= 2.0)


if __name__ == "__main__":
    main()
