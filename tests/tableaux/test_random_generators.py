"""Random tableau generators: standard, rank and cost-benefit.

The generators draw from the process-wide ``random`` generator; each test
replays the same calls with Python's ``random`` alone and compares the
tableau and the generator state reached afterwards.
"""

import math
import random
import re
import subprocess
import sys
from collections import OrderedDict

import pytest

import quillet
import zumbrel
from support import f32


TYPES = ["cheap", "neutral", "advantageous"]
BETA = {"cheap": (2.62203, 5.8661), "neutral": (5.05556, 5.05556), "advantageous": (5.8661, 2.62203)}


def state_after(build):
    """The tableau built by `build` and the state of the process-wide generator after it."""
    t = build()
    return t, random.getstate()


# ---------------------------------------------------------------------------
# Replays with Python's random alone


def replay_weights(mode, scale, m):
    if mode == "random":
        return list(reversed([random.randint(scale[0], scale[1]) for _ in range(m)]))
    if mode == "fixed":
        return list(reversed([scale[1]] + [scale[0]] * (m - 1)))
    return [1] * m


def missing_pass(ev, p, na):
    for row in ev.values():
        for x in row:
            if random.random() < f32(p):
                row[x] = na


def replay_standard(n, m, seed, mode, digits=2, p=0.0, na=-999, wd="equisignificant", ws=None, lo=0.0, hi=100.0):
    random.seed(seed)
    weights = replay_weights(wd, ws or (1, m), m)
    law, p1, p2 = mode
    width = len(str(m))
    ev = {}
    if law == "beta":
        xm = 0.5 if p1 is None else f32(p1)
        if p2 is None:
            alpha, beta = (f32(1 / f32(1 - xm)), 2.0) if xm > 0.5 else (2.0, f32(1 / xm))
        else:
            alpha, beta = f32(p2[0]), f32(p2[1])
    for i in range(m):
        row = ev["g%0*d" % (width, i + 1)] = {}
        for x in range(1, n + 1):
            if law == "uniform":
                v = f32(random.uniform(lo, hi))
            elif law == "beta":
                v = f32(random.betavariate(alpha, beta) * f32(f32(hi) - f32(lo)) + f32(lo))
            else:  # normal
                mu = f32((hi - lo) / 2.0) if p1 is None else f32(p1)
                sigma = f32((hi - lo) / 4.0) if p2 is None else f32(p2)
                v = f32(random.normalvariate(mu, sigma))
                while not lo <= v <= hi:
                    v = f32(random.normalvariate(mu, sigma))
            row[x] = round(v, digits)
    missing_pass(ev, p, na)
    return weights, ev


def replay_rank(n, m, seed, wd="equisignificant", ws=None):
    random.seed(seed)
    weights = replay_weights(wd, ws or (1, m), m)
    ev = {}
    for i in range(m):
        ranks = list(range(1, n + 1))
        random.shuffle(ranks)
        ev["g%0*d" % (len(str(m)), i + 1)] = {x: float(ranks[x - 1]) for x in range(1, n + 1)}
    return weights, ev


def replay_cb(n, m, seed, mode=None, digits=2, p=0.05, na=-999, wd="equiobjectives", ws=None):
    random.seed(seed)
    types = [random.choice(TYPES) for _ in range(n)]
    criteria, count, width = [], {"min": 0, "max": 0}, len(str(m))
    for k in range(m):
        d = "min" if k == 0 else "max" if k == 1 else random.choice(["max", "max", "min"])
        count[d] += 1
        key = ("c" if d == "min" else "b") + "%0*d" % (width, count[d])
        st = random.choice(["cardinal"] * 3 + ["ordinal"] if d == "min" else ["ordinal", "ordinal", "cardinal"])
        criteria.append((key, d, st))
    if wd == "equiobjectives":
        c, b = max(1, count["min"]), max(1, count["max"])
        weights = [b if d == "min" else c for _, d, _ in criteria]
    else:
        weights = replay_weights(wd, ws or (1, m), m)
    ev = {}
    for key, d, st in criteria:
        low, high = (0.0, 100.0) if st == "cardinal" else (0, 10)
        amp = f32(high - low)
        centre = {"cheap": low + amp * 0.3, "neutral": low + amp * 0.5, "advantageous": low + amp * 0.7}
        law = "triangular" if mode is None or mode[0] is None else mode[0]
        row = ev[key] = {}
        for x, t in enumerate(types, 1):
            if law == "triangular":
                lo, hi, xm, u = f32(low), f32(high), f32(centre[t]), f32(random.random())
                if u < 0.5:
                    v = f32(lo + math.sqrt(f32(2 * u)) * f32(xm - lo))
                else:
                    v = f32(hi - math.sqrt(f32(2 * f32(1 - u))) * f32(hi - xm))
            elif law == "normal":
                mu, sigma = f32(centre[t]), f32((0.25 if t == "neutral" else 0.2) * amp)
                v = f32(random.normalvariate(mu, sigma))
                while not low <= v <= high:
                    v = f32(random.normalvariate(mu, sigma))
            elif law == "beta":
                u = f32(random.betavariate(f32(BETA[t][0]), f32(BETA[t][1])))
                v = f32(f32(low) + f32(u * f32(f32(high) - f32(low))))
            else:
                v = f32(random.uniform(low, high))
            r = round(v, digits)
            row[x] = r if d == "max" else -r
        if st == "ordinal":
            for x in row:
                row[x] = round(row[x], 0)
    missing_pass(ev, p, na)
    return types, criteria, weights, ev


