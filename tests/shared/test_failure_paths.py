"""What the reports and readers do when a caller's object fails: a switch is
tested for truth only where it decides something, a printed text is written
whole or item by item as print() writes it, and a pair is read by
subscription of its items 0 and 1."""

from collections import OrderedDict

import pytest

import quillet
from support import NoTruth, captured, tableau_of
from support.digraphs import G, instance


class NoText:
    """A value, or a key, whose text form fails."""

    def __str__(self):
        raise LookupError("no text")

    __repr__ = __str__


class NoTextNumber(float):
    """A number whose text form fails."""

    def __str__(self):
        raise LookupError("no text")


def Pair(a, b):
    """A pair that only subscription reads: the plain mapping {0: a, 1: b}."""
    return {0: a, 1: b}


def five_everywhere(criteria=(), actions=(), thresholds=None, NA=None, **extra):
    """A big-data tableau of the given criterion keys and integer action keys,
    every performance 5.0."""
    records = [(g, {"name": "c%s" % i, "weight": 1, "scale": (0, 10), "thresholds": dict(thresholds or {})})
               for i, g in enumerate(criteria)]
    return tableau_of(actions, records, {g: {x: 5.0 for x in actions} for g in criteria}, NA=NA, **extra)


CRIT_HEAD = "*----  criteria -----*\n"
G1_HEAD = "g1 'c0'\n  Scale = (0, 10)\n"
ACTIONS_HEAD = "*----- show decision action --------------*\n"


# ---- a switch is tested for truth where it decides something -------------------

@pytest.mark.parametrize("call, printed, error", [
    # No criterion: neither switch decides anything.
    (lambda: five_everywhere().showCriteria(IntegerWeights=NoTruth(LookupError)), CRIT_HEAD, None),
    (lambda: five_everywhere().showCriteria(Debug=NoTruth(LookupError)), CRIT_HEAD, None),
    # No threshold: Debug decides nothing.
    (lambda: five_everywhere(["g1"]).showCriteria(Debug=NoTruth(LookupError)), CRIT_HEAD + G1_HEAD + "  Weight = 1 \n\n", None),
    # A threshold: the failing test ends the formulas silently, as any failure there.
    (lambda: five_everywhere(["g1"], thresholds={"ind": (1.0, 0.0)}).showCriteria(Debug=NoTruth(LookupError)),
     CRIT_HEAD + G1_HEAD + "  Weight = 1 \n\n", None),
    # IntegerWeights fails at the weight line, after the name and scale lines.
    (lambda: five_everywhere(["g1"]).showCriteria(IntegerWeights=NoTruth(LookupError)), CRIT_HEAD + G1_HEAD, LookupError),
    # Alphabetic is tested where the keys are sorted, after the header.
    (lambda: instance([2, 1]).showActions(Alphabetic=NoTruth(LookupError)), ACTIONS_HEAD, LookupError),
    (lambda: instance([]).showActions(Alphabetic=NoTruth(LookupError)), ACTIONS_HEAD, LookupError),
], ids=["criteria-no-criterion-weights", "criteria-no-criterion-debug", "criteria-no-threshold-debug",
        "criteria-threshold-debug", "criteria-weight-line", "actions-sort", "actions-empty"])
def test_switch_tested_where_used(call, printed, error):
    result, e, out = captured(call)
    assert result is None
    assert out == printed
    assert (e is None) if error is None else isinstance(e, error)


# ---- a text that is printed whole is not printed in pieces -----------------------

PERF_HEAD = "*----  performance tableau -----*\n"
ROWS_RULE = "\n----------|" + "-" * 41 + "\n"
COLS_RULE = "\n---------|" + "-" * 41 + "\n"


def without(t, record, key):
    del record[key]
    return t


def criterion_key_without_text():
    t = five_everywhere(["g1"], [1])
    t.criteria = OrderedDict([(NoText(), t.criteria["g1"])])
    return t


