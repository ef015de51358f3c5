"""lentivo's initialisation: its own names in binding order and the names it
takes over from the modules it builds on, a second import that changes
nothing, the classes' bases and resolution orders, the method tables in
definition order with their parameters and defaults, a bare root instance,
pickling of objects and bound methods by name, and the import failing when an
outside module is missing."""

import decimal
import importlib
import inspect
import pickle
import time

import pytest

import bivalor
import lentivo
import morvane
import nodara
import ostravel
import quillet
import velmora

from support import run_child
from support.sparse import SIOD, make

ROOT = lentivo.SparseIntegerDigraph
QRD = lentivo.cQuantilesRankingDigraph
R = "<required>"


def own_functions(cls):
    return [n for n, v in vars(cls).items() if type(v).__qualname__ == "function" and type(v).__module__ == "lentivo"]


def params(func):
    return [
        (p.name, p.default if p.default is not inspect.Parameter.empty else R)
        for p in inspect.signature(func).parameters.values()
    ]


def test_own_names_in_binding_order():
    own = [n for n, v in vars(lentivo).items()
           if n in ("SparseIntegerDigraph", "_worker", "_decompose", "SparseIntegerOutrankingDigraph", "_worker1",
                    "_decompose1", "cQuantilesRankingDigraph", "__test__")]
    assert own == ["SparseIntegerDigraph", "_worker", "_decompose", "SparseIntegerOutrankingDigraph", "_worker1",
                   "_decompose1", "cQuantilesRankingDigraph", "__test__"]
    assert lentivo.__test__ == {}
    assert not hasattr(lentivo, "perfTab") and not hasattr(lentivo, "decomposition")


@pytest.mark.parametrize(
    "name, value",
    [
        ("IntegerBipolarOutrankingDigraph", bivalor.IntegerBipolarOutrankingDigraph),
        ("BipolarOutrankingDigraph", ostravel.BipolarOutrankingDigraph),
        ("PartialPerformanceTableau", velmora.PartialPerformanceTableau),
        ("Digraph", nodara.Digraph),
        ("cPerformanceTableau", quillet.cPerformanceTableau),
        ("IntegerQuantilesSortingDigraph", morvane.IntegerQuantilesSortingDigraph),
        ("array", __import__("array")),
        ("Decimal", decimal.Decimal),
        ("time", time.time),
    ],
)
def test_names_taken_over_and_bound(name, value):
    assert getattr(lentivo, name) is value


def test_import_again_changes_nothing():
    before = dict(vars(lentivo))
    assert importlib.import_module("lentivo") is lentivo
    assert vars(lentivo) == before
    assert callable(lentivo.time) and abs(lentivo.time() - time.time()) < 60


def test_classes_bases_and_resolution_orders():
    assert ROOT.__bases__ == (object,)
    assert SIOD.__bases__ == (ROOT, quillet.cPerformanceTableau)
    assert SIOD.__mro__[:4] == (SIOD, ROOT, quillet.cPerformanceTableau, velmora.PerformanceTableau)
    assert QRD.__bases__ == (SIOD,) and QRD.__mro__[1:] == SIOD.__mro__
    for cls in (ROOT, SIOD, QRD):
        assert cls.__module__ == "lentivo" and cls.__qualname__ == cls.__name__ and cls.__doc__
    assert SIOD.relation is vars(ROOT)["relation"]
    assert "relation" in vars(QRD) and QRD.relation is not ROOT.relation
    assert QRD.computeBoostedRanking is vars(SIOD)["computeBoostedRanking"]
    assert SIOD.__repr__ is vars(ROOT)["__repr__"]
    for f in ("_worker", "_decompose", "_worker1", "_decompose1"):
        assert getattr(lentivo, f).__module__ == "lentivo"


