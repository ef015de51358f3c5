"""Constructions nested in another one of the same thread.

A property of the tableau that the outer construction reads, or a method of
a subclass, may start another construction before the outer one ends.  The
nested one binds the module-level context anew (lentivo's perfTab and
decomposition, morvane's actions, criteria, evaluation, categories, profiles
and valuationdomain) and puts back what it found when it ends, also when it
fails: the outer construction gives the result it gives without it, and, as
it ends last, the module-level names are its own afterwards.  This holds in
the worker processes of the outer construction too, whose tasks read the
context that they inherit."""

import os

import pytest

import lentivo
import morvane
import quillet
from support import FORK_WITH_FEEDER_THREAD

CLASSES = {"sparse": lentivo.SparseIntegerOutrankingDigraph, "ranking": lentivo.cQuantilesRankingDigraph,
           "sorting": morvane.IntegerQuantilesSortingDigraph}
LENTIVO = ["sparse", "ranking"]


def CB(n, seed):
    return quillet.cRandomCBPerformanceTableau(numberOfActions=n, seed=seed)


def build(kind, t, cls=None, **kw):
    if kind == "sorting":
        kw.setdefault("limitingQuantiles", 5)
    return (cls or CLASSES[kind])(t, **kw)


def hooked(t, attr, at, nest):
    """t, whose attribute `attr` calls nest() at its at-th read (the reads
    counted in the process that makes them)."""
    reads = [0]

    def get(self):
        reads[0] += 1
        if reads[0] == at:
            nest()
        return self.__dict__[attr]

    def put(self, value):
        self.__dict__[attr] = value

    t.__class__ = type("Hooked", (type(t),), {attr: property(get, put)})
    return t


def result(kind, g):
    """What a construction computed (read without the hooked properties)."""
    if kind == "sorting":
        return g.categoryContent, g.sorting, g.relation, g.valuationdomain
    components = []
    for k, r in g.components.items():
        if "subGraph" in r:
            members = (list(r["subGraph"].actions), r["subGraph"].relation)
        else:
            members = r["componentRanking"]
        components.append((k, r["rank"], r["lowQtileLimit"], r["highQtileLimit"], members))
    return g.boostedRanking, components, g.decomposition, g.valuationdomain, g.fillRate


def names_not_of(kind, g, t):
    """The module-level names that do not hold g's context (g built on t)."""
    held = {"morvane." + n: getattr(morvane, n) is getattr(g, n)
            for n in ("actions", "criteria", "evaluation", "profiles")}
    held["morvane.valuationdomain"] = morvane.valuationdomain == g.valuationdomain
    held["morvane.categories"] = list(morvane.categories) == list(g.categories)
    if kind != "sorting":
        held["lentivo.perfTab"] = lentivo.perfTab is t
        held["lentivo.decomposition"] = lentivo.decomposition is g.decomposition
    return sorted(n for n, own in held.items() if not own)


@pytest.fixture(scope="module")
def alone():
    """Each class's results on the outer tableau (30 actions) and on the
    nested one (25 actions, quantiles=7 for the sparse classes), built
    without nesting."""
    def inner_kw(kind):
        return {} if kind == "sorting" else {"quantiles": 7}
    return ({k: result(k, build(k, CB(30, 5))) for k in CLASSES},
            {k: result(k, build(k, CB(25, 8), **inner_kw(k))) for k in CLASSES})


def test_the_issue_reproducer_gives_the_ranking_without_nesting(alone, fresh_lentivo_state):
    t = CB(30, 5)
    hits = [0]

    def get(self):
        hits[0] += 1
        if hits[0] == 2:
            lentivo.SparseIntegerOutrankingDigraph(CB(25, 8), quantiles=7)
        return self.__dict__['criteria']

    t.__class__ = type("N", (type(t),), {"criteria": property(get, lambda s, v: s.__dict__.__setitem__('criteria', v))})
    g = lentivo.SparseIntegerOutrankingDigraph(t)
    assert hits[0] >= 2
    assert g.boostedRanking == alone[0]["sparse"][0]
    assert result("sparse", g) == alone[0]["sparse"]


@pytest.mark.parametrize("inner", LENTIVO)
@pytest.mark.parametrize("at", [2, 5])
@pytest.mark.parametrize("attr", ["actions", "criteria", "evaluation", "name"])
@pytest.mark.parametrize("kind", LENTIVO)
def test_a_nested_construction_leaves_the_outer_one_as_without_it(kind, attr, at, inner, alone, fresh_lentivo_state):
    # The hook fires in the data input, the sorting, the pre-ordering or the
    # component step of the outer one, according to the attribute and the
    # read; both the outer and the nested construction are right.
    nested = []
    t = hooked(CB(30, 5), attr, at, lambda: nested.append(build(inner, CB(25, 8), quantiles=7)))
    g = build(kind, t)
    assert len(nested) == 1, "the tableau's %s was read fewer than %d times" % (attr, at)
    assert result(kind, g) == alone[0][kind]
    assert result(inner, nested[0]) == alone[1][inner]
    assert names_not_of(kind, g, t) == []