def estimator_values(row, na, limit):
    """The differences that the threshold step feeds to the estimator, in order."""
    keys = list(row)
    values, sample = [], 0
    for x in keys:
        if row[x] == na:
            continue
        for y in keys:
            if y != x and row[y] != na:
                values.append(abs(row[x] - row[y]))
                sample += 1
                if sample > limit:
                    break
    return values


class RecordingEstimator:
    """Stands in for zumbrel's estimator: records every call, reports p * 1000."""

    calls = []

    def __init__(self, **kwargs):
        RecordingEstimator.calls.append(("init", kwargs))

    def reset(self):
        self.calls.append(("reset",))

    def add(self, value):
        self.calls.append(("add", value))

    def _update(self):
        self.calls.append(("_update",))

    def report(self, p):
        self.calls.append(("report", p))
        return p * 1000


@pytest.fixture
def recorder(monkeypatch):
    RecordingEstimator.calls = []
    monkeypatch.setattr(zumbrel, "IncrementalQuantilesEstimator", RecordingEstimator)
    return RecordingEstimator.calls


def split_calls(calls):
    """The recorded calls grouped per criterion: (adds, reports)."""
    groups = []
    for c in calls:
        if c[0] == "reset":
            groups.append(([], []))
        elif c[0] == "add":
            groups[-1][0].append(c[1])
        elif c[0] == "report":
            groups[-1][1].append(c[1])
    return groups


# ---------------------------------------------------------------------------
# Standard generator


@pytest.mark.parametrize(
    "mode, digits, p",
    [
        (None, 2, 0.0),
        (("uniform", None, None), 0, 0.3),
        (("uniform", None, None), 5, 0.0),
        (("beta", None, None), 2, 0.1),
        (("beta", 0.25, None), 3, 0.0),
        (("beta", 0.75, None), 2, 0.0),
        (("beta", None, (3.0, 5.0)), 2, 0.0),
        (("normal", None, None), 2, 0.2),
        (("normal", 30.0, 40.0), 1, 0.0),
    ],
)
def test_standard_replays_the_draws(mode, digits, p):
    t, state = state_after(
        lambda: quillet.cRandomPerformanceTableau(
            numberOfActions=40, numberOfCriteria=12, commonMode=mode, valueDigits=digits,
            missingDataProbability=p, seed=7,
        )
    )
    weights, ev = replay_standard(40, 12, 7, mode or ("uniform", None, None), digits, p)
    assert t.evaluation == ev
    assert [type(v) for row in t.evaluation.values() for v in row.values()] == [
        type(v) for row in ev.values() for v in row.values()
    ]
    assert random.getstate() == state
    assert list(t.criteria) == ["g%02d" % i for i in range(1, 13)]
    assert [c["weight"] for c in t.criteria.values()] == weights


def test_standard_defaults():
    t = quillet.cRandomPerformanceTableau(seed=3)
    assert list(vars(t)) == ["randomSeed", "name", "actions", "criteria", "evaluation", "NA", "weightPreorder"]
    assert t.name == "cRandomperftab" and t.randomSeed == 3 and t.NA == -999
    assert isinstance(t.actions, OrderedDict) and isinstance(t.criteria, OrderedDict)
    assert [a["name"] for a in t.actions.values()] == ["#%02d" % i for i in range(1, 14)]
    assert list(t.actions[1]) == ["name"]
    g = t.criteria["g1"]
    assert list(g) == ["name", "comment", "thresholds", "scale", "weight", "preferenceDirection"]
    assert g["comment"] == "Arguments: ; weightDistribution=equisignificant; weightScale=(1, 1); commonMode=None"
    assert g["thresholds"] == {"ind": (10.0, 0.0), "pref": (20.0, 0.0), "veto": (80.0, 0.0)}
    assert g["scale"] == (0.0, 100.0) and g["preferenceDirection"] == "max"
    assert t.weightPreorder == t.computeWeightPreorder()
    assert all(0 <= v <= 100 for row in t.evaluation.values() for v in row.values())


