"""Errors met on the fast roads propagate: an attribute that raises once, a
key whose __eq__ raises once, a value whose __eq__ raises once.  The call
raises that very error, wherever the read that meets it lies (the reads are
tried one after the other), instead of reading again on a generic road and
returning a normal result.  Where a read's failure of any kind counts as
absence, an ordinary error still does, while KeyboardInterrupt and
MemoryError propagate.  A clean-up that fails while an error is on its way
out settles the two as a finally: block does."""

import copy
import io
import pickle
import sys
import tempfile
from collections import OrderedDict

import pytest

import bivalor
import lentivo
import morvane
import quillet
from support import tableau_of
from support.digraphs import instance
from support.sparse import make as sparse

ERRORS = [KeyboardInterrupt, MemoryError, ValueError]
FATAL = [KeyboardInterrupt, MemoryError]
MOST_READS = 12  # the reads of one call that are tried, from the first


class Raising:
    """Arms one attribute of an object: a property on a subclass (the
    object's class is swapped for it) that raises `error` at the `at`-th read
    after arming and otherwise reads and writes the instance dict."""

    def __init__(self, obj, name):
        self.reads, self.at, self.error = 0, None, None
        hook = self

        def get(inst):
            hook.reads += 1
            if hook.reads == hook.at:
                raise hook.error("raised once by %s" % name)
            try:
                return inst.__dict__[name]
            except KeyError:
                raise AttributeError(name) from None

        def put(inst, value):
            inst.__dict__[name] = value

        obj.__class__ = type(type(obj).__name__, (type(obj),), {name: property(get, put)})

    def arm(self, at=None, error=None):
        self.reads, self.at, self.error = 0, at, error


class Collider:
    """A mapping key with the hash of an action key, put before it in the
    mapping, so that looking the action key up runs this key's __eq__; armed,
    that __eq__ raises once."""

    def __init__(self, like):
        self.hash, self.error = hash(like), None

    def __hash__(self):
        return self.hash

    def __eq__(self, other):
        error, self.error = self.error, None
        if error is not None:
            raise error("raised once by a key's __eq__")
        return False


def colliding(mapping, key):
    """A copy of `mapping` (of its type) with a Collider inserted before key."""
    c = Collider(key)
    out = type(mapping)()
    out[c] = None
    for k, v in mapping.items():
        out[k] = v
    return out, c


# ---- The objects -----------------------------------------------------------------


def random_tableau():
    return quillet.cRandomPerformanceTableau(numberOfActions=6, numberOfCriteria=3, seed=1)


def outranking():
    return bivalor.IntegerBipolarOutrankingDigraph(random_tableau())


def decomposed():
    return sparse([[1, 2, 3], [4, 5], [6]], seed=1)


def stored_intervals():
    """A sorting digraph whose stored sorting puts actions 1..4 into
    category intervals (the records read as showActionCategories reads them)."""
    g = morvane.IntegerQuantilesSortingDigraph.__new__(morvane.IntegerQuantilesSortingDigraph)
    g.valuationdomain = {"min": -10, "med": 0, "max": 10}
    g.categories = OrderedDict((str(c), {"name": "c%d" % c, "lowLimit": "L", "highLimit": "H"}) for c in (1, 2, 3))
    spans = {1: (1, 1), 2: (1, 3), 3: (2, 3), 4: (3, 3)}
    g.actions = OrderedDict((x, {"name": str(x)}) for x in spans)
    g.sorting = {
        x: {str(c): {"lowLimit": 6 if c == lo else -6, "notHighLimit": 4 if c == hi else -4,
                     "categoryMembership": 4 if lo <= c <= hi else -4} for c in (1, 2, 3)}
        for x, (lo, hi) in spans.items()
    }
    return g