@pytest.mark.parametrize("inner", ["sorting", "sparse"])
@pytest.mark.parametrize("attr", ["actions", "criteria", "evaluation"])
def test_a_construction_nested_in_a_sorting_construction_leaves_it_as_without_it(attr, inner, alone,
                                                                                   fresh_lentivo_state):
    # A sorting construction reads each of these once (a 2nd or 5th read
    # never comes): the hook fires at the first, in the middle of the
    # take-over of the tableau, where the outer one has bound part of its
    # context.  A sparse construction builds a sorting digraph inside.
    nested = []
    t = hooked(CB(30, 5), attr, 1, lambda: nested.append(build(inner, CB(25, 8))))
    g = build("sorting", t)
    assert len(nested) == 1
    assert result("sorting", g) == alone[0]["sorting"]
    assert names_not_of("sorting", g, t) == []


def fails(self, *args, **kw):
    raise ValueError("a failing nested construction")


# The nested construction fails after it has bound lentivo.perfTab and
# morvane's context (in its pre-ordering), or every name (in its short
# report); the hook takes the error, so the outer construction goes on.
@pytest.mark.parametrize("step", ["_computeQuantileOrdering", "showShort"])
@pytest.mark.parametrize("kind", LENTIVO)
def test_a_nested_construction_that_fails_leaves_the_outer_one_as_without_it(kind, step, alone, tmp_path,
                                                                            fresh_lentivo_state):
    Failing = type("Failing", (CLASSES[kind],), {step: fails})
    errors = []

    def nest():
        with pytest.raises(ValueError, match="a failing nested construction"):
            Failing(CB(25, 8), quantiles=7, save2File=str(tmp_path / "short.txt"))
        errors.append(step)

    t = hooked(CB(30, 5), "criteria", 5, nest)
    g = build(kind, t)
    assert errors == [step]
    assert result(kind, g) == alone[0][kind]
    assert names_not_of(kind, g, t) == []


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
@pytest.mark.parametrize("kind", LENTIVO)
def test_a_construction_nested_in_a_worker_leaves_its_next_tasks_as_without_it(kind, cpus, tmp_path,
                                                                               fresh_lentivo_state):
    # The parent reads the tableau's name once; every worker reads it again
    # for its first component and there builds a construction nested in the
    # outer one, whose context it inherited; its next components read that
    # context again.  The workers take their components from one queue: on a
    # busy machine the first may take them all before the second starts.
    want = result(kind, build(kind, CB(30, 5), Threading=True, nbrOfCPUs=2))
    pids = tmp_path / "pids"

    def nest():
        with open(pids, "a") as f:
            f.write("%d\n" % os.getpid())
        lentivo.SparseIntegerOutrankingDigraph(CB(25, 8), quantiles=7)

    t = hooked(CB(30, 5), "name", 2, nest)
    g = build(kind, t, Threading=True, nbrOfCPUs=2)
    assert result(kind, g) == want
    assert names_not_of(kind, g, t) == []
    nested_in = {int(p) for p in pids.read_text().split()}
    assert 1 <= len(nested_in) <= 2 and os.getpid() not in nested_in
    assert g.nbrComponents > 2  # a worker ranks more than one component


def test_a_nested_worker_road_leaves_the_outer_one_its_own_store_sorting(cpus):
    # The outer sorting digraph, on the worker road with its profiles among
    # the actions, ranks those in the parent after its workers; a nested one,
    # on the worker road without StoreSorting, runs there (from the category
    # order): the outer one still stores its sorting records.
    nested = []
    parent = os.getpid()

    class Nesting(morvane.IntegerQuantilesSortingDigraph):
        def orderedCategoryKeys(self, *args, **kw):
            if not nested and os.getpid() == parent:
                nested.append(morvane.IntegerQuantilesSortingDigraph(
                    CB(20, 3), limitingQuantiles=4, Threading=True, nbrCores=2, StoreSorting=False))
            return super().orderedCategoryKeys(*args, **kw)

    kw = dict(limitingQuantiles=5, Threading=True, nbrCores=2, AddProfiles2Actions=True)
    want = morvane.IntegerQuantilesSortingDigraph(CB(40, 1), **kw)
    g = Nesting(CB(40, 1), **kw)
    assert len(nested) == 1 and not hasattr(nested[0], "sorting")
    assert g.sorting == want.sorting
    assert g.categoryContent == want.categoryContent and g.relation == want.relation