def test_standard_thresholds():
    four = quillet.cRandomPerformanceTableau(
        numberOfCriteria=2, commonThresholds=((10.0, 0.0), (20.0, 0.0), (60.0, 0.0), (80.0, 0.1)), seed=1
    )
    th = four.criteria["g2"]["thresholds"]
    assert list(th.items()) == [("ind", (10.0, 0.0)), ("pref", (20.0, 0.0)), ("weakVeto", (60.0, 0.0)), ("veto", (80.0, 0.1))]
    # Rounded to valueDigits first, then held in single precision.
    small = quillet.cRandomPerformanceTableau(numberOfCriteria=1, commonScale=(0.0, 7.0), seed=1)
    assert small.criteria["g1"]["thresholds"]["ind"] == (f32(0.7), 0.0) != (0.7, 0.0)
    with pytest.raises(IndexError):
        quillet.cRandomPerformanceTableau(commonThresholds=((10.0, 0.0), (20.0, 0.0)))
    with pytest.raises(TypeError):
        quillet.cRandomPerformanceTableau(commonThresholds=((10.0, 0.0), (20.0, 0.0), ("80", 0.0)))


def test_standard_triangular_uses_its_own_variable(monkeypatch):
    made = []

    class Variable:
        def __init__(self, *args, **kwargs):
            made.append((args, kwargs))
            self.k = 0

        def random(self):
            self.k += 1
            return 10.0 + self.k / 1000

    monkeypatch.setattr(zumbrel, "ExtendedTriangularRandomVariable", Variable)
    t, state = state_after(
        lambda: quillet.cRandomPerformanceTableau(
            numberOfActions=3, numberOfCriteria=2, commonScale=(10.0, 110.0),
            commonMode=("triangular", None, None), valueDigits=2, seed=5,
        )
    )
    # One variable per tableau, with four positional reals and no seed; the
    # default mode is half the amplitude, not the midpoint.
    assert made == [((10.0, 110.0, 50.0, 0.5), {})]
    assert t.evaluation == {"g1": {1: 10.0, 2: 10.0, 3: 10.0}, "g2": {1: 10.0, 2: 10.01, 3: 10.01}}
    # The process-wide generator made only the seeding and the missing-data pass.
    random.seed(5)
    for _ in range(6):
        random.random()
    assert random.getstate() == state


def test_standard_normal_mean_is_half_the_amplitude(monkeypatch):
    seen = []
    monkeypatch.setattr(random, "normalvariate", lambda mu, sigma: seen.append((mu, sigma)) or 60.0)
    quillet.cRandomPerformanceTableau(numberOfActions=1, numberOfCriteria=1, commonScale=(10.0, 110.0),
                                      commonMode=("normal", None, None))
    assert seen == [(50.0, 25.0)]


def test_normal_redraw_loop_is_bounded(monkeypatch):
    calls = []
    monkeypatch.setattr(random, "normalvariate", lambda mu, sigma: calls.append(1) or 1000.0)
    with pytest.raises(ValueError, match=r"'g1'.*\(0\.0, 100\.0\)"):
        quillet.cRandomPerformanceTableau(numberOfActions=2, numberOfCriteria=1, commonMode=("normal", None, None))
    assert len(calls) == 1_000_000
    calls.clear()
    with pytest.raises(ValueError, match=r"'c1'.*\(0\.0, 100\.0\)"):
        quillet.cRandomCBPerformanceTableau(numberOfActions=1, numberOfCriteria=1, commonMode=["normal"], seed=2)
    assert len(calls) == 1_000_000


def test_standard_unknown_law(capsys):
    t, state = state_after(
        lambda: quillet.cRandomPerformanceTableau(numberOfActions=4, numberOfCriteria=3, commonMode=("gamma", 1, 2), seed=9)
    )
    assert capsys.readouterr().out == "mode error in random evaluation generator !!\ngamma\n"
    assert t.evaluation == {} and list(t.criteria) == ["g1", "g2", "g3"]
    random.seed(9)
    for _ in range(12):
        random.random()
    assert random.getstate() == state
    with pytest.raises(KeyError, match="g"):
        quillet.cRandomPerformanceTableau(commonMode=("gamma", 1, 2), missingDataProbability=0.5, seed=9)


def test_standard_beta_failures():
    with pytest.raises(ZeroDivisionError, match="float division"):
        quillet.cRandomPerformanceTableau(commonMode=("beta", 1.0, None))
    with pytest.raises(ZeroDivisionError, match="float division"):
        quillet.cRandomPerformanceTableau(commonMode=("beta", 0.0, None))
    with pytest.raises(IndexError):
        quillet.cRandomPerformanceTableau(commonMode=("beta",))


