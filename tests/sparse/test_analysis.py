"""Boosted rankings and orderings by fossane's rules, and the determinateness
of the global relation, of the sparse digraph classes."""

import sys
import types
from collections import OrderedDict

import pytest

import fossane
import lentivo
from support import FORK_WITH_FEEDER_THREAD, f32
from support.sparse import SIOD, Counting, counting, make, random_components

QRD = lentivo.cQuantilesRankingDigraph

RULES = [("Copeland", "CopelandOrder", "copelandRanking", "copelandOrder"),
         ("NetFlows", "NetFlowsOrder", "netFlowsRanking", "netFlowsOrder"),
         ("Kohler", "KohlerOrder", "kohlerRanking", "kohlerOrder")]

# Two components: [7, 8] (7 beats 8), then three actions on which the rules
# disagree: Copeland and Kohler rank 3, 1, 2 and net flows 1, 3, 2.
TWO = [{7: {7: 0, 8: 5}, 8: {7: -5, 8: 0}},
       {1: {1: 0, 2: 10, 3: 0}, 2: {1: -10, 2: 0, 3: 0}, 3: {1: 1, 2: 1, 3: 0}}]
EXPECTED = {"Copeland": ([7, 8, 3, 1, 2], [8, 7, 2, 1, 3]),
            "NetFlows": ([7, 8, 1, 3, 2], [8, 7, 2, 3, 1]),
            "Kohler": ([7, 8, 3, 1, 2], [8, 7, 2, 1, 3])}


def two():
    return make([[7, 8], [1, 2, 3]], tables=TWO)


# ---- Boosted rankings --------------------------------------------------------


class RecordingModule(types.ModuleType):
    """A fossane whose classes record what they receive and rank a component
    digraph by the order of its actions; the names read are recorded too."""

    def __init__(self, log, missing=()):
        super().__init__("fossane")
        self.__dict__["log"] = log
        for _, cls, ranking, order in RULES:
            if cls not in missing:
                setattr(self, cls, self._recorder(cls, ranking, order))

    def _recorder(self, name, ranking, order):
        log = self.log

        class Recorder:
            def __init__(self, *args, **kwargs):
                log.append((name, args, kwargs))
                keys = list(args[0].actions)
                setattr(self, ranking, keys)
                setattr(self, order, keys[::-1])

        return Recorder

    def __getattribute__(self, name):
        if name.endswith("Order"):
            types.ModuleType.__getattribute__(self, "log").append(name)
        return types.ModuleType.__getattribute__(self, name)


@pytest.fixture
def recorded(monkeypatch):
    log = []
    monkeypatch.setitem(sys.modules, "fossane", RecordingModule(log))
    return log


TAKEN = ["NetFlowsOrder", "KohlerOrder", "CopelandOrder"]


@pytest.mark.parametrize("rule, cls, ranking, order", RULES)
def test_boosted_rankings_join_the_component_results(recorded, rule, cls, ranking, order):
    g = make([["a", "b"], ["c", "d"]])
    subs = [r["subGraph"] for r in g.components.values()]
    before = list(g.boostedRanking)
    assert g.computeBoostedRanking(rule) == ["a", "b", "c", "d"]
    assert recorded == TAKEN + [(cls, (subs[0],), {}), (cls, (subs[1],), {})]
    del recorded[:]
    assert g.computeBoostedOrdering(orderingRule=rule) == ["b", "a", "d", "c"]
    assert recorded == TAKEN + [(cls, (subs[0],), {}), (cls, (subs[1],), {})]
    first, second = g.computeBoostedRanking(rankingRule=rule), g.computeBoostedRanking(rule)
    assert first == second and first is not second
    assert g.boostedRanking == before and g.componentRankingRule == "Copeland"


