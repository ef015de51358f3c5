"""A terminal's Ctrl-C on the fork roads: SIGINT reaches the whole process
group, the workers as well as their caller.  Every worker, on every road,
starts with SIGINT blocked or ignored (it never acts on it, not even before
its own start-up has run), so the caller's KeyboardInterrupt is the only
thing the user sees: no worker prints, and nothing is left.  The roads run in
a child program that leads a process group of its own
(support/group_interrupts.py); the rounds at random moments are few here, the
long runs are made by hand (docs/development.md)."""

import json
import random

import pytest

from support.processes import run_child
from support.group_interrupts import ROADS

HANG = 240


def run_rounds(tmp_path, road, rounds, seed):
    area = tmp_path / "area"
    area.mkdir()
    proc = run_child(None, road, str(rounds), str(seed), module="support.group_interrupts", timeout=HANG,
                     env=dict(TMPDIR=str(area)), text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout.splitlines()[-1]), proc.stderr


def assert_quiet_and_clean(report, stderr, seed):
    # Each multiprocessing start-up of a worker that began reported its SIGINT
    # kept away (a worker stopped before its start-up reports nothing).
    assert report["kept"] == report["workers"], (seed, report)
    assert (report["mask kept"], report["children"], report["files"]) == (True, [], []), (seed, report)
    # A worker that acted on SIGINT would print "Process myThread-N:" or
    # "Process ForkProcess-N:" and KeyboardInterrupt's traceback.
    assert "Traceback" not in stderr and "Process " not in stderr, (seed, stderr[-3000:])


def test_every_worker_of_every_fork_road_starts_with_sigint_kept_away(tmp_path):
    seed = random.randrange(1 << 30)
    reports, stderr = run_rounds(tmp_path, "all", 0, seed)
    assert [r["road"] for r in reports] == [road for road in ROADS for _ in range(2)]
    for r in reports:
        assert r["outcome"] == "returned" and r["workers"] > 0, r
        assert_quiet_and_clean(r, stderr, seed)


@pytest.mark.parametrize("road", ROADS)
def test_a_terminals_ctrl_c_at_any_moment_is_the_callers_keyboard_interrupt_alone(tmp_path, road):
    # The signal goes at a random moment from the call's first fork to a
    # little after its end: the call raises KeyboardInterrupt, or it had
    # returned and the KeyboardInterrupt came after it (the child waits for
    # it); never a worker's output, whichever it was.
    seed = random.randrange(1 << 30)
    reports, stderr = run_rounds(tmp_path, road, 4, seed)
    assert len(reports) == 6 and [r["outcome"] for r in reports[:2]] == ["returned"] * 2, (seed, reports)
    for r in reports[2:]:
        assert r["outcome"] in ("KeyboardInterrupt", "returned"), (seed, r)
        assert_quiet_and_clean(r, stderr, seed)
