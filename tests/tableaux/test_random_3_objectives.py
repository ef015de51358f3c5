"""The three-objectives random tableau generator and its views.

Each replay runs a plain-Python model that makes the same calls of the
process-wide ``random`` generator and of zumbrel's triangular variable, and
compares the whole tableau (bit for bit, in order) and the generator state
reached afterwards.
"""

import inspect
import random
from collections import OrderedDict
from decimal import Decimal

import pytest

import quillet
import zumbrel
from support import f32, ordered
from support.random_tableaux import BETA, assert_untouched_by_bad_parameters, generated, recording_variable

Gen = quillet.cRandom3ObjectivesPerformanceTableau
KEYS = ["Eco", "Soc", "Env"]
NAMES = {"Eco": "Economical aspect", "Soc": "Societal aspect", "Env": "Environmental aspect"}


def model(numberOfActions=20, numberOfCriteria=13, weightDistribution="equiobjectives", weightScale=None,
          OrdinalScales=False, commonScale=None, commonThresholds=None, commonMode=None, valueDigits=2,
          vetoProbability=0.5, missingDataProbability=0.05, NA=-999, seed=None):
    """The tableau that the generator builds, with the same draws in the same order."""
    RNGTr = zumbrel.ExtendedTriangularRandomVariable
    vetoProbability, missingDataProbability = f32(vetoProbability), f32(missingDataProbability)
    random.seed(seed)
    nd = len(str(numberOfActions))
    actions = OrderedDict()
    for x in range(1, numberOfActions + 1):
        name = ("#%%0%dd" % nd) % x
        actions[x] = {"name": name, "shortName": name}
    m = max(numberOfCriteria, 0)
    if weightDistribution == "equisignificant":
        weightMode, weights = ("equisignificant", (1, 1)), [1] * m
    elif weightDistribution == "random":
        weightMode = ("random", (1, numberOfCriteria))
        scale = (1, numberOfCriteria) if weightScale is None else weightScale
        weights = [random.randint(scale[0], scale[1]) for _ in range(m)][::-1]
    else:
        weightMode, weights = ("equiobjectives", None), [1] * m
    objectives = OrderedDict(
        (k, {"name": NAMES[k], "comment": "Random3ObjectivesPerformanceTableau generated"}) for k in KEYS)
    if commonScale is None:
        commonScale = (0.0, 10.0) if OrdinalScales else (0.0, 100.0)
    span = f32(commonScale[1] - commonScale[0])
    factors = (0.1001, 0.2001, 0.8001) if OrdinalScales else (0.05001, 0.10001, 0.60001)
    criteria = OrderedDict()
    for i in range(m):
        g = ("g%%0%dd" % len(str(numberOfCriteria))) % (i + 1)
        c = criteria[g] = {}
        obj = KEYS[i] if i < 3 else random.choice(KEYS)
        c.update(objective=obj, preferenceDirection="max", name="criterion of objective %s" % obj,
                 shortName=g + obj[:2])
        if commonThresholds is None:
            th = [(k * span, 0.0) for k in factors]
        else:
            th = [(commonThresholds[k][0] / 100.0 * span, commonThresholds[k][1]) for k in range(3)]
        kinds = ["ind", "pref", "veto"] if f32(random.uniform(0.0, 1.0)) <= vetoProbability else ["ind", "pref"]
        c["thresholds"] = {kind: th[t] for t, kind in enumerate(kinds)}
        c["scale"] = commonScale
        c["weight"] = weights[i]
    if weightMode[0] == "equiobjectives":
        counts = {}
        for c in criteria.values():
            counts[c["objective"]] = counts.get(c["objective"], 0) + 1
        product = 1
        for v in counts.values():
            product *= v
        for c in criteria.values():
            c["weight"] = product // counts[c["objective"]]

    supporting = [("good", "+"), ("fair", "~"), ("weak", "-")]
    for x in actions:
        actions[x]["profile"] = {obj: random.choice(supporting)[1] for obj in KEYS}
    evaluation, rdseed, first = {}, None, True
    for g, c in criteria.items():
        row = evaluation[g] = {}
        mode = ["triangular", "variable", 0.50] if commonMode is None else list(commonMode)
        if mode[0] == "uniform" and mode[1] is None:
            mode[1], mode[2] = commonScale[0], commonScale[1]
        c["randomMode"] = mode
        law = str(mode[0])
        if law not in ("uniform", "beta", "triangular"):
            print("Error: invalid random number generator %s !!!" % str(mode))
            continue
        lo, hi = commonScale
        for x in actions:
            s = actions[x]["profile"][c["objective"]]
            if law == "uniform":
                if mode[1] == "variable":
                    r = {"-": (lo, lo + 0.7 * (hi - lo)), "~": (lo + 0.3 * (hi - lo), lo + 0.7 * (hi - lo)),
                         "+": (lo + 0.3 * (hi - lo), hi)}[s]
                else:
                    r = (mode[1], mode[2])
                v = f32(random.uniform(r[0], r[1]))
            elif law == "beta":
                if mode[1] == "variable":
                    alpha, beta = BETA[s]
                else:
                    xm = f32(mode[1])
                    alpha, beta = (f32(1 / f32(1 - xm)), 2.0) if xm > 0.5 else (2.0, f32(1 / xm))
                u = f32(random.betavariate(alpha, beta))
                v = f32(f32(f32(f32(hi) - f32(lo)) * u) + f32(lo))
            else:
                sp = f32(hi - lo)
                xm = {"+": f32(sp * 0.7), "~": f32(sp * 0.5), "-": f32(sp * 0.3)}[s] if mode[1] == "variable" else f32(mode[1])
                if seed is None:
                    rdseed = random.random()
                elif first:
                    rdseed, first = seed, False
                else:
                    try:
                        rdseed = rdseed + 1
                    except Exception:
                        rdseed = seed
                v = f32(RNGTr(f32(lo), f32(hi), xm, f32(mode[2]), seed=rdseed).random())
            row[x] = round(v, valueDigits)
    for obj in KEYS:
        objectives[obj]["criteria"] = [g for g, c in criteria.items() if c["objective"] == obj]
        objectives[obj]["weight"] = sum(criteria[g]["weight"] for g in objectives[obj]["criteria"])
    for g in criteria:
        for x in actions:
            if random.random() < missingDataProbability:
                evaluation[g][x] = NA
    return {"NA": NA, "actions": actions, "objectives": objectives, "criteriaWeightMode": weightMode,
            "criteria": criteria, "evaluation": evaluation}


