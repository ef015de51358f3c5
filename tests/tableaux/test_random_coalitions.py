"""The coalitions random tableau generator, _cRandomCoalitionsPerformanceTableau.

Each replay runs a plain-Python model that makes the same calls of the
process-wide ``random`` generator and of zumbrel's triangular variable, and
compares the whole tableau (bit for bit, in order) and the generator state
reached afterwards.
"""

import inspect
import random
from collections import OrderedDict

import pytest

import quillet
import zumbrel
from support import NoTruth, f32, ordered
from support.random_tableaux import BETA, assert_untouched_by_bad_parameters, generated, recording_variable

Gen = quillet._cRandomCoalitionsPerformanceTableau


def model(numberOfActions=13, numberOfCriteria=7, weightDistribution=None, weightScale=None, commonScale=None,
          commonThresholds=None, commonMode=None, valueDigits=2, Coalitions=True, VariableGenerators=True,
          RandomCoalitions=False, vetoProbability=None, seed=None):
    """The tableau that the generator builds, with the same draws in the same order."""
    RNGTr = zumbrel.ExtendedTriangularRandomVariable
    random.seed(seed)
    if RandomCoalitions:
        Coalitions = False
    nd = len(str(numberOfActions))
    actions = OrderedDict()
    for i in range(1, numberOfActions + 1):
        name = ("#%%0%dd" % nd) % i
        actions[i] = {"shortName": name, "name": name}
    criteriaList = [("g%%0%dd" % len(str(numberOfCriteria))) % k for k in range(1, numberOfCriteria + 1)]
    m = len(criteriaList)
    if weightDistribution is None:
        weightMode, weightDistribution, weightScale = ("equisignificant", (1, 1)), "equisignificant", (1, 1)
    else:
        weightMode = [weightDistribution, weightScale]
    if weightDistribution in ("random", "fixed") and weightScale is None:
        weightScale = (1, numberOfCriteria)
    if weightDistribution == "random":
        weightsList = [random.randint(weightScale[0], weightScale[1]) for _ in range(m)][::-1]
    elif weightDistribution == "fixed":
        weightsList = ([weightScale[1]] + [weightScale[0]] * (m - 1))[::-1]
    else:
        weightsList = [1] * m
    if commonScale is None:
        commonScale = (0.0, 100.0)
    span = f32(commonScale[1] - commonScale[0])

    if Coalitions:
        coalitions = [("A", None), ("B", None), ("C", None)]
    elif RandomCoalitions:
        bins = {i: set() for i in range(m)}
        for i in range(m):
            bins[random.randint(0, m - 1)].add(criteriaList[i])
        partition = [(len(bins[i]), bins[i]) for i in range(m) if bins[i]]
        partition.sort(reverse=True)
        coalitions = [(chr(65 + k), partition[k][1]) for k in range(len(partition))]
        Coalitions = True
    criteria = OrderedDict()
    for gi, g in enumerate(criteriaList):
        c = criteria[g] = {}
        if RandomCoalitions:
            c["coalition"] = [letter for letter, members in coalitions if g in members][0]
        elif Coalitions:
            c["coalition"] = random.choice(coalitions)[0]
        c["preferenceDirection"] = "max"
        c["name"] = "random criterion of coalition %s" % c["coalition"] if Coalitions else "random criterion"
        if commonThresholds is None:
            th = [(0.05001 * span, 0.0), (0.10001 * span, 0.0), (0.60001 * span, 0.0)]
        else:
            th = [(commonThresholds[k][0] / 100.0 * span, commonThresholds[k][1]) for k in range(3)]
        kinds = ["ind", "pref", "veto"]
        if vetoProbability is not None and f32(random.uniform(0.0, 1.0)) > vetoProbability:
            kinds = ["ind", "pref"]
        c["thresholds"] = {kind: th[t] for t, kind in enumerate(kinds)}
        c["scale"] = commonScale
        c["weight"] = weightsList[gi]
    sizes = {}
    for g in criteriaList:
        if "coalition" in criteria[g]:
            sizes[criteria[g]["coalition"]] = sizes.get(criteria[g]["coalition"], 0) + 1
    if weightDistribution == "equicoalitions":
        product = 1
        for v in sizes.values():
            product *= v
        for g in criteriaList:
            criteria[g]["weight"] = product // sizes[criteria[g]["coalition"]]

    signed = Coalitions and VariableGenerators
    if signed:
        for x in actions:
            for letter, _ in coalitions:
                sign = random.choice(["+", "~", "-"])
                actions[x][letter] = sign
                actions[x]["name"] += " " + letter + sign
    evaluation = {}
    for g in criteriaList:
        row = evaluation[g] = {}
        mode = ["triangular", 50.0, 0.5] if commonMode is None else commonMode
        if mode[0] == "uniform":
            mode[1], mode[2] = commonScale[0], commonScale[1]
        criteria[g]["randomMode"] = mode
        criteria[g]["comment"] = comment(mode, Coalitions, VariableGenerators)
        law = str(mode[0])
        if law not in ("uniform", "beta", "triangular"):
            continue
        for x in actions:
            lo, hi = commonScale
            if law == "uniform":
                if VariableGenerators:
                    r = random.choice([(lo, hi), (lo, lo + 0.3 * (hi - lo)), (lo, lo + 0.7 * (hi - lo))])
                    v = f32(random.uniform(r[0], r[1]))
                else:
                    v = f32(random.uniform(mode[1], mode[2]))
            elif law == "beta":
                if signed:
                    alpha, beta = BETA[actions[x][criteria[g]["coalition"]]]
                else:
                    xm = f32(random.choice([0.3, 0.5, 0.7])) if VariableGenerators and not Coalitions else f32(mode[1])
                    alpha, beta = (f32(1 / f32(1 - xm)), 2.0) if xm > 0.5 else (2.0, f32(1 / xm))
                u = f32(random.betavariate(alpha, beta))
                v = f32(f32(f32(f32(hi) - f32(lo)) * u) + f32(lo))
            else:
                if VariableGenerators:
                    s = f32(hi - lo)
                    xm = f32(random.choice([0.3 * s, 0.5 * s, 0.7 * s]))
                else:
                    xm = f32(mode[1])
                rdseed = random.random()
                v = f32(RNGTr(f32(lo), f32(hi), xm, f32(mode[2]), seed=rdseed).random())
            row[x] = round(v, valueDigits)
    return {"actions": actions, "criteriaWeightMode": weightMode, "criteria": criteria, "evaluation": evaluation}


