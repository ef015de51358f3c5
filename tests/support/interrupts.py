"""Ctrl-C that lands in a given call of the main thread, however late the
machine runs the thread that sends it, and never before or after that call.

A signal sent once, by a timer or another thread, lands when that thread
gets a CPU: on a loaded machine, before the main thread has reached the call
that should stop on it, or after the call has ended.  Here the main thread's
handler raises KeyboardInterrupt only where the call runs (`where(frame)`
says so, from the frame the handler runs in) and lets every other delivery
pass; a sender sends the signal again and again until the handler has
raised.  A call that never looks at the signals is never interrupted:
the program goes on past it, where the test sees it.

  in_calls_given  where(): within a call that takes a given argument
  at_the_call     where(): while the main thread's innermost frame is stopped
                at the one call of a Python function (a construction that
                waits, say)
  interrupt       sets the handler and starts the sender (a shell)

This module imports no module of the core."""

import dis
import os
import signal
import sys
import subprocess
import threading


def in_calls_given(argument):
    """where() for the calls that take the object that `argument()` gives (a
    function that returns one of the program's names, made for those calls
    and taken by nothing else): while such a call runs, the interpreter's
    stack, at least, holds one more reference to the object than the
    program's names do; before the call, and once it has returned (even
    where the interpreter looks at the signals right after it, at the same
    instruction), it holds none.  (The object is counted through the
    function, so that no reference of this one's own is counted.)"""
    names = sys.getrefcount(argument())

    def where(frame):
        return sys.getrefcount(argument()) > names

    return where


def at_the_call(function):
    """where() for the one call that the Python function `function` makes
    (`return cls(*args)`, say): the handler runs in its frame, stopped at
    that call (f_lasti, the offset of the instruction that runs).  Before
    the call starts, the frame is elsewhere, or the handler runs at an
    instruction before it."""
    code = function.__code__
    calls = [i.offset for i in dis.get_instructions(code)
             if i.opname.startswith("CALL") and not i.opname.startswith("CALL_INTRINSIC")]
    assert len(calls) == 1, "%s makes %d calls, not one" % (code.co_name, len(calls))

    def where(frame):
        return frame.f_code is code and frame.f_lasti == calls[0]

    return where


# The sender: a shell that needs no interpreter lock (a thread of this
# process would send only when the call gives the lock up, which a call
# that checks the signals need not do), and ends at the end of its input:
# when the handler has raised, or this process has ended.
SENDER = r"""
while [ "$SECONDS" -lt "$3" ]; do
  read -r -t "$2" _
  [ $? -gt 128 ] || exit 0
  kill -s "$1" "$PPID" 2>/dev/null || exit 0
done
"""


def interrupt(where, signum=signal.SIGINT, every=0.01, limit=120):
    """Sets the main thread's handler of `signum`, which raises
    KeyboardInterrupt the first time it runs where where(frame) is true,
    and starts a process that sends the signal to this one every `every`
    seconds until then, for at most `limit` seconds (then the call goes on
    uninterrupted).  Returns a dict: "raised" once the handler has raised,
    "done" an Event set just before it raises."""
    done = threading.Event()
    state = {"raised": False, "done": done}
    sender = subprocess.Popen(["bash", "-c", SENDER, "sender", signal.Signals(signum).name[3:], str(every), str(limit)],
                              stdin=subprocess.PIPE)

    def handler(signo, frame):
        if not state["raised"] and where(frame):
            state["raised"] = True
            sender.stdin.close()
            sender.wait()
            done.set()
            raise KeyboardInterrupt

    signal.signal(signum, handler)
    return state