# The generator's generated attributes.
GENERATED = ("NA", "actions", "objectives", "criteriaWeightMode", "criteria", "evaluation")


REPLAYS = [
    {},
    {"commonMode": ["uniform", "variable", None], "commonScale": (20.0, 100.0), "valueDigits": 1},
    {"commonMode": ["uniform", None, None], "OrdinalScales": True},
    {"commonMode": ("uniform", None, None), "weightDistribution": "equisignificant"},
    {"commonMode": ["uniform", 10.0, 90.0], "missingDataProbability": 0.3, "NA": -1},
    {"commonMode": ["beta", "variable", None], "weightDistribution": "random"},
    {"commonMode": ["beta", 0.25, None], "weightDistribution": "random", "weightScale": (3, 30)},
    {"commonMode": ("beta", 0.7), "commonScale": (-5, 5), "vetoProbability": 1.0},
    {"commonMode": ["triangular", 60.0, 0.3], "valueDigits": 0, "vetoProbability": -1.0},
    {"commonMode": ["triangular", "variable", 0.2, "unread"], "OrdinalScales": True, "commonScale": (0, 20),
     "commonThresholds": ((10.0, 0.0), (20.0, 0.1), (80.0, 0.0), "unread")},
    {"numberOfCriteria": 40, "missingDataProbability": 0.0, "valueDigits": -1, "weightDistribution": "fixed"},
    {"numberOfCriteria": 2, "missingDataProbability": 1.0},
    {"numberOfActions": 0},
    {"numberOfCriteria": 0},
    {"seed": 2.5, "numberOfCriteria": 4},
    {"seed": "text seed", "numberOfCriteria": 4},
]


@pytest.mark.parametrize("kw", REPLAYS)
def test_replays_the_draws(kw):
    kw = {"numberOfActions": 17, "seed": 4, **kw}
    got, state = generated(Gen, GENERATED, **kw)
    expected = model(**kw)
    assert random.getstate() == state
    assert repr(ordered(got)) == repr(ordered(expected))


