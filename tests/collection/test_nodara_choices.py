"""nodara's choice machinery on small digraphs checked by hand: the dual and
converse operators, broken and covered chordless odd circuits, prekernels,
good and bad choices and their printed vectors."""

import copy
import itertools
import random
from collections import OrderedDict

import pytest

import nodara


def digraph(keys, arcs, vmax=10, other=-5):
    """Relation `arcs` on the listed pairs, `other` elsewhere, the median on
    the diagonal."""
    g = nodara.Digraph()
    g.name = "hand"
    g.actions = OrderedDict((k, {"name": "a%s" % k}) for k in keys)
    g.order = len(keys)
    g.valuationdomain = {"min": -vmax, "med": 0, "max": vmax}
    g.relation = {x: {y: 0 if x == y else arcs.get((x, y), other) for y in keys} for x in keys}
    return g


TRIANGLE = {(1, 2): 6, (2, 3): 4, (3, 1): 8}
STAR = {(1, 2): 6, (1, 3): 4}


def test_dual_converse_and_codual_leave_the_operand_alone():
    g = digraph([1, 2, 3], TRIANGLE, vmax=10)
    g.valuationdomain = {"min": 0, "med": 5, "max": 10}
    before = copy.deepcopy(vars(g))
    dual, converse, codual = -g, ~g, ~(-g)
    assert vars(g) == before
    for d in (dual, converse, codual):
        assert type(d) is nodara.Digraph and list(d.actions) == [1, 2, 3] and d.order == 3
        assert d.valuationdomain == g.valuationdomain and d.actions is not g.actions
    assert dual.relation[1][2] == 10 - 6 and dual.relation[2][1] == 10 + 5
    assert converse.relation[1][2] == -5 and converse.relation[3][2] == 4
    assert all(codual.relation[x][y] == 10 - g.relation[y][x] for x in g.actions for y in g.actions)


@pytest.mark.parametrize(
    "keys, arcs, broken",
    [
        ([1, 2, 3], TRIANGLE, [(2, 3)]),                                              # weakest arc of the circuit
        ([1, 2, 3, 4], {(1, 2): 6, (2, 3): 6, (3, 4): 6, (4, 1): 6}, []),             # even circuit
        ([1, 2, 3, 4, 5], {(1, 2): 6, (2, 3): 6, (3, 4): 6, (4, 5): 6, (5, 1): 6, (1, 3): 6}, []),  # chord
        ([1, 2, 3], {(1, 2): 6, (2, 1): 6, (2, 3): 6, (3, 1): 6}, []),                # a reverse arc
        ([1, 2, 3, 4], {(1, 2): 3, (2, 3): 6, (3, 1): 6, (2, 4): 6, (4, 1): 6}, [(1, 2)]),  # shared weakest arc
        ([1, 2, 3, 4, 5], {(1, 2): 6, (2, 3): 6, (3, 4): 7, (4, 5): 6, (5, 1): 2}, [(5, 1)]),  # a 5-circuit
    ],
    ids=["triangle", "even", "chord", "reverse", "shared", "five"],
)
def test_broken_chordless_odd_circuits(keys, arcs, broken):
    g = digraph(keys, arcs)
    before = copy.deepcopy(g.relation)
    b = nodara.BrokenCocsDigraph(g, Cpp=True)
    assert g.relation == before
    assert b.breakings == len(broken) and b.brokenArcs == broken
    assert b.order == g.order and b.actions == g.actions
    expected = copy.deepcopy(before)
    for x, y in broken:
        expected[x][y] = 0
    assert b.relation == expected


