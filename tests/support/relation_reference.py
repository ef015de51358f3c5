"""A plain-Python model of the integer relation kernel and of the two
criterion characteristic functions, the reference the compiled code must
match value for value.

Written from the definitions of the kernel, not from any implementation:
every step is spelled out with Python numbers, single precision emulated by
a round trip through the 4-byte IEEE format (f32) and signed 32-bit integers
by an explicit range check (i32).  The local concordance and the two veto
characteristics follow the definitions' tables, whose first row that applies
decides.  The rule that combines a pair's omaxList lies outside the kernel:
a caller may hand one in; by default it is nodara's omax, the one the kernel
calls."""

import nodara

from support import f32, i32


def _threshold(record, kind, base):
    """intercept + slope * base in the arithmetic of the stored values; -1 when
    the record has no thresholds mapping or no entry for the kind."""
    try:
        thresholds = record["thresholds"]
    except KeyError:
        return -1
    try:
        pair = thresholds[kind]
    except KeyError:
        return -1
    return pair[0] + pair[1] * base


def present(t32):
    """A threshold counts when its single-precision value exceeds -1."""
    return t32 > -1.0


def local_concordance(d, ind, wp, p):
    """lc0 of a difference d; every argument already in single precision.

    The definition's two tables, with and without a preference threshold,
    share their rows but for two: with one, d at or below -p is -1 first, and
    a failed indifference or weak-preference test gives 0 instead of -1."""
    if present(p) and d <= -p:
        return -1
    failed = 0 if present(p) else -1
    if present(ind):
        return 1 if d >= -ind else failed
    if present(wp):
        return 1 if d > -wp else failed
    return 1 if d >= 0 else -1


def veto_characteristic(d, wv, v):
    """1 (veto), 0 (weak veto) or -1 (none): the first row that applies."""
    if present(v) and d <= -v:
        return 1
    if present(wv) and d <= -wv:
        return 0
    return -1


def counter_veto_characteristic(d, wv, v):
    """1 (counter-veto), 0 (weak counter-veto) or -1 (none)."""
    if present(v) and d >= v:
        return 1
    if present(wv) and d >= wv:
        return 0
    return -1


def pair_omax_list(criteria, evaluation, a, b, NA, totalWeight,
                   hasSymmetricThresholds=True):
    """Returns omaxList = [concordance] + vetoes + negativeVetoes of (a, b)."""
    concordance = 0
    veto = {}
    negativeVeto = {}
    for c, r in criteria.items():
        x = evaluation[c][a]
        y = evaluation[c][b]
        if x == NA or y == NA:
            concordance = i32(concordance + 0 * r["weight"])
            veto[c] = -1
            negativeVeto[c] = -1
            continue
        maxAB = i32(max(abs(f32(x)), abs(f32(y))))
        rowBase = abs(f32(x))
        asymBase = maxAB if hasSymmetricThresholds else rowBase
        ind = _threshold(r, "ind", maxAB)
        wp = _threshold(r, "weakPreference", asymBase)
        p = _threshold(r, "pref", asymBase)
        w = r["weight"]
        d = x - y if w >= 0 else y - x
        d32 = f32(d)
        lc0 = local_concordance(d32, f32(ind), f32(wp), f32(p))
        concordance = i32(concordance + lc0 * w)
        wv = _threshold(r, "weakVeto", asymBase)
        v = _threshold(r, "veto", maxAB)
        wv32, v32 = f32(wv), f32(v)
        veto[c] = veto_characteristic(d32, wv32, v32)
        negativeVeto[c] = counter_veto_characteristic(d32, wv32, v32)
    vetoes = [-k * totalWeight for k in veto.values() if k in (0, 1)]
    negativeVetoes = [k * totalWeight for k in negativeVeto.values() if k in (0, 1)]
    return [concordance] + vetoes + negativeVetoes


def construct_relation(instance, criteria, evaluation, initial=None, terminal=None,
                       hasNoVeto=False, hasSymmetricThresholds=True, omax=nodara.omax,
                       Debug=False):
    """The whole kernel call; `omax` is the function that combines omaxList."""
    if initial is None:
        initial = instance.actions
    if terminal is None:
        terminal = instance.actions
    totalWeight = 0
    for r in criteria.values():
        totalWeight = totalWeight + abs(r["weight"])
    totalWeight = i32(totalWeight)
    Med = i32(instance.valuationdomain["med"])
    NA = instance.NA
    relation = {}
    for a in initial:
        row = relation[a] = {}
        for b in terminal:
            if a == b:
                row[b] = Med
                continue
            omaxList = pair_omax_list(criteria, evaluation, a, b, NA, totalWeight,
                                      hasSymmetricThresholds)
            row[b] = omaxList[0] if hasNoVeto else omax(Med, omaxList, Debug=Debug)
    return relation


def _guarded(step):
    try:
        return step()
    except Exception:
        return -1.0


def criterion_characteristic_arguments(instance, c, a, b, hasSymmetricThresholds=True):
    """criterionCharacteristicFunction: returns 0 for a missing performance, else
    the tuple of the four arguments handed to _localConcordance."""
    ea = f32(instance.evaluation[c][a])
    eb = f32(instance.evaluation[c][b])
    record = instance.criteria[c]
    if ea == instance.NA or eb == instance.NA:
        return 0
    base = max(abs(ea), abs(eb)) if hasSymmetricThresholds else abs(ea)

    def single(kind):
        pair = record["thresholds"][kind]
        return f32(f32(pair[0]) + f32(f32(pair[1]) * base))

    ind = _guarded(lambda: single("ind"))
    wp = _guarded(lambda: single("weakPreference"))

    def pref():
        pair = record["thresholds"]["pref"]
        return pair[0] + pair[1] * float(base)

    p = _guarded(pref)
    d = f32(ea - eb) if record["weight"] > 0 else f32(eb - ea)
    return (float(d), float(ind), float(wp), p)


def compute_criterion_arguments(instance, c, a, b, hasSymmetricThresholds=True):
    """computeCriterionRelation: returns 1 for equal keys, 0 for a missing
    performance, else the tuple of the four arguments of _localConcordance."""
    record = instance.criteria[c]
    NA = instance.NA
    if a == b:
        return 1
    x = instance.evaluation[c][a]
    y = instance.evaluation[c][b]
    if x == NA or y == NA:
        return 0
    if hasSymmetricThresholds:
        base = i32(max(abs(f32(x)), abs(f32(y))))
    else:
        base = abs(f32(x))

    def host(kind):
        pair = record["thresholds"][kind]
        return pair[0] + pair[1] * base

    ind = _guarded(lambda: host("ind"))
    wp = _guarded(lambda: host("weakPreference"))
    p = _guarded(lambda: host("pref"))
    return (x - y, ind, wp, p)