def test_method_tables_in_definition_order():
    assert own_functions(ROOT) == [
        "__repr__", "_computeCopelandRanking", "computeCopelandRanking", "computeCopelandOrder",
        "_computeNetFlowsRanking", "computeNetFlowsRanking", "computeNetFlowsOrder", "showBestChoiceRecommendation",
        "_showRovazBestChoiceRecommendation", "_showRovazWorstChoiceRecommendation", "relation", "showRelationMap",
        "showHTMLRelationMap", "_htmlRelationMap", "computeOrdinalCorrelation", "computeRankingCorrelation",
        "showDecomposition", "estimateRankingCorrelation", "computeDecompositionSummaryStatistics",
        "_recodeIntegerValuation", "ranking2Preorder", "ordering2Preorder", "computeFillRate",
    ]
    assert own_functions(SIOD) == [
        "__init__", "_computeQuantileOrdering", "computeActionCategories", "computeCriterion2RankingCorrelation",
        "computeMarginalVersusGlobalOutrankingCorrelations", "showMarginalVersusGlobalOutrankingCorrelation",
        "showActionsSortingResult", "showShort", "showActions", "showCriteria", "showComponents", "showDecomposition",
        "showRelationTable", "computeBoostedRanking", "computeBoostedOrdering", "computeDeterminateness",
    ]
    assert own_functions(QRD) == [
        "__init__", "_computeQuantileOrdering", "computeActionCategories", "computeCriterion2RankingCorrelation",
        "computeMarginalVersusGlobalOutrankingCorrelations", "relation", "showMarginalVersusGlobalOutrankingCorrelation",
        "showActionsSortingResult", "showShort", "showActions", "showCriteria", "showComponents", "showDecomposition",
        "showRelationTable", "computeDeterminateness",
    ]


TABLES = [
    ("relation", [("x", R), ("y", R)]),
    ("computeOrdinalCorrelation", [("other", R), ("Debug", False)]),
    ("computeRankingCorrelation", [("ranking", R), ("Debug", False)]),
    ("showDecomposition", [("direction", "decreasing")]),
    ("estimateRankingCorrelation",
     [("sampleSize", 100), ("seed", None), ("Threading", False), ("nbrCores", 1), ("Debug", False)]),
    ("_recodeIntegerValuation", [("multiplier", 1)]),
    ("ranking2Preorder", [("ranking", R)]),
    ("ordering2Preorder", [("ordering", R)]),
    ("computeFillRate", [("Debug", False)]),
    ("computeCopelandRanking", []),
    ("computeDecompositionSummaryStatistics", []),
]


@pytest.mark.parametrize("method, expected", TABLES, ids=[t[0] for t in TABLES])
def test_root_parameters_and_defaults(method, expected):
    func = vars(ROOT)[method]
    assert params(func) == [("self", R)] + expected
    assert func.__qualname__ == "SparseIntegerDigraph." + method


def test_published_constructor_defaults():
    assert vars(SIOD)["__init__"].__defaults__ == (4, "average", False, False, "Copeland", 1, False, None, 50, 1,
                                                    None, False, False, False)
    assert vars(QRD)["__init__"].__defaults__ == (4, "optimal", False, "Copeland", 1, False, None, 1, None, False,
                                                   False, False)
    html = vars(ROOT)["showHTMLRelationMap"].__defaults__
    assert html[:5] == (0, 0, True, "Sparse Relation Map", "r(x S y)")
    assert html[5] == ["+", "&middot;", "&nbsp;", "&#150;", "&#151"]


def test_bare_root_instance():
    g = ROOT()
    assert vars(g) == {}
    assert g.ranking2Preorder([1, 2]) == [[2], [1]]
    with pytest.raises(AttributeError, match="valuationdomain"):
        g.relation(1, 2)
    with pytest.raises(TypeError):
        ROOT(1)


def test_objects_and_bound_methods_pickle_by_name():
    g = make([[3, 1], [2]])
    back = pickle.loads(pickle.dumps(g, pickle.HIGHEST_PROTOCOL))
    assert type(back) is SIOD and list(vars(back)) == list(vars(g))
    assert back.relation(1, 2) == g.relation(1, 2) and back.relation(3, 1) == g.relation(3, 1)
    method = pickle.loads(pickle.dumps(g.computeCopelandRanking, pickle.HIGHEST_PROTOCOL))
    assert method.__func__ is vars(ROOT)["computeCopelandRanking"]
    assert method() == g.computeCopelandRanking()
    assert pickle.loads(pickle.dumps(vars(ROOT)["relation"])) is vars(ROOT)["relation"]


def test_missing_outside_module_fails_the_import():
    code = (
        "import sys\n"
        "sys.modules['ostravel'] = None\n"
        "try:\n"
        "    import lentivo\n"
        "except ImportError:\n"
        "    print('ImportError')\n"
        "print('lentivo' in sys.modules)\n"
    )
    out = run_child(code, text=True, check=True).stdout.split()
    assert out == ["ImportError", "False"]