@pytest.mark.parametrize("make, kwargs, printed, error", [
    # Row label "   '" + name + "'   |": an action without a name.
    (lambda: (lambda t: without(t, t.actions[1], "name"))(five_everywhere(["g1"], [1])), {},
     PERF_HEAD + "  Criteria|  'g1'   \nActions\\  |    1    " + ROWS_RULE, KeyError),
    # Column title "'" + key + "'  ": a criterion key without a text form.
    (criterion_key_without_text, {}, PERF_HEAD + "  Criteria|  ", LookupError),
    # Transposed column title "'" + name + "'  ": an action without a name.
    (lambda: (lambda t: without(t, t.actions[1], "name"))(five_everywhere(["g1"], [1])), {"Transposed": True},
     PERF_HEAD + "criteria | weights | ", KeyError),
    # Transposed row label "   '" + key + "'  |   " + weight + "   | ": a criterion without a weight
    # (the weights line is not printed in this layout).
    (lambda: (lambda t: without(t, t.criteria["g1"], "weight"))(five_everywhere(["g1"], [1])), {"Transposed": True},
     PERF_HEAD + "criteria | weights | 'a1'   " + COLS_RULE, KeyError),
    # The same with a weight whose text form fails.
    (lambda: (lambda t: t.criteria["g1"].update(weight=NoText()) or t)(five_everywhere(["g1"], [1])), {"Transposed": True},
     PERF_HEAD + "criteria | weights | 'a1'   " + COLS_RULE, LookupError),
], ids=["row-label", "column-title", "transposed-column-title", "transposed-row-label", "transposed-weight-text"])
def test_label_printed_whole(make, kwargs, printed, error):
    t = make()
    result, e, out = captured(t.showPerformanceTableau, **kwargs)
    assert result is None
    assert isinstance(e, error)
    assert out == printed


# ---- a line of several items is written item by item, as print() writes it ------

def actions_digraph(record):
    g = instance([1])
    g.actions[1] = record
    return g


@pytest.mark.parametrize("call, printed, error", [
    # showActions prints its lines as print(label, value).
    (lambda: actions_digraph({"name": NoText()}).showActions(), ACTIONS_HEAD + "key:  1\n  name:       ", LookupError),
    (lambda: actions_digraph({"name": "n", "shortName": NoText()}).showActions(),
     ACTIONS_HEAD + "key:  1\n  short name: ", LookupError),
    (lambda: actions_digraph({"name": "n", "comment": NoText()}).showActions(),
     ACTIONS_HEAD + "key:  1\n  name:       n\n  comment:    ", LookupError),
    # The criteria report's debug line print("-->>>", kind, a, b) stops inside the
    # silently ended formulas.
    (lambda: five_everywhere(["g1"], thresholds={"ind": (1.0, NoText())}).showCriteria(Debug=True),
     CRIT_HEAD + G1_HEAD + "  Weight = 1 \n-->>> ind 1.0 \n", None),
], ids=["actions-name", "actions-short-name", "actions-comment", "criteria-debug"])
def test_items_written_one_by_one(call, printed, error):
    result, e, out = captured(call)
    assert result is None
    assert out == printed
    assert (e is None) if error is None else isinstance(e, error)


def test_normalization_debug_line_written_item_by_item(capsys):
    t = five_everywhere(["g1"], [1], NA=-999)
    t.criteria["g1"]["scale"] = (0, NoTextNumber(10.0))
    with pytest.raises(LookupError):
        t.normalizeEvaluations(Debug=True)
    assert capsys.readouterr().out == "lowValue 0.0 amplitude 100.0\n-->> g, glow, ghigh, gamp g1 0 "


def test_generator_debug_line_written_item_by_item(capsys):
    class Mode(list):
        def __str__(self):
            raise LookupError("no text")

    with pytest.raises(LookupError):
        quillet.cRandomCBPerformanceTableau(numberOfActions=2, numberOfCriteria=2, commonMode=Mode(["beta"]),
                                            seed=1, Debug=True)
    assert capsys.readouterr().out.endswith("commonMode =  ")


# ---- a pair is read by subscription of its items 0 and 1 --------------------------

