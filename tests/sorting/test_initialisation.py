"""morvane's initialisation and the interface of IntegerQuantilesSortingDigraph:
take-overs, the class on bivalor's digraph, the method table with its
defaults, the construction context and orderedCategoryKeys."""

import importlib
import inspect
import textwrap
from collections import OrderedDict

import pytest

import bivalor
import morvane
import nodara

from support import run_child
from support.sorting import NAMES

Q = morvane.IntegerQuantilesSortingDigraph

METHODS = [
    "__init__", "__repr__", "_constructRelationWithThreading", "showActionCategories",
    "showActionsSortingResult", "showWeakOrder", "_computeQuantileOrdering", "computeQuantileOrdering",
    "showQuantileOrdering", "computeWeakOrder", "showOrderedRelationTable", "_computeQuantiles",
    "_computeLimitingQuantiles", "getActionsKeys", "orderedCategoryKeys", "computeCategoryContents",
    "computeSortingCharacteristics", "showSortingCharacteristics", "showHTMLQuantileOrdering",
    "showHTMLSorting", "showSorting", "computeSortingRelation",
]


def test_class_on_bivalor_digraph_with_the_method_table_in_order():
    assert Q.__bases__ == (bivalor.IntegerBipolarOutrankingDigraph,)
    assert type(Q) is type(bivalor.IntegerBipolarOutrankingDigraph)
    assert (Q.__module__, Q.__qualname__) == ("morvane", "IntegerQuantilesSortingDigraph")
    own = [k for k in vars(Q) if k in METHODS or not k.startswith("__")]
    assert own == METHODS
    assert Q.orderedCategoryKeys.__qualname__ == "IntegerQuantilesSortingDigraph.orderedCategoryKeys"
    for word in ("limitingQuantiles=4", "LowerClosed=False", "quartile", "upper-closed", "showSorting"):
        assert word in Q.__doc__


@pytest.mark.parametrize(
    "method, defaults",
    [
        ("__init__", (None, 4, False, True, False, "bipolar", False, True, False, False, False, None, None, False, False)),
        ("_constructRelationWithThreading", (None, None, False, True, False, True, False, None, False, False, True, None, False)),
        ("computeSortingCharacteristics", (None, False, False, False, False, 1)),
        ("showActionCategories", (False, True, False, None)),
        ("orderedCategoryKeys", (False,)),
        ("_computeQuantiles", (False,)),
        ("_computeLimitingQuantiles", (False, True)),
        ("showOrderedRelationTable", ("decreasing",)),
        ("showHTMLQuantileOrdering", (True, "average")),
        ("__repr__", None),
    ],
)
def test_defaults_exposed_in_parameter_order(method, defaults):
    assert getattr(Q, method).__defaults__ == defaults


def test_signatures_name_the_parameters():
    assert list(inspect.signature(Q._computeLimitingQuantiles).parameters) == ["self", "g", "Debug", "PrefThresholds"]
    assert list(inspect.signature(Q.computeSortingRelation).parameters) == [
        "self", "categoryContents", "Debug", "StoreSorting", "Threading", "nbrOfCPUs", "Comments"]


def test_names_taken_over_and_nothing_else_of_its_own():
    for name in ("IntegerBipolarOutrankingDigraph", "OrderedDict", "flatten", "Digraph", "omax", "cPerformanceTableau"):
        assert name in vars(morvane), name
    assert morvane.Digraph is nodara.Digraph and morvane.OrderedDict is OrderedDict
    assert morvane.__test__ == {}
    assert not hasattr(morvane, "__version__") and not hasattr(morvane, "__all__")


def test_context_variables_appear_with_the_first_construction():
    code = textwrap.dedent(
        """
        import morvane, quillet
        names = %r
        print([n for n in names if hasattr(morvane, n)])
        t = quillet.cRandomPerformanceTableau(numberOfActions=5, numberOfCriteria=2, seed=1)
        g = morvane.IntegerQuantilesSortingDigraph(t)
        print([n for n in names if hasattr(morvane, n)])
        print(morvane.criteria is t.criteria, morvane.evaluation is t.evaluation, morvane.profiles is g.profiles,
              morvane.valuationdomain is g.valuationdomain, list(morvane.categories) == list(g.categories))
        """ % (NAMES,)
    )
    out = run_child(code, text=True, check=True).stdout.splitlines()
    assert out == ["[]", str(list(NAMES)), "True True True True True"]


def test_import_twice_gives_the_same_module_and_class():
    again = importlib.import_module("morvane")
    assert again is morvane and again.IntegerQuantilesSortingDigraph is Q


def test_import_without_nodara_fails():
    code = "import sys\nsys.modules['nodara'] = None\ntry:\n    import morvane\nexcept ImportError:\n    print('ImportError')\n"
    out = run_child(code, text=True, check=True).stdout.split()
    assert out == ["ImportError"]


ORDERINGS = [
    "showWeakOrder", "_computeQuantileOrdering", "computeQuantileOrdering", "showQuantileOrdering",
    "computeWeakOrder", "showOrderedRelationTable",
]


@pytest.mark.parametrize("method", ORDERINGS)
def test_no_method_is_left_unimplemented(method):
    # On an instance that holds nothing, each method fails on the first
    # attribute it reads, not as unfinished work.
    g = Q.__new__(Q)
    with pytest.raises(AttributeError):
        getattr(g, method)()


def test_parameter_kinds_are_taken_before_the_body():
    g = Q.__new__(Q)
    with pytest.raises(TypeError):
        g.showActionCategories(None)
    with pytest.raises(TypeError, match="an integer is required"):
        g.computeSortingCharacteristics(nbrOfCPUs=None)


@pytest.mark.parametrize(
    "keys, reverse, expected",
    [
        (["1", "2", "3", "4"], False, ["1", "2", "3", "4"]),
        (["1", "2", "3", "4"], True, ["4", "3", "2", "1"]),
        (["1", "2", "3", "4"], None, ["1", "2", "3", "4"]),
        (["2", "1"], False, ["2", "1"]),
        ([], True, []),
    ],
)
def test_ordered_category_keys_follow_insertion_order(keys, reverse, expected):
    g = Q.__new__(Q)
    g.categories = OrderedDict((k, {"order": len(keys) - i}) for i, k in enumerate(keys))
    first = g.orderedCategoryKeys(reverse)
    assert first == expected
    first.append("x")
    assert g.orderedCategoryKeys(Reverse=reverse) == expected and list(g.categories) == keys


def test_ordered_category_keys_errors():
    g = Q.__new__(Q)
    with pytest.raises(AttributeError):
        g.orderedCategoryKeys()
    g.categories = ["1"]
    with pytest.raises(AttributeError):
        g.orderedCategoryKeys()