def test_without_a_seed_the_triangular_seeds_are_drawn(monkeypatch):
    real_seed = random.seed
    monkeypatch.setattr(random, "seed", lambda a=None, version=2: real_seed(77 if a is None else a))
    got, state = generated(Gen, GENERATED, numberOfActions=6, numberOfCriteria=5)
    expected = model(numberOfActions=6, numberOfCriteria=5)
    assert random.getstate() == state and repr(ordered(got)) == repr(ordered(expected))


def test_triangular_variable_arguments_and_seeds(monkeypatch):
    made = recording_variable(monkeypatch, 3.14159)
    t = Gen(numberOfActions=5, numberOfCriteria=3, commonScale=(20.0, 100.0), missingDataProbability=0.0, seed=4)
    assert [kw["seed"] for _, kw in made] == list(range(4, 19))
    signs = {"+": 56.0, "~": 40.0, "-": f32(80.0 * 0.3)}  # fractions of the span, not shifted by the low end
    for (args, kwargs), (x, g) in zip(made, [(x, g) for g in t.criteria for x in t.actions]):
        s = t.actions[x]["profile"][t.criteria[g]["objective"]]
        assert args == (20.0, 100.0, signs[s], 0.5) and list(kwargs) == ["seed"]
    assert all(v == 3.14 for row in t.evaluation.values() for v in row.values())
    made.clear()
    Gen(numberOfActions=2, numberOfCriteria=2, seed="abc")
    assert [kw["seed"] for _, kw in made] == ["abc"] * 4


def test_defaults_and_structure():
    t = Gen(seed=9)
    assert list(vars(t)) == ["name", "randomSeed", "NA", "actions", "objectives", "criteriaWeightMode", "criteria",
                             "evaluation", "weightPreorder"]
    assert t.name == "random3ObjectivesPerfTab" and t.randomSeed == 9 and t.NA == -999
    assert t.weightPreorder == t.computeWeightPreorder()
    assert list(t.actions) == list(range(1, 21)) and t.actions[20]["name"] == t.actions[20]["shortName"] == "#20"
    assert all(list(a) == ["name", "shortName", "profile"] and list(a["profile"]) == KEYS for a in t.actions.values())
    assert list(t.objectives) == KEYS and isinstance(t.objectives, OrderedDict)
    for k, o in t.objectives.items():
        assert list(o) == ["name", "comment", "criteria", "weight"] and o["name"] == NAMES[k]
    assert list(t.criteria) == ["g%02d" % i for i in range(1, 14)]
    assert [c["shortName"] for c in t.criteria.values()][:3] == ["g01Ec", "g02So", "g03En"]
    for g, c in t.criteria.items():
        assert list(c) == ["objective", "preferenceDirection", "name", "shortName", "thresholds", "scale", "weight",
                           "randomMode"]
        assert c["name"] == "criterion of objective " + c["objective"] and c["randomMode"] == ["triangular", "variable", 0.5]
        assert list(c["thresholds"]) in (["ind", "pref", "veto"], ["ind", "pref"])
    # Every objective weighs the product of the criteria counts.
    counts = [len(o["criteria"]) for o in t.objectives.values()]
    assert {o["weight"] for o in t.objectives.values()} == {counts[0] * counts[1] * counts[2]}
    assert t.criteriaWeightMode == ("equiobjectives", None)
    defaults = [p.default for p in inspect.signature(Gen.__init__).parameters.values()][1:]
    assert defaults == [20, 13, "equiobjectives", None, False, None, None, None, 2, 0.5, 0.05, -999, None, False]


def test_method_table():
    assert [n for n in vars(Gen) if not n.startswith("__") or n == "__init__"] == [
        "__init__", "showObjectives", "showActions"]
    assert list(inspect.signature(vars(Gen)["showObjectives"]).parameters) == ["self"]
    assert [(p.name, p.default) for p in inspect.signature(vars(Gen)["showActions"]).parameters.values()] == [
        ("self", inspect.Parameter.empty), ("Alphabetic", False)]
    assert Gen.__bases__ == (quillet.cPerformanceTableau,) and Gen.__doc__
    t = Gen(5, 4, "equisignificant", None, True, None, None, None, 1, 1.0, 0.0, -1, 6)
    assert (len(t.actions), t.criteriaWeightMode, t.NA, t.randomSeed) == (5, ("equisignificant", (1, 1)), -1, 6)
    assert t.criteria["g1"]["scale"] == (0.0, 10.0)


