"""The relation kernel _constructRelationSimple against the plain-Python
reference, the documented small cases, a caller's omax and the error order."""

import random
from collections import OrderedDict
from decimal import Decimal

import pytest

import bivalor
from support import TESTS, NoTruth, assert_same_as_twin, random_parts
from support.digraphs import G, instance
from support.relation_reference import construct_relation, pair_omax_list

KERNEL = G._constructRelationSimple


def kernel(inst, criteria, evaluation, initial, terminal, **kw):
    return KERNEL(inst, criteria, evaluation, initial, terminal, **kw)


def matches_reference(*args, **kw):
    """The kernel's relation for these arguments is the reference's: equal
    values, in the same row and column order.  Returns it."""
    relation, error, _ = assert_same_as_twin(KERNEL, construct_relation, *args, **kw)
    assert error is None, error
    return relation


@pytest.mark.parametrize("symmetric", [True, False])
@pytest.mark.parametrize("no_veto", [False, True])
@pytest.mark.parametrize("text_keys", [False, True])
def test_random_tableaux_match_reference(symmetric, no_veto, text_keys):
    rng = random.Random(hash((symmetric, no_veto, text_keys)) & 0xFFFF)
    for trial in range(120):
        n = rng.randint(0, 9)
        keys = ["k%d" % i for i in range(n)] if text_keys else list(range(1, n + 1))
        criteria, evaluation = random_parts(rng, keys, rng.randint(0, 6))
        rows = rng.sample(keys, rng.randint(0, n))
        cols = keys[:] if rng.random() < 0.5 else rng.sample(keys, rng.randint(0, n))
        if keys and rng.random() < 0.3:
            cols.append(rng.choice(keys))  # a repeated column key
        matches_reference(instance(keys), criteria, evaluation, rows, cols, hasNoVeto=no_veto,
                          hasSymmetricThresholds=symmetric)


@pytest.mark.parametrize("n", [1, 2, 9, 60])
def test_large_weights_match_reference(n):
    # A valuation domain of some 60,000 values: far more than the cells of
    # the smaller relations, as many as a sixtieth of the larger one's.
    rng = random.Random(n)
    keys = list(range(1, n + 1))
    criteria, evaluation = random_parts(rng, keys, 4, kinds_rate=0.8)
    for record in criteria.values():
        record["weight"] = rng.choice([-1, 1]) * rng.randint(5000, 9000)
    rows = keys + keys[:1]
    matches_reference(instance(keys), criteria, evaluation, rows, keys)


# 2^16 + 1 columns: the pipeline's blocks hold 3 rows (its budget of 2^18
# cells), so these row counts end inside the first block, at its end, one row
# into the second, at the second's end and one row into the third.
WIDE = (1 << 16) + 1


@pytest.fixture(scope="module")
def wide_tableau():
    rng = random.Random(11)
    keys = list(range(1, WIDE + 1))
    criteria = OrderedDict(
        ("g%d" % c, {"weight": 1 + c, "thresholds": {"ind": (1.0, 0.0), "pref": (3.0, 0.0), "veto": (60.0, 0.0)}})
        for c in range(2))
    evaluation = {g: {x: round(rng.uniform(0, 100), 1) for x in keys} for g in criteria}
    return keys, criteria, evaluation


@pytest.mark.parametrize("n", [1, 2, 3, 4, 6, 7])
def test_rows_across_blocks_match_reference(wide_tableau, n):
    keys, criteria, evaluation = wide_tableau
    inst = instance(keys)
    rows = random.Random(n).sample(keys, n)
    got = kernel(inst, criteria, evaluation, rows, keys)
    assert list(got) == rows
    # Every row as a call of its own (one block), and the reference on
    # columns spread over the whole width.
    for x in rows:
        assert got[x] == kernel(inst, criteria, evaluation, [x], keys)[x]
    cols = keys[:5] + keys[-5:] + random.Random(-n).sample(keys, 40)
    ref = construct_relation(inst, criteria, evaluation, rows, cols)
    assert {x: {y: got[x][y] for y in cols} for x in rows} == ref


def test_ordered_records_and_thresholds_match_reference():
    # The generators store thresholds (and may store records) in OrderedDicts.
    rng = random.Random(7)
    for trial in range(60):
        keys = list(range(1, rng.randint(1, 9) + 1))
        criteria, evaluation = random_parts(rng, keys, rng.randint(1, 5))
        ordered = OrderedDict(
            (g, OrderedDict((k, OrderedDict(v) if k == "thresholds" else v) for k, v in rec.items()))
            for g, rec in criteria.items()
        )
        rows = {x: OrderedDict(r) for x, r in evaluation.items()}
        _, error, _ = assert_same_as_twin(lambda: kernel(instance(keys), ordered, rows, keys, keys),
                                          lambda: construct_relation(instance(keys), criteria, evaluation, keys, keys))
        assert error is None, error