def comment(mode, coalitions, variable):
    law = mode[0]
    if coalitions:
        return "Variable " + law + " performance generator with random low (-), medium (~) or high (+) parameters."
    if law == "triangular":
        return "triangular law with %s mode (m) and probability repartition (p)." % ("variable" if variable else "constant")
    if variable:
        return "Variable " + law + " law with randomly chosen low, medium or high parameters."
    return "Constant " + law + " law with parameters = " + str(mode[1]) + ", " + str(mode[2])


# The generator's four generated attributes.
GENERATED = ("actions", "criteriaWeightMode", "criteria", "evaluation")


def copy_mode(kw):
    """The same arguments with a fresh copy of a commonMode list (the generator writes into it)."""
    kw = dict(kw)
    if isinstance(kw.get("commonMode"), list):
        kw["commonMode"] = list(kw["commonMode"])
    return kw


REPLAYS = [
    {},
    {"numberOfActions": 30, "numberOfCriteria": 13, "vetoProbability": 0.5, "weightDistribution": "equicoalitions"},
    {"commonMode": ["uniform", None, None], "vetoProbability": 0.3, "commonScale": (10, 60), "valueDigits": 1},
    {"commonMode": ["uniform", 0, 0], "VariableGenerators": False, "Coalitions": False, "valueDigits": 3},
    {"commonMode": ["beta", None, None], "weightDistribution": "random", "numberOfCriteria": 9},
    {"commonMode": ["beta", None, None], "Coalitions": False, "weightDistribution": "fixed", "weightScale": (2, 5)},
    {"commonMode": ["beta", 0.25, None], "Coalitions": False, "VariableGenerators": False, "commonScale": (-5.0, 5.0)},
    {"commonMode": ["beta", 0.7, None], "VariableGenerators": False},
    {"commonMode": ["beta", None, None], "RandomCoalitions": True, "numberOfCriteria": 11},
    {"RandomCoalitions": True, "numberOfCriteria": 12, "weightDistribution": "equicoalitions", "vetoProbability": 0.8},
    {"commonMode": ["triangular", 30.0, 0.3], "VariableGenerators": False, "commonScale": (10.0, 60.0),
     "commonThresholds": ((2.0, 0.1), (5.0, 0.0), (40.0, 0.5))},
    {"Coalitions": False, "weightDistribution": "random", "weightScale": (3, 30), "valueDigits": 0},
    {"Coalitions": None, "VariableGenerators": False, "numberOfActions": 0},
    {"numberOfCriteria": 0, "RandomCoalitions": True},
]