def test_boosted_rankings_defaults_and_unknown_rules(recorded):
    g = make([[1, 2], [3]])
    assert g.computeBoostedRanking() == [1, 2, 3]
    assert g.computeBoostedOrdering() == [2, 1, 3]
    assert [c[0] for c in recorded if isinstance(c, tuple)] == ["CopelandOrder"] * 4
    del recorded[:]
    for rule in ("copeland", "NETFLOWS", "kohler", "Borda", None, 3):
        assert g.computeBoostedRanking(rule) == [] and g.computeBoostedOrdering(rule) == []
    assert all(not isinstance(c, tuple) for c in recorded)
    g.components = OrderedDict()
    del recorded[:]
    assert g.computeBoostedRanking() == [] and g.computeBoostedOrdering("Kohler") == []
    assert recorded == TAKEN * 2


def test_boosted_rankings_fail_without_sub_graph(recorded):
    g = make([[1, 2], [3]])
    del g.components["c2"]["subGraph"]
    for rule in ("Copeland", "NetFlows", "Kohler", "other"):
        for method in (g.computeBoostedRanking, g.computeBoostedOrdering):
            with pytest.raises(KeyError, match="subGraph"):
                method(rule)
    del g.components
    with pytest.raises(AttributeError):
        g.computeBoostedRanking()


@pytest.mark.parametrize("missing", [(), ("KohlerOrder",), ("CopelandOrder",)])
def test_boosted_rankings_need_fossane(monkeypatch, missing):
    g = make([[1, 2]])
    if missing:
        monkeypatch.setitem(sys.modules, "fossane", RecordingModule([], missing))
    else:
        monkeypatch.setitem(sys.modules, "fossane", None)
    for rule in ("Copeland", "NetFlows"):
        with pytest.raises(ImportError):
            g.computeBoostedRanking(rule)
        with pytest.raises(ImportError):
            g.computeBoostedOrdering(rule)


def test_boosted_rankings_fail_on_the_quantiles_ranking_digraph(recorded):
    q = QRD.__new__(QRD)
    q.components = OrderedDict([("c1", {"rank": 1, "componentRanking": [1, 2]})])
    for rule in ("Copeland", "NetFlows", "Kohler", "x"):
        with pytest.raises(KeyError, match="subGraph"):
            q.computeBoostedRanking(rule)
        with pytest.raises(KeyError, match="subGraph"):
            q.computeBoostedOrdering(rule)


def test_errors_of_the_rule_class_propagate(monkeypatch):
    module = types.ModuleType("fossane")

    class Failing:
        def __init__(self, g):
            raise ValueError("no ranking")

    class NoAttribute:
        def __init__(self, g):
            pass

    module.CopelandOrder, module.NetFlowsOrder, module.KohlerOrder = Failing, NoAttribute, NoAttribute
    monkeypatch.setitem(sys.modules, "fossane", module)
    g = make([[1, 2]])
    with pytest.raises(ValueError, match="no ranking"):
        g.computeBoostedRanking()
    with pytest.raises(AttributeError, match="netFlowsOrder"):
        g.computeBoostedOrdering("NetFlows")


@pytest.mark.parametrize("rule", sorted(EXPECTED))
def test_fossane_rules_on_component_digraphs(rule):
    g = two()
    assert (g.computeBoostedRanking(rule), g.computeBoostedOrdering(rule)) == EXPECTED[rule]
    for r in g.components.values():
        assert set(vars(r["subGraph"])) == {"name", "actions", "order", "valuationdomain", "relation"}


def test_fossane_classes_on_random_digraphs():
    g = make(random_components(60, 4, seed=2), seed=5)
    for rule, cls, ranking, order in RULES:
        parts = []
        for r in g.components.values():
            ranked = getattr(fossane, cls)(r["subGraph"])
            assert sorted(getattr(ranked, ranking)) == sorted(r["subGraph"].actions)
            assert getattr(ranked, order) == getattr(ranked, ranking)[::-1]
            parts.append(getattr(ranked, ranking))
        assert g.computeBoostedRanking(rule) == [x for p in parts for x in p]


# ---- Determinateness -----------------------------------------------------------


