"""nodara: the collection's base digraph module (small stand-in)."""

import sys
from collections import OrderedDict


class Digraph:
    """Base digraph: actions, valuation domain and relation."""

    def __repr__(self):
        return "*------- Digraph instance description ------*\nName: %s\nOrder: %d\n" % (
            getattr(self, "name", "?"),
            len(getattr(self, "actions", ())),
        )


def omax(Med, omaxList, Debug=False):
    """Bipolar disjunction: values above Med give their maximum, values below
    their minimum, values on both sides give Med."""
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
