"""Inputs a hostile caller would try: each gets a clear Python exception (or
the behaviour of the interpreter's own functions), never a crash or a hang.
Whatever could crash or hang runs in a child interpreter with a time-out."""

import json
import signal
import textwrap
import time

import pytest

from support import COLLIDE_CLASS
from support.processes import HANG, children, run_child, started_child


# ---- Texts that cannot be encoded as UTF-8 -----------------------------------

SURROGATE_CASES = {
    "generic generator": "quillet.cRandomPerformanceTableau(weightDistribution=S)",
    "rank generator": "quillet.cRandomRankPerformanceTableau(weightDistribution=S)",
    "cost-benefit generator": "quillet.cRandomCBPerformanceTableau(weightDistribution=S)",
    "digraph comments": "t = quillet.cRandomPerformanceTableau(numberOfActions=4, numberOfCriteria=2, seed=1)\n"
    "t.name = S\n"
    "bivalor.IntegerBipolarOutrankingDigraph(t, Comments=True)",
    "callable's qualified name": "f = quillet.cPerformanceTableau.save\n"
    "f.__qualname__ = S\n"
    "f(1, 2, 3, 4)",
    **{"%s %s" % (cls, view): "import lentivo\n"
       "t = quillet.cRandomPerformanceTableau(numberOfActions=12, numberOfCriteria=2, seed=1)\n"
       "t.name = S\n"
       "g = lentivo.%s(t, quantiles=2)\n" % cls + code
       for cls in ("SparseIntegerOutrankingDigraph", "cQuantilesRankingDigraph")
       for view, code in (("description", "print(repr(g))"), ("short report", "g.showShort()"))},
}
SPARSE_VIEWS = [name for name in SURROGATE_CASES if name.endswith(("description", "short report"))]


@pytest.mark.parametrize("errors", ["strict", "backslashreplace"])
def test_unencodable_text_is_printed_as_print_would(errors):
    """A lone surrogate reaches sys.stdout unchanged: a strict UTF-8 stream
    refuses it with UnicodeEncodeError (as print does), a text stream or a
    forgiving one shows it; the process never dies."""
    script = """
        import io, json, sys
        import quillet, bivalor
        S = "\\ud800"
        cases = json.loads(sys.argv[1])
        real = sys.stdout
        result = {}
        for name, code in cases.items():
            got = []
            for stream in (real, io.StringIO()):
                sys.stdout = stream
                try:
                    exec(code)
                    error = None
                except BaseException as e:
                    error = type(e).__name__
                    message = str(e)
                sys.stdout = real
                shown = stream.getvalue() if isinstance(stream, io.StringIO) else None
                got.append([error, shown is not None and S in shown, error is not None and S in message])
            result[name] = got
        real.flush()
        print("RESULT " + json.dumps(result))
        """
    proc = run_child(script, json.dumps(SURROGATE_CASES), env={"PYTHONIOENCODING": "utf-8:" + errors})
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    line = [l for l in proc.stdout.split(b"\n") if l.startswith(b"RESULT ")][-1]
    result = json.loads(line[7:])
    refused = "UnicodeEncodeError" if errors == "strict" else None
    generator_error = "UnboundLocalError"  # the unknown weight mode, after its line is printed
    for name in ("generic generator", "rank generator", "cost-benefit generator"):
        assert result[name] == [[refused or generator_error, False, False], [generator_error, True, False]], name
    for name in ["digraph comments"] + SPARSE_VIEWS:
        assert result[name] == [[refused, False, False], [None, True, False]], name
    # The type error names the function by its qualified name, whatever it holds.
    assert result["callable's qualified name"] == [["TypeError", False, True]] * 2
    if errors == "backslashreplace":
        assert b"mode: \\ud800 !!!!" in proc.stdout and b"rel_\\ud800" in proc.stdout


# ---- Ctrl-C during a long computation ------------------------------------------

