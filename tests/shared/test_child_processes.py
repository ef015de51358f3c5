"""The suite's helpers of child processes (support.processes): a child that
hangs fails the test that waits for it at its time-out, saying so with what
it printed, also when a process it forked holds its output open; a child run
never goes without a time-out; the children of a process are those of all its
threads."""

import os
import signal
import subprocess
import time

import pytest

from support.processes import ChildHung, child_json, children, run_child, started_at, started_child

# A child that prints a line on each stream, forks a process that holds its
# output open (it sleeps for ten minutes, as a worker left running would),
# writes that process's pid into the file named by its argument, and hangs.
# What it does before it hangs takes milliseconds: a time-out of SHORT
# seconds comes long after it, also on a busy machine.
HANGING = r"""
import os, sys, time
print("before the hang", flush=True)
print("on stderr", file=sys.stderr, flush=True)
pid = os.fork()
if pid == 0:
    time.sleep(600)
    os._exit(0)
with open(sys.argv[1], "w") as f:
    f.write(str(pid))
time.sleep(600)
"""
SHORT = 5


def forked_pid(path):
    """The pid that the child writes into the file `path`, once it has."""
    deadline = time.monotonic() + 60
    while not (path.exists() and path.read_text()) and time.monotonic() < deadline:
        time.sleep(0.01)
    return int(path.read_text())


def test_a_child_that_hangs_fails_at_its_time_out_with_its_output(tmp_path):
    with pytest.raises(ChildHung) as info:
        run_child(HANGING, str(tmp_path / "pid"), timeout=SHORT, text=True)
    assert isinstance(info.value, subprocess.TimeoutExpired)
    text = str(info.value)
    assert text.startswith("the child hung: no end within %d s" % SHORT) and "before the hang" in text and "on stderr" in text
    os.kill(forked_pid(tmp_path / "pid"), signal.SIGKILL)


def test_a_started_child_that_hangs_is_ended_with_its_session_at_its_time_out(tmp_path):
    # The read would wait for ever: the forked process holds the pipe open
    # after the child itself is killed, unless it goes with the session.
    with pytest.raises(ChildHung):
        with started_child(HANGING, str(tmp_path / "pid"), timeout=SHORT, text=True) as proc:
            assert proc.stdout.readline() == "before the hang\n"
            forked = forked_pid(tmp_path / "pid")
            proc.stdout.read()
    deadline = time.monotonic() + 60
    while started_at(forked) is not None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert started_at(forked) is None


def test_a_started_child_that_ends_leaves_what_it_left(tmp_path):
    # A test may look at the processes a child left once it has ended.
    with started_child(HANGING, str(tmp_path / "pid"), text=True) as proc:
        forked = forked_pid(tmp_path / "pid")
        proc.kill()
        proc.wait()
    try:
        assert started_at(forked) is not None
    finally:
        os.kill(forked, signal.SIGKILL)


@pytest.mark.parametrize("run", [run_child, child_json, started_child], ids=lambda f: f.__name__)
def test_a_child_run_has_a_time_out(run):
    with pytest.raises(ValueError, match="time-out"):
        with run("print(1)", timeout=None):
            pass


def test_the_children_of_every_thread_are_listed():
    # The other thread is alive while they are listed: the system lists a
    # process under the thread that forked it.
    result = child_json("""
        import json, subprocess, sys, threading, time
        from support.processes import children
        started, listed = [], threading.Event()
        def start():
            started.append(subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"]))
            listed.wait(60)
        thread = threading.Thread(target=start)
        thread.start()
        mine = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"])
        while not started:
            time.sleep(0.01)
        seen = children()
        listed.set()
        thread.join()
        for p in started + [mine]:
            p.kill()
            p.wait()
        print(json.dumps([seen == sorted([started[0].pid, mine.pid]), children(), children(started[0].pid)]))
        """)
    assert result == [True, [], []]