def weights(t):
    return [c["weight"] for c in t.criteria.values()]


def thresholds(t):
    return [dict(c["thresholds"]) for c in t.criteria.values()]


@pytest.mark.parametrize("make, read", [
    (lambda ws: quillet.cRandomPerformanceTableau(numberOfActions=2, numberOfCriteria=4, weightDistribution="fixed",
                                                  weightScale=ws, seed=1), weights),
    (lambda ws: quillet.cRandomPerformanceTableau(numberOfActions=2, numberOfCriteria=4, weightDistribution="random",
                                                  weightScale=ws, seed=1), weights),
    (lambda ws: quillet.cRandomRankPerformanceTableau(numberOfActions=2, numberOfCriteria=4,
                                                      weightDistribution="random", weightScale=ws, seed=1), weights),
    (lambda ws: quillet.cRandomCBPerformanceTableau(numberOfActions=2, numberOfCriteria=4, weightDistribution="fixed",
                                                    weightScale=ws, seed=1), weights),
    (lambda ws: quillet.cRandomCBPerformanceTableau(numberOfActions=2, numberOfCriteria=4,
                                                    weightDistribution="random", weightScale=ws, seed=1), weights),
    (lambda sc: quillet.cRandomPerformanceTableau(numberOfActions=3, numberOfCriteria=2, commonScale=sc, seed=1),
     lambda t: (t.evaluation, thresholds(t))),
    (lambda sc: quillet.cRandomPerformanceTableau(numberOfActions=3, numberOfCriteria=2, commonScale=sc,
                                                  commonMode=["normal", None, None], seed=1), lambda t: t.evaluation),
    (lambda p: quillet.cRandomRankPerformanceTableau(numberOfActions=3, numberOfCriteria=2, seed=1,
                                                     commonThresholds={"ind": p, "pref": (2, 0), "veto": (3, 0)}),
     thresholds),
], ids=["standard-fixed-weights", "standard-random-weights", "rank-random-weights", "cb-fixed-weights",
        "cb-random-weights", "standard-scale", "standard-scale-normal", "rank-thresholds"])
def test_generator_pairs_by_subscription(make, read):
    as_tuple = make((2, 5))
    as_mapping = make(Pair(2, 5))
    assert read(as_mapping) == read(as_tuple)


def test_rank_thresholds_mapping_pair_is_not_the_default():
    t = quillet.cRandomRankPerformanceTableau(numberOfActions=3, numberOfCriteria=1, seed=1,
                                              commonThresholds={"ind": Pair(0, 0), "pref": Pair(2, 0),
                                                                "veto": Pair(5, 0)})
    assert t.criteria["g1"]["thresholds"] == {"ind": (0, 0), "pref": (2, 0), "veto": (5, 0)}


def relation_of(pair):
    criteria = {"g": {"weight": 1, "thresholds": {"ind": pair}}}
    evaluation = {"g": {1: 10.0, 2: 11.0}}
    return G._constructRelationSimple(instance([1, 2]), criteria, evaluation, [1, 2], [1, 2], hasNoVeto=True)


def characteristic_of(method, pair):
    g = G.__new__(G)
    g.NA = -999
    g.criteria = {"g": {"weight": 1, "thresholds": {"ind": pair}}}
    g.evaluation = {"g": {"a": 10.0, "b": 11.0}}
    calls = []
    g._localConcordance = lambda *args: calls.append(args) or 0
    getattr(g, method)("g", "a", "b")
    return calls


@pytest.mark.parametrize("read", [
    relation_of,
    lambda pair: characteristic_of("criterionCharacteristicFunction", pair),
    lambda pair: characteristic_of("computeCriterionRelation", pair),
], ids=["relation-kernel", "criterionCharacteristicFunction", "computeCriterionRelation"])
def test_threshold_pairs_by_subscription(read):
    expected = read((2.0, 0.0))
    assert read(Pair(2.0, 0.0)) == expected
    assert read(Pair(0.0, 0.0)) != expected  # the pair is read, not taken as absent