INTERRUPTED = {
    "relation kernel in one process": """
        t = quillet.cRandomPerformanceTableau(numberOfActions=2000, numberOfCriteria=400, seed=1)
        g = bivalor.IntegerBipolarOutrankingDigraph(quillet.cRandomPerformanceTableau(numberOfActions=2, seed=1))
        ready()
        g._constructRelationSimple(t.criteria, t.evaluation, initial=list(t.actions), terminal=list(t.actions))
        """,
    "relation by workers": """
        class Repeating(bivalor.IntegerBipolarOutrankingDigraph):
            # The worker computes the relation several times over: a long job.
            def _constructRelationSimple(self, *args, **kw):
                for _ in range(30):
                    relation = bivalor.IntegerBipolarOutrankingDigraph._constructRelationSimple(self, *args, **kw)
                return relation
        t = quillet.cRandomPerformanceTableau(numberOfActions=1500, numberOfCriteria=40, seed=1)
        ready()
        Repeating(t, Threading=True, nbrCores=1)
        """,
    "correlation by workers": """
        from support.digraphs import make
        n = 2500
        values = [float(v) for v in range(-5, 6)]
        relation = {x: {y: values[(7 * x + 3 * y) % 11] for y in range(1, n + 1)} for x in range(1, n + 1)}
        g = make(relation, vmax=5)
        ready()
        g.computeOrdinalCorrelationMP(make(relation, vmax=5, actions=g.actions), nbrOfCPUs=1)
        """,
    "sorting by workers": """
        import time
        import morvane
        parent = os.getpid()
        class Slow(morvane.IntegerQuantilesSortingDigraph):
            # The workers' category order takes a minute: a long job.
            def orderedCategoryKeys(self, Reverse=False):
                if os.getpid() != parent:
                    time.sleep(60)
                return morvane.IntegerQuantilesSortingDigraph.orderedCategoryKeys(self, Reverse)
        t = quillet.cRandomPerformanceTableau(numberOfActions=20, numberOfCriteria=2, seed=1)
        ready()
        Slow(t, Threading=True, nbrCores=2)
        """,
}


@pytest.mark.parametrize("case", sorted(INTERRUPTED))
def test_ctrl_c_stops_a_large_computation_and_leaves_no_files(tmp_path, case):
    area = tmp_path / "tmp"
    area.mkdir()
    script = (
        "import os, signal\n"
        "signal.signal(signal.SIGINT, signal.default_int_handler)  # whatever the suite was started with\n"
        "os.cpu_count = lambda: 8\n"
        "import quillet, bivalor\n"
        "def ready():\n"
        "    print('ready', flush=True)\n"
    ) + textwrap.dedent(INTERRUPTED[case]) + "print('finished', flush=True)\n"
    # The time the stop takes is measured by bench/worker_failures.py; the
    # child's time-out only catches a call that does not stop.
    with started_child(script, env={"TMPDIR": str(area)}, timeout=HANG) as proc:
        assert proc.stdout.readline() == b"ready\n"
        if "workers" in case:
            # Interrupt while the workers compute: the parent then stops them.
            deadline = time.monotonic() + 20
            while not children(proc.pid) and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.2)
        else:
            time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate()
    assert b"finished" not in out
    assert err.strip().endswith(b"KeyboardInterrupt"), err.decode(errors="replace")[-2000:]
    assert list(area.iterdir()) == []


def test_ctrl_c_stops_a_decimal_conversion_between_two_values():
    """Each value becomes a text of a million digits and its decimal (about
    13 ms a value, 8 s for the tableau): Ctrl-C stops the conversion after
    the value under way, which leaves the values after it as they were (a
    check after the call would find them all converted).  The Ctrl-C lands
    within the call, however late the machine runs it (a signal sent at a
    fixed moment could come before it)."""
    script = """
        import json
        import quillet
        from support.interrupts import at_the_call, interrupt
        t = quillet.cRandomPerformanceTableau(numberOfActions=30, numberOfCriteria=20, seed=1)
        def convert():
            return t.convertEvaluation2Decimal(ndigits=10**6)
        interrupt(at_the_call(convert))
        try:
            convert()
            left = None
        except KeyboardInterrupt:
            left = sum(type(v) is float for row in t.evaluation.values() for v in row.values())
        print(json.dumps(left), flush=True)
        """
    proc = run_child(script, timeout=HANG)
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-2000:]
    assert 0 < json.loads(proc.stdout) < 600


