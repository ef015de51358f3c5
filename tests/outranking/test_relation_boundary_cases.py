"""The compiled relation kernel and characteristic functions against the
independent pure-Python model, on many small random tableaux chosen to hit the
boundaries: values on and next to thresholds, equal performances, sloped
thresholds, weak kinds, missing values, zero, negative and fractional weights,
real and integer performances, integer and text keys."""

import random
from decimal import Decimal
from functools import partial

import pytest

import bivalor
from support import KINDS, NA, assert_same_as_twin, ordered
from support.digraphs import instance
from support.relation_reference import (
    compute_criterion_arguments,
    construct_relation,
    criterion_characteristic_arguments,
)

VALUES = [0.0, 0.1, 0.2, 0.3, 0.5, 0.7, 1.0, 1.5, 2.0, 2.5, 2.9, 3.0, 3.7, 5.0,
          7.9, 10.0, 12.5, 49.9, 50.0, 80.0, -0.1, -2.0, -3.7, -5.0, 99.99]
INTERCEPTS = [-2.0, -1.0, -1.0, 0.0, 0.0, 0.1, 0.2, 0.3, 0.5, 1.0, 1.5, 2.0, 2.5,
              3.0, 5.0, 10.0, 30.0]
SLOPES = [0.0, 0.0, 0.0, 0.1, 0.05, 0.01, 0.2, -0.1, 0.5]
WEIGHTS = [0, 1, 1, 2, 3, -1, -2, 1.5, 0.5, -2.5, 0.25]


def _number(rng, as_int):
    v = rng.choice(VALUES)
    return int(round(v)) if as_int else v


def boundary_parts(rng, text_keys=False):
    n = rng.randint(2, 5)
    m = rng.randint(1, 4)
    actions = [f"p{i}" if text_keys and i % 2 else i for i in range(1, n + 1)]
    as_int = rng.random() < 0.25
    criteria = {}
    evaluation = {}
    for j in range(m):
        c = f"g{j}"
        record = {"weight": rng.choice(WEIGHTS)}
        shape = rng.random()
        if shape < 0.1:
            pass  # no thresholds entry at all
        elif shape < 0.15:
            record["thresholds"] = {}
        else:
            thresholds = {}
            for kind in KINDS:
                if rng.random() < 0.55:
                    thresholds[kind] = (
                        int(rng.choice(INTERCEPTS)) if as_int else rng.choice(INTERCEPTS),
                        rng.choice(SLOPES),
                    )
            record["thresholds"] = thresholds
        criteria[c] = record
        row = {}
        base = _number(rng, as_int)
        for a in actions:
            u = rng.random()
            if u < 0.1:
                row[a] = rng.choice([NA, float(NA)])
            elif u < 0.35:
                row[a] = base  # equal performances
            elif u < 0.6 and "thresholds" in record and record["thresholds"]:
                # a performance on or next to a threshold away from `base`
                pair = rng.choice(list(record["thresholds"].values()))
                step = pair[0] + pair[1] * int(abs(base))
                row[a] = base + rng.choice([-1, 1]) * step + rng.choice([0, 0, 0.1, -0.1])
            else:
                row[a] = _number(rng, as_int)
        evaluation[c] = row
    return actions, criteria, evaluation


def strict(value):
    """A value with its type, so that 1 and 1.0 or 0.0 and -0.0 differ."""
    if isinstance(value, float):
        return (float, value.hex())
    if isinstance(value, tuple):
        return tuple(strict(v) for v in value)
    return (type(value), value)


SEEDS = list(range(300))


@pytest.mark.parametrize("seed", SEEDS)
def test_kernel_matches_reference(seed):
    rng = random.Random(seed)
    actions, criteria, evaluation = boundary_parts(rng, text_keys=seed % 5 == 0)
    g = instance(actions, criteria=criteria, evaluation=evaluation)
    for sym in (True, False):
        for no_veto in (False, True):
            got, error, _ = assert_same_as_twin(g._constructRelationSimple, partial(construct_relation, g),
                                                criteria, evaluation, hasNoVeto=no_veto, hasSymmetricThresholds=sym)
            assert error is None, (sym, no_veto, error)
            assert all(type(v) is int for row in got.values() for v in row.values())


@pytest.mark.parametrize("seed", SEEDS[:120])
def test_replaced_omax_sees_reference_lists(seed, monkeypatch):
    rng = random.Random(1000 + seed)
    actions, criteria, evaluation = boundary_parts(rng, text_keys=seed % 3 == 0)
    med = rng.choice([0, 0, 7])
    g = instance(actions, med=med, criteria=criteria, evaluation=evaluation)
    rows = actions[: rng.randint(0, len(actions))]
    cols = list(reversed(actions))
    if seed % 2:  # a mapping stands for its keys, a tuple can be iterated again
        rows, cols = dict.fromkeys(rows), tuple(cols)

    for sym in (True, False):
        seen = []

        def recording_omax(Med, omaxList, Debug=False):
            seen.append((strict(Med), [strict(v) for v in omaxList], Debug))
            return len(seen)

        monkeypatch.setattr(bivalor, "omax", recording_omax)
        got = g._constructRelationSimple(criteria, evaluation, rows, cols,
                                         False, True, sym, True)
        calls = seen
        seen = []
        want = construct_relation(g, criteria, evaluation, rows, cols,
                                  hasSymmetricThresholds=sym, omax=recording_omax,
                                  Debug=True)
        assert calls == seen
        assert ordered(got) == ordered(want)