def sorting_digraph():
    """A sorting digraph of one action and three categories, with its relation
    and its profiles, which computeSortingCharacteristics reads."""
    g = stored_intervals()
    g.actions = OrderedDict([(1, {"name": "1"})])
    g.profiles = OrderedDict((c + "-m", {"category": c}) for c in g.categories)
    g.limitingQuantiles = [0.0, 1 / 3, 2 / 3, 1.0]
    g.criteriaCategoryLimits = {"LowerClosed": True}
    g.relation = {1: {"1-m": 10, "2-m": 4, "3-m": -6}}
    return g


def heatmap_tableau():
    return tableau_of([1, 2, 3], [("g1", {"name": "g1", "weight": 2, "scale": (0, 10), "thresholds": {}}),
                                  ("g2", {"name": "g2", "weight": 1, "scale": (0.0, 100.0), "thresholds": {}})],
                      {"g1": {1: 2.5, 2: 7.5, 3: 5.0}, "g2": {1: 10.0, 2: 55.5, 3: 99.0}}, name="t")


# ---- Attributes that raise once ------------------------------------------------

# (id, object maker, attribute, call): the fast road reads the attribute.
ATTRIBUTE_SITES = [
    ("bivalor computeSize", outranking, "relation", lambda g: g.computeSize()),
    ("bivalor computeOrdinalCorrelation", outranking, "relation", lambda g: g.computeOrdinalCorrelation(outranking())),
    ("bivalor __repr__", outranking, "relation", repr),
    ("lentivo computeDeterminateness components", decomposed, "components", lambda g: g.computeDeterminateness()),
    ("lentivo computeDeterminateness actions", decomposed, "actions", lambda g: g.computeDeterminateness()),
    ("lentivo computeDeterminateness valuationdomain", decomposed, "valuationdomain",
     lambda g: g.computeDeterminateness()),
    ("lentivo computeOrdinalCorrelation components", decomposed, "components",
     lambda g: g.computeOrdinalCorrelation(decomposed())),
    ("lentivo computeOrdinalCorrelation actions", decomposed, "actions",
     lambda g: g.computeOrdinalCorrelation(decomposed())),
    ("lentivo computeOrdinalCorrelation valuationdomain", decomposed, "valuationdomain",
     lambda g: g.computeOrdinalCorrelation(decomposed())),
    ("lentivo computeRankingCorrelation components", decomposed, "components",
     lambda g: g.computeRankingCorrelation([6, 5, 4, 3, 2, 1])),
    ("lentivo computeRankingCorrelation actions", decomposed, "actions",
     lambda g: g.computeRankingCorrelation([6, 5, 4, 3, 2, 1])),
    ("lentivo _computeNetFlowsRanking components", decomposed, "components", lambda g: g._computeNetFlowsRanking()),
    ("lentivo showRelationMap components", decomposed, "components", lambda g: g.showRelationMap()),
    ("lentivo showRelationMap actions", decomposed, "actions", lambda g: g.showRelationMap()),
    ("lentivo showRelationMap valuationdomain", decomposed, "valuationdomain", lambda g: g.showRelationMap()),
    ("morvane _computeQuantileOrdering valuationdomain", stored_intervals, "valuationdomain",
     lambda g: g._computeQuantileOrdering("average")),
    ("morvane _computeQuantileOrdering categories", stored_intervals, "categories",
     lambda g: g._computeQuantileOrdering("average")),
    ("quillet showHTMLPerformanceHeatmap criteria", heatmap_tableau, "criteria",
     lambda t: t.showHTMLPerformanceHeatmap()),
    ("quillet showHTMLPerformanceHeatmap evaluation", heatmap_tableau, "evaluation",
     lambda t: t.showHTMLPerformanceHeatmap()),
]


def reads_of(make, name, call):
    """The number of reads of the attribute in one clean call."""
    obj = make()
    hook = Raising(obj, name)
    hook.arm()
    call(obj)
    return hook.reads


