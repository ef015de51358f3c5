"""The relation step in one process: the action versus profile relation, the
sorting records and the category contents, compared with plain-Python
references on random tableaux; the base class's routine and omax as the
callers may replace them."""

import os
import random

import pytest

import bivalor
import morvane
import nodara

from support import tableau
from support.relation_reference import construct_relation
from support.sorting_reference import sorting as reference_sorting

Q = morvane.IntegerQuantilesSortingDigraph


def sides(g):
    return (g.actions, g.profiles) if g.LowerClosed else (g.profiles, g.actions)


def check_against_references(g, hasNoVeto=False, relation=True):
    if relation:
        initial, terminal = sides(g)
        ref = construct_relation(g, g.criteria, g.evaluation, list(initial), list(terminal), hasNoVeto=hasNoVeto)
        assert g.relation == ref
    actions = list(g.actions)
    records, contents = reference_sorting(g.relation, actions, list(g.categories), g.LowerClosed,
                                          len(g.limitingQuantiles) - 1, g.valuationdomain)
    assert g.sorting == records
    assert [list(r) for r in g.sorting.values()] == [list(r) for r in records.values()]
    assert list(g.sorting) == actions
    assert list(g.sorting[actions[0]][next(iter(g.categories))]) == ["lowLimit", "notHighLimit", "categoryMembership"]
    assert g.categoryContent == contents and list(g.categoryContent) == list(g.categories)
    assert all(type(v) is list for v in g.categoryContent.values())


@pytest.mark.parametrize("seed", range(12))
def test_random_tableaux_match_the_references(seed):
    rng = random.Random(seed)
    t = tableau(n=rng.randint(1, 30), nc=rng.randint(1, 6), seed=seed, na_rate=rng.choice([0.0, 0.1, 0.4]),
                directions=rng.random() < 0.5)
    lowerClosed = rng.random() < 0.5
    hasNoVeto = rng.random() < 0.3
    quantiles = rng.choice([1, 2, 4, 5, "deciles", [0.0, 0.3, 0.6, 1.0]])
    g = Q(t, limitingQuantiles=quantiles, LowerClosed=lowerClosed, hasNoVeto=hasNoVeto,
          PrefThresholds=rng.random() < 0.7)
    check_against_references(g, hasNoVeto)


@pytest.mark.parametrize("n", [1, 3, 30])
@pytest.mark.parametrize("lowerClosed", [True, False])
def test_large_weights_match_the_references(n, lowerClosed):
    # A valuation domain of tens of thousands of values, more than the cells
    # and records of these small digraphs.
    t = tableau(n=n, nc=3, seed=n)
    rng = random.Random(n)
    for record in t.criteria.values():
        record["weight"] = rng.randint(4000, 9000)
    check_against_references(Q(t, limitingQuantiles="deciles", LowerClosed=lowerClosed))


def test_ties_and_integer_performances():
    t = tableau(n=25, nc=3, seed=4, na_rate=0.2)
    for row in t.evaluation.values():
        for x in row:
            if row[x] != -999:
                row[x] = float(int(row[x]) % 3)
    for lowerClosed in (True, False):
        check_against_references(Q(t, limitingQuantiles=4, LowerClosed=lowerClosed))


def test_relation_all_med_puts_every_action_in_every_category():
    t = tableau(n=6, nc=2, seed=1)
    for c in t.criteria.values():
        c["weight"] = 0
    g = Q(t, limitingQuantiles=3)
    assert all(v == 0 for row in g.relation.values() for v in row.values())
    assert g.categoryContent == {c: list(t.actions) for c in ("1", "2", "3")}


def test_store_sorting_false_still_gives_contents():
    g = Q(tableau(n=10, nc=3), StoreSorting=False)
    assert not hasattr(g, "sorting") and list(vars(g))[-3:] == ["categoryContent", "relation", "order"]
    ref = Q(tableau(n=10, nc=3))
    assert g.categoryContent == ref.categoryContent and g.relation == ref.relation


@pytest.mark.parametrize("lowerClosed", [True, False])
def test_profiles_among_the_actions(lowerClosed):
    g = Q(tableau(n=7, nc=3, seed=5), limitingQuantiles=3, LowerClosed=lowerClosed, AddProfiles2Actions=True)
    suffix = "-m" if lowerClosed else "-M"
    for p in ("1", "2", "3"):
        key = p + suffix
        own = g.relation[key][key]
        assert own == 0
    assert list(g.sorting)[7:] == ["1" + suffix, "2" + suffix, "3" + suffix]
    check_against_references(g)