@pytest.mark.parametrize("kw", REPLAYS)
def test_replays_the_draws(kw):
    kw = {"numberOfActions": 15, "seed": 7, **kw}
    got, state = generated(Gen, GENERATED, **copy_mode(kw))
    expected = model(**copy_mode(kw))
    assert random.getstate() == state
    assert repr(ordered(got)) == repr(ordered(expected))


def test_defaults_and_structure():
    t = Gen(seed=5)
    assert list(vars(t)) == ["name", "randomSeed", "actions", "criteriaWeightMode", "criteria", "evaluation", "NA",
                             "weightPreorder"]
    assert t.name == "cRandCoalitionsPerfTab" and t.randomSeed == 5 and t.NA == -999
    assert t.weightPreorder == t.computeWeightPreorder()
    assert isinstance(t.actions, OrderedDict) and isinstance(t.criteria, OrderedDict) and type(t.evaluation) is dict
    assert list(t.actions) == list(range(1, 14)) and list(t.criteria) == ["g%d" % i for i in range(1, 8)]
    for x, a in t.actions.items():
        assert list(a) == ["shortName", "name", "A", "B", "C"] and a["shortName"] == "#%02d" % x
        assert a["name"] == "#%02d A%s B%s C%s" % (x, a["A"], a["B"], a["C"])
    assert t.criteriaWeightMode == ("equisignificant", (1, 1))
    for g, c in t.criteria.items():
        assert list(c) == ["coalition", "preferenceDirection", "name", "thresholds", "scale", "weight", "randomMode",
                           "comment"]
        assert c["name"] == "random criterion of coalition " + c["coalition"] and c["weight"] == 1
        assert c["thresholds"] == {"ind": (0.05001 * 100.0, 0.0), "pref": (0.10001 * 100.0, 0.0),
                                   "veto": (0.60001 * 100.0, 0.0)}
        assert c["scale"] == (0.0, 100.0) and c["randomMode"] == ["triangular", 50.0, 0.5]
        assert all(0.0 <= v <= 100.0 and v == round(v, 2) for v in t.evaluation[g].values())
    modes = [c["randomMode"] for c in t.criteria.values()]
    assert modes[0] is not modes[1]
    assert "_cRandomCoalitionsPerformanceTableau" not in quillet.__dict__.get("__all__", [])


def test_method_table():
    init = vars(Gen)["__init__"]
    assert [(p.name, p.default) for p in inspect.signature(init).parameters.values()][1:] == [
        ("numberOfActions", 13), ("numberOfCriteria", 7), ("weightDistribution", None), ("weightScale", None),
        ("commonScale", None), ("commonThresholds", None), ("commonMode", None), ("valueDigits", 2),
        ("Coalitions", True), ("VariableGenerators", True), ("Debug", False), ("RandomCoalitions", False),
        ("vetoProbability", None), ("seed", None)]
    assert init.__qualname__ == "_cRandomCoalitionsPerformanceTableau.__init__" and init.__module__ == "quillet"
    assert Gen.__doc__.startswith("Full automatic generation of performance tableaux with random coalitions of criteria")
    assert Gen.__bases__ == (quillet.cPerformanceTableau,)
    assert [n for n in vars(Gen) if not n.startswith("__") or n == "__init__"] == ["__init__"]
    # Positional arguments in the table's order.
    t = Gen(4, 3, "fixed", (2, 6), None, None, None, 1, False, False, False, False, None, 3)
    assert (len(t.actions), [c["weight"] for c in t.criteria.values()], t.randomSeed) == (4, [2, 2, 6], 3)


