"""A program that reaps its own children (a SIGCHLD handler that waits for
every child, as servers do) takes the exit status of our workers before
multiprocessing can: every worker road still gives the one-process result,
at its usual pace (a road that waited for an exit code that never comes
would run into the child's time-out), and leaves no process or file
behind."""

import json
import os

from support.processes import run_child

WITH_A_REAPER = r"""
import json, os, signal, sys, tempfile
from support import plain_roads
import support

reaped = []
def reap(signum, frame):
    while True:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        reaped.append(pid)

signal.signal(signal.SIGCHLD, reap)
out = {}
for name in plain_roads.ROADS:
    try:
        out[name] = plain_roads.check(name)[:2]
    except Exception as e:
        out[name] = "%s: %s" % (type(e).__name__, e)
print(json.dumps({"roads": out, "reaped": len(reaped), "children": support.children(),
                  "files": os.listdir(tempfile.gettempdir())}))
"""


def test_every_worker_road_beside_a_reaper_of_the_programs_children(tmp_path):
    # 25 s: the roads take a second or two; a wait for an exit code that the
    # reaper took would take 30 s.
    proc = run_child(WITH_A_REAPER, timeout=25, text=True, env={"TMPDIR": str(tmp_path)})
    assert proc.returncode == 0, proc.stderr[-3000:]
    got = json.loads(proc.stdout)
    assert {road: result for road, result in got["roads"].items() if result[0] is not True or result[1] == 0} == {}
    assert got["reaped"] > 0 and got["children"] == [] and got["files"] == [], got
    assert os.listdir(tmp_path) == []