def reference(g, in_percent=True, single=False):
    """The mean |r(x, y) - Med| through `relation`, the mean in single
    precision, the percentage divided in single or double precision."""
    vd = g.valuationdomain
    Max, Med = int(vd["max"]), int(vd["med"])
    keys = [int(k) for k in g.actions]
    total = sum(abs(int(g.relation(x, y) - Med)) for x in keys for y in keys if x != y)
    n = int(g.order)
    mean = f32(total / (n * (n - 1)))
    if not in_percent:
        return mean
    return (f32(mean / f32(Max - Med)) if single else mean / (Max - Med)) * 100.0


CountingQ = counting(QRD)


def quantiles(keys, ranking=None, vd=(-10, 0, 10), cls=QRD):
    q = cls.__new__(cls)
    q.valuationdomain = dict(zip(("min", "med", "max"), vd))
    q.actions = OrderedDict((k, {"name": str(k)}) for k in keys)
    q.order = len(keys)
    q.boostedRanking = list(keys) if ranking is None else ranking
    return q


@pytest.mark.parametrize("g, mean, percent", [
    (make([[1], [2]]), 10.0, 100.0),
    (make([[1, 2]], tables=[{1: {1: 0, 2: 4}, 2: {1: -6, 2: 0}}]), 5.0, 50.0),
    (make([[1, 2]], vmax=3, tables=[{1: {1: 0, 2: 1}, 2: {1: -1, 2: 0}}]), 1.0, 1.0 / 3 * 100.0),
    (make([[1, 2]], tables=[{1: {1: 0, 2: 0}, 2: {1: 0, 2: 0}}]), 0.0, 0.0),
    (make([[1, 2], [3]], tables=[{1: {2: 4}, 2: {1: -6}}, {}]), f32(50 / 6), f32(50 / 6) / 10 * 100.0),
    (quantiles([4, 2, 9]), 10.0, 100.0),
    (quantiles([4, 2, 9], ranking=(9, 2, 4.0)), 10.0, 100.0),
    (quantiles([1, 2], vd=(-1, 0, 3)), 2.0, f32(2 / f32(3)) * 100),
    (quantiles([5, 1, 3], ranking=[3, 7, 1, 3, 5], vd=(-4, 1, 6)), 5.0, f32(5 / f32(5)) * 100),
])
def test_determinateness_cases(g, mean, percent):
    assert g.computeDeterminateness(False) == mean
    assert g.computeDeterminateness() == g.computeDeterminateness(InPercent=True) == percent


def test_percentage_precision_is_the_class_methods():
    q = quantiles([1, 2], vd=(-1, 0, 3))
    assert q.computeDeterminateness() == f32(2 / f32(3)) * 100 != SIOD.computeDeterminateness(q)
    assert SIOD.computeDeterminateness(q) == 2 / 3 * 100


@pytest.mark.parametrize("seed", range(4))
def test_flat_reading_equals_the_call_road(seed):
    parts = random_components(40 + 7 * seed, 1 + seed, seed)
    g = make(parts, vmax=7 + seed, seed=seed)
    c = make(parts, vmax=7 + seed, seed=seed, cls=Counting)
    for p in (True, False):
        assert g.computeDeterminateness(p) == c.computeDeterminateness(p) == reference(g, p)
    n = g.order
    assert c.requests == 2 * n * (n - 1)
    keys = [k for p in parts for k in p]
    ranking = keys[::-1] + keys[:5]
    q, cq = quantiles(keys, ranking, vd=(-3, 1, 8)), quantiles(keys, ranking, vd=(-3, 1, 8), cls=CountingQ)
    for p in (True, False):
        assert q.computeDeterminateness(p) == cq.computeDeterminateness(p) == reference(q, p, single=True)
    assert cq.requests == 2 * n * (n - 1)