@pytest.mark.parametrize("seed", SEEDS[:200])
def test_characteristic_functions_hand_on_reference_arguments(seed):
    rng = random.Random(5000 + seed)
    actions, criteria, evaluation = boundary_parts(rng)
    characteristics_match_reference(instance(actions, criteria=criteria, evaluation=evaluation), by_keyword=True)


def characteristics_match_reference(g, by_keyword):
    """Both characteristic functions hand _localConcordance the reference's
    arguments, for every criterion, pair of actions and threshold base;
    computeCriterionRelation is given the base by keyword or by position."""
    g._localConcordance = lambda *args: args
    characteristic = partial(criterion_characteristic_arguments, g)
    criterion_relation = partial(compute_criterion_arguments, g)
    for c in g.criteria:
        for a in g.actions:
            for b in g.actions:
                for sym in (True, False):
                    assert_same_as_twin(g.criterionCharacteristicFunction, characteristic, c, a, b, sym, view=strict)
                    if by_keyword:
                        assert_same_as_twin(g.computeCriterionRelation, criterion_relation, c, a, b,
                                            hasSymmetricThresholds=sym, view=strict)
                    else:
                        assert_same_as_twin(g.computeCriterionRelation, criterion_relation, c, a, b, sym, view=strict)


def _decimal_form(criteria, evaluation):
    dec = lambda v: Decimal(str(v)).quantize(Decimal("0.01"))
    dcrit = {}
    for c, r in criteria.items():
        d = {"weight": dec(r["weight"])}
        if "thresholds" in r:
            d["thresholds"] = {k: (dec(p[0]), dec(p[1])) for k, p in r["thresholds"].items()}
        dcrit[c] = d
    deval = {c: {a: dec(v) for a, v in row.items()} for c, row in evaluation.items()}
    return dcrit, deval


@pytest.mark.parametrize("seed", SEEDS[:80])
def test_exact_decimal_form_matches_reference(seed):
    rng = random.Random(9000 + seed)
    actions, criteria, evaluation = boundary_parts(rng)
    criteria, evaluation = _decimal_form(criteria, evaluation)
    g = instance(actions, criteria=criteria, evaluation=evaluation)
    _, error, _ = assert_same_as_twin(g._constructRelationSimple, partial(construct_relation, g), criteria, evaluation)
    assert error is None, error
    characteristics_match_reference(g, by_keyword=False)


def test_decimal_thresholds_with_row_base_fail_as_the_host_does():
    criteria = {"g": {"weight": Decimal("1"), "thresholds": {"pref": (Decimal("1"), Decimal("0.1"))}}}
    evaluation = {"g": {1: Decimal("5"), 2: Decimal("8")}}
    g = instance([1, 2], criteria=criteria, evaluation=evaluation)
    _, error, _ = assert_same_as_twin(g._constructRelationSimple, partial(construct_relation, g), criteria, evaluation,
                                      hasSymmetricThresholds=False)
    assert type(error) is TypeError


@pytest.mark.parametrize("thresholds, y, sym, expected", [
    # "pref" at the row performance 50 when thresholds are not symmetric (5.0),
    # at maxAB 55 otherwise (5.5, and "ind" 0.55 makes d = -5 a weak
    # preference); criterion h adds +1 in every case
    ({"pref": (0.0, 0.1), "ind": (0.0, 0.01)}, 55.0, True, 1),
    ({"pref": (0.0, 0.1), "ind": (0.0, 0.01)}, 55.0, False, 0),
    # "veto" always at maxAB 80 (32 > 30: no veto); at the row base 50 it
    # would be 20 and the veto would give -2
    ({"veto": (0.0, 0.4)}, 80.0, True, 0),
    ({"veto": (0.0, 0.4)}, 80.0, False, 0),
])
def test_threshold_bases(thresholds, y, sym, expected):
    criteria = {"g": {"weight": 1, "thresholds": thresholds}, "h": {"weight": 1}}
    evaluation = {"g": {1: 50.0, 2: y}, "h": {1: 1.0, 2: 0.0}}
    g = instance([1, 2], criteria=criteria, evaluation=evaluation)
    got, _, _ = assert_same_as_twin(g._constructRelationSimple, partial(construct_relation, g), criteria, evaluation,
                                    [1], [2], hasSymmetricThresholds=sym)
    assert got == {1: {2: expected}}