def test_no_actions():
    t = tableau(n=0, nc=2)
    for lowerClosed, relation in ((True, {}), (False, {"1-M": {}, "2-M": {}})):
        g = Q(t, limitingQuantiles=2, LowerClosed=lowerClosed)
        if not lowerClosed:
            assert g.relation == relation
        else:
            assert g.relation == {}
        assert g.sorting == {} and g.categoryContent == {"1": [], "2": []}


def test_module_context_after_the_step():
    t = tableau(n=5, nc=2)
    g = Q(t, LowerClosed=True)
    assert morvane.actions is g.actions and type(morvane.categories).__name__ == "odict_keys"
    assert list(morvane.categories) == list(g.categories)
    g.categories["5"] = {}
    assert list(morvane.categories)[-1] == "5"  # a live view


def test_threading_on_one_cpu_stays_in_process(monkeypatch, capsys):
    monkeypatch.setattr(os, "cpu_count", lambda: 1)
    g = Q(tableau(n=6, nc=2), Threading=True, Comments=True, nbrCores=4)
    assert g.nbrThreads == 1 and capsys.readouterr().out == ""


def test_step_called_directly_with_its_own_keys():
    g = Q(tableau(n=8, nc=3, seed=9), LowerClosed=True, limitingQuantiles=3)
    rel = g._constructRelationWithThreading(initial=[3, 1], terminal=g.profiles, Debug=True)
    assert list(rel) == [3, 1] and rel[3] == g.relation[3]
    assert list(g.sorting) == [3, 1] and g.sorting[1] == Q(tableau(n=8, nc=3, seed=9), LowerClosed=True,
                                                           limitingQuantiles=3).sorting[1]


def test_missing_profile_key_fails_with_key_error():
    g = Q(tableau(n=4, nc=2), LowerClosed=True, limitingQuantiles=3)
    with pytest.raises(KeyError, match="2-m"):
        g._constructRelationWithThreading(initial=g.actions, terminal=["1-m", "3-m"])


def test_actions_side_none_fails_after_the_relation():
    g = Q(tableau(n=4, nc=2), LowerClosed=True)
    with pytest.raises(TypeError):
        g._constructRelationWithThreading(initial=None, terminal=g.profiles)
    assert morvane.actions is None and g.nbrThreads == 1


def test_category_key_that_is_not_a_number():
    g = Q(tableau(n=4, nc=2), limitingQuantiles=2)
    g.categories["x"] = {}
    with pytest.raises(ValueError):
        g._constructRelationWithThreading(initial=g.profiles, terminal=g.actions)


# ---- the base class's routine and omax as callers may replace them --------------


def test_a_replacing_routine_is_called(monkeypatch):
    calls = []
    base = bivalor.IntegerBipolarOutrankingDigraph

    class Counting(base):
        def _constructRelationSimple(self, criteria, evaluation, initial=None, terminal=None, hasNoVeto=False,
                                     hasBipolarVeto=True, hasSymmetricThresholds=True, Debug=False):
            calls.append((list(initial), list(terminal), hasNoVeto, hasBipolarVeto, hasSymmetricThresholds, Debug))
            rel = base._constructRelationSimple(self, criteria, evaluation, initial=initial, terminal=terminal,
                                                hasNoVeto=hasNoVeto)
            return {x: {y: v * 1.0 for y, v in row.items()} for x, row in rel.items()}

    t = tableau(n=6, nc=3, seed=2)
    plain = Q(t, LowerClosed=True)
    monkeypatch.setattr(bivalor, "IntegerBipolarOutrankingDigraph", Counting)
    g = Q(t, LowerClosed=True)
    assert calls == [(list(g.actions), list(g.profiles), False, True, True, False)]
    # float relation values: the sorting rule runs on the objects
    assert g.sorting == plain.sorting and g.categoryContent == plain.categoryContent
    assert type(g.sorting[1]["1"]["lowLimit"]) is float


def test_a_callers_omax_is_called(recorded_omax, monkeypatch):
    t = tableau(n=6, nc=3, seed=3)
    with monkeypatch.context() as m:
        m.setattr(bivalor, "omax", nodara.omax)
        plain = Q(t)
    g = Q(t)
    assert len(recorded_omax) == 6 * 4 and g.relation == plain.relation and g.sorting == plain.sorting


def test_missing_performance_raises_the_routines_key_error():
    t = tableau(n=5, nc=2)
    g = Q(t)
    del t.evaluation["g01"][3]
    with pytest.raises(KeyError):
        g._constructRelationWithThreading(initial=g.profiles, terminal=g.actions)


def test_the_routine_is_the_base_class_one_not_the_sorting_digraphs():
    calls = []

    class Own(Q):
        def _constructRelationSimple(self, *args, **kw):
            calls.append(1)
            raise AssertionError("not to be called")

    t = tableau(n=5, nc=2, seed=4)
    g = Own(t)
    assert calls == [] and g.relation == Q(t).relation