def test_none_lists_are_the_actions_and_equal_keys_get_med():
    rng = random.Random(7)
    keys = [1, 2, 3, 4]
    criteria, evaluation = random_parts(rng, keys, 3)
    inst = instance(keys, med=2)
    got = matches_reference(inst, criteria, evaluation, None, None)
    assert list(got) == keys
    assert all(got[x][x] == 2 for x in keys)
    # 1.0 equals 1: the pair takes Med and reads no performance of 1.0.
    got = kernel(inst, criteria, evaluation, [1, 2], [1.0, 3])
    assert got[1][1.0] == 2


def test_pair_of_equal_keys_reads_nothing():
    crit = {"g": {"weight": 1}}
    assert kernel(instance(), crit, {"g": {}}, [9], [9]) == {9: {9: 0}}
    assert kernel(instance(), crit, {}, [], [1, 2]) == {}
    assert kernel(instance(), crit, {}, [1, 2], []) == {1: {}, 2: {}}


def one_criterion(x, y, thresholds, weight=1, symmetric=True):
    """Value of (a, b) with hasNoVeto: the criterion's lc0 * weight."""
    crit = {"g": {"weight": weight, "thresholds": thresholds}}
    ev = {"g": {"a": x, "b": y}}
    return kernel(instance(), crit, ev, ["a"], ["b"], hasNoVeto=True, hasSymmetricThresholds=symmetric)["a"]["b"]


@pytest.mark.parametrize(
    "x, y, thresholds, symmetric, expected",
    [
        (0.0, 10.0, {"pref": (10.0, 0.0)}, True, -1),
        (0.0, 5.0, {"pref": (10.0, 0.0)}, True, -1),
        (5.0, 5.0, {"pref": (10.0, 0.0)}, True, 1),
        (0.0, 2.0, {"ind": (2.0, 0.0)}, True, 1),
        (0.0, 3.0, {"ind": (2.0, 0.0)}, True, -1),
        (0.0, 3.0, {"ind": (2.0, 0.0), "pref": (5.0, 0.0)}, True, 0),
        (0.0, 5.0, {"ind": (2.0, 0.0), "pref": (5.0, 0.0)}, True, -1),
        (0.0, 2.0, {"weakPreference": (2.0, 0.0), "pref": (5.0, 0.0)}, True, 0),
        (0.0, 1.0, {"weakPreference": (2.0, 0.0), "pref": (5.0, 0.0)}, True, 1),
        (4.0, 4.0, {"weakPreference": (0.0, 0.0)}, True, -1),  # a threshold of 0 is present
        (4.0, 4.0, {"weakPreference": (-1.0, 0.0)}, True, 1),  # exactly -1 counts as absent
        (-3.7, 2.9, {"ind": (0.0, 2.0)}, True, -1),  # maxAB 3: ind 6 < 6.6
        (-3.7, 2.9, {"ind": (0.0, 2.5)}, True, 1),  # ind 7.5
        (50.0, 80.0, {"ind": (29.0, 0.0), "pref": (25.0, 0.1)}, False, -1),  # pref at x: 30
        (50.0, 80.0, {"ind": (29.0, 0.0), "pref": (25.0, 0.1)}, True, 0),  # pref at maxAB: 33
        (50.0, 80.0, {"ind": (0.0, 0.375)}, False, 1),  # ind stays at maxAB = 80
    ],
)
def test_local_concordance_cases(x, y, thresholds, symmetric, expected):
    assert one_criterion(x, y, thresholds, symmetric=symmetric) == expected


def test_negative_and_fractional_weights():
    assert one_criterion(10.0, 0.0, {}, weight=-1) == 1  # d = y - x = -10: lc0 -1, times -1
    assert one_criterion(0.0, 10.0, {}, weight=-1) == -1
    crit = OrderedDict([("g1", {"weight": 1.5}), ("g2", {"weight": 1.5})])
    ev = {"g1": {1: 5.0, 2: 1.0}, "g2": {1: 5.0, 2: 1.0}}
    # 0 + 1.5 -> 1, then 1 + 1.5 -> 2 (truncated after each addition); totalWeight 3
    assert kernel(instance(), crit, ev, [1], [2], hasNoVeto=True) == {1: {2: 2}}
    assert pair_omax_list(crit, ev, 1, 2, -999, 3, True) == [2]


