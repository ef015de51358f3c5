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
  has_raised      whether the handler has raised, and the main thread left it
  waits_in_join   whether a thread is blocked in Thread.join, waiting for
                  the joined thread's end

This module imports no module of the core."""

import dis
import signal
import subprocess
import sys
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


def _calls(code, name=None):
    """The offsets of the call instructions of `code`; with `name`, of those
    whose callee is loaded by that name (a load of it since the call
    before)."""
    offsets, loaded = [], set()
    for i in dis.get_instructions(code):
        if i.opname.startswith("CALL") and not i.opname.startswith("CALL_INTRINSIC"):
            if name is None or name in loaded:
                offsets.append(i.offset)
            loaded = set()
        elif i.opname.startswith("LOAD") and isinstance(i.argval, str):
            loaded.add(i.argval)
    return offsets


def at_the_call(function):
    """where() for the one call that the Python function `function` makes
    (`return cls(*args)`, say): the handler runs in its frame, stopped at
    that call (f_lasti, the offset of the instruction that runs).  Before
    the call starts, the frame is elsewhere, or the handler runs at an
    instruction before it."""
    code = function.__code__
    calls = _calls(code)
    assert len(calls) == 1, "%s makes %d calls, not one" % (code.co_name, len(calls))

    def where(frame):
        return frame.f_code is code and frame.f_lasti == calls[0]

    return where


# The sender: a shell, which needs no interpreter lock (a thread of this
# process would send only when the call gives the lock up, which a call
# that checks the signals need not do).  The handler kills it once it has
# raised (the end of its input would not tell it: the workers forked
# meanwhile hold the pipe open); it ends by itself once this process has
# ended, or at its time limit.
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
    uninterrupted).  Returns a dict: "raised" once the handler raises,
    "handler" the handler (has_raised() reads them)."""
    state = {"raised": False, "sending": True}
    sender = subprocess.Popen(["bash", "-c", SENDER, "sender", signal.Signals(signum).name[3:], str(every), str(limit)],
                              stdin=subprocess.PIPE)

    def handler(signo, frame):
        if state["sending"] and where(frame):
            # (The deliveries that come until the sender has ended find it
            # stopped.)
            state["sending"] = False
            sender.kill()
            sender.wait()
            sender.stdin.close()
            state["raised"] = True
            raise KeyboardInterrupt

    signal.signal(signum, handler)
    state["handler"] = handler
    return state


def has_raised(state):
    """True once the handler of interrupt() (its `state`) has raised and the
    main thread has left it: the KeyboardInterrupt is on its way."""
    if not state["raised"]:
        return False
    frame = sys._current_frames().get(threading.main_thread().ident)
    while frame is not None:
        if frame.f_code is state["handler"].__code__:
            return False
        frame = frame.f_back
    return True


def waits_in_join(ident):
    """True when the thread `ident` is blocked in Thread.join, at its wait
    for the joined thread's end (the lock acquire of _wait_for_tstate_lock
    up to 3.12, the handle's join from 3.13 on): its innermost frame is
    stopped there.  Joining, a thread goes there straight from its call of
    join; the innermost frame is another one, or at another instruction,
    until then."""
    frame = sys._current_frames().get(ident)
    wait = getattr(threading.Thread, "_wait_for_tstate_lock", None)
    code, name = (wait.__code__, "acquire") if wait is not None else (threading.Thread.join.__code__, "join")
    return frame is not None and frame.f_code is code and frame.f_lasti in _calls(code, name)
