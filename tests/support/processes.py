"""Child processes of the tests: a Python child run to its end, or started to
talk to while it runs, always under a time-out, so that a hang fails the test
that waits for it (saying so, with the child's output until then) long before
CI's own limit; and the child processes of a process as the system lists them.

  python_command   the command line of a child interpreter (a script or a module)
  run_child        runs one to its end, or fails at its time-out
  run_program      runs any other program so
  child_json       runs one that must exit 0, and reads the JSON it prints last
  started_child    starts one (a context manager) and kills it at its time-out
  children         the pids of a process's children
  started_at       a process's start time, which tells it from a later process with its pid

A child interpreter imports the modules, this package and the test modules
(by their package names) as the suite does, whatever its working directory.
It starts with the signal dispositions of the suite: a suite started with
SIGINT ignored (a background job of a shell without job control, as some CI
starts it) gives its children SIGINT ignored, and the interpreter then leaves
it so, with no KeyboardInterrupt handler.  A child that counts on Ctrl-C
raising KeyboardInterrupt sets signal.signal(signal.SIGINT,
signal.default_int_handler) first.

This module imports no module of the core."""

import contextlib
import json
import os
import signal
import subprocess
import sys
import textwrap
import threading

# The tests folder: what a child interpreter puts first on sys.path, and its
# working directory unless the caller names another.
TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The time-out of a child, in seconds, unless the caller gives another: far
# beyond what any child of the suite takes on a busy machine (a few seconds
# at most), so that only a hang reaches it.
HANG = 120


class ChildHung(subprocess.TimeoutExpired):
    """A child that had not ended at its time-out (and was killed): a
    TimeoutExpired whose text tells it shortly, with the end of what the
    child printed until then."""

    def __str__(self):
        def tail(output):
            if not output:
                return ""
            if isinstance(output, bytes):
                output = output.decode(errors="replace")
            return output[-3000:]

        return "the child hung: no end within %g s\n-- its stdout until then:\n%s\n-- its stderr until then:\n%s" % (
            self.timeout, tail(self.stdout), tail(self.stderr))


def python_command(script=None, *args, module=None):
    """The command line of a child interpreter that runs the (dedented)
    script, or `python -m module` when `module` is given, with the command
    line arguments `args`."""
    if module is not None:
        assert script is None, "a script or a module, not both"
        return [sys.executable, "-m", module, *args]
    return [sys.executable, "-c", "import sys; sys.path.insert(0, %r)\n" % TESTS + textwrap.dedent(script), *args]


def _settings(timeout, env, kw):
    if timeout is None:
        raise ValueError("a child runs with a time-out: a hang must fail the test, not CI")
    full_env = dict(os.environ)
    full_env.update(env or {})
    kw.setdefault("cwd", TESTS)
    kw["env"] = full_env
    return kw


def run_child(script=None, *args, module=None, timeout=HANG, env=None, **kw):
    """Runs the child (python_command) to its end, with the environment plus
    `env`, in the tests folder (or `cwd`), and the other keywords of
    subprocess.run (text=True for text output, check=True, ...); returns
    the completed process, its output captured.  A child still running at
    the time-out is killed and raises ChildHung (a TimeoutExpired)."""
    return run_program(python_command(script, *args, module=module), timeout=timeout, env=env, **kw)


def run_program(command, timeout=HANG, env=None, **kw):
    """Runs the command line `command` to its end, as run_child runs a child
    interpreter."""
    kw = _settings(timeout, env, kw)
    try:
        return subprocess.run(command, capture_output=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired as e:
        raise ChildHung(e.cmd, e.timeout, e.stdout, e.stderr) from None


def child_json(script=None, *args, **kw):
    """The JSON value that the child (run_child, text output) prints on its
    last line; it must exit with code 0."""
    proc = run_child(script, *args, text=True, **kw)
    assert proc.returncode == 0, proc.stderr[-5000:]
    return json.loads(proc.stdout.splitlines()[-1])


@contextlib.contextmanager
def started_child(script=None, *args, module=None, timeout=HANG, env=None, **kw):
    """Starts the child (python_command) and gives its Popen, with pipes for
    its stdout and stderr unless the keywords of subprocess.Popen say
    otherwise, for a test that reads its output or signals it while it runs.
    The child leads a session of its own (unless start_new_session=False),
    which its workers share.  A watchdog kills that session once `timeout`
    seconds have passed, so that every read of the child's output and every
    wait for it ends; the test then fails with ChildHung, whatever the block
    raised meanwhile.  On leaving, a child still running is killed (with its
    session, when the block failed), and reaped; a child that has ended is
    left as it is, and so are the processes it left."""
    kw = _settings(timeout, env, kw)
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("start_new_session", True)
    proc = subprocess.Popen(python_command(script, *args, module=module), **kw)
    fired = threading.Event()

    def kill(whole):
        if whole and kw["start_new_session"]:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        proc.kill()

    def watch():
        if proc.poll() is None:
            fired.set()
            kill(True)

    watchdog = threading.Timer(timeout, watch)
    watchdog.daemon = True
    watchdog.start()
    failed = True
    try:
        yield proc
        failed = False
    except BaseException:
        if not fired.is_set():
            raise
    finally:
        watchdog.cancel()
        if proc.poll() is None:
            kill(failed)
        proc.wait()
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream is not None:
                stream.close()
    if fired.is_set():
        raise ChildHung(proc.args, timeout)


def children(pid="self"):
    """The pids of the child processes of process `pid` (of all its
    threads), sorted; [] once the process has ended."""
    pids = []
    try:
        tids = os.listdir("/proc/%s/task" % pid)
    except OSError:
        return pids  # the process has ended
    for tid in tids:
        try:
            with open("/proc/%s/task/%s/children" % (pid, tid)) as f:
                pids += [int(p) for p in f.read().split()]
        except OSError:
            pass  # a thread that has just ended
    return sorted(pids)


def started_at(pid):
    """The start time of the live process `pid` (field 22 of its stat), None
    once it has ended (a zombie counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] in "ZX" else fields[19]
