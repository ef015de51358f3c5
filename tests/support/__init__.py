"""What the tests of every module share: number widths, tableaux built field
by field, comparable views of nested mappings and of a call's outcome, the
check of a native call against its Python twin, objects that fail on
purpose, and child interpreters (run_child and children, from processes).

The modules of this package hold the rest, each building on these:
  processes                  child processes: a Python child run with a
                             time-out (or started, under a watchdog), the
                             children of a process
  digraphs                   outranking digraph objects set by hand
  sorting                    sorting digraph tableaux and the fixed pages
  sparse                     sparse digraph objects set by hand
  random_tableaux            the replays of the random tableau generators
  worker_roads               the worker roads of the four modules, busy until
                             stopped (run as a child program)
  group_interrupts           a terminal's Ctrl-C (SIGINT to the process
                             group) on the fork roads at random moments
                             (run as a child program)
and the Python twins that the native code must match:
  relation_reference         the relation kernel and characteristic functions
  analysis_reference         the outranking digraph's analysis methods
  sorting_reference          the quantiles sorting rules
  sparse_reference           the sparse digraphs' on-demand relation and what
                             is computed from it

This package imports no module of the core when it is imported (its
functions import them when they run), so that a child program started as
`python -m support.worker_roads` sets its signal handlers first."""

import contextlib
import copy
import errno
import inspect
import io
import os
import random
import re
import struct
from collections import OrderedDict

# The tests folder (the parent of this package: what a child interpreter puts
# on sys.path to import `support` and the test modules, by their package
# names) and the project's root; the two helpers of child processes that
# most tests take (support.processes holds them and the others).
from support.processes import TESTS, children, run_child

PROJECT_ROOT = os.path.dirname(TESTS)

# Every extension module of the core, the private native helpers included.
EXTENSION_MODULES = ("quillet", "bivalor", "morvane", "lentivo", "_digraph_scores", "_tarquell_process")

# The warning filter of the tests that run the sparse worker roads in this
# process.  Those roads put every task on the queue before they fork the
# workers, so the queue's feeder thread is alive at each fork, and from
# CPython 3.12 on os.fork warns that the process is multi-threaded (why the
# children are safe: the comment at the fork in
# src/sparse/component_digraphs.cpp).  Only that warning is filtered, where
# multiprocessing's fork raises it.
FORK_WITH_FEEDER_THREAD = (
    r"ignore:This process \(pid=\d+\) is multi-threaded, use of fork\(\) may lead to deadlocks in the child\."
    r":DeprecationWarning:multiprocessing\.popen_fork$"
)

# The threshold kinds of a criterion record.
KINDS = ("ind", "weakPreference", "pref", "weakVeto", "veto")

NA = -999


# ---- Number widths ---------------------------------------------------------------


def f32(x):
    """x (a float, int or Decimal) rounded to the nearest single-precision
    value, widened back to a Python float."""
    return struct.unpack("f", struct.pack("f", float(x)))[0]


def i32(x):
    """The host's conversion to a signed 32-bit integer: floats and decimals
    truncated toward zero, TypeError without an integer conversion,
    OverflowError outside the range."""
    if not isinstance(x, int):
        if not (hasattr(type(x), "__int__") or hasattr(type(x), "__index__")):
            raise TypeError("an integer is required")
        x = int(x)
    if not -(2**31) <= x < 2**31:
        raise OverflowError("value too large to convert to int")
    return x


# ---- Tableaux ----------------------------------------------------------------------


def actions_of(keys, **fields):
    """Action records {"name": "a<key>", **fields} for the keys, in order;
    each record has its own copy of the fields."""
    return OrderedDict((x, {"name": "a%s" % x, **copy.deepcopy(fields)}) for x in keys)


def tableau_of(actions, criteria, evaluation, NA=NA, name=None, cls=None, new=False, **attrs):
    """A tableau given field by field: `actions` a mapping or action keys
    (named by actions_of), `criteria` a mapping or (key, record) pairs.  The
    object is made by cls() (quillet.cPerformanceTableau when None, with the
    constructor's empty defaults), or by cls.__new__ when `new`, and then
    gets name (when given), actions, criteria, evaluation, NA (unless None)
    and `attrs`, in this order."""
    if cls is None:
        import quillet

        cls = quillet.cPerformanceTableau
    t = cls.__new__(cls) if new else cls()
    actions = OrderedDict(actions) if isinstance(actions, dict) else actions_of(actions)
    given = dict(name=name, actions=actions, criteria=OrderedDict(criteria), evaluation=evaluation, NA=NA)
    fields = {k: v for k, v in given.items() if v is not None}
    for k, v in {**fields, **attrs}.items():
        setattr(t, k, v)
    return t


WEIGHTS = [1, 2, 3, 5, -1, -2, 0, 1.5, -2.5, 0.75]
INTERCEPTS = [0.0, 0.5, 1.0, 2.5, -1.0, -2.0, 5.0, 10.0, 20.0, 35.0, 3]
SLOPES = [0.0, 0.0, 0.1, 0.05, 0.25, 1, 0]