def test_standard_debug_prints_beta_parameters(capsys):
    quillet.cRandomPerformanceTableau(numberOfActions=1, numberOfCriteria=1, commonMode=("beta", 0.25, None),
                                      Debug=True, seed=1)
    lines = capsys.readouterr().out.splitlines()
    assert lines[0] == "alpha,beta 2.0 4.0"
    assert lines[1].startswith("xm,alpha,beta,u,m,M,randeval 0.25 2.0 4.0 ") and len(lines) == 2


def test_missing_probability_changes_only_the_marks():
    low = quillet.cRandomPerformanceTableau(numberOfActions=30, missingDataProbability=0.1, seed=4)
    high = quillet.cRandomPerformanceTableau(numberOfActions=30, missingDataProbability=0.4, seed=4)
    for g, row in low.evaluation.items():
        for x, v in row.items():
            w = high.evaluation[g][x]
            assert v == -999 and w == -999 or v == w or w == -999
    assert all(v == -999 for row in quillet.cRandomPerformanceTableau(missingDataProbability=1.0).evaluation.values()
               for v in row.values())


# ---------------------------------------------------------------------------
# Rank generator


def test_rank_replays_the_draws():
    t, state = state_after(
        lambda: quillet.cRandomRankPerformanceTableau(numberOfActions=25, numberOfCriteria=10,
                                                       weightDistribution="random", seed=11)
    )
    weights, ev = replay_rank(25, 10, 11, "random")
    assert t.evaluation == ev and random.getstate() == state
    assert [c["weight"] for c in t.criteria.values()] == weights
    assert list(t.criteria) == ["g%02d" % i for i in range(1, 11)]


def test_rank_defaults():
    t = quillet.cRandomRankPerformanceTableau()
    assert list(vars(t)) == ["randomSeed", "name", "actions", "criteria", "evaluation", "NA", "weightPreorder"]
    assert t.name == "randrankperftab" and t.randomSeed is None and t.NA == -999
    g = t.criteria["g7"]
    assert list(g) == ["name", "comment", "thresholds", "scale", "weight"]
    assert g["comment"] == ("Arguments: ; weightDistribution=equisignificant; weightScale=(1, 1); "
                            "commonThresholds=None")
    assert g["thresholds"] == {"ind": (0.0, 0.0), "pref": (1.0, 0.0), "veto": (13.0, 0.0)}
    assert g["scale"] == (0.0, 13.0)
    for row in t.evaluation.values():
        assert sorted(row.values()) == [float(r) for r in range(1, 14)]


@pytest.mark.parametrize(
    "given, expected",
    [
        ({"ind": (0, 0), "pref": (2, 0), "veto": (5, 0), "x": 1}, {"ind": (0, 0), "pref": (2, 0), "veto": (5, 0)}),
        ({"ind": [0, 0], "pref": [2, 0, 9], "veto": "57"}, {"ind": (0, 0), "pref": (2, 0), "veto": ("5", "7")}),
        ({"ind": (0, 0), "pref": (2, 0)}, None),
        ({"ind": (0, 0), "pref": (2,), "veto": (5, 0)}, None),
        (((0, 0), (2, 0), (5, 0)), None),
        (None, None),
    ],
)
def test_rank_thresholds(given, expected):
    t = quillet.cRandomRankPerformanceTableau(numberOfActions=4, numberOfCriteria=2, commonThresholds=given)
    defaults = {"ind": (0.0, 0.0), "pref": (1.0, 0.0), "veto": (4.0, 0.0)}
    for g in t.criteria.values():
        assert list(g["thresholds"].items()) == list((expected or defaults).items())


@pytest.mark.parametrize("n, names", [(0, []), (1, ["#1"]), (9, ["#%d" % i for i in range(1, 10)]),
                                      (100, ["#%03d" % i for i in range(1, 101)])])
def test_action_names(n, names):
    for cls in (quillet.cRandomPerformanceTableau, quillet.cRandomRankPerformanceTableau):
        t = cls(numberOfActions=n, numberOfCriteria=2, seed=1)
        assert [a["name"] for a in t.actions.values()] == names
        assert list(t.actions) == list(range(1, n + 1))
        assert all(len(row) == n for row in t.evaluation.values())
    rank = quillet.cRandomRankPerformanceTableau(numberOfActions=n, numberOfCriteria=1)
    assert rank.criteria["g1"]["scale"] == (0.0, float(n))


# ---------------------------------------------------------------------------
# Weight modes, shared by the three generators

GENERATORS = {
    "standard": quillet.cRandomPerformanceTableau,
    "rank": quillet.cRandomRankPerformanceTableau,
    "cb": quillet.cRandomCBPerformanceTableau,
}


