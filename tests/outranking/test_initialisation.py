"""bivalor's initialisation: a second import, the names it takes over and
its class's bases, the method table in definition order with its parameters
and defaults, the import failing when an outside module is missing, and its
methods (with quillet's) keeping their module when it leaves sys.modules."""

import importlib

import pytest

import bivalor
import nodara
import ostravel
import quillet
from support import REQUIRED as R
from support import import_without, parameters_of, run_child


def test_import_twice_gives_the_same_module_and_class():
    again = importlib.import_module("bivalor")
    assert again is bivalor
    assert again.IntegerBipolarOutrankingDigraph is bivalor.IntegerBipolarOutrankingDigraph


METHOD_TABLES = [
    (
        "IntegerBipolarOutrankingDigraph",
        "__init__",
        [
            ("argPerfTab", None), ("coalition", None), ("actionsSubset", None), ("hasNoVeto", False),
            ("hasBipolarVeto", True), ("CopyPerfTab", True), ("BigData", False), ("Threading", False),
            ("tempDir", None), ("WithConcordanceRelation", False), ("WithVetoCounts", False),
            ("nbrCores", None), ("Debug", False), ("Comments", False),
        ],
    ),
    ("IntegerBipolarOutrankingDigraph", "computeCriterionRelation", [("c", R), ("a", R), ("b", R), ("hasSymmetricThresholds", True)]),
    (
        "IntegerBipolarOutrankingDigraph",
        "computeOrdinalCorrelationMP",
        [("other", R), ("Threading", True), ("nbrOfCPUs", 0), ("Comments", False), ("Debug", False)],
    ),
]


@pytest.mark.parametrize("cls_name, method, params", METHOD_TABLES, ids=lambda v: v if isinstance(v, str) else "")
def test_method_parameters_and_defaults(cls_name, method, params):
    func = vars(getattr(bivalor, cls_name))[method]
    assert parameters_of(func) == [("self", R)] + params
    assert func.__qualname__ == cls_name + "." + method
    assert func.__name__ == method
    assert func.__module__ == "bivalor"


def test_method_order_of_the_table():
    assert [n for n, v in vars(bivalor.IntegerBipolarOutrankingDigraph).items() if type(v).__qualname__ == "function" and type(v).__module__ == "bivalor"] == [
        "__init__", "__repr__", "computeCriterionRelation", "computeSize",
        "_constructRelationWithThreading", "_constructRelationSimple", "computeOrdinalCorrelation",
        "computeOrderCorrelation", "computeRankingCorrelation", "computeOrdinalCorrelationMP",
        "criterionCharacteristicFunction", "computeDeterminateness", "convertValuation2Decimal",
        "showActions",
    ]
    assert isinstance(vars(bivalor.IntegerBipolarOutrankingDigraph)["computeOrdinalCorrelationMP"].__defaults__[1], int)


def test_bivalor_namespace_and_bases():
    cls = bivalor.IntegerBipolarOutrankingDigraph
    assert cls.__bases__ == (ostravel.BipolarOutrankingDigraph, quillet.cPerformanceTableau)
    assert cls.__mro__[:2] == (cls, ostravel.BipolarOutrankingDigraph)
    assert quillet.cPerformanceTableau in cls.__mro__
    assert bivalor.cPerformanceTableau is quillet.cPerformanceTableau
    assert bivalor.omax is nodara.omax
    assert bivalor.BipolarOutrankingDigraph is ostravel.BipolarOutrankingDigraph
    assert bivalor.OrderedDict is __import__("collections").OrderedDict
    assert bivalor.array is __import__("array")
    assert isinstance(bivalor.__version__, str)
    assert cls.__module__ == "bivalor" and cls.__qualname__ == "IntegerBipolarOutrankingDigraph"


@pytest.mark.parametrize("blocked, module", [("velmora", "bivalor"), ("nodara", "bivalor"), ("ostravel", "bivalor")])
def test_missing_outside_module_fails_the_import_and_leaves_nothing(blocked, module):
    assert import_without(blocked, module) == ["ImportError", "False", "True"]


def test_methods_keep_their_module_when_it_leaves_sys_modules(tmp_path):
    # Every method reaches its module through the function object: with
    # quillet and bivalor gone from sys.modules the name lookups of the
    # constructors, the kernel's omax and the worker classes still work, and
    # nothing enters sys.modules under either name.
    code = (
        "import sys, os\n"
        "import quillet, bivalor\n"
        "t = quillet.cRandomPerformanceTableau(numberOfActions=7, numberOfCriteria=3, seed=5)\n"
        "t.save('stored')\n"
        "before = bivalor.IntegerBipolarOutrankingDigraph('stored')\n"
        "def normalized():\n"
        "    return quillet.cNormalizedPerformanceTableau('stored').evaluation\n"
        "first = normalized()\n"
        "del sys.modules['bivalor'], sys.modules['quillet']\n"
        "g = bivalor.IntegerBipolarOutrankingDigraph('stored')\n"
        "assert g.relation == before.relation\n"
        "assert normalized() == first\n"
        "assert sorted(quillet.cPartialPerformanceTableau(t, actionsSubset=[1, 2]).actions) == [1, 2]\n"
        "assert t.convert2Standard().criteria.keys() == t.criteria.keys()\n"
        "if os.cpu_count() > 4:\n"
        "    assert g.computeOrdinalCorrelationMP(g, Threading=True, nbrOfCPUs=2)['correlation'] == 1.0\n"
        "print('bivalor' in sys.modules, 'quillet' in sys.modules)\n"
    )
    out = run_child(code, text=True, cwd=tmp_path, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split()[-2:] == ["False", "False"]
