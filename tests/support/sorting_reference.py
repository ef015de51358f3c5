"""A plain-Python reading of the quantiles sorting digraph's rules (quantile
levels, limits of one criterion, the sorting rule and the category contents),
used by the tests as the reference the compiled module must match."""

import math


def levels(n):
    return [i / float(n) for i in range(n + 1)]


def limits(values, NA, quantiles, lowerClosed, pref=None, direction="max"):
    """The limit values of one criterion at each quantile."""
    v = sorted(x for x in values if x != NA)
    n = len(v)
    c, s = pref if pref is not None else (0.0, 0.0)
    out = []
    for q in quantiles:
        rq = n * q
        r = math.floor(rq)
        if lowerClosed:
            if r < n - 1:
                value = v[r] + (rq - r) * (v[r + 1] - v[r])
                if r > 0 and pref is not None:
                    value = value + (c + s * value)
            else:
                value = 100.0 if direction == "min" else 200.0
        else:
            if r == 0:
                value = -200.0 if direction == "min" else -100.0
            elif r < n - 1:
                value = v[r] + (rq - r) * (v[r + 1] - v[r])
                if pref is not None:
                    value = value - (c - s * value)
            else:
                value = v[n - 1]
        out.append(value)
    return out


def sorting(relation, actions, categories, lowerClosed, nq, vd):
    """{action: {category: record}} and {category: [members]}."""
    Min, Med, Max = vd["min"], vd["med"], vd["max"]
    records = {}
    for x in actions:
        records[x] = {}
        for c in categories:
            j = int(c)
            if lowerClosed:
                low = relation[x][c + "-m"]
                high = Max - relation[x]["%d-m" % (j + 1)] + Min if j < nq else Max
            else:
                low = Max - relation["%d-M" % (j - 1)][x] + Min if j > 1 else Max
                high = relation[c + "-M"][x]
            records[x][c] = {"lowLimit": low, "notHighLimit": high, "categoryMembership": min(low, high)}
    contents = {c: [x for x in actions if records[x][c]["categoryMembership"] >= Med] for c in categories}
    return records, contents