@pytest.mark.parametrize(
    "gen, mode, scale, m, expected",
    [
        ("standard", "fixed", (1, 5), 4, [1, 1, 1, 5]),
        ("standard", "fixed", (2, 5), 1, [5]),
        ("standard", "equisignificant", (2, 9), 3, [1, 1, 1]),
        ("standard", "equiobjectives", None, 3, [1, 1, 1]),
        ("standard", "random", None, 7, "replay"),
        ("standard", "random", (3, 30), 5, "replay"),
        ("rank", "random", (1, 7), 7, "replay"),
        ("rank", "equisignificant", (4, 8), 2, [1, 1]),
        ("cb", "fixed", (1, 5), 4, [1, 1, 1, 5]),
        ("cb", "equisignificant", (2, 9), 3, [1, 1, 1]),
        ("cb", "random", None, 6, "replay"),
    ],
)
def test_weight_modes(gen, mode, scale, m, expected):
    t = GENERATORS[gen](numberOfActions=3, numberOfCriteria=m, weightDistribution=mode, weightScale=scale, seed=21)
    weights = [c["weight"] for c in t.criteria.values()]
    if expected == "replay":
        if gen == "cb":
            _, _, expected, _ = replay_cb(3, m, 21, wd=mode, ws=scale)
        elif gen == "rank":
            expected, _ = replay_rank(3, m, 21, mode, scale)
        else:
            expected, _ = replay_standard(3, m, 21, ("uniform", None, None), wd=mode, ws=scale)
        assert all((scale or (1, m))[0] <= w <= (scale or (1, m))[1] for w in weights)
    assert weights == expected
    if gen == "standard":
        shown = (1, 1) if mode.startswith("equi") else scale or (1, m)
        assert t.criteria["g1"]["comment"].endswith("; weightScale=%s; commonMode=None" % (shown,))
    if gen == "cb":
        assert t.criteriaWeightMode == [mode, (1, 1) if mode == "equisignificant" else scale or (1, m)]


def unbound_message(name):
    """The running interpreter's own UnboundLocalError text for a local `name`."""
    ns = {}
    exec(f"def f():\n    {name}\n    {name} = None\n", ns)
    with pytest.raises(UnboundLocalError) as e:
        ns["f"]()
    return str(e.value)


@pytest.mark.parametrize(
    "gen, mode",
    [("standard", "Random"), ("standard", "dummy"), ("rank", "fixed"), ("rank", "equiobjectives"),
     ("cb", "EQUIOBJECTIVES"), ("cb", ("a", "b"))],
)
def test_unknown_weight_mode(gen, mode, capsys):
    shown = mode[0] if isinstance(mode, tuple) else mode
    cls = GENERATORS[gen]
    obj = cls.__new__(cls)
    if isinstance(mode, tuple):  # '%' formatting takes a tuple as its arguments
        with pytest.raises(TypeError, match="not all arguments converted"):
            obj.__init__(weightDistribution=mode)
        return
    with pytest.raises(UnboundLocalError, match=re.escape(unbound_message("weightsList"))):
        obj.__init__(weightDistribution=mode, seed=1)
    assert capsys.readouterr().out == "!!! Error: wrong criteria weight distribution mode: %s !!!!\n" % shown
    assert sorted(vars(obj)) == ["name", "randomSeed"]
    empty = cls(numberOfCriteria=0, weightDistribution=mode)
    assert empty.criteria == OrderedDict() and empty.evaluation == {}


# ---------------------------------------------------------------------------
# Seeds


@pytest.mark.parametrize("gen", sorted(GENERATORS))
def test_one_seed_one_tableau(gen):
    cls = GENERATORS[gen]
    random.seed(99)
    random.random()
    a, state_a = state_after(lambda: cls(numberOfActions=20, numberOfCriteria=9, seed=123))
    b, state_b = state_after(lambda: cls(numberOfActions=20, numberOfCriteria=9, seed=123))
    assert state_a == state_b
    assert (a.actions, a.criteria, a.evaluation) == (b.actions, b.criteria, b.evaluation)
    c = cls(numberOfActions=20, numberOfCriteria=9, seed=124)
    assert c.evaluation != a.evaluation
    assert cls(seed=None).randomSeed is None


@pytest.mark.parametrize("gen", sorted(GENERATORS))
def test_bad_parameters_fail_before_anything(gen):
    cls = GENERATORS[gen]
    obj = cls.__new__(cls)
    with pytest.raises(TypeError):
        obj.__init__(numberOfActions=None)
    with pytest.raises(OverflowError):
        obj.__init__(numberOfCriteria=2**31)
    assert vars(obj) == {}


# The action count as each generator binds it: the rank generator takes the
# 64-bit range, the others the 32-bit range, all with the same conversion
# (a real truncated, the same texts for a type or range error); a count of 0
# or less makes no actions, and a rank count whose tables no machine could
# hold is a MemoryError.  A count refused leaves the object as it was.
COUNT_32 = [(-1, 0), (4.9, 4), (-2**31, 0), (-2**31 - 1, OverflowError), (2**31, OverflowError)]
COUNT_64 = [(-1, 0), (4.9, 4), (-2**31 - 1, 0), (-2**63, 0), (2**40, MemoryError), (2.0**40, MemoryError),
            (2**62, MemoryError), (2**63 - 1, MemoryError), (2**63, OverflowError), (-2**63 - 1, OverflowError)]