@pytest.mark.parametrize("error", ERRORS, ids=lambda e: e.__name__)
@pytest.mark.parametrize("make, name, call", [s[1:] for s in ATTRIBUTE_SITES], ids=[s[0] for s in ATTRIBUTE_SITES])
def test_an_attribute_that_raises_once_fails_the_call(in_tmp, capsys, make, name, call, error):
    reads = reads_of(make, name, call)
    assert reads >= 1
    for at in range(1, min(reads, MOST_READS) + 1):
        obj = make()
        hook = Raising(obj, name)
        hook.arm(at, error)
        with pytest.raises(error, match="raised once"):
            call(obj)


# ---- Keys and values whose __eq__ raises once -------------------------------------


def with_collider(make, attribute, key, inner=None):
    """The object with a Collider before `key` in its mapping `attribute`
    (or in that mapping's entry `inner`)."""

    def build():
        obj = make()
        mapping = getattr(obj, attribute)
        if inner is None:
            mapping, c = colliding(mapping, key)
            setattr(obj, attribute, mapping)
        else:
            mapping[inner], c = colliding(mapping[inner], key)
        return obj, c

    return build


# (id, maker of (object, collider), call)
KEY_SITES = [
    ("bivalor computeSize", with_collider(outranking, "relation", 1), lambda g: g.computeSize()),
    ("bivalor computeRankingCorrelation", with_collider(outranking, "relation", 1),
     lambda g: g.computeRankingCorrelation([1, 2, 3, 4, 5, 6])),
    ("bivalor computeOrdinalCorrelation", with_collider(outranking, "relation", 1),
     lambda g: g.computeOrdinalCorrelation(outranking())),
    ("lentivo computeDeterminateness action record", with_collider(decomposed, "actions", "component", inner=2),
     lambda g: g.computeDeterminateness()),
    ("lentivo computeDeterminateness component table", lambda: sub_table_collider(), lambda g: g.computeDeterminateness()),
    ("lentivo showRelationMap action record", with_collider(decomposed, "actions", "component", inner=2),
     lambda g: g.showRelationMap()),
    ("morvane _computeQuantileOrdering sorting", with_collider(stored_intervals, "sorting", 2),
     lambda g: g._computeQuantileOrdering("average")),
    ("morvane _computeQuantileOrdering records", with_collider(stored_intervals, "sorting", "2", inner=3),
     lambda g: g._computeQuantileOrdering("average")),
]


def sub_table_collider():
    """A decomposed digraph whose first component table has a Collider before
    row 2."""
    g = decomposed()
    sub = next(iter(g.components.values()))["subGraph"]
    sub.relation, c = colliding(sub.relation, 2)
    return g, c


@pytest.mark.parametrize("error", ERRORS, ids=lambda e: e.__name__)
@pytest.mark.parametrize("build, call", [s[1:] for s in KEY_SITES], ids=[s[0] for s in KEY_SITES])
def test_a_key_whose_eq_raises_once_fails_the_call(capsys, build, call, error):
    obj, c = build()
    call(obj)  # the collider itself changes no result
    obj, c = build()
    c.error = error
    with pytest.raises(error, match="raised once"):
        call(obj)
    assert c.error is None


class Performance(float):
    """A performance whose == raises once when armed (for every copy: the
    constructor copies the tableau)."""

    error = None

    def __eq__(self, other):
        error, Performance.error = Performance.error, None
        if error is not None:
            raise error("raised once by a value's __eq__")
        return float(self) == other

    __hash__ = float.__hash__


@pytest.mark.parametrize("error", ERRORS, ids=lambda e: e.__name__)
def test_a_performance_whose_eq_raises_once_fails_the_relation(error):
    t = random_tableau()
    g1 = next(iter(t.criteria))
    first = next(iter(t.evaluation[g1]))
    t.evaluation[g1][first] = Performance(t.evaluation[g1][first])
    plain = bivalor.IntegerBipolarOutrankingDigraph(copy.deepcopy(t))
    Performance.error = error
    try:
        with pytest.raises(error, match="raised once"):
            bivalor.IntegerBipolarOutrankingDigraph(t)
    finally:
        Performance.error = None
    assert bivalor.IntegerBipolarOutrankingDigraph(t).relation == plain.relation