def test_weights_of_two_criteria():
    t = Gen(numberOfActions=3, numberOfCriteria=2, seed=1)
    assert [(c["objective"], c["weight"]) for c in t.criteria.values()] == [("Eco", 1), ("Soc", 1)]
    assert t.objectives["Env"]["criteria"] == [] and t.objectives["Env"]["weight"] == 0


def test_unknown_law(capsys):
    t, state = generated(Gen, GENERATED, numberOfActions=8, numberOfCriteria=13, commonMode=["normal", 0.0, 1.0],
                         missingDataProbability=0.4, seed=3)
    assert capsys.readouterr().out == "Error: invalid random number generator ['normal', 0.0, 1.0] !!!\n" * 13
    rows = t["evaluation"]
    assert any(rows.values()) and all(set(row.values()) <= {-999} for row in rows.values())
    assert all(list(row) == sorted(row) for row in rows.values())
    model(numberOfActions=8, numberOfCriteria=13, commonMode=["normal", 0.0, 1.0], missingDataProbability=0.4, seed=3)
    capsys.readouterr()
    assert random.getstate() == state


def test_callers_law_is_not_changed():
    mode = ["uniform", None, None]
    t = Gen(numberOfActions=2, commonMode=mode)
    assert mode == ["uniform", None, None]
    modes = [c["randomMode"] for c in t.criteria.values()]
    assert modes[0] == ["uniform", 0.0, 100.0] and modes[0] is not modes[1]


def test_weight_product_beyond_32_bits():
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        Gen(numberOfActions=0, numberOfCriteria=5000, seed=1)
    assert Gen(numberOfActions=0, numberOfCriteria=5000, weightDistribution="equisignificant", seed=1).criteria


@pytest.mark.parametrize(
    "kw, error, message",
    [({"commonMode": ["beta", 1.0, None]}, ZeroDivisionError, "float division"),
     ({"commonMode": ["beta", 0.0, None]}, ZeroDivisionError, "float division"),
     ({"commonMode": ["beta", 1.5, None]}, ValueError, None),
     ({"commonMode": ["beta", None, None]}, TypeError, None),
     ({"commonMode": ["triangular", "variable"]}, IndexError, None),
     ({"commonMode": ["uniform"]}, IndexError, None),
     ({"commonMode": ["uniform", 1.0]}, IndexError, None),
     ({"commonMode": 5}, TypeError, "not iterable"),
     ({"commonMode": []}, IndexError, None),
     ({"commonThresholds": ((10.0, 0.0), (20.0, 0.0))}, IndexError, None),
     ({"commonScale": (0.0,)}, IndexError, None),
     ({"weightDistribution": "random", "weightScale": (9, 1)}, ValueError, None),
     ({"vetoProbability": "half"}, TypeError, None),
     ({"missingDataProbability": None}, TypeError, None),
     ({"NA": 2 ** 31}, OverflowError, "value too large to convert to int"),
     ({"numberOfActions": "many"}, TypeError, None)],
)
def test_failures(kw, error, message):
    with pytest.raises(error, match=message):
        Gen(numberOfActions=3, **kw)


def test_pairs_are_read_by_their_items():
    pair = {0: 0.0, 1: 50.0}
    t = Gen(numberOfActions=2, numberOfCriteria=1, commonScale=pair, vetoProbability=1.0,
            commonThresholds={0: {0: 10.0, 1: 0.0}, 1: (20.0, 0.0), 2: [80.0, 0.0, 9]})
    assert t.criteria["g1"]["thresholds"] == {"ind": (5.0, 0.0), "pref": (10.0, 0.0), "veto": (40.0, 0.0)}
    assert t.criteria["g1"]["scale"] is pair
    t = Gen(numberOfActions=1, numberOfCriteria=3, weightDistribution="random", weightScale={0: 7, 1: 7})
    assert [c["weight"] for c in t.criteria.values()] == [7, 7, 7]


def test_bad_parameters_touch_nothing():
    assert_untouched_by_bad_parameters(Gen, [({"numberOfCriteria": None}, TypeError),
                                             ({"valueDigits": 2 ** 31}, OverflowError),
                                             ({"vetoProbability": "x"}, TypeError),
                                             ({"numberOfActions": 1, "seed": 1, "NA": 1, "Debug": 1, "x": 1}, TypeError)])