@pytest.mark.parametrize("gen", sorted(GENERATORS))
def test_action_count_binding(gen):
    cls = GENERATORS[gen]
    for count, expected in (COUNT_64 if gen == "rank" else COUNT_32) + [("7", TypeError), (None, TypeError)]:
        if isinstance(expected, type):
            obj = cls.__new__(cls)
            with pytest.raises(expected) as info:
                obj.__init__(numberOfActions=count, numberOfCriteria=1)
            if expected is OverflowError:
                assert str(info.value) == "value too large to convert to int"
            elif expected is TypeError:
                assert str(info.value) == "an integer is required"
            elif expected is MemoryError:
                assert str(info.value).startswith("numberOfActions=%d with 1 criteria would take at least " % count)
            assert vars(obj) == {}, count
        else:
            assert len(cls(numberOfActions=count, numberOfCriteria=1, seed=1).actions) == expected, count


def test_rank_count_beyond_the_address_space_limit_is_refused_at_once():
    """Under a limit of 1 GiB of address space, 2**24 actions (several GiB of
    tables) are refused before anything is set or drawn, rather than met by a
    failing allocation half-way; a count that fits is built."""
    code = """if 1:
        import resource, quillet
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, resource.RLIM_INFINITY))
        t = quillet.cRandomRankPerformanceTableau.__new__(quillet.cRandomRankPerformanceTableau)
        try:
            t.__init__(numberOfActions=1 << 24, numberOfCriteria=3, seed=1)
        except MemoryError as e:
            print(type(e).__name__, vars(t) == {}, "1073741824 bytes" in str(e))
        print(len(quillet.cRandomRankPerformanceTableau(numberOfActions=1000, numberOfCriteria=3, seed=1).actions))
    """
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["MemoryError", "True", "True", "1000"]


# ---------------------------------------------------------------------------
# Cost-benefit generator


@pytest.mark.parametrize(
    "mode, digits, p, n, m",
    [
        (None, 2, 0.05, 30, 7),
        ([None], 1, 0.0, 12, 11),
        (["normal"], 2, 0.2, 25, 6),
        (("beta", 1, 2), 3, 0.1, 20, 5),
        (["uniform", None, None], 0, 0.3, 15, 4),
    ],
)
def test_cb_replays_the_draws(mode, digits, p, n, m, recorder):
    t, state = state_after(
        lambda: quillet.cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=m, commonMode=mode,
                                                     valueDigits=digits, missingDataProbability=p, seed=17)
    )
    types, criteria, weights, ev = replay_cb(n, m, 17, mode, digits, p)
    assert random.getstate() == state
    assert [a["type"] for a in t.actions.values()] == types
    assert [(k, g["preferenceDirection"], g["scaleType"]) for k, g in t.criteria.items()] == criteria
    assert [g["weight"] for g in t.criteria.values()] == weights
    assert t.evaluation == ev
    for g, row in t.evaluation.items():
        for v in row.values():
            assert v == -999 and type(v) is int or type(v) is float
    # The estimator: created once with nbuf, then per cardinal criterion
    # reset, the differences in order, _update and the three reports.
    assert recorder[0] == ("init", {"nbuf": 1000})
    cardinal = [k for k, g in t.criteria.items() if g["scaleType"] == "cardinal"]
    groups = split_calls(recorder)
    assert len(groups) == len(cardinal)
    for k, (adds, reports) in zip(cardinal, groups):
        assert adds == estimator_values(ev[k], -999, min(100000, n * (n - 1)))
        assert reports == [0.05, 0.10, 0.95]
        assert list(t.criteria[k]["thresholds"].items()) == [("ind", (50.0, 0.0)), ("pref", (100.0, 0.0)),
                                                              ("veto", (950.0, 0.0))]
    assert [c[0] for c in recorder[1:]] == [c for k in cardinal for c in
                                           ["reset"] + ["add"] * len(estimator_values(ev[k], -999, 10**9))
                                           + ["_update"] + ["report"] * 3]