@pytest.mark.parametrize(
    "x, y, thresholds, expected",
    [
        (0.0, 50.0, {"veto": (50.0, 0.0)}, [-3, -3]),
        (50.0, 0.0, {"veto": (50.0, 0.0)}, [3, 3]),
        (0.0, 30.0, {"weakVeto": (30.0, 0.0)}, [-3, 0]),
        (0.0, 29.0, {"weakVeto": (30.0, 0.0)}, [-3]),
        (-999, 50.0, {"veto": (1.0, 0.0)}, [0]),  # a missing value gives no term
    ],
)
def test_veto_terms(recorded_omax, x, y, thresholds, expected):
    crit = {"g": {"weight": 3, "thresholds": thresholds}}
    kernel(instance(), crit, {"g": {1: x, 2: y}}, [1], [2], Debug=True)
    assert recorded_omax == [(0, expected, True)]


def test_terms_in_criterion_order_and_zero_weight(recorded_omax):
    crit = OrderedDict(
        [
            ("g1", {"weight": 2}),
            ("g2", {"weight": 0, "thresholds": {"veto": (10.0, 0.0)}}),
            ("g3", {"weight": 2, "thresholds": {"weakVeto": (10.0, 0.0)}}),
        ]
    )
    ev = {"g1": {1: 0.0, 2: 1.0}, "g2": {1: 0.0, 2: 20.0}, "g3": {1: 20.0, 2: 0.0}}
    got = kernel(instance(), crit, ev, [1], [2])
    assert recorded_omax == [(0, [0, -4, 0], False)]  # concordance -2 + 0 + 2
    assert got == {1: {2: -4}}  # only the veto lies below Med


@pytest.mark.parametrize("symmetric", [True, False])
def test_replaced_omax_sees_every_pair(recorded_omax, symmetric):
    rng = random.Random(11)
    keys = list(range(1, 8))
    criteria, evaluation = random_parts(rng, keys, 5, kinds_rate=0.8)
    tw = int(sum(abs(r["weight"]) for r in criteria.values()))
    matches_reference(instance(keys), criteria, evaluation, keys, keys, hasSymmetricThresholds=symmetric)
    expected = [
        (0, pair_omax_list(criteria, evaluation, a, b, -999, tw, symmetric), False)
        for a in keys
        for b in keys
        if a != b
    ]
    assert recorded_omax == expected


def test_replaced_omax_result_is_stored_unchanged(monkeypatch):
    monkeypatch.setattr(bivalor, "omax", lambda Med, omaxList, Debug=False: "v")
    crit = {"g": {"weight": 1}}
    got = kernel(instance(), crit, {"g": {1: 1.0, 2: 2.0}}, [1, 2], [1, 2])
    assert got == {1: {1: 0, 2: "v"}, 2: {1: "v", 2: 0}}


def test_missing_performance_fails_at_first_pair_needing_it(recorded_omax):
    crit = OrderedDict([("g1", {"weight": 1}), ("g2", {"weight": 1})])
    ev = {"g1": {1: 1.0, 2: 2.0, 3: 3.0}, "g2": {1: 1.0, 2: 2.0}}
    with pytest.raises(KeyError) as err:
        kernel(instance(), crit, ev, [1, 2, 3], [1, 2, 3])
    assert err.value.args == (3,)
    # pairs (1,2) and (2,1) came before (1,3)
    assert len(recorded_omax) == 1
    with pytest.raises(KeyError) as err:
        kernel(instance(), crit, {"g1": ev["g1"]}, [1, 2], [1, 2])
    assert err.value.args == ("g2",)


def test_faults_before_any_pair(recorded_omax, monkeypatch):
    ev = {"g": {1: 1.0, 2: 2.0}}
    with pytest.raises(KeyError, match="weight"):
        kernel(instance(), {"g": {"name": "g"}}, ev, [1], [2])
    with pytest.raises(TypeError):
        kernel(instance(), {"g": {"weight": "x"}}, ev, [1], [2])
    with pytest.raises(OverflowError):
        kernel(instance(), {"g": {"weight": 2**31}}, ev, [1], [2])
    inst = instance()
    del inst.NA
    with pytest.raises(AttributeError):
        kernel(inst, {"g": {"weight": 1}}, ev, [1], [2])
    with pytest.raises(AttributeError):
        kernel(G.__new__(G), {}, ev, None, [2])  # no actions
    with pytest.raises(TypeError):
        kernel(instance(), {"g": {"weight": 1}}, ev, [1], [2], hasNoVeto=NoTruth(TypeError))
    assert recorded_omax == []


def test_malformed_thresholds_fail(recorded_omax):
    ev = {"g": {1: 1.0, 2: 2.0}}
    with pytest.raises(TypeError):
        kernel(instance(), {"g": {"weight": 1, "thresholds": ["ind"]}}, ev, [1], [2])
    with pytest.raises(IndexError):
        kernel(instance(), {"g": {"weight": 1, "thresholds": {"ind": (1.0,)}}}, ev, [1], [2])
    # ... but only where a pair reads them: a missing value reads no threshold
    ev_na = {"g": {1: -999, 2: 2.0}}
    assert kernel(instance(), {"g": {"weight": 1, "thresholds": ["ind"]}}, ev_na, [1], [2], hasNoVeto=True) == {1: {2: 0}}


