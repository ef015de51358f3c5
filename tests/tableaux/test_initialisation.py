"""quillet's initialisation, class hierarchy and method tables, and how its
compiled methods behave as Python functions (binding, pickling, argument
errors, defaults)."""

import importlib
import inspect
import pickle

import pytest

import quillet
import velmora
from support import REQUIRED as R
from support import import_without, parameters_of


def test_import_twice_gives_the_same_module_and_classes():
    again = importlib.import_module("quillet")
    assert again is quillet
    assert again.cPerformanceTableau is quillet.cPerformanceTableau


def test_quillet_classes_in_creation_order_with_their_bases():
    names = [n for n, v in vars(quillet).items() if isinstance(v, type) and v.__module__ == "quillet"]
    expected = [
        "cPerformanceTableau",
        "cPartialPerformanceTableau",
        "cRandomPerformanceTableau",
        "cRandomRankPerformanceTableau",
        "_cRandomCoalitionsPerformanceTableau",
        "cRandom3ObjectivesPerformanceTableau",
        "cRandomCBPerformanceTableau",
        "cNormalizedPerformanceTableau",
    ]
    # The classes present follow the fixed creation order.
    assert names == [n for n in expected if n in names]
    root = quillet.cPerformanceTableau
    assert root.__bases__ == (velmora.PerformanceTableau,)
    for n in names[1:]:
        cls = getattr(quillet, n)
        assert cls.__bases__ == (root,)
        assert issubclass(cls, velmora.PerformanceTableau)
        assert cls.__module__ == "quillet" and cls.__doc__
    assert type(root) is type(velmora.PerformanceTableau)


def test_star_import_binds_public_names_only():
    ns = {}
    exec("from quillet import *", ns)
    for name in ("cPerformanceTableau", "cNormalizedPerformanceTableau", "OrderedDict", "PerformanceTableau", "Decimal"):
        assert name in ns
    assert "__version__" not in ns
    assert "_cRandomCoalitionsPerformanceTableau" not in ns
    assert not [n for n in ns if n.startswith("_") and n != "__builtins__"]
    assert ns["OrderedDict"] is __import__("collections").OrderedDict
    assert quillet.PerformanceTableau is velmora.PerformanceTableau
    assert isinstance(quillet.__version__, str)


METHOD_TABLES = [
    ("cPerformanceTableau", "__init__", [("filePerfTab", None)]),
    ("cPerformanceTableau", "convertEvaluation2Decimal", [("ndigits", 2)]),
    ("cPerformanceTableau", "save", [("fileName", "tempperftab"), ("valueDigits", 2)]),
    (
        "cPerformanceTableau",
        "showCriteria",
        [("IntegerWeights", True), ("Alphabetic", False), ("ByObjectives", True), ("Debug", False)],
    ),
    (
        "cPerformanceTableau",
        "showPerformanceTableau",
        [("Transposed", False), ("actionsSubset", None), ("fromIndex", -1), ("toIndex", -1), ("Sorted", False), ("ndigits", 2)],
    ),
    ("cPerformanceTableau", "normalizeEvaluations", [("lowValue", 0.0), ("highValue", 100.0), ("Debug", False)]),
    (
        "cPerformanceTableau",
        "showHTMLPerformanceHeatmap",
        [
            ("actionsList", None), ("criteriaList", None), ("colorLevels", 7), ("pageTitle", None),
            ("ndigits", 2), ("SparseModel", False), ("minimalComponentSize", 1), ("rankingRule", "NetFlows"),
            ("quantiles", None), ("strategy", "average"), ("Correlations", False), ("Threading", False),
            ("nbrOfCPUs", None), ("Debug", False),
        ],
    ),
    (
        "cPartialPerformanceTableau",
        "__init__",
        [("inPerfTab", R), ("actionsSubset", None), ("criteriaSubset", None), ("objectivesSubset", None)],
    ),
    (
        "cNormalizedPerformanceTableau",
        "__init__",
        [("argPerfTab", None), ("lowValue", 0.0), ("highValue", 100.0), ("coalition", None), ("Debug", False)],
    ),
]