def test_cb_structure():
    t = quillet.cRandomCBPerformanceTableau(seed=5)
    assert list(vars(t)) == ["name", "randomSeed", "actions", "objectives", "criteriaWeightMode", "criteria",
                             "NA", "evaluation", "weightPreorder"]
    assert t.name == "randomCBperftab"
    for x, a in t.actions.items():
        assert list(a) == ["shortName", "name", "type"]
        assert a["type"] in TYPES and a["name"] == a["shortName"] == "#%02d%s" % (x, a["type"][0])
    keys = list(t.criteria)
    assert keys[:2] == ["c1", "b1"]
    costs = [k for k in keys if k[0] == "c"]
    benefits = [k for k in keys if k[0] == "b"]
    assert costs == ["c%d" % i for i in range(1, len(costs) + 1)]
    assert benefits == ["b%d" % i for i in range(1, len(benefits) + 1)]
    c, b = len(costs), len(benefits)
    assert t.criteriaWeightMode == ["equiobjectives", (c, b)]
    assert list(t.objectives) == ["C", "B"]
    assert t.objectives["C"] == {"name": "Costs", "criteria": costs, "weight": c * b}
    assert t.objectives["B"] == {"name": "Benefits", "criteria": benefits, "weight": c * b}
    for k, g in t.criteria.items():
        assert list(g) == ["preferenceDirection", "scaleType", "objective", "shortName", "name", "scale", "weight",
                           "randomMode", "comment", "thresholds"]
        cost = k[0] == "c"
        assert g["preferenceDirection"] == ("min" if cost else "max") and g["shortName"] == k
        assert g["objective"] == ("C" if cost else "B")
        assert g["name"] == "random %s %s criterion" % (g["scaleType"], "cost" if cost else "benefit")
        cardinal = g["scaleType"] == "cardinal"
        assert g["scale"] == ((0.0, 100.0) if cardinal else (0, 10))
        assert g["randomMode"] == ["triangular", 50.0 if cardinal else 5.0, 0.5]
        assert g["comment"].startswith("Evaluation generator: triangular law with variable mode (m)")
        assert list(g["thresholds"]) == (["ind", "pref", "veto"] if cardinal else [])
        assert isinstance(g["thresholds"], OrderedDict)
        lo, hi = (-g["scale"][1], -g["scale"][0]) if cost else g["scale"]
        for v in t.evaluation[k].values():
            assert v == -999 or lo <= v <= hi and (cardinal or v == int(v))


@pytest.mark.parametrize("m, keys", [(1, ["c1"]), (2, ["c1", "b1"]), (10, None)])
def test_cb_criterion_keys(m, keys):
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=100, numberOfCriteria=m, seed=8)
    if keys:
        assert list(t.criteria) == keys
    else:
        assert list(t.criteria)[:2] == ["c01", "b01"] and all(len(k) == 3 for k in t.criteria)
    assert t.actions[1]["name"][:4] == "#001"
    if m == 1:
        assert t.objectives["B"] == {"name": "Benefits", "criteria": [], "weight": 0}
        assert t.criteria["c1"]["weight"] == 1 and t.criteriaWeightMode == ["equiobjectives", (1, 1)]


def test_cb_draw_sequence_before_the_evaluations(monkeypatch):
    calls = []
    real_choice = random.choice
    monkeypatch.setattr(random, "choice", lambda seq: calls.append(tuple(seq)) or real_choice(seq))
    quillet.cRandomCBPerformanceTableau(numberOfActions=3, numberOfCriteria=4, seed=1)
    kinds = {tuple(TYPES): "type", ("max", "max", "min"): "direction",
             ("cardinal", "cardinal", "cardinal", "ordinal"): "scale", ("ordinal", "ordinal", "cardinal"): "scale"}
    assert [kinds[c] for c in calls] == ["type"] * 3 + ["scale", "scale", "direction", "scale", "direction", "scale"]


def test_cb_weight_distribution_none_ignores_the_scale():
    t = quillet.cRandomCBPerformanceTableau(weightDistribution=None, weightScale=(3, 9), seed=2)
    u = quillet.cRandomCBPerformanceTableau(seed=2)
    assert t.criteriaWeightMode == u.criteriaWeightMode and t.criteria == u.criteria


def test_cb_sampling_limit(recorder):
    for seed in range(20):  # a seed that makes c1 cardinal
        t = quillet.cRandomCBPerformanceTableau(numberOfActions=5, numberOfCriteria=1, samplingSize=10,
                                                missingDataProbability=0.0, commonMode=["uniform", 0, 0], seed=seed)
        if t.criteria["c1"]["scaleType"] == "cardinal":
            break
    adds, reports = split_calls(recorder)[-1]
    assert len(adds) == 13  # actions 1 and 2 add 4 values each, 3 adds 3, 4 and 5 add 1 each


@pytest.mark.parametrize("n", [0, 1])
def test_cb_too_few_actions(n, recorder):
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=n, seed=3)
    assert all(g["thresholds"] == OrderedDict() for g in t.criteria.values())
    assert recorder == [("init", {"nbuf": 1000})]


def test_cb_law_lists_are_per_criterion():
    mode = ["uniform", None, None]
    t = quillet.cRandomCBPerformanceTableau(numberOfCriteria=4, commonMode=mode, seed=6)
    assert mode == ["uniform", None, None]
    for g in t.criteria.values():
        assert g["randomMode"] == ["uniform", g["scale"][0], g["scale"][1]]
    t = quillet.cRandomCBPerformanceTableau(commonMode=["beta"], seed=6)
    assert all(g["randomMode"] == ["beta"] for g in t.criteria.values())
    assert all(g["comment"].startswith("Evaluation generator: beta law") for g in t.criteria.values())