def test_covered_circuits_against_their_definition():
    rnd = random.Random(11)
    lengths = set()
    for n in range(3, 9):
        for _ in range(15):
            keys = list(range(n))
            arcs = {(x, y): 5 for x in keys for y in keys if x != y and rnd.random() < 0.15}
            planted = rnd.sample(keys, rnd.choice([k for k in (3, 5, 7) if k <= n]))
            arcs.update({(x, planted[(i + 1) % len(planted)]): 5 for i, x in enumerate(planted)})
            found = nodara.CocaDigraph(digraph(keys, arcs), maxLength=None).circuitsList
            expected = []
            for k in range(3, n + 1, 2):
                for c in itertools.combinations(keys, k):
                    inner = [(x, y) for (x, y) in arcs if x in c and y in c]
                    nxt = dict(inner)
                    if len(inner) == k and len(nxt) == k:  # one arc out of each member, k arcs in all
                        walk, x = [c[0]], nxt[c[0]]
                        while x != c[0] and len(walk) <= k:
                            walk.append(x)
                            x = nxt[x]
                        if len(walk) == k:
                            expected.append(walk)
            assert sorted(found) == sorted(expected)
            assert all(c[0] == min(c) for c in found)
            lengths.update(len(c) for c in found)
    assert {3, 5} <= lengths


def test_circuit_length_bound():
    seven = {(i, i % 7 + 1): 6 for i in range(1, 8)}
    g = digraph(list(range(1, 8)), seven)
    assert nodara.BrokenCocsDigraph(g).breakings == 0
    assert nodara.BrokenCocsDigraph(g, maxLength=7).brokenArcs == [(1, 2)]
    assert nodara.BrokenCocsDigraph(g, maxLength=None).breakings == 1
    assert nodara.BrokenCocsDigraph(digraph([1, 2, 3], TRIANGLE), maxLength=2).breakings == 0
    assert nodara.CocaDigraph(g).order == 7 and nodara.CocaDigraph(g, maxLength=None).order == 8


def test_breaking_a_chord_uncovers_the_circuit_it_cut():
    # The 5-circuit 1->2->3->4->5->1 has the chord 1->3, the weakest arc of
    # the chordless triangle 1->3->6->1: once that arc is broken, the
    # 5-circuit is chordless and is broken in turn at its weakest arc 4->5.
    arcs = {(1, 2): 6, (2, 3): 6, (3, 4): 6, (4, 5): 5, (5, 1): 6, (1, 3): 1, (3, 6): 6, (6, 1): 6}
    b = nodara.BrokenCocsDigraph(digraph([1, 2, 3, 4, 5, 6], arcs), Comments=True)
    assert b.brokenArcs == [(1, 3), (4, 5)]
    assert b.circuitsList == [[1, 3, 6], [1, 2, 3, 4, 5]]


def test_coca_covers_each_circuit_with_a_hyper_action(capsys):
    g = digraph([1, 2, 3, 5], {**TRIANGLE, (1, 5): 7, (3, 5): 2})
    c = nodara.CocaDigraph(g, Comments=True)
    assert capsys.readouterr().out == "Chordless odd circuits covered: 1\n [1, 2, 3]\n"
    assert list(c.actions) == [1, 2, 3, 5, 6] and c.order == 5
    assert c.actions[6] == {"name": "chordless odd 3-circuit", "members": (1, 2, 3)}
    assert [c.relation[6][k] for k in (1, 2, 3, 5, 6)] == [10, 10, 10, 7, 0]
    assert [c.relation[k][6] for k in (1, 2, 3, 5)] == [10, 10, 10, -5]
    assert all(c.relation[x][y] == g.relation[x][y] for x in g.actions for y in g.actions)
    texts = nodara.CocaDigraph(digraph(["a", "b", "c"], {("a", "b"): 6, ("b", "c"): 6, ("c", "a"): 6}))
    assert list(texts.actions) == ["a", "b", "c", "_coc1"]


@pytest.mark.parametrize(
    "keys, arcs, dom, absorbent",
    [
        ([1, 2, 3], {(1, 2): 6, (2, 3): 4}, [{1, 3}], [{1, 3}]),   # path
        ([1, 2, 3], STAR, [{1}], [{2, 3}]),
        ([1, 2, 3], TRIANGLE, [], []),                               # no kernel
        ([1, 2], {(1, 2): 3, (2, 1): 8}, [{1}, {2}], [{1}, {2}]),   # symmetric arc
        ([1, 2, 3], {}, [{1, 2, 3}], [{1, 2, 3}]),                   # no arc at all
    ],
    ids=["path", "star", "triangle", "symmetric", "empty"],
)
def test_prekernels(keys, arcs, dom, absorbent):
    g = digraph(keys, arcs)
    g.computePreKernels()
    assert g.dompreKernels == [frozenset(s) for s in dom]
    assert g.abspreKernels == [frozenset(s) for s in absorbent]
    assert g.gamma == g.gammaSets()


