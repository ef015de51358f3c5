"""A second, deliberately plain pure-Python model of the integer relation kernel
and of the two criterion characteristic functions.

Written independently of the compiled code: every step is spelled out with
Python numbers, single precision being emulated by a round trip through the
4-byte IEEE format and signed 32-bit integers by an explicit range check.
"""

import struct

_INT32_MIN = -(2 ** 31)
_INT32_MAX = 2 ** 31 - 1


def f32(x):
    """Rounds a number (float, int or Decimal) to the nearest single-precision
    value, returned as a Python float."""
    return struct.unpack("f", struct.pack("f", float(x)))[0]


def i32(x):
    """Converts a number to a signed 32-bit integer, truncating toward zero."""
    if isinstance(x, float) or not isinstance(x, int):
        x = int(x)  # truncation toward zero for floats and Decimals
    if x < _INT32_MIN or x > _INT32_MAX:
        raise OverflowError("value outside the signed 32-bit range")
    return x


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


def _present(t32):
    return t32 > -1.0


def local_concordance(d, ind, wp, p):
    """The kernel's cascade; every argument already in single precision."""
    if _present(p):
        if d <= -p:
            return -1
        if _present(ind):
            return 1 if d >= -ind else 0
        if _present(wp):
            return 1 if d > -wp else 0
        return -1 if d < 0 else 1
    if _present(ind):
        return 1 if d >= -ind else -1
    if _present(wp):
        return 1 if d > -wp else -1
    return -1 if d < 0 else 1


def veto_characteristic(d, wv, v):
    if _present(v) and d <= -v:
        return 1
    if _present(wv) and d <= -wv:
        return 0
    return -1


def counter_veto_characteristic(d, wv, v):
    if _present(v) and d >= v:
        return 1
    if _present(wv) and d >= wv:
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
                       hasNoVeto=False, hasSymmetricThresholds=True, omax=None,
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