def test_missing_omax_is_a_name_error(monkeypatch):
    monkeypatch.delattr(bivalor, "omax")
    crit = {"g": {"weight": 1}}
    ev = {"g": {1: 1.0, 2: 2.0}}
    with pytest.raises(NameError):
        kernel(instance(), crit, ev, [1], [2])
    assert kernel(instance(), crit, ev, [1], [2], hasNoVeto=True) == {1: {2: -1}}
    assert kernel(instance(), crit, ev, [1], [1]) == {1: {1: 0}}


def decimal_parts(criteria, evaluation):
    crit = OrderedDict()
    for g, r in criteria.items():
        r2 = dict(r, weight=Decimal(str(r["weight"])))
        if "thresholds" in r:
            r2["thresholds"] = {k: (Decimal(str(a)), Decimal(str(b))) for k, (a, b) in r["thresholds"].items()}
        crit[g] = r2
    ev = {g: {x: (v if v == -999 else Decimal(str(v))) for x, v in row.items()} for g, row in evaluation.items()}
    return crit, ev


def test_standard_form_decimals_match_reference():
    rng = random.Random(3)
    for trial in range(40):
        keys = list(range(1, rng.randint(2, 7)))
        criteria, evaluation = decimal_parts(*random_parts(rng, keys, rng.randint(1, 5)))
        matches_reference(instance(keys), criteria, evaluation, keys, keys)


def test_standard_form_with_row_thresholds_fails_on_decimals():
    crit = {"g": {"weight": Decimal("1"), "thresholds": {"pref": (Decimal("1"), Decimal("0.1"))}}}
    ev = {"g": {1: Decimal("1.0"), 2: Decimal("2.0")}}
    with pytest.raises(TypeError):
        kernel(instance(), crit, ev, [1], [2], hasSymmetricThresholds=False)
    # at maxAB = 2 the decimal pref is 1.2: d = -1 is no strict preference
    assert kernel(instance(), crit, ev, [1], [2], hasNoVeto=True) == {1: {2: -1}}


def test_kernel_changes_nothing():
    rng = random.Random(5)
    keys = [1, 2, 3]
    criteria, evaluation = random_parts(rng, keys, 3)
    import copy

    before = copy.deepcopy((criteria, evaluation))
    inst = instance(keys)
    attrs = dict(vars(inst))
    kernel(inst, criteria, evaluation, keys, keys)
    assert (criteria, evaluation) == before
    assert vars(inst) == attrs


INTERRUPT_CHILD = r"""
import os, signal, sys, time
from collections import OrderedDict
import bivalor
from support.digraphs import instance

# Many actions for few criteria: the tableau's reading, before the first
# check for signals, is a small part of the call.
n, nc = 1000, 400
keys = list(range(n))
criteria = OrderedDict(
    ("g%d" % c, {"weight": 1 + c % 5,
                 "thresholds": {"ind": (1.0, 0.05), "pref": (2.0, 0.1), "veto": (30.0, 0.2)}})
    for c in range(nc))
evaluation = {g: {x: (x * 7 + c * 13) % 101 for x in keys} for c, g in enumerate(criteria)}
inst = instance(keys)
kernel = bivalor.IntegerBipolarOutrankingDigraph._constructRelationSimple

# CPU time of this process (all its threads), which other processes on the
# machine do not change: the signal comes after a twentieth of the CPU time of a
# whole call, and the interrupted call's CPU time is compared with it.
t0 = time.process_time()
kernel(inst, criteria, evaluation, keys, keys)
whole = time.process_time() - t0

def stop(*args):
    raise KeyboardInterrupt
signal.signal(signal.SIGPROF, stop)
signal.setitimer(signal.ITIMER_PROF, whole / 20)
t0 = time.process_time()
try:
    kernel(inst, criteria, evaluation, keys, keys)
    print("finished")
except KeyboardInterrupt:
    print("interrupted %.3f" % ((time.process_time() - t0) / whole))
"""


def test_a_signal_stops_a_long_kernel_call(tmp_path):
    """The handler's KeyboardInterrupt ends the call early, between blocks."""
    import os
    import subprocess
    import sys

    env = dict(os.environ, PYTHONPATH=os.pathsep.join([TESTS] + sys.path))
    env.pop("TARQUELL_PARALLEL_TEST", None)
    out = subprocess.run([sys.executable, "-c", INTERRUPT_CHILD], capture_output=True, text=True, timeout=300,
                         env=env, cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    word, *ratio = out.stdout.split()
    assert word == "interrupted"
    assert float(ratio[0]) < 0.6