# ---- Counts that make no job plan ------------------------------------------------


def test_counts_without_a_job_plan_are_refused_or_planned_at_once(tmp_path):
    """A negative order is refused with ValueError before any file is
    written, on both roads (it used to spin forever on the worker road); a
    negative worker count likewise; a huge one is planned in closed form."""
    script = """
        import os, json, tempfile
        os.cpu_count = lambda: 8
        from support import tableau
        from support.digraphs import G, make, random_relation
        g = make(random_relation(6, 5, 1))
        h = make(random_relation(6, 5, 2), actions=g.actions)
        result = {}
        def outcome(call):
            try:
                call()
                return "ok"
            except Exception as e:
                return type(e).__name__
        g.order = -3
        result["negative order, workers"] = outcome(lambda: g.computeOrdinalCorrelationMP(h))
        result["negative order, one process"] = outcome(lambda: g.computeOrdinalCorrelationMP(h, Threading=False))
        g.order = 6
        result["negative nbrOfCPUs"] = outcome(lambda: g.computeOrdinalCorrelationMP(h, nbrOfCPUs=-4))
        expected = g.computeOrdinalCorrelationMP(h, Threading=False)
        result["huge nbrOfCPUs"] = g.computeOrdinalCorrelationMP(h, nbrOfCPUs=2**31 - 1) == expected
        d = G(tableau(n=5, nc=2))
        keys = list(d.actions)
        got = d._constructRelationWithThreading(d.criteria, d.evaluation, initial=keys, terminal=keys,
                                                Threading=True, nbrCores=2**62)
        result["huge nbrCores"] = got == d._constructRelationSimple(d.criteria, d.evaluation, keys, keys)
        result["left"] = os.listdir(tempfile.gettempdir())
        print(json.dumps(result))
        """
    area = tmp_path / "tmp"
    area.mkdir()
    proc = run_child(script, env={"TMPDIR": str(area)})
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    assert json.loads(proc.stdout) == {
        "negative order, workers": "ValueError",
        "negative order, one process": "ValueError",
        "negative nbrOfCPUs": "ValueError",
        "huge nbrOfCPUs": True,
        "huge nbrCores": True,
        "left": [],
    }


# ---- Failed workers -------------------------------------------------------------

FAILING_WORKERS = """
    import errno, json, os, signal, time
    os.cpu_count = lambda: 8
    from support import tableau
    from support.digraphs import G

    class Unpicklable:
        def __reduce__(self):
            raise TypeError("cannot be pickled")

    def failing(how):
        def kernel(self, criteria, evaluation, initial=None, terminal=None, **kw):
            if 1 not in terminal:
                # Another job, still running when job 0 fails, and for far
                # longer than the child's time-out unless it is stopped.
                time.sleep(600)
            if how == "raises":
                raise RuntimeError("kernel fails")
            if how == "exits":
                os._exit(3)
            if how == "is killed":
                os.kill(os.getpid(), signal.SIGKILL)
            # A large result that fails half-way through its serialisation.
            return {k: list(range(100000)) for k in range(5)} | {"last": Unpicklable()}
        return kernel

    result = {}
    for how in ("raises", "exits", "is killed", "writes half a file"):
        g = G(tableau(n=6, nc=2))
        g._constructRelationSimple = failing(how).__get__(g)
        keys = list(g.actions)
        try:
            g._constructRelationWithThreading(g.criteria, g.evaluation, initial=keys, terminal=keys,
                                              Threading=True, nbrCores=2, tempDir=os.environ["AREA"])
            result[how] = "no error"
        except Exception as e:
            result[how] = [type(e).__name__, e.errno == errno.ENOENT, os.path.basename(e.filename),
                           os.path.dirname(os.path.dirname(e.filename)) == os.environ["AREA"], str(e)]
    result["left"] = os.listdir(os.environ["AREA"])
    print(json.dumps(result))
    """


