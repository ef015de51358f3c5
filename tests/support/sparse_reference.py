"""A plain-Python reading of the sparse digraphs' on-demand relation (read
from the components of an object set up as support.sparse makes them) and of
what is computed from it: the Copeland and net-flows scores and the ordinal
and ranking correlations, the reference the compiled methods must match."""


def relation(g, x, y):
    x, y = int(x), int(y)
    vd = g.valuationdomain
    if x == y:
        return vd["med"]
    cx, cy = g.actions[x]["component"], g.actions[y]["component"]
    rx, ry = g.components[cx]["rank"], g.components[cy]["rank"]
    if rx == ry:
        return g.components[cx]["subGraph"].relation[x][y]
    return vd["max"] if rx < ry else vd["min"]


def scores(g, rule, r=relation):
    med = g.valuationdomain["med"]
    keys = list(g.actions)

    def s(v):
        return (v > med) - (v < med)

    out = {}
    for x in keys:
        if rule == "copeland":
            out[x] = sum(s(r(g, x, y)) - s(r(g, y, x)) for y in keys if y != x)
        else:
            out[x] = sum(r(g, x, y) - r(g, y, x) for y in keys if y != x)
    inc = sorted((v, x) for x, v in out.items())
    dec = sorted((-v, x) for x, v in out.items())
    return inc, dec, [x for _, x in dec], [x for _, x in inc]


def ordinal_correlation(g, other, other_value):
    smax, omax = g.valuationdomain["max"], int(other.valuationdomain["max"])
    sm, om = (1, 1) if smax == omax else (omax, smax)
    c = d = 0
    keys = list(g.actions)
    for x in keys:
        for y in keys:
            if x == y:
                continue
            s = int(relation(g, x, y) * sm)
            o = int(other_value(x, y) * om)
            c += min(max(-s, o), max(s, -o))
            d += min(abs(s), abs(o))
    if d == 0:
        return {"correlation": 0.0, "determination": 0.0}
    return {"correlation": c / d, "determination": d / (g.order * g.order - g.order) / (sm * smax)}


def ranking_correlation(g, ranking):
    m = g.valuationdomain["max"]
    c = d = 0
    for i in range(len(ranking)):
        for j in range(i + 1, len(ranking)):
            x, y = ranking[i], ranking[j]
            s1, s2 = relation(g, x, y), relation(g, y, x)
            c += min(max(-s1, m), max(s1, -m)) + min(max(-s2, -m), max(s2, m))
            d += min(abs(s1), abs(m)) + min(abs(s2), abs(m))
    if len(ranking) < 2 or d == 0:
        return {"correlation": 0.0, "determination": 0.0}
    return {"correlation": c / d, "determination": d / (g.order * g.order - g.order) / m}