def test_saturated_relation_of_100000_actions():
    """Every pair at the maximum distance from the median: exactly 100.0,
    where a single-precision running sum would stall near 2^24 per term."""
    n, w = 100000, 10
    q = quantiles(list(range(1, n + 1)), vd=(-w, 0, w))
    assert q.computeDeterminateness() == 100.0 and q.computeDeterminateness(False) == float(w)
    g = SIOD.__new__(SIOD)
    g.valuationdomain = {"min": -w, "med": 0, "max": w}
    nd = len(str(n))
    keys = ["c%0*d" % (nd, i) for i in range(1, n + 1)]
    g.components = OrderedDict((k, {"rank": i}) for i, k in enumerate(keys, 1))
    g.actions = OrderedDict((i, {"name": str(i), "component": k}) for i, k in enumerate(keys, 1))
    g.order = n
    assert g.computeDeterminateness() == 100.0 and g.computeDeterminateness(InPercent=0) == float(w)


class Valued(SIOD):
    """Answers every pair with one value."""

    def relation(self, x, y):
        self.requests = getattr(self, "requests", 0) + 1
        return self.value


def test_determinateness_failures():
    for g in (make([[1]]), make([]), quantiles([3])):
        for p in (True, False):
            with pytest.raises(ZeroDivisionError, match="^float division$"):
                g.computeDeterminateness(p)
    g = make([[1], [2]])
    g.valuationdomain = {"min": 0, "med": 0, "max": 0}
    assert g.computeDeterminateness(False) == 0.0
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        g.computeDeterminateness()
    v = make([[1, 2, 3]], cls=Valued, value=4.7)
    assert v.computeDeterminateness(False) == 4.0
    for value, error, text in [("x", TypeError, "unsupported"), (2 ** 31, OverflowError, "value too large"),
                               (None, TypeError, "unsupported")]:
        v.value = value
        with pytest.raises(error, match=text):
            v.computeDeterminateness()
    for attribute, error in [("valuationdomain", AttributeError), ("actions", AttributeError),
                             ("order", AttributeError)]:
        v = make([[1, 2, 3]], cls=Valued, value=1)
        delattr(v, attribute)
        with pytest.raises(error):
            v.computeDeterminateness()
        assert not hasattr(v, "requests")
    v = make([[1, 2, 3]], cls=Valued, value=1)
    del v.valuationdomain["med"]
    with pytest.raises(KeyError):
        v.computeDeterminateness()
    assert not hasattr(v, "requests")
    v = make([[1, 2, 3]], cls=Valued, value=1, order=2 ** 31)
    with pytest.raises(OverflowError):
        v.computeDeterminateness()
    # The divisor comes from `order`, not from the pairs visited.
    v = make([[1, 2, 3]], cls=Valued, value=3, order=2)
    assert v.computeDeterminateness(False) == 9.0
    with pytest.raises(ValueError, match="^7 is not in list"):
        quantiles([1, 7, 2], ranking=[1, 2]).computeDeterminateness()
    g = make([[1, 2]])
    g.actions[2]["component"] = "c9"
    with pytest.raises(KeyError):
        g.computeDeterminateness()


# ---- On constructed objects --------------------------------------------------------


@pytest.mark.filterwarnings(FORK_WITH_FEEDER_THREAD)
@pytest.mark.usefixtures("fresh_lentivo_state")
@pytest.mark.parametrize("seed", [0, 2])
def test_built_objects(seed, tmp_path):
    import quillet

    t = quillet.cRandomPerformanceTableau(numberOfActions=60, numberOfCriteria=5, seed=seed)
    one = SIOD(t, quantiles=5)
    many = SIOD(t, quantiles=5, Threading=True, nbrOfCPUs=2, tempDir=str(tmp_path))
    # The constructor ranks every component by the same Copeland rule.
    assert one.computeBoostedRanking() == one.boostedRanking == many.computeBoostedRanking()
    for rule in ("NetFlows", "Kohler"):
        assert one.computeBoostedOrdering(rule) == many.computeBoostedOrdering(rule)
        assert sorted(one.computeBoostedRanking(rule)) == sorted(one.actions)
    assert one.computeDeterminateness() == many.computeDeterminateness() == reference(one)
    q = QRD(t, quantiles=5)
    assert q.computeDeterminateness(False) == reference(q, False)
    with pytest.raises(KeyError, match="subGraph"):
        q.computeBoostedRanking("Kohler")