def test_a_failed_worker_names_itself_and_stops_the_others(tmp_path):
    # A job left running would hold its case for ten minutes: the child's
    # time-out fails the test then.
    proc = run_child(FAILING_WORKERS, timeout=HANG, env={"AREA": str(tmp_path)})
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-3000:]
    result = json.loads(proc.stdout)
    assert result.pop("left") == []
    endings = {
        "raises": "exited with code 1",
        "exits": "exited with code 3",
        "is killed": "was killed by signal 9",
        "writes half a file": "exited with code 1",
    }
    for how, ending in endings.items():
        name, enoent, filename, inside, message = result[how]
        assert (name, enoent, filename, inside) == ("FileNotFoundError", True, "splitRelation-0.py", True), how
        assert "worker 0 (pid " in message and ending in message and "splitRelation-0.py" in message, (how, message)


# ---- Defaults replaced while a call runs -----------------------------------------

# A default of the method replaced by a fresh object that only __defaults__
# holds, then, while the call runs, the original defaults put back (from a
# property of the tableau the call reads) and the collector run: the call
# must still read the object it was handed.  Each entry: the function, the
# index in __defaults__, the fresh object, the tableau attribute that puts the
# defaults back, the call, and what the result must show.
DEFAULTS_CASES = {
    "quillet partial tableau": (
        "quillet.cPartialPerformanceTableau.__init__", 0, "list([1, 2, 3])", "name",
        "quillet.cPartialPerformanceTableau(t)", "sorted(r.actions) == [1, 2, 3]"),
    "bivalor digraph": (
        "bivalor.IntegerBipolarOutrankingDigraph.__init__", 13, "Int(0)", "name",
        "bivalor.IntegerBipolarOutrankingDigraph(t)", "r.order == 10"),
    "morvane sorting digraph": (
        "morvane.IntegerQuantilesSortingDigraph.__init__", 1, "Int(4)", "actions",
        "morvane.IntegerQuantilesSortingDigraph(t)", "len(r.categories) == 4"),
    "lentivo sparse digraph": (
        "lentivo.SparseIntegerOutrankingDigraph.__init__", 4, "Text('Copeland')", "name",
        "lentivo.SparseIntegerOutrankingDigraph(t)", "r.componentRankingRule == 'Copeland'"),
}


@pytest.mark.parametrize("case", DEFAULTS_CASES, ids=list(DEFAULTS_CASES))
def test_a_default_replaced_during_the_call_stays_alive(case):
    function, index, fresh, attribute, call, check = DEFAULTS_CASES[case]
    script = """
        import gc
        import quillet, bivalor, morvane, lentivo

        class Int(int):
            pass

        class Text(str):
            pass

        f = %(function)s
        original = f.__defaults__
        t = quillet.cRandomPerformanceTableau(numberOfActions=10, numberOfCriteria=3, seed=1)

        class Hooked(type(t)):
            @property
            def %(attribute)s(self):
                if f.__defaults__ is not original:
                    f.__defaults__ = original
                    gc.collect()
                return self.__dict__["%(attribute)s"]

            @%(attribute)s.setter
            def %(attribute)s(self, value):
                self.__dict__["%(attribute)s"] = value

        t.__class__ = Hooked
        f.__defaults__ = original[:%(index)d] + (%(fresh)s,) + original[%(index)d + 1:]
        r = %(call)s
        print("RESULT", f.__defaults__ is original, %(check)s)
        """ % dict(function=function, index=index, fresh=fresh, attribute=attribute, call=call, check=check)
    proc = run_child(script, env={"PYTHONMALLOC": "debug"})
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-3000:]
    assert b"RESULT True True" in proc.stdout, proc.stdout.decode(errors="replace")


# ---- Defaults replaced while the signature is built -------------------------------

# inspect.Parameter replaced by a wrapper that, at its k-th call, replaces the
# function's __defaults__ with None, a shorter tuple or a longer one: the
# signature is that of the defaults when the build began.  Each entry: the
# object whose __signature__ is read, and the function whose defaults change.
SIGNATURE_CASES = {
    "bivalor constructor": ("bivalor.IntegerBipolarOutrankingDigraph.__init__", "o"),
    "quillet constructor": ("quillet.cPartialPerformanceTableau.__init__", "o"),
    "morvane constructor": ("morvane.IntegerQuantilesSortingDigraph.__init__", "o"),
    "lentivo constructor": ("lentivo.cQuantilesRankingDigraph.__init__", "o"),
    "lentivo method": ("lentivo.SparseIntegerOutrankingDigraph.computeCriterion2RankingCorrelation", "o"),
    "bound method": ("bivalor.IntegerBipolarOutrankingDigraph(quillet.cRandomPerformanceTableau("
                     "numberOfActions=4, numberOfCriteria=2, seed=1)).computeOrdinalCorrelation", "o.__func__"),
}


