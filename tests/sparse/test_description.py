"""The description of sparse digraph objects and the decomposition listing."""

import pytest

from support.sparse import ROOT, make

ATTRIBUTES = (
    "['runTimes', 'name', 'actions', 'criteria', 'evaluation', 'NA', 'order', 'dimension', 'sortingParameters', "
    "'nbrOfCPUs', 'valuationdomain', 'minimalComponentSize', 'decomposition', 'nbrComponents', 'nd', 'components', "
    "'fillRate', 'maximalComponentSize', 'componentRankingRule', 'boostedRanking']"
)

DESCRIPTION = (
    "*----- Object instance description --------------*\n"
    "Instance class    : SparseIntegerOutrankingDigraph\n"
    "Instance name     : sparse_mp\n"
    "# Actions         : 10\n"
    "# Criteria        : 1\n"
    "Sorting by        : 4-Tiling\n"
    "Ordering strategy : average\n"
    "Ranking rule      : Copeland\n"
    "# Components      : 4\n"
    "Minimal order     : 1\n"
    "Maximal order     : 3\n"
    "Average order     : 2.5\n"
    "fill rate         : 40.000%\n"
    "----  Constructor run times (in sec.) ----\n"
    "# Threads         : 1\n"
    "Total time        : 4.00000\n"
    "QuantilesSorting  : 1.25000\n"
    "Preordering       : 0.12500\n"
    "Decomposing       : 2.00000\n"
    "Ordering          : 0.06250\n"
    "Attributes       : " + ATTRIBUTES + "\n"
)


def ten():
    g = make([[1, 2, 3], [4, 5, 6], [7, 8], [9, 10]])
    g.fillRate = 0.4
    return g


def test_description():
    assert repr(ten()) == DESCRIPTION


@pytest.mark.parametrize(
    "spoil",
    [lambda g: g.runTimes.pop("ordering"), lambda g: g.runTimes.__setitem__("ordering", "not a number")],
    ids=["no ordering time", "ordering time that does not format"],
)
def test_description_without_its_ordering_line(spoil):
    g = ten()
    spoil(g)
    text = repr(g)
    assert text == DESCRIPTION.replace("Ordering          : 0.06250\n", "")
    assert len(text.splitlines()) == 20


@pytest.mark.parametrize(
    "spoil, error",
    [(lambda g: setattr(g, "nbrComponents", 0), ZeroDivisionError), (lambda g: delattr(g, "dimension"), AttributeError)],
)
def test_description_failures(spoil, error):
    g = ten()
    spoil(g)
    with pytest.raises(error):
        repr(g)


def listing(direction_args, keys):
    return ["*--- Relation decomposition in %s order---*" % (direction_args[0] if direction_args else "decreasing")] + keys


@pytest.mark.parametrize(
    "args, order",
    [((), ["c01", "c02", "c12"]), (("decreasing",), ["c01", "c02", "c12"]), (("Increasing",), ["c01", "c02", "c12"]),
     (("increasing",), ["c12", "c02", "c01"])],
)
def test_decomposition_listing(args, order, capsys):
    g = make([[12, 3, 8], [2]] + [[k] for k in range(20, 30)])
    shown = {k: g.components[k] for k in ("c12", "c01", "c02")}
    g.components = shown
    ROOT.showDecomposition(g, *args)
    lines = capsys.readouterr().out.splitlines()
    text = {"c01": "c01: [3, 8, 12]", "c02": "c02: [2]", "c12": "c12: [29]"}
    assert lines == listing(args, [text[k] for k in order])


def test_decomposition_listing_fails_at_a_record_without_subGraph(capsys):
    g = make([[1], [2]])
    del g.components["c2"]["subGraph"]
    with pytest.raises(KeyError, match="subGraph"):
        ROOT.showDecomposition(g)
    assert capsys.readouterr().out.splitlines() == ["*--- Relation decomposition in decreasing order---*", "c1: [1]"]