def test_prekernels_against_their_definition():
    rnd = random.Random(7)
    for n in range(1, 9):
        for _ in range(12):
            keys = list(range(n))
            arcs = {(x, y): 5 for x in keys for y in keys if x != y and rnd.random() < 0.35}
            g = digraph(keys, arcs)
            g.computePreKernels()
            subsets = [frozenset(c) for k in range(n + 1) for c in itertools.combinations(keys, k)]

            def kernels(arc):
                return {c for c in subsets if not any(arc(x, y) for x in c for y in c if x != y)
                        and all(any(arc(y, x) for y in c) for x in keys if x not in c)}

            assert set(g.dompreKernels) == kernels(lambda x, y: (x, y) in arcs)
            assert set(g.abspreKernels) == kernels(lambda x, y: (y, x) in arcs)
            assert len(g.dompreKernels) == len(set(g.dompreKernels))
            listed = [sorted(c) for c in g.dompreKernels]
            assert listed == sorted(listed, key=lambda c: (len(c), c))


def test_prekernels_read_the_stored_gamma_sets():
    g = digraph([1, 2, 3], STAR)
    g.gamma = digraph([1, 2, 3], {(2, 1): 6, (2, 3): 6}).gammaSets()
    g.computePreKernels()
    assert g.dompreKernels == [frozenset({2})] and g.abspreKernels == [frozenset({1, 3})]


def test_good_and_bad_choices_of_a_star():
    g = digraph([1, 2, 3], STAR)
    assert g.computeGoodChoices() == [(-4, 10, 1, 4, -5, frozenset({1}), {1: 10, 2: -6, 3: -4})]
    assert g.goodChoices == g.computeGoodChoices()
    assert g.computeBadChoices() == [(-5, 5, 2, -5, 6, frozenset({2, 3}), {1: -6, 2: 5, 3: 5})]


def test_choices_in_decreasing_order_of_qualification(capsys):
    g = digraph([1, 2], {(1, 2): 3, (2, 1): 8})
    g.computePreKernels()
    good = g.computeGoodChoices(Comments=True)
    bad = g.computeBadChoices()
    assert [(t[0], t[5]) for t in good] == [(-8, {2}), (-3, {1})]
    assert [(t[0], t[3], t[4], t[5]) for t in bad] == [(-8, 3, 8, {1}), (-3, 8, 3, {2})]
    assert capsys.readouterr().out.splitlines() == [
        "2 good choice(s)", " good choice [2], qualification 8", " good choice [1], qualification 3"]


def test_covered_circuit_choice_names_its_members():
    c = nodara.CocaDigraph(digraph([1, 2, 3], TRIANGLE))
    (good,) = c.computeGoodChoices()
    assert good[5] == frozenset({1, 2, 3}) and good[6] == {1: -10, 2: -10, 3: -10, 4: 10}


def test_show_choice_vector(capsys):
    g = digraph([1, 2, 3], STAR)
    (t,) = g.computeGoodChoices()
    g.showChoiceVector(t)
    g.showChoiceVector(t, ChoiceVector=False)
    lines = [
        "* choice              : [1]",
        "  independence        : 10",
        "  dominance           : 4",
        "  absorbency          : -5",
        "  qualification       : 4",
    ]
    vector = "  choice vector       : 1: 10, 2: -6, 3: -4"
    assert capsys.readouterr().out.splitlines() == lines + [vector] + lines
    g.valuationdomain = {"min": -1.0, "med": 0.0, "max": 1.0}
    g.showChoiceVector((-0.5, 0.25, 1, 0.5, -1.0, frozenset({3, 1}), {1: 0.25}))
    assert capsys.readouterr().out.splitlines()[:2] == [
        "* choice              : [1, 3]", "  independence        : 0.25"]