# ---- Reads whose failure counts as absence -------------------------------------


def sorting_absent(g):
    stored = {"stored": True}
    g.sorting = stored
    return g.computeSortingCharacteristics() is not stored


def threads_absent(g):
    g.nbrThreads = 4
    shown = [line for line in repr(g).splitlines() if line.startswith("# Threads")]
    return shown == ["# Threads        : 1"] and g.nbrThreads == 1


def copeland_absent(g):
    g.copelandRanking = ["stored"]
    return g.computeCopelandRanking() != ["stored"]


# (id, object maker, attribute, call answering whether the attribute was taken as absent)
ABSENCE_SITES = [
    ("morvane computeSortingCharacteristics sorting", sorting_digraph, "sorting", sorting_absent),
    ("bivalor __repr__ nbrThreads", outranking, "nbrThreads", threads_absent),
    ("lentivo computeCopelandRanking copelandRanking", decomposed, "copelandRanking", copeland_absent),
]


@pytest.mark.parametrize("make, name, absent", [s[1:] for s in ABSENCE_SITES], ids=[s[0] for s in ABSENCE_SITES])
def test_an_ordinary_error_counts_as_absence_where_any_failure_does(make, name, absent):
    g = make()
    hook = Raising(g, name)
    hook.arm()
    assert not absent(g)  # read, the stored value is used
    g = make()
    hook = Raising(g, name)
    hook.arm(1, ValueError)
    assert absent(g)


@pytest.mark.parametrize("error", FATAL, ids=lambda e: e.__name__)
@pytest.mark.parametrize("make, name, absent", [s[1:] for s in ABSENCE_SITES], ids=[s[0] for s in ABSENCE_SITES])
def test_an_interrupt_or_memory_error_is_no_absence(make, name, absent, error):
    g = make()
    hook = Raising(g, name)
    hook.arm(1, error)
    with pytest.raises(error, match="raised once"):
        absent(g)


# ---- Clean-up that fails ------------------------------------------------------------


def storing_criteria(fails, error, message, **methods):
    """A tableau class (cPerformanceTableau with `methods`) whose stores of
    `criteria` are counted in its `stores` list: the n-th store raises
    error(message) instead when fails(n) (its class attribute `fails`, which
    a test may change between calls)."""

    @property
    def criteria(self):
        return self.__dict__["criteria"]

    @criteria.setter
    def criteria(self, value):
        cls = type(self)
        cls.stores.append(value)
        if cls.fails(len(cls.stores)):
            raise cls.error(cls.message)
        self.__dict__["criteria"] = value

    return type("Storing", (quillet.cPerformanceTableau,),
                dict(methods, criteria=criteria, stores=[], fails=staticmethod(fails), error=error, message=message))


@pytest.mark.parametrize("error", ERRORS, ids=lambda e: e.__name__)
def test_a_tableau_that_cannot_be_put_back_fails_the_heatmap(in_tmp, error):
    """The heat map converts the tableau in place and puts its numbers back
    at the end: a failure of that restore is the call's error, not a normal
    return with the tableau left converted."""
    Guarded = storing_criteria(lambda n: False, error, "raised once by the restore")
    t = heatmap_tableau()
    t.__class__ = Guarded
    t.showHTMLPerformanceHeatmap()
    restore = len(Guarded.stores)  # the last store puts the mapping back
    t = heatmap_tableau()
    t.__class__ = Guarded
    Guarded.stores.clear()
    Guarded.fails = staticmethod(lambda n: n == restore)
    with pytest.raises(error, match="raised once"):
        t.showHTMLPerformanceHeatmap()