@pytest.mark.parametrize(
    "kw, names",
    [({"numberOfActions": 9, "numberOfCriteria": 13}, ("#1", "#9", "g01", "g13")),
     ({"numberOfActions": 100, "numberOfCriteria": 1}, ("#001", "#100", "g1", "g1"))],
)
def test_keys_and_names(kw, names):
    t = Gen(Coalitions=False, **kw)
    acts, crits = list(t.actions.values()), list(t.criteria)
    assert (acts[0]["name"], acts[-1]["name"], crits[0], crits[-1]) == names


@pytest.mark.parametrize(
    "kw, text",
    [({}, "Variable triangular performance generator with random low (-), medium (~) or high (+) parameters."),
     ({"VariableGenerators": False, "commonMode": ["triangular", 40.0, 0.5]},
      "Variable triangular performance generator with random low (-), medium (~) or high (+) parameters."),
     ({"Coalitions": False}, "triangular law with variable mode (m) and probability repartition (p)."),
     ({"Coalitions": False, "VariableGenerators": False, "commonMode": ["triangular", 40.0, 0.5]},
      "triangular law with constant mode (m) and probability repartition (p)."),
     ({"Coalitions": False, "commonMode": ["beta", 0.3, 0]},
      "Variable beta law with randomly chosen low, medium or high parameters."),
     ({"Coalitions": False, "VariableGenerators": False, "commonMode": ["uniform", 1, 2]},
      "Constant uniform law with parameters = 0.0, 100.0")],
)
def test_law_comments(kw, text):
    t = Gen(numberOfActions=3, **kw)
    assert {c["comment"] for c in t.criteria.values()} == {text}


def test_uniform_writes_the_scale_into_the_callers_law():
    mode = ["uniform", 1, 2]
    t = Gen(numberOfActions=4, Coalitions=False, VariableGenerators=False, commonMode=mode, seed=2)
    assert mode == ["uniform", 0.0, 100.0]
    assert all(c["randomMode"] is mode for c in t.criteria.values())
    with pytest.raises(TypeError):
        Gen(commonMode=("uniform", 1, 2))


def test_triangular_variable_arguments_and_seeds(monkeypatch):
    made = recording_variable(monkeypatch, 12.3456)
    t = Gen(numberOfActions=4, numberOfCriteria=3, commonScale=(50.0, 100.0), seed=11)
    assert all(v == 12.35 for row in t.evaluation.values() for v in row.values())
    # The replay, with its own recorder: the same four reals and seeds, one object per performance.
    recorded, made[:] = list(made), []
    model(numberOfActions=4, numberOfCriteria=3, commonScale=(50.0, 100.0), seed=11)
    assert recorded == made and len(made) == 12
    for args, kwargs in made:
        # The modes are fractions of the span, not shifted by the low end.
        assert args[:2] == (50.0, 100.0) and args[2] in (15.0, 25.0, 35.0) and args[3] == 0.5
        assert list(kwargs) == ["seed"] and 0.0 <= kwargs["seed"] < 1.0


def test_random_partition_letters_follow_the_sizes(monkeypatch):
    draws = iter([0, 3, 0, 4, 3])
    monkeypatch.setattr(random, "randint", lambda a, b: next(draws))
    t = Gen(numberOfActions=2, numberOfCriteria=5, RandomCoalitions=True, Coalitions=True,
            weightDistribution="equicoalitions")
    assert [c["coalition"] for c in t.criteria.values()] == ["A", "B", "A", "C", "B"]
    # Sizes 2, 2 and 1: product 4, weights 2, 2 and 4; every coalition weighs 4.
    assert [c["weight"] for c in t.criteria.values()] == [2, 2, 2, 4, 2]
    assert list(t.actions[1])[2:] == ["A", "B", "C"]