@pytest.mark.parametrize("case", SIGNATURE_CASES, ids=list(SIGNATURE_CASES))
def test_defaults_replaced_while_the_signature_is_built(case):
    obj, function = SIGNATURE_CASES[case]
    script = """
        import ast, inspect, json
        import quillet, bivalor, morvane, lentivo

        o = %(obj)s
        f = %(function)s
        # Only the function holds its defaults: a tuple replaced is freed.
        text = repr(f.__defaults__)
        names = list(f.__signature__.parameters)
        width = len(names) - (names[0] == "self")
        real = inspect.Parameter
        outcomes = []
        for mode in ("none", "shorter", "longer"):
            for moment in (1, 3):
                f.__defaults__ = ast.literal_eval(text)
                calls = [0]

                def wrapper(*args, **kw):
                    calls[0] += 1
                    if calls[0] == moment:
                        f.__defaults__ = {"none": None, "shorter": ast.literal_eval(text)[1:],
                                          "longer": ("x",) * width}[mode]
                    return real(*args, **kw)

                wrapper.POSITIONAL_OR_KEYWORD = real.POSITIONAL_OR_KEYWORD
                inspect.Parameter = wrapper
                try:
                    sig = o.__signature__
                finally:
                    inspect.Parameter = real
                shown = tuple(p.default for p in sig.parameters.values() if p.default is not real.empty)
                outcomes.append([mode, moment, list(sig.parameters) == names and repr(shown) == text])
        print(json.dumps(outcomes))
        """ % dict(obj=obj, function=function)
    proc = run_child(script, env={"PYTHONMALLOC": "debug"}, text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert all(ok for _, _, ok in json.loads(proc.stdout)), proc.stdout


# ---- Data dropped by a key's comparison while it is read -----------------------

# The colliding key (support.COLLIDE_CLASS) and a setter that puts it first.
COLLIDE = textwrap.dedent(COLLIDE_CLASS) + textwrap.dedent("""
    import quillet, bivalor, morvane, lentivo
    T = lambda n: quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=3, seed=1)

    def colliding(mapping, key, h, replace):
        # mapping[key] with the colliding key first, so that it is compared
        # before the looked-up key is found.
        mapping[key] = {Collide(h, replace): 0, **mapping[key]}
""")

SORTING_RECORDS = {
    "records of an action": """
        q = morvane.IntegerQuantilesSortingDigraph(T(10))
        colliding(q.sorting, 1, hash("1"), lambda: q.sorting.__setitem__(1, dict(q.sorting[1])))
    """,
    "record of a category": """
        q = morvane.IntegerQuantilesSortingDigraph(T(10))
        colliding(q.sorting[1], "1", hash("lowLimit"), lambda: q.sorting[1].__setitem__("1", dict(q.sorting[1]["1"])))
    """,
}

QUANTILE_ORDERINGS = ["q.computeQuantileOrdering()", "q._computeQuantileOrdering()", "q.showQuantileOrdering()"]

DROPS = {
    **{"%s, %s" % (drop, call.split("(")[0]): (setup, call)
       for drop, setup in SORTING_RECORDS.items() for call in QUANTILE_ORDERINGS},
    "relation row of a profile, recomputed sorting": ("""
        q = morvane.IntegerQuantilesSortingDigraph(T(10))
        del q.sorting
        colliding(q.relation, "1-M", hash(1), lambda: q.relation.__setitem__("1-M", dict(q.relation["1-M"])))
    """, "q.computeSortingCharacteristics()"),
    "relation row of an action, recomputed lower-closed sorting": ("""
        q = morvane.IntegerQuantilesSortingDigraph(T(10), LowerClosed=True)
        del q.sorting
        colliding(q.relation, 1, hash("1-m"), lambda: q.relation.__setitem__(1, dict(q.relation[1])))
    """, "q.computeSortingCharacteristics()"),
    "thresholds of a criterion, flat tableau reading": ("""
        t = T(10)
        g = list(t.criteria)[0]
        colliding(t.criteria[g], "thresholds", hash("ind"),
                  lambda: t.criteria[g].__setitem__("thresholds", dict(t.criteria[g]["thresholds"])))
    """, "bivalor.IntegerBipolarOutrankingDigraph(t, CopyPerfTab=False).relation"),
    "rows of a relation, ranking correlation": ("""
        d = bivalor.IntegerBipolarOutrankingDigraph(T(10))
        d.relation = {Collide(hash(2), lambda: d.relation.__setitem__(1, dict(d.relation[1]))): {}, **d.relation}
    """, "d.computeRankingCorrelation(list(d.actions))"),
    "rows of a relation, ordinal correlation": ("""
        d = bivalor.IntegerBipolarOutrankingDigraph(T(10))
        other = bivalor.IntegerBipolarOutrankingDigraph(T(10))
        other.relation = {Collide(hash(2), lambda: d.relation.__setitem__(1, dict(d.relation[1]))): {},
                          **other.relation}
    """, "d.computeOrdinalCorrelation(other)"),
    "rows of a relation, size": ("""
        d = bivalor.IntegerBipolarOutrankingDigraph(T(10))
        d.relation = {Collide(hash(2), lambda: d.relation.__setitem__(1, dict(d.relation[1]))): {}, **d.relation}
    """, "d.computeSize()"),
    "keys of the caller's ranking": ("""
        d = bivalor.IntegerBipolarOutrankingDigraph(T(10))
        shift = lambda m: {k + 1000: v for k, v in m.items()}
        d.actions = shift(d.actions)
        d.relation = {k: shift(row) for k, row in shift(d.relation).items()}
        ranking = [int(str(k)) for k in d.actions]  # ints of the list's own
        d.relation = {Collide(hash(1002), ranking.clear): {}, **d.relation}
    """, "d.computeRankingCorrelation(ranking)"),
    "row converted to decimals": ("""
        d = bivalor.IntegerBipolarOutrankingDigraph(T(5))
        class Value:
            def __float__(self):
                if armed:
                    armed.clear()
                    d.relation[1] = dict(d.relation[1])
                    gc.collect()
                return 1.0
        d.relation[1][2] = Value()
    """, "d.convertValuation2Decimal() or sorted(repr(v) for x, r in d.relation.items() if x != 1 for v in r.values())"),
    "preference direction compared with min": ("""
        n = quillet.cNormalizedPerformanceTableau(T(5))
        g = list(n.criteria)[0]
        class Direction:
            def __eq__(self, other):
                if armed:
                    armed.clear()
                    n.criteria[g]["preferenceDirection"] = "max"
                    gc.collect()
                return NotImplemented
        n.criteria[g]["preferenceDirection"] = Direction()
    """, "n.normalizeEvaluations() or n.evaluation"),
}


@pytest.mark.parametrize("case", DROPS, ids=list(DROPS))
def test_data_dropped_by_a_comparison_is_not_read_after_free(case):
    """The call ends with the result of the untouched data (the dropped data
    are only replaced by equal copies) or a Python exception; it runs in a
    child interpreter with the debug allocator, which overwrites freed
    memory, so that a read after free crashes instead of passing unseen."""
    setup, call = DROPS[case]
    script = textwrap.dedent(COLLIDE) + textwrap.dedent("""
        import textwrap
        from support import text_of
        def outcome(arm):
            # Fresh data each time (a call may change them), armed once set up.
            exec(textwrap.dedent(%r), globals())
            armed[:] = [True] if arm else []
            return text_of(lambda: %s)
        before = outcome(False)
        after = outcome(True)
        print("RESULT", not armed, before == after or after)
        """ % (setup, call))
    proc = run_child(script, env={"PYTHONMALLOC": "debug"})
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-3000:]
    assert b"RESULT True True" in proc.stdout, proc.stdout.decode(errors="replace")[-3000:]
