"""Ordered mappings are read in their own iteration order, also after
move_to_end, which reorders an OrderedDict without reordering the dict
underneath it."""

import copy
from collections import OrderedDict

import pytest

import quillet
from support import tableau
from support.digraphs import G


def reordered():
    t = tableau(n=6, nc=4, seed=3, na_rate=0.0)
    t.actions.move_to_end(1)
    t.actions.move_to_end(4, last=False)
    t.criteria.move_to_end("g00")
    t.criteria.move_to_end("g02", last=False)
    t.evaluation = OrderedDict((g, OrderedDict(row)) for g, row in t.evaluation.items())
    t.evaluation.move_to_end("g01")
    for row in t.evaluation.values():
        row.move_to_end(2)
    for record in t.criteria.values():
        record["weight"] = int(abs(record["weight"])) + 1
        record["scale"] = (-100.0, 100.0)
    return t


def plain(t):
    """The same tableau with dicts in the reordered order."""
    p = copy.deepcopy(t)
    p.actions = dict(p.actions)
    p.criteria = dict(p.criteria)
    p.evaluation = {g: dict(row) for g, row in p.evaluation.items()}
    return p


ACTIONS = [4, 2, 3, 5, 6, 1]
CRITERIA = ["g02", "g01", "g03", "g00"]


@pytest.mark.parametrize(
    "build, read",
    [
        (lambda t: G(t), lambda g: (list(g.actions), list(g.criteria))),
        (lambda t: G(t, Threading=True, nbrCores=2), lambda g: (list(g.relation), list(g.criteria))),
        (lambda t: G(t), lambda g: (list(g.relation[4]), list(g.criteria))),
        (lambda t: t.convert2Standard(), lambda s: ([int(x[1:]) for x in s.actions], list(s.criteria))),
        (lambda t: quillet.cPartialPerformanceTableau(t), lambda p: (list(p.actions), list(p.criteria))),
    ],
)
def test_readers_follow_the_iteration_order(build, read):
    t = reordered()
    assert read(build(t)) == (ACTIONS, CRITERIA)


def test_relation_does_not_depend_on_the_mapping_types():
    t = reordered()
    assert G(t).relation == G(plain(t)).relation
    assert G(t, Threading=True, nbrCores=2).relation == G(t).relation


def test_save_and_report_list_the_criteria_in_iteration_order(capsys, in_tmp):
    t = reordered()
    t.save("ordered")
    text = open("ordered.py").read()
    criteria_part = text[text.index("criteria"):text.index("evaluation")]
    assert sorted(CRITERIA, key=criteria_part.index) == CRITERIA
    back = quillet.cPerformanceTableau("ordered")
    assert list(back.criteria) == CRITERIA and list(back.actions) == ACTIONS
    capsys.readouterr()
    t.showCriteria()
    out = capsys.readouterr().out
    assert sorted(CRITERIA, key=out.index) == CRITERIA
