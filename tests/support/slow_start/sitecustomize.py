"""Slowed thread starts, for the quick pass of the signal tests (make's
pass-slow-start-<version>), which puts this folder on PYTHONPATH so that
every interpreter of the pass, the children of the tests included, imports
this module at its start.

On a loaded machine the thread that starts a timer, or a helper thread that
sends a signal, may wait for a CPU right after the start: the new thread
then sends its signal while the starting one has not reached the code that
expects it.  Here every threading.Timer, and every other thread started by
the tests' own code (a test module, a child's script, the tests' support
package), makes the starting thread sleep SLOW_START seconds (0.4) once the
new thread runs, so that a signal sent early lands as late as such a
machine could make it: before the starting thread's next line.  Threads
that the standard library or the modules start for themselves start as
they do without it."""

import os
import sys
import threading
import time

SLOW_START = float(os.environ.get("TARQUELL_SLOW_START", "0.4"))

# The tests folder, whose code (but for this folder) starts the threads that
# are slowed, and the file names of the scripts that children run with -c.
_TESTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_HERE = os.path.dirname(os.path.abspath(__file__))
_start = threading.Thread.start


def _started_by_the_tests(frame):
    name = frame.f_code.co_filename if frame is not None else ""
    if name == "<string>":
        return True
    path = os.path.abspath(name)
    return path.startswith(_TESTS + os.sep) and not path.startswith(_HERE + os.sep)


def start(self):
    _start(self)
    if isinstance(self, threading.Timer) or _started_by_the_tests(sys._getframe(1)):
        time.sleep(SLOW_START)


start.__doc__ = _start.__doc__
threading.Thread.start = start