def random_parts(rng, keys, nc, na_rate=0.1, kinds_rate=0.5):
    """(criteria, evaluation) of nc criteria g00.. over the keys, with random
    weights (negative and fractional ones too), thresholds, NA and ties."""
    criteria = OrderedDict()
    evaluation = {}
    for c in range(nc):
        g = "g%02d" % c
        th = {}
        for k in KINDS:
            if rng.random() < kinds_rate:
                th[k] = (rng.choice(INTERCEPTS), rng.choice(SLOPES))
        record = {"weight": rng.choice(WEIGHTS), "name": g}
        if th or rng.random() < 0.7:
            record["thresholds"] = th
        criteria[g] = record
        evaluation[g] = {
            x: (
                NA
                if rng.random() < na_rate
                else rng.choice([round(rng.uniform(-100, 100), 2), rng.randint(-60, 60), round(rng.uniform(0, 10), 1)])
            )
            for x in keys
        }
    return criteria, evaluation


def tableau(n=10, nc=4, seed=1, keys=None, directions=False, **kw):
    """A random cPerformanceTableau made field by field, without quillet's
    constructor: actions 1..n (or `keys`), nc criteria from random_parts (its
    keywords in `kw`), with a random preferenceDirection when `directions`."""
    rng = random.Random(seed)
    keys = list(range(1, n + 1)) if keys is None else keys
    criteria, evaluation = random_parts(rng, keys, nc, **kw)
    if directions:
        for record in criteria.values():
            record["preferenceDirection"] = rng.choice(["max", "min"])
    return tableau_of(keys, criteria, evaluation, name="tab%d" % seed, new=True)


def cost_benefit(n, seed):
    """A generated cost-benefit tableau of 13 criteria."""
    import quillet

    return quillet.cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=seed)


def three_criteria(n, seed=1):
    """A generated performance tableau of 3 criteria: the small tableau of
    the worker roads' tests."""
    import quillet

    return quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=3, seed=seed)


# ---- Relations ---------------------------------------------------------------------


# What parameters_of gives for a parameter without a default.
REQUIRED = "<required>"


def parameters_of(func):
    """(name, default) of each parameter of the signature, REQUIRED for one
    without a default."""
    return [(p.name, REQUIRED if p.default is inspect.Parameter.empty else p.default)
            for p in inspect.signature(func).parameters.values()]


def relation_table(keys, value, diagonal=0, with_diagonal=True):
    """{x: {y: value()}} over the keys, `diagonal` on the diagonal (left out
    unless `with_diagonal`); value() is drawn row by row, in key order."""
    return {x: {y: diagonal if x == y else value() for y in keys if with_diagonal or x != y} for x in keys}


def ordered(o):
    """Nested mappings as lists of items, so that comparisons see the order too."""
    if isinstance(o, dict):
        return [(k, ordered(v)) for k, v in o.items()]
    if isinstance(o, (list, tuple)):
        return type(o)(ordered(v) for v in o)
    return o


def typed(o):
    """A result with every container's type and iteration order spelled out,
    and the type of every value in a set or list: 1 and 1.0, a dict and an
    OrderedDict, a set and a frozenset differ."""
    if isinstance(o, dict):
        return ("dict", type(o), [(k, typed(v)) for k, v in o.items()])
    if isinstance(o, tuple):
        return ("tuple", type(o), [typed(v) for v in o])
    if isinstance(o, (set, list)):
        return (type(o), [(type(v), v) for v in o])
    return (type(o), o)


# ---- Progress lines of the worker roads --------------------------------------------


def threading_lines(n, cores, nit, sizes):
    """The Comments lines of a relation step that splits n keys on `cores`
    CPUs into jobs of nit keys, of `sizes` keys each."""
    jobs = len(sizes)
    return [
        "Threading ...",
        "Nbr of cpus =  %d" % cores,
        "nbr of actions to split %d" % n,
        "nbr of jobs =  %d" % jobs,
        "nbr of splitActions =  %d" % nit,
    ] + ["Thread = %d/%d %d" % (j + 1, jobs, s) for j, s in enumerate(sizes)] + ["Exiting computing threads"]


# ---- Calls and what they print -------------------------------------------------------


def captured(call, *args, **kwargs):
    """(result, error, printed): what the call returned (None when it
    failed), the exception it raised (None when it did not) and what it
    printed on sys.stdout."""
    out = io.StringIO()
    result = error = None
    with contextlib.redirect_stdout(out):
        try:
            result = call(*args, **kwargs)
        except Exception as e:  # noqa: BLE001 - the error is the observation
            error = e
    return result, error, out.getvalue()