# (error in flight, error of the clean-up, error the caller gets)
FINALLY_BLOCK = [
    # As in a finally: block, a fatal clean-up error takes the place of the
    # error in flight, even of a fatal one ...
    (ValueError, KeyboardInterrupt, KeyboardInterrupt),
    (ValueError, MemoryError, MemoryError),
    (KeyboardInterrupt, MemoryError, MemoryError),
    (MemoryError, KeyboardInterrupt, KeyboardInterrupt),
    (KeyboardInterrupt, SystemExit, SystemExit),
    # ... and an ordinary one never hides it.
    (KeyboardInterrupt, ValueError, KeyboardInterrupt),
    (ValueError, TypeError, ValueError),
]


@pytest.mark.parametrize("first, cleanup, raised", FINALLY_BLOCK, ids=lambda e: e.__name__)
def test_the_heatmap_restore_after_a_failure_settles_errors_as_a_finally_block(in_tmp, first, cleanup, raised):
    def page(self, **kwargs):
        raise first("the page fails")

    # The first store is the conversion's, the next the restore's.
    Failing = storing_criteria(lambda n: n > 1, cleanup, "the restore fails", _htmlPerformanceHeatmap=page)
    t = heatmap_tableau()
    t.__class__ = Failing
    with pytest.raises(raised) as info:
        t.showHTMLPerformanceHeatmap()
    if raised is not first:
        assert isinstance(info.value.__context__, first)


class PartialLineFails(io.StringIO):
    """A stream whose write of a text without a line end raises `error`."""

    def __init__(self, error):
        super().__init__()
        self.error = error

    def write(self, text):
        if not text.endswith("\n"):
            raise self.error("the partial line fails")
        return super().write(text)


@pytest.mark.parametrize("first, cleanup, raised", FINALLY_BLOCK, ids=lambda e: e.__name__)
def test_the_partial_line_of_a_failing_item_settles_errors_as_a_finally_block(monkeypatch, first, cleanup, raised):
    """A line printed item by item whose item's str() fails writes what came
    before it (its clean-up) before the item's error propagates."""

    class NoText:
        def __str__(self):
            raise first("no text")

    g = instance([1])
    g.actions[1] = {"name": NoText()}
    out = PartialLineFails(cleanup)
    monkeypatch.setattr(sys, "stdout", out)
    with pytest.raises(raised) as info:
        g.showActions()
    assert out.getvalue().endswith("key:  1\n")
    if raised is not first:
        assert isinstance(info.value.__context__, first)


def test_a_fatal_clean_up_error_under_a_dropped_error_is_that_calls_alone(monkeypatch):
    """The estimate of a sparse digraph drops any ordinary failure of the
    outranking digraph it builds.  When that build fails once its directory
    is made (the digraph's dump for the workers: ZeroDivisionError) and the
    removal of the directory raises SystemExit as the error unwinds, the
    SystemExit is the estimate's error, as a finally: block gives it; the
    next failing call of the thread then gets its own error, nothing of the
    first one's."""
    g = lentivo.SparseIntegerOutrankingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=30, seed=1),
                                               quantiles=5)
    real = tempfile.TemporaryDirectory.cleanup

    def cleanup(self):
        real(self)
        raise SystemExit("the removal")

    def dumps(*args, **kw):
        raise ZeroDivisionError("the dump")

    monkeypatch.setattr(tempfile.TemporaryDirectory, "cleanup", cleanup)
    monkeypatch.setattr(pickle, "dumps", dumps)
    with pytest.raises(SystemExit, match="the removal") as info:
        g.estimateRankingCorrelation(sampleSize=10, seed=1, Threading=True, nbrCores=2)
    assert isinstance(info.value.__context__, ZeroDivisionError)
    monkeypatch.undo()
    t = quillet.cRandomPerformanceTableau(numberOfActions=10, seed=1)
    with pytest.raises(ZeroDivisionError, match="nbrCores=0"):
        bivalor.IntegerBipolarOutrankingDigraph(t, Threading=True, nbrCores=0)
    with pytest.raises(TypeError):
        quillet.cRandomPerformanceTableau(numberOfActions="ten")
