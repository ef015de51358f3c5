"""A plain-Python reading of the integer outranking relation kernel, used by
the tests as the reference the compiled kernel must match value for value."""

import struct

KINDS = ("ind", "weakPreference", "pref", "weakVeto", "veto")


def f32(v):
    """v rounded to single precision (through a double, like the kernel)."""
    return struct.unpack("f", struct.pack("f", float(v)))[0]


def i32(v):
    v = int(v)
    if not -(2**31) <= v < 2**31:
        raise OverflowError("value too large to convert to int")
    return v


def threshold(record, kind, base):
    try:
        pair = record["thresholds"][kind]
    except KeyError:
        return -1.0
    return f32(pair[0] + pair[1] * base)


def local_concordance(d, ind, wp, p):
    if p > -1:
        if d <= -p:
            return -1
        if ind > -1:
            return 1 if d >= -ind else 0
        if wp > -1:
            return 1 if d > -wp else 0
        return -1 if d < 0 else 1
    if ind > -1:
        return 1 if d >= -ind else -1
    if wp > -1:
        return 1 if d > -wp else -1
    return -1 if d < 0 else 1


def pair_terms(criteria, evaluation, a, b, NA, tw, symmetric):
    """(concordance, omaxList) of the pair (a, b)."""
    concordance = 0
    vetoes, negative = [], []
    for c, r in criteria.items():
        x = evaluation[c][a]
        y = evaluation[c][b]
        if x == NA or y == NA:
            continue
        xf, yf = f32(x), f32(y)
        maxAB = i32(max(abs(xf), abs(yf)))
        rowbase = maxAB if symmetric else abs(xf)
        ind = threshold(r, "ind", maxAB)
        wp = threshold(r, "weakPreference", rowbase)
        p = threshold(r, "pref", rowbase)
        d = f32(x - y if r["weight"] >= 0 else y - x)
        lc0 = local_concordance(d, ind, wp, p)
        concordance = i32(concordance + lc0 * r["weight"])
        wv = threshold(r, "weakVeto", rowbase)
        v = threshold(r, "veto", maxAB)
        if v > -1 and d <= -v:
            vetoes.append(-1 * tw)
        elif wv > -1 and d <= -wv:
            vetoes.append(0)
        if v > -1 and d >= v:
            negative.append(tw)
        elif wv > -1 and d >= wv:
            negative.append(0)
    return concordance, [concordance] + vetoes + negative


def omax(Med, omaxList):
    above = [x for x in omaxList if x > Med]
    below = [x for x in omaxList if x < Med]
    if above and below:
        return Med
    if above:
        return max(above)
    if below:
        return min(below)
    return Med


def relation(criteria, evaluation, initial, terminal, NA, Med=0, hasNoVeto=False, hasSymmetricThresholds=True):
    tw = i32(sum(abs(r["weight"]) for r in criteria.values()))
    result = {}
    for a in initial:
        row = result[a] = {}
        for b in terminal:
            if a == b:
                row[b] = Med
                continue
            conc, lst = pair_terms(criteria, evaluation, a, b, NA, tw, hasSymmetricThresholds)
            row[b] = conc if hasNoVeto else omax(Med, lst)
    return result