@pytest.mark.parametrize("cls_name, method, params", METHOD_TABLES, ids=lambda v: v if isinstance(v, str) else "")
def test_method_parameters_and_defaults(cls_name, method, params):
    func = vars(getattr(quillet, cls_name))[method]
    assert parameters_of(func) == [("self", R)] + params
    assert func.__qualname__ == cls_name + "." + method
    assert func.__name__ == method
    assert func.__module__ == "quillet"


def test_method_order_of_the_table():
    assert [n for n in vars(quillet.cPerformanceTableau) if not n.startswith("__") or n == "__init__"] == [
        "__init__", "convertInsite2BigData", "convert2Standard", "convertInsite2Standard",
        "convertWeight2Integer", "convertWeight2Decimal", "convertEvaluation2Float",
        "convertEvaluation2Decimal", "convertDiscriminationThresholds2Float",
        "convertDiscriminationThresholds2Decimal", "showCriteria", "showPerformanceTableau",
        "normalizeEvaluations", "showHTMLPerformanceHeatmap", "save",
    ]


@pytest.mark.parametrize("blocked, module", [("velmora", "quillet")])
def test_missing_outside_module_fails_the_import_and_leaves_nothing(blocked, module):
    assert import_without(blocked, module) == ["ImportError", "False", "True"]


def test_instances_are_ordinary_objects():
    cls = quillet.cPerformanceTableau
    t = cls.__new__(cls)
    t.name = "x"
    t.actions = {1: {"name": "a1"}}
    assert vars(t) == {"name": "x", "actions": {1: {"name": "a1"}}}
    # pickles with its state
    back = pickle.loads(pickle.dumps(t, pickle.HIGHEST_PROTOCOL))
    assert type(back) is cls and vars(back) == vars(t)
    # a layout-compatible class may be assigned
    t.__class__ = quillet.cNormalizedPerformanceTableau
    assert isinstance(t, quillet.cNormalizedPerformanceTableau)
    t.__class__ = velmora.PerformanceTableau
    assert type(t) is velmora.PerformanceTableau


def test_methods_bind_like_python_functions_and_pickle():
    cls = quillet.cPerformanceTableau
    t = cls.__new__(cls)
    t.name = "p"
    bound = t.save
    assert bound.__self__ is t and bound.__func__ is vars(cls)["save"]
    assert list(inspect.signature(bound).parameters) == ["fileName", "valueDigits"]
    func = pickle.loads(pickle.dumps(vars(cls)["save"]))
    assert func is vars(cls)["save"]
    again = pickle.loads(pickle.dumps(bound))
    assert again.__func__ is bound.__func__ and vars(again.__self__) == {"name": "p"}


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda f, t: f(t, 1, 2, 3), "takes 3 positional arguments but 4 were given"),
        (lambda f, t: f(t, fileName="a", other=1), "unexpected keyword argument 'other'"),
        (lambda f, t: f(t, "a", fileName="b"), "multiple values for argument 'fileName'"),
        (lambda f, t: f(), "needs an argument"),
    ],
)
def test_argument_errors(call, message):
    cls = quillet.cPerformanceTableau
    with pytest.raises(TypeError, match=message):
        call(vars(cls)["save"], cls.__new__(cls))


def test_missing_required_argument():
    cls = quillet.cPartialPerformanceTableau
    with pytest.raises(TypeError, match="missing required argument 'inPerfTab'"):
        cls()


def test_defaults_are_read_at_each_call():
    func = vars(quillet.cPerformanceTableau)["save"]
    saved = func.__defaults__
    try:
        func.__defaults__ = ("other", 3)
        assert inspect.signature(func).parameters["fileName"].default == "other"
        with pytest.raises(TypeError):
            func.__defaults__ = ["not", "a tuple"]
    finally:
        func.__defaults__ = saved
    assert func.__defaults__ == ("tempperftab", 2)