def test_debug_only_prints(capsys):
    kw = {"numberOfActions": 2, "numberOfCriteria": 4, "commonMode": ["beta", "variable", None], "seed": 8}
    a = Gen(Debug=True, **kw)
    out = capsys.readouterr().out.splitlines()
    b = Gen(**kw)
    assert ordered(vars(a)) == ordered(vars(b))
    assert out[0].startswith("g1 [(5.0009999999999994, 0.0), (10.001, 0.0), (60.001000000000005, 0.0)]")
    assert any(line.startswith("xm,alpha,beta,u,m,M,randeval 0.0 ") for line in out)
    assert {line for line in out if line.startswith("alpha,beta ")} <= {"alpha,beta %r %r" % p for p in BETA.values()}


# ---------------------------------------------------------------------------
# Views


def test_show_objectives(capsys):
    t = Gen(numberOfActions=2, numberOfCriteria=2, seed=1)
    t.objectives["Soc"]["weight"] = Decimal("2.5")
    assert t.showObjectives() is None
    assert capsys.readouterr().out == (
        '*------ show objectives -------"\n'
        "Eco: Economical aspect\n"
        "   g1 criterion of objective Eco 1\n"
        "  Total weight: 1.00 (1 criteria)\n\n"
        "Soc: Societal aspect\n"
        "   g2 criterion of objective Soc 1\n"
        "  Total weight: 2.50 (1 criteria)\n\n"
        "Env: Environmental aspect\n"
        "  Total weight: 0.00 (0 criteria)\n\n"
    )
    t.objectives = OrderedDict()
    t.showObjectives()
    assert capsys.readouterr().out == '*------ show objectives -------"\n'
    t.objectives = {"Eco": {"name": "E", "criteria": ["g1", "g9"], "weight": 1}}
    with pytest.raises(KeyError, match="g9"):
        t.showObjectives()
    assert capsys.readouterr().out.splitlines()[-1] == "   g1 criterion of objective Eco 1"


def three_actions():
    t = Gen.__new__(Gen)
    t.actions = OrderedDict()
    t.actions[3] = {"name": "c", "shortName": "#3", "profile": {"Eco": "+", "Soc": "~", "Env": "-"}}
    t.actions[1] = {"name": "a", "profile": {"Eco": "-", "Soc": "-", "Env": "-"}}
    t.actions[2] = {"name": "b", "shortName": "#2", "profile": {"Eco": "~", "Soc": "+", "Env": "+"}}
    return t


HEAD = "*----- show decision action --------------*\n"


def test_show_actions(capsys):
    t = three_actions()
    t.showActions(Alphabetic=True)
    assert capsys.readouterr().out == HEAD + (
        "key:  1\n  name:        a\n  profile:     {'Eco': '-', 'Soc': '-', 'Env': '-'}\n"
        "key:  2\n  short name:  #2\n  name:        b\n  profile:     {'Eco': '~', 'Soc': '+', 'Env': '+'}\n"
        "key:  3\n  short name:  #3\n  name:        c\n  profile:     {'Eco': '+', 'Soc': '~', 'Env': '-'}\n"
    )
    assert t.showActions() is None
    assert capsys.readouterr().out == HEAD + (
        "key:  3\n  short name:  #3\n  name:       c\n  profile:    {'Eco': '+', 'Soc': '~', 'Env': '-'}\n"
        "key:  1\n  name:       a\n  profile:    {'Eco': '-', 'Soc': '-', 'Env': '-'}\n"
        "key:  2\n  short name:  #2\n  name:       b\n  profile:    {'Eco': '~', 'Soc': '+', 'Env': '+'}\n"
    )


def test_show_actions_failures(capsys):
    class Mapping:
        def __iter__(self):
            return iter([1])

        def __getitem__(self, k):
            return {"name": "m", "profile": {}}

    t = three_actions()
    t.actions = Mapping()
    t.showActions()
    assert capsys.readouterr().out == HEAD + "key:  1\n  name:       m\n  profile:    {}\n"
    with pytest.raises(TypeError):
        t.showActions(Alphabetic=True)
    assert capsys.readouterr().out == HEAD
    t = three_actions()
    del t.actions[1]["profile"]
    with pytest.raises(KeyError, match="profile"):
        t.showActions()
    assert capsys.readouterr().out.splitlines()[-2:] == ["key:  1", "  name:       a"]
    t.actions = OrderedDict()
    t.showActions(True)
    assert capsys.readouterr().out == HEAD