def outcome(call, *args, **kwargs):
    """The call's result (nested mappings as ordered items), or the type and
    text of its error, with what it printed: equal for two roads that behave
    alike."""
    result, error, printed = captured(call, *args, **kwargs)
    value = ("ok", ordered(result)) if error is None else ("error", type(error), str(error))
    return value, printed


def assert_same_as_twin(native, twin, *args, view=ordered, **kwargs):
    """The check of a native call against its Python twin (a reference of
    this package, or the pure-Python road of a stand-in): runs
    native(*args, **kwargs), then twin(*args, **kwargs), and asserts that the
    two behave alike.  Either both return, with results that `view` shows
    equal (by default `ordered`: nested mappings as lists of items, so that
    their order counts too), or both raise an error of the same type, with
    the same arguments and text; and both print the same text.  A twin that
    takes the native method's object as its first argument is bound to it by
    the caller (functools.partial, a lambda).  Returns what the native call
    did: (result, error, printed), as captured() tells it."""
    done = captured(native, *args, **kwargs)
    expected = captured(twin, *args, **kwargs)
    assert _behaviour(done, view) == _behaviour(expected, view)
    return done


def _behaviour(done, view):
    result, error, printed = done
    if error is None:
        return "returned", view(result), printed
    return "raised", type(error), error.args, str(error), printed


def printed_by(view, *args, **kwargs):
    """What a view prints on sys.stdout; a view returns None."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        assert view(*args, **kwargs) is None
    return out.getvalue()


class NoTruth:
    """A switch whose truth test fails with `error`."""

    def __init__(self, error=RuntimeError, message="no truth value"):
        self.error, self.message = error, message

    def __bool__(self):
        raise self.error(self.message)


# ---- Child interpreters ----------------------------------------------------------------


def import_without(blocked, module):
    """What a child interpreter prints that imports `module` with the outside
    module `blocked` missing, then again with it back: "ImportError" for the
    first import, whether `module` was left in sys.modules ("True" or
    "False"), and whether the second import gave the whole module."""
    code = (
        "import sys\n"
        f"sys.modules[{blocked!r}] = None\n"
        "try:\n"
        f"    import {module}\n"
        "except ImportError as e:\n"
        "    print('ImportError')\n"
        f"print({module!r} in sys.modules)\n"
        f"del sys.modules[{blocked!r}]\n"
        f"import {module}\n"
        f"print(hasattr({module}, '__version__'))\n"
    )
    return run_child(code, text=True, check=True).stdout.split()


def text_of(read):
    """What read() gives, as one text to compare: the repr of its value and
    what it printed, or the name of its error's type (for child scripts)."""
    try:
        with contextlib.redirect_stdout(io.StringIO()) as out:
            value = read()
        return repr(value) + out.getvalue()
    except Exception as e:  # noqa: BLE001 - the error is the observation
        return type(e).__name__


# The text of a worker road's error for a result file missing: the failed
# worker, and before it the worker whose file is missing when that is
# another one, which the road stopped.
MISSING_RESULT = re.compile(r"%s: (?:worker (\d+) \(pid \d+\) was stopped: )?worker (\d+) \(pid \d+\) (.+) without "
                            r"writing its result" % re.escape(os.strerror(errno.ENOENT)))


def missing_result(error):
    """(file, job, failed, how) of a worker road's FileNotFoundError for a
    result file missing: the file's base name, the job whose file it is, the
    job of the failed worker that the error names and how that worker ended
    ("exited with code 1", ...).  The file is the first one missing in job
    order: the failed worker's own, or that of a worker still running when
    it failed (which is faster depends on the machine's load)."""
    m = MISSING_RESULT.fullmatch(error.strerror or "")
    assert isinstance(error, FileNotFoundError) and error.errno == errno.ENOENT and m, repr(error)
    stopped, failed, how = m.groups()
    assert stopped != failed, repr(error)
    return os.path.basename(error.filename), int(stopped or failed), int(failed), how


def fail_components(module, name, message, component=None):
    """Replaces the worker function module.name(i, nc, tempDirName) by one
    that raises RuntimeError(message) for component `component` (every
    component when None) and runs the original for the others."""
    original = getattr(module, name)

    def failing(i, nc, tempDirName):
        if component is None or i == component:
            raise RuntimeError(message)
        return original(i, nc, tempDirName)

    setattr(module, name, failing)


# A key of the data equal in hash to a key that a reader looks up, never
# equal to it; once armed, its first comparison runs `action`, which drops
# the last reference to what is being read (replacing it by an equal copy).
# The text of a child script (see run_child), with `armed` to arm it.
COLLIDE_CLASS = """
    import gc
    armed = []

    class Collide:
        # Equal in hash to `h`, never equal; the first comparison once armed
        # runs `action`.
        def __init__(self, h, action):
            self.h, self.action = h, action
        def __hash__(self):
            return self.h
        def __eq__(self, other):
            if armed:
                armed.clear()
                self.action()
                gc.collect()
            return False
"""
