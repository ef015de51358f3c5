"""nodara: the collection's base digraph module (small stand-in).

Only what the compiled modules use: the plain ``Digraph`` class with its gamma
sets and relation table printer, the bipolar disjunction ``omax``, ``flatten``
and ``total_size``.

Relations of exact ints are read by the core's native module
``_digraph_scores`` when it can be imported; any other relation, and every
relation when it cannot, takes the Python code here, which gives the same
results in the same forms.
"""

import operator
import sys

try:
    import _digraph_scores as _native
except ImportError:  # the collection without the compiled core
    _native = None

__all__ = ["Digraph", "omax", "flatten", "total_size"]


class Digraph:
    """Base digraph: actions, valuation domain and relation."""

    def _splitByMedian(self, below):
        """Mapping action x to (xs, ys): the actions y with r(x, y) above the
        median (below it when below) and those y with r(y, x) so, x itself
        left out.

        Each set is made in one step from its members in the order of
        actions: set() of a dict sizes its table once for the members, which
        keeps the tables small and makes the native road's sets iterate in
        the same order."""
        med = self.valuationdomain["med"]
        relation = self.relation
        actions = list(self.actions)
        if _native is not None:
            sets = _native.gamma_sets(relation, actions, med, below)
            if sets is not None:
                return sets
        beyond = operator.lt if below else operator.gt
        succ = {x: [] for x in actions}
        pred = {x: [] for x in actions}
        for x in actions:
            row = relation[x]
            out = succ[x]
            for y in actions:
                if y != x and beyond(row[y], med):
                    out.append(y)
                    pred[y].append(x)
        return {x: (set(dict.fromkeys(succ[x])), set(dict.fromkeys(pred[x]))) for x in actions}

    def gammaSets(self):
        """Mapping action to (successors, predecessors): the actions it
        outranks and those outranking it (relation above the median)."""
        return self._splitByMedian(False)

    def notGammaSets(self):
        """Mapping action to (non-successors, non-predecessors): relation below
        the median."""
        return self._splitByMedian(True)

    def __repr__(self):
        return "*------- Digraph instance description ------*\nName: %s\nOrder: %d\n" % (
            getattr(self, "name", "?"),
            len(getattr(self, "actions", ())),
        )

    def showRelationTable(self, actionsSubset=None, relation=None, Sorted=True, ReflexiveTerms=True, ndigits=2,
                          IntegerValues=False):
        """Prints the relation as a table.

        Rows and columns follow `actionsSubset` (the digraph's actions when
        None), sorted when `Sorted`; the diagonal is left out unless
        `ReflexiveTerms`; a pair the relation holds no value for shows a
        blank cell.  Integer values print as integers, others with `ndigits`
        decimals, or truncated to integers too with `IntegerValues`.
        """
        keys = list(self.actions) if actionsSubset is None else list(actionsSubset)
        if Sorted:
            keys.sort()
        if relation is None:
            relation = self.relation

        def cell(x, y):
            if x == y and not ReflexiveTerms:
                return ""
            try:
                v = relation[x][y]
            except (KeyError, IndexError, TypeError):
                return ""
            return str(v) if isinstance(v, int) else ("%d" % v if IntegerValues else "%.*f" % (ndigits, v))

        labels = [str(x) for x in keys]
        cells = [[cell(x, y) for y in keys] for x in keys]
        width = max([len(t) for t in labels] + [len(c) for row in cells for c in row] + [1])
        print("* ---- Relation Table -----")
        print(" r(x,y) | " + " ".join(t.rjust(width) for t in labels))
        print("--------|-" + "-" * ((width + 1) * len(keys)))
        for t, row in zip(labels, cells):
            print(" " + t.rjust(6) + " | " + " ".join(c.rjust(width) for c in row))


def omax(Med, omaxList, Debug=False):
    """Bipolar disjunction of the values of omaxList around Med.

    Only values above Med: their maximum; only values below Med: their
    minimum; values on both sides, or none off Med: Med.  Debug is accepted
    for the callers' sake and prints nothing.
    """
    above = [x for x in omaxList if x > Med]
    below = [x for x in omaxList if x < Med]
    if above and below:
        return Med
    if above:
        return max(above)
    if below:
        return min(below)
    return Med


def flatten(iterable):
    """The items of a list of lists, in order."""
    return [x for sub in iterable for x in sub]


def total_size(o):
    """Approximate memory footprint of an object and what it holds, in bytes."""
    seen = set()

    def size(obj):
        if id(obj) in seen:
            return 0
        seen.add(id(obj))
        s = sys.getsizeof(obj)
        if isinstance(obj, dict):
            s += sum(size(k) + size(v) for k, v in obj.items())
        elif isinstance(obj, (list, tuple, set, frozenset)):
            s += sum(size(x) for x in obj)
        elif hasattr(obj, "__dict__"):
            s += size(vars(obj))
        return s

    return size(o)
