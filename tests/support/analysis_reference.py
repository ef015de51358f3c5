"""A plain-Python reading of the analysis methods of the integer bipolar
outranking digraph: the three correlations, the size, the determinateness,
the description and the action listing.

Written straight from the documented behaviour, independently of the
compiled code, so that the two can be compared on many random digraphs.  Every function takes the digraph object as its
first argument and only reads its attributes (the description may set
`nbrThreads` to 1, as the compiled method does)."""

from support import f32, i32


def _zero():
    return {"correlation": 0.0, "determination": 0.0}


def ordinal_correlation(g, other, Debug=False):
    Debug = bool(Debug)
    sMax = i32(g.valuationdomain["max"])
    oMax = i32(int(other.valuationdomain["max"]))
    if Debug:
        print("self Max", sMax)
        print("other Max", oMax)
    if sMax == oMax:
        selfMultiple, otherMultiple = 1, 1
    else:
        selfMultiple, otherMultiple = oMax, sMax
    if Debug:
        print("self", selfMultiple)
        print("other", otherMultiple)
    correlation = 0
    determination = 0
    keys = list(g.actions)
    for kx in keys:
        x = i32(kx)
        for ky in keys:
            y = i32(ky)
            if y == x:
                continue
            selfRelation = i32(g.relation[x][y] * selfMultiple)
            try:
                otherRelation = i32(other.relation[x][y] * otherMultiple)
            except Exception:
                # the operation form: a mapping that cannot be called ends in
                # the TypeError of the call, the mapping's error its context
                otherRelation = i32(int(other.relation(x, y)) * otherMultiple)
            if Debug:
                print(x, y, "self", selfRelation)
                print(x, y, "other", otherRelation)
            correlation += min(max(-selfRelation, otherRelation),
                               max(selfRelation, -otherRelation))
            determination += min(abs(selfRelation), abs(otherRelation))
    if determination <= 0:
        return _zero()
    result_correlation = float(correlation) / float(determination)
    pairs = g.order * g.order - g.order
    product = selfMultiple * sMax
    quotient = float(determination) / pairs
    if product == 0:
        raise ZeroDivisionError("float division")
    return {"correlation": result_correlation,
            "determination": quotient / float(product)}


def ranking_correlation(g, ranking, Debug=False):
    bool(Debug)
    sMax = i32(g.valuationdomain["max"])
    n = len(ranking)
    if n < 2:
        return _zero()
    correlation = 0.0
    determination = 0.0
    for i in range(n - 1):
        x = i32(ranking[i])
        for j in range(i + 1, n):
            y = i32(ranking[j])
            s1 = i32(g.relation[x][y])
            s2 = i32(g.relation[y][x])
            correlation = (correlation + float(min(max(-s1, sMax), max(s1, -sMax)))) \
                + float(min(max(-s2, -sMax), max(s2, sMax)))
            determination = (determination + float(min(abs(s1), abs(sMax)))) \
                + float(min(abs(s2), abs(sMax)))
    if not determination > 1e-6:
        return _zero()
    result_correlation = correlation / determination
    pairs = float(g.order * g.order - g.order)
    if pairs == 0.0:
        raise ZeroDivisionError("float division")
    quotient = determination / pairs
    if sMax == 0:
        raise ZeroDivisionError("float division")
    return {"correlation": result_correlation,
            "determination": quotient / float(sMax)}


def order_correlation(g, order, Debug=False):
    Debug = bool(Debug)
    return ranking_correlation(g, list(reversed(order)), Debug)


def size(g):
    med = g.valuationdomain["med"]
    count = 0
    for x in g.actions:
        for y in g.actions:
            if x != y and g.relation[x][y] > med:
                count += 1
    return count


def determinateness(g):
    Max = i32(g.valuationdomain["max"])
    Med = i32(g.valuationdomain["med"])
    relation = g.relation
    order = i32(g.order)
    deterSum = 0
    for kx, row in relation.items():
        x = i32(kx)
        for ky, r in row.items():
            y = i32(ky)
            if x != y:
                deterSum += abs(i32(r - Med))
    n = order * (order - 1)
    if n == 0:
        raise ZeroDivisionError("float division")
    deter = f32(float(deterSum) / float(n))
    if Max == Med:
        raise ZeroDivisionError("float division")
    return float(deter) / float(Max - Med) * 100.0


def description(g):
    text = "*------- Object instance description ------*\n"
    text += "Instance class   : %s\n" % type(g).__name__
    text += "Instance name    : %s\n" % g.name
    text += "# Actions        : %d\n" % g.order
    text += "# Criteria       : %d\n" % len(g.criteria)
    text += "Size             : %d\n" % g.computeSize()
    text += "Determinateness  : %.3f\n" % g.computeDeterminateness()
    text += "Valuation domain : %s\n" % g.valuationdomain
    try:
        total = g.runTimes["totalTime"]
        data = g.runTimes["dataInput"]
        compute = g.runTimes["computeRelation"]
        gamma = g.runTimes["gammaSets"]
        text += "----  Constructor run times (in sec.) ----\n"
        text += "Total time       : %.5f\n" % total
        text += "Data input       : %.5f\n" % data
        text += "Compute relation : %.5f\n" % compute
        text += "Gamma sets       : %.5f\n" % gamma
        try:
            text += "# Threads        : %d\n" % g.nbrThreads
        except Exception:
            g.nbrThreads = 1
            text += "# Threads        : %d\n" % g.nbrThreads
    except Exception:
        pass
    text += "Attributes       : %s\n" % list(g.__dict__.keys())
    return text


def show_actions(g, Alphabetic=False):
    print("*----- show decision action --------------*")
    actions = g.actions
    keys = sorted(actions.keys()) if Alphabetic else actions.keys()
    for x in keys:
        record = actions[x]
        print("key: ", x)
        try:
            print("  short name:", record["shortName"])
        except KeyError:
            pass
        print("  name:      ", record["name"])
        try:
            print("  comment:   ", record["comment"])
        except KeyError:
            pass
        print()