@pytest.mark.parametrize(
    "mode, error",
    [(["gamma"], UnboundLocalError), ([], IndexError), (["uniform", 1], IndexError), (5, TypeError)],
)
def test_cb_bad_laws(mode, error, monkeypatch):
    drawn = []
    monkeypatch.setattr(random, "random", lambda: drawn.append(1) or 0.5)
    obj = quillet.cRandomCBPerformanceTableau.__new__(quillet.cRandomCBPerformanceTableau)
    with pytest.raises(error):
        obj.__init__(commonMode=mode, seed=1)
    assert drawn == [] and sorted(vars(obj)) == ["name", "randomSeed"]


def test_cb_cost_zero_is_negative_zero(monkeypatch):
    monkeypatch.setattr(random, "uniform", lambda a, b: 0.001)
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=2, numberOfCriteria=1, commonMode=["uniform", 0, 0],
                                            missingDataProbability=0.0)
    assert [math.copysign(1.0, v) for v in t.evaluation["c1"].values()] == [-1.0, -1.0]


def test_cb_percentiles_and_comments(capsys, recorder):
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=4, numberOfCriteria=3,
                                            commonPercentiles={"ind": 0.1, "weakVeto": 0.9}, Comments=True, seed=4)
    out = capsys.readouterr().out.splitlines()
    lines = []
    for k, g in t.criteria.items():
        head = "--> ind 0.1 --> weakVeto 0.9 " if g["scaleType"] == "cardinal" else ""
        lines += [head + "criteria %s  default thresholds:" % k, repr(g["thresholds"])]
        if g["scaleType"] == "cardinal":
            assert list(g["thresholds"].items()) == [("ind", (100.0, 0.0)), ("weakVeto", (900.0, 0.0))]
    assert out == lines


def test_cb_debug_only_prints(capsys):
    a = quillet.cRandomCBPerformanceTableau(numberOfActions=3, numberOfCriteria=3, Debug=True, seed=10)
    out = capsys.readouterr().out
    b = quillet.cRandomCBPerformanceTableau(numberOfActions=3, numberOfCriteria=3, seed=10)
    assert (a.criteria, a.evaluation) == (b.criteria, b.evaluation)
    assert "commonPercentiles= None" in out and "g, criterionx30,x50,x70 c1 " in out
    obj = quillet.cRandomCBPerformanceTableau.__new__(quillet.cRandomCBPerformanceTableau)
    with pytest.raises(UnboundLocalError):  # the weights line comes first, even without criteria
        obj.__init__(numberOfCriteria=0, weightDistribution="nope", Debug=True)


def test_real_estimator_thresholds_are_quantiles_of_the_differences():
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=60, numberOfCriteria=4, missingDataProbability=0.0, seed=12)
    for k, g in t.criteria.items():
        if g["scaleType"] != "cardinal":
            continue
        diffs = sorted(estimator_values(t.evaluation[k], -999, 10**9))
        th = g["thresholds"]
        assert th["ind"][0] <= th["pref"][0] <= th["veto"][0]
        for kind, p in (("ind", 0.05), ("pref", 0.10), ("veto", 0.95)):
            rank = sum(d <= th[kind][0] for d in diffs) / len(diffs)
            assert abs(rank - p) < 0.02


@pytest.mark.parametrize("digits", [0, 1, 2, 3, 7, 16, 22, 25, 400, -1, -3])
def test_rounding_matches_the_builtin(digits, monkeypatch):
    rng = random.Random(digits)
    tricky = [2.675, 0.125, 0.375, -0.005, 0.005, 2.5, -3.5, 1e-300, 5e-324, 1e22, 4503599627370495.5,
              123456.785, -0.0, 1.5e-7, float("inf"), float("-inf")]
    tricky += [rng.uniform(-1e4, 1e4) for _ in range(300)] + [round(rng.uniform(0, 100), 3) for _ in range(300)]
    tricky += [k / 2 ** j for k in range(1, 40) for j in range(1, 6)]
    draws = iter(tricky)

    class Variable:
        def __init__(self, *args):
            pass

        def random(self):
            return next(draws)

    monkeypatch.setattr(zumbrel, "ExtendedTriangularRandomVariable", Variable)
    t = quillet.cRandomPerformanceTableau(numberOfActions=len(tricky), numberOfCriteria=1, valueDigits=digits,
                                          commonMode=("triangular", None, None))
    got = list(t.evaluation["g1"].values())
    expected = [round(v, digits) for v in tricky]
    assert [repr(v) for v in got] == [repr(v) for v in expected]
