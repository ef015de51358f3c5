"""The shell of make test's steps (scripts/step-shell): a step runs as bash
runs it, and one that runs past its time limit is stopped, every process of
it, and fails with a line that names it, below what it printed until then."""

import os
import subprocess
import time

import pytest

from support import PROJECT_ROOT

STEP_SHELL = os.path.join(PROJECT_ROOT, "scripts", "step-shell")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def run_step(line, limit, tmp_path):
    env = dict(os.environ, STEP_LIMIT=str(limit), STEP_NAME="suite-x")
    return subprocess.run([STEP_SHELL, "-c", line], capture_output=True, text=True, timeout=120, env=env,
                          cwd=tmp_path)


@pytest.mark.parametrize("line, status, out", [
    ("echo one; echo two >&2", 0, "one\n"),
    ("echo partial; exit 3", 3, "partial\n"),
], ids=["ends", "fails"])
def test_a_step_within_its_limit_keeps_its_output_and_status(tmp_path, line, status, out):
    r = run_step(line, 60, tmp_path)
    assert (r.returncode, r.stdout) == (status, out)
    assert "FAILED" not in r.stderr


def test_a_step_past_its_limit_is_stopped_whole_and_named(tmp_path):
    # The step starts a background job (which bash runs with SIGINT ignored)
    # and hangs; its job writes its pid first.
    # The step alone would run 300 s: it ends within run_step's timeout only
    # when the shell stops it.
    line = "sleep 300 & echo $! > job; echo printed before the hang; sleep 300; echo never"
    r = run_step(line, 2, tmp_path)
    assert r.returncode == 124
    assert r.stdout == "printed before the hang\n"
    assert r.stderr.rstrip().endswith(
        "== suite-x FAILED: stopped at its time limit of 2 s (STEP_LIMIT); above is what it printed until then")
    job = int((tmp_path / "job").read_text())
    deadline = time.monotonic() + 10
    while alive(job) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not alive(job), "the step's background job outlived it"