def test_many_coalitions_take_the_following_character_codes(monkeypatch):
    monkeypatch.setattr(random, "randint", lambda a, b, k=iter(range(30)): next(k))
    t = Gen(numberOfActions=1, numberOfCriteria=30, RandomCoalitions=True)
    assert [c["coalition"] for c in t.criteria.values()] == [chr(65 + k) for k in range(30)]
    assert t.criteria["g27"]["coalition"] == "["


def test_coalition_weights_are_exact_integers_of_any_size(monkeypatch):
    # 100 coalitions of two criteria: the product 2**100 is no 32-bit integer.
    monkeypatch.setattr(random, "randint", lambda a, b, k=iter(range(200)): next(k) // 2)
    t = Gen(numberOfActions=0, numberOfCriteria=200, RandomCoalitions=True, weightDistribution="equicoalitions")
    assert {c["weight"] for c in t.criteria.values()} == {2 ** 99}
    for mode in ("equisignificant", "random", "fixed"):
        k = iter(range(200))
        monkeypatch.setattr(random, "randint", lambda a, b: next(k) // 2 if b == 199 else a)
        assert Gen(numberOfActions=0, numberOfCriteria=200, RandomCoalitions=True, weightDistribution=mode).criteria


@pytest.mark.parametrize(
    "kw, weights, mode",
    [({"weightDistribution": "fixed"}, [1, 1, 1, 1, 1, 1, 7], ["fixed", None]),
     ({"weightDistribution": "fixed", "weightScale": (2, 5), "numberOfCriteria": 4}, [2, 2, 2, 5], ["fixed", (2, 5)]),
     ({"weightDistribution": "fixed", "numberOfCriteria": 1}, [1], ["fixed", None]),
     ({"weightDistribution": "equiobjectives", "weightScale": (3, 9)}, [1] * 7, ["equiobjectives", (3, 9)]),
     ({"weightDistribution": "equisignificant"}, [1] * 7, ["equisignificant", None])],
)
def test_weight_modes(kw, weights, mode):
    t = Gen(numberOfActions=2, **kw)
    assert [c["weight"] for c in t.criteria.values()] == weights and t.criteriaWeightMode == mode


def test_unknown_weight_mode(capsys):
    obj = Gen.__new__(Gen)
    with pytest.raises(UnboundLocalError, match="local variable 'weightsList'"):
        obj.__init__(weightDistribution="Random", seed=1)
    assert capsys.readouterr().out == "!!! Error: wrong criteria weight distribution mode: Random !!!!\n"
    assert list(vars(obj)) == ["name", "randomSeed", "actions"]
    assert Gen(numberOfCriteria=0, weightDistribution="Random").criteria == OrderedDict()


def test_unknown_law_is_reported(capsys):
    t, state = generated(Gen, GENERATED, numberOfActions=5, numberOfCriteria=3, commonMode=["normal", 0.0, 1.0], seed=3)
    assert capsys.readouterr().out == "Error: invalid random number generator ['normal', 0.0, 1.0] !!!\n" * 3
    assert t["evaluation"] == {"g1": {}, "g2": {}, "g3": {}}
    model(numberOfActions=5, numberOfCriteria=3, commonMode=["normal", 0.0, 1.0], seed=3)
    assert random.getstate() == state


def test_beta_with_coalitions_and_no_signs_takes_the_constant_mode(monkeypatch):
    seen = []
    real = random.betavariate
    monkeypatch.setattr(random, "betavariate", lambda a, b: seen.append((a, b)) or real(a, b))
    t = Gen(numberOfActions=3, numberOfCriteria=2, VariableGenerators=False, commonMode=["beta", 0.25, None], seed=4)
    assert seen == [(2.0, 4.0)] * 6
    assert list(t.actions[1]) == ["shortName", "name"] and t.actions[1]["name"] == "#1"
    seen.clear()
    Gen(numberOfActions=1, numberOfCriteria=1, commonMode=["beta", None, None], seed=4)
    assert seen[0] in [(f32(5.8661), f32(2.62203)), (f32(5.05556), f32(5.05556)), (f32(2.62203), f32(5.8661))]
    assert seen[0][0] in (5.866099834442139, 5.055560111999512, 2.622030019760132)


def test_veto_draw_is_compared_in_single_precision(monkeypatch):
    monkeypatch.setattr(random, "uniform", lambda a, b: 0.29999999999)
    t = Gen(numberOfActions=0, numberOfCriteria=2, vetoProbability=0.3)
    assert [list(c["thresholds"]) for c in t.criteria.values()] == [["ind", "pref"]] * 2
    t = Gen(numberOfActions=0, numberOfCriteria=2, vetoProbability=f32(0.3))
    assert [list(c["thresholds"]) for c in t.criteria.values()] == [["ind", "pref", "veto"]] * 2


@pytest.mark.parametrize(
    "kw, error, message",
    [({"commonThresholds": ((10.0, 0.0), (20.0, 0.0))}, IndexError, None),
     ({"commonThresholds": ((10.0, 0.0), (20.0, 0.0), ("80", 0.0))}, TypeError, None),
     ({"Coalitions": False, "weightDistribution": "equicoalitions"}, KeyError, "coalition"),
     ({"Coalitions": False, "VariableGenerators": False, "commonMode": ["beta", 1.0, None]}, ZeroDivisionError,
      "float division"),
     ({"Coalitions": False, "VariableGenerators": False, "commonMode": ["beta", 0.0, None]}, ZeroDivisionError,
      "float division"),
     ({"commonMode": [5, 1, 2]}, TypeError, "can only concatenate str"),
     ({"commonScale": (0.0,)}, IndexError, None),
     ({"weightDistribution": "random", "weightScale": (5, 1)}, ValueError, None),
     ({"vetoProbability": "high"}, TypeError, "not supported"),
     ({"numberOfActions": "many"}, TypeError, None),
     ({"valueDigits": 2 ** 40}, OverflowError, "value too large to convert to int")],
)
def test_failures(kw, error, message):
    with pytest.raises(error, match=message):
        Gen(**kw)


def test_pairs_are_read_by_their_items():
    pair = {0: 10.0, 1: 60.0}
    t = Gen(numberOfActions=2, numberOfCriteria=2, commonScale=pair, weightDistribution="fixed",
            weightScale={0: 3, 1: 8}, commonThresholds={0: {0: 10.0, 1: 0.0}, 1: (20.0, 0.0), 2: [80.0, 0.0, 9]})
    assert [c["weight"] for c in t.criteria.values()] == [3, 8]
    assert t.criteria["g1"]["thresholds"] == {"ind": (5.0, 0.0), "pref": (10.0, 0.0), "veto": (40.0, 0.0)}
    assert t.criteria["g1"]["scale"] is pair


def test_bad_parameters_touch_nothing():
    assert_untouched_by_bad_parameters(Gen, [({"numberOfCriteria": None}, TypeError),
                                             ({"numberOfActions": 2 ** 31}, OverflowError),
                                             ({"Debug": NoTruth(ZeroDivisionError)}, ZeroDivisionError),
                                             ({"other": 1}, TypeError)])


def test_missing_variable_class(monkeypatch):
    monkeypatch.delattr(zumbrel, "ExtendedTriangularRandomVariable")
    obj = Gen.__new__(Gen)
    with pytest.raises(ImportError, match="cannot import name 'ExtendedTriangularRandomVariable'"):
        obj.__init__(seed=2)
    assert vars(obj) == {"name": "cRandCoalitionsPerfTab", "randomSeed": 2}


def test_debug_only_prints(capsys):
    kw = {"numberOfActions": 3, "numberOfCriteria": 4, "RandomCoalitions": True, "commonMode": ["beta", None, None],
          "weightDistribution": "equicoalitions", "seed": 8}
    a = Gen(Debug=True, **copy_mode(kw))
    out = capsys.readouterr().out.splitlines()
    b = Gen(**copy_mode(kw))
    assert ordered(vars(a)) == ordered(vars(b))
    assert out[0].startswith("[('A', {") and out[1].startswith("==>>> ")
    shapes = {"alpha,beta %r %r" % pair for pair in BETA.values()}
    assert {line for line in out if line.startswith("alpha,beta ")} <= shapes
    assert any(l.startswith("xm,alpha,beta,u,m,M,randeval 0.0 ") for l in out)
