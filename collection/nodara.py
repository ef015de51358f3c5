"""nodara: the collection's base digraph module (small stand-in).

Only what the compiled modules use: the plain ``Digraph`` class with its gamma
sets and relation table printer, the bipolar disjunction ``omax``, ``flatten``
and ``total_size``.

Relations of exact ints are read by the core's native module
``_digraph_scores`` when it can be imported; any other relation, and every
relation when it cannot, takes the Python code here, which gives the same
results in the same forms.
"""

import copy as _copy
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

    # ---- Transformations and choices ---------------------------------------
    #
    # The recommendation of a best (worst) choice looks for the kernels of the
    # strict relation: independent choices that dominate (are absorbed by)
    # every action outside them.  A chordless odd circuit has no kernel, so
    # such circuits are first broken at their weakest arc (BrokenCocsDigraph)
    # or covered by one hyper-action each (CocaDigraph).  A choice is
    # qualified by the values of the relation and carries its bipolar
    # characteristic vector.

    def _derived(self, value, prefix):
        """A plain Digraph on copies of the actions and valuation domain,
        with r'(x, y) = value(x, y) for every pair of actions."""
        keys = list(self.actions)
        g = Digraph.__new__(Digraph)
        g.name = "%s_%s" % (prefix, getattr(self, "name", "digraph"))
        g.actions = _copy.deepcopy(self.actions)
        g.order = len(keys)
        g.valuationdomain = dict(self.valuationdomain)
        g.relation = {x: {y: value(x, y) for y in keys} for x in keys}
        return g

    def __neg__(self):
        """The dual digraph: each value negated around the median,
        max + min - r(x, y).  The operand is left as it is."""
        vd = self.valuationdomain
        top = vd["max"] + vd["min"]
        relation = self.relation
        return self._derived(lambda x, y: top - relation[x][y], "dual")

    def __invert__(self):
        """The converse digraph: r'(x, y) = r(y, x).  So ~(-g) is the codual,
        the strict converse of g."""
        relation = self.relation
        return self._derived(lambda x, y: relation[y][x], "converse")

    def computePreKernels(self):
        """Stores as `dompreKernels` and `abspreKernels` the independent
        choices of the strict relation (no arc between two members) that
        dominate every other action (one member has an arc to it) and those
        that absorb every other action (it has an arc to one member), each a
        list of frozensets, smaller choices first, then by the positions of
        their members in `actions`.

        The arcs are read from the gamma sets `gamma` (computed and stored
        when the digraph has none)."""
        keys = list(self.actions)
        gamma = getattr(self, "gamma", None)
        if gamma is None:
            gamma = self.gamma = self.gammaSets()
        succ, pred = _arcMasks(keys, gamma)
        full = (1 << len(keys)) - 1

        def choices(masks):
            masks = sorted(masks, key=lambda m: (_bitCount(m), _bitsOf(m)))
            return [frozenset(keys[i] for i in _bitsOf(m)) for m in masks]

        self.dompreKernels = choices(_kernels(succ, pred, full))
        self.abspreKernels = choices(_kernels(pred, succ, full))

    def _qualifiedChoice(self, choice, good):
        """The choice tuple of a prekernel: (negated qualification,
        independence, size, dominance, absorbency, actions, characteristic
        vector).

        The characteristic vector is one step of the kernel equation from
        the crisp choice: a member x gets the least negation of r(y, x) (of
        r(x, y) for a bad choice) over the other members y, an outside action
        the negation of the greatest such value from the members.  The
        qualification is the least agreement of this vector with the choice,
        min(independence, dominance) for a good choice and min(independence,
        absorbency) for a bad one, so item 0 is at most the median exactly
        when the vector confirms the choice.  A hyper-action of a covered
        circuit stands for its members in the actions of the choice."""
        vd = self.valuationdomain
        top, vmax, vmin = vd["max"] + vd["min"], vd["max"], vd["min"]
        r = self.relation
        members = [x for x in self.actions if x in choice]
        others = [x for x in self.actions if x not in choice]
        independence = min((top - r[x][y] for x in members for y in members if x != y), default=vmax)
        dominance = min((max((r[y][x] for y in members), default=vmin) for x in others), default=vmax)
        absorbency = min((max((r[x][y] for y in members), default=vmin) for x in others), default=vmax)
        arc = (lambda y, x: r[y][x]) if good else (lambda y, x: r[x][y])
        vector = {}
        for x in self.actions:
            if x in choice:
                vector[x] = min((top - arc(y, x) for y in members if y != x), default=vmax)
            else:
                vector[x] = top - max((arc(y, x) for y in members), default=vmin)
        qualification = min(independence, dominance if good else absorbency)
        actions = frozenset(m for x in members for m in self.actions[x].get("members", (x,)))
        return (top - qualification, independence, len(actions), dominance, absorbency, actions, vector)

    def _qualification(self, ch):
        """The qualification of a choice tuple (item 0 negated back)."""
        vd = self.valuationdomain
        return vd["max"] + vd["min"] - ch[0]

    def _choices(self, kernels, good, Comments):
        if not hasattr(self, "dompreKernels"):
            self.computePreKernels()
        choices = [self._qualifiedChoice(ch, good) for ch in getattr(self, kernels)]
        choices.sort(key=lambda t: t[0])
        if Comments:
            label = "good" if good else "bad"
            print("%d %s choice(s)" % (len(choices), label))
            for t in choices:
                quality = _valueText(self._qualification(t))
                print(" %s choice %s, qualification %s" % (label, self._listed(t[5]), quality))
        return choices

    def computeGoodChoices(self, Comments=False):
        """Stores as `goodChoices` the choice tuples of the dominant
        prekernels (computed when missing), in decreasing order of their
        qualification (ties in the order of the prekernels)."""
        self.goodChoices = self._choices("dompreKernels", True, Comments)
        return self.goodChoices

    def computeBadChoices(self, Comments=False):
        """Stores as `badChoices` the choice tuples of the absorbent
        prekernels, ordered as the good choices."""
        self.badChoices = self._choices("abspreKernels", False, Comments)
        return self.badChoices

    def _listed(self, actions):
        """The actions of a choice as a list in the order of `actions`
        (others after them, by their text)."""
        known = [x for x in self.actions if x in actions]
        return known + sorted((x for x in actions if x not in self.actions), key=str)

    def showChoiceVector(self, ch, ChoiceVector=True):
        """Prints a choice tuple: its actions, independence, dominance,
        absorbency and qualification, and, when ChoiceVector, its bipolar
        characteristic vector in the order of the actions."""
        print("* choice              : %s" % self._listed(ch[5]))
        print("  independence        : %s" % _valueText(ch[1]))
        print("  dominance           : %s" % _valueText(ch[3]))
        print("  absorbency          : %s" % _valueText(ch[4]))
        print("  qualification       : %s" % _valueText(self._qualification(ch)))
        if ChoiceVector:
            vector = ch[6]
            print("  choice vector       : " + ", ".join("%s: %s" % (x, _valueText(v)) for x, v in vector.items()))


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


# ---- Choice machinery: arcs as bit masks ----------------------------------------
#
# Action i of a digraph is bit i; succ[i] holds the actions it has an arc to
# (relation above the median), pred[i] those with an arc to it.

__all__ += ["BrokenCocsDigraph", "CocaDigraph"]


def _bitsOf(mask):
    """The positions of the set bits, increasing."""
    out = []
    while mask:
        low = mask & -mask
        out.append(low.bit_length() - 1)
        mask ^= low
    return out


def _bitCount(mask):
    return bin(mask).count("1")


def _valueText(v):
    """A relation value as printed: integers as they are, others with two
    decimals."""
    return str(v) if isinstance(v, int) else "%.2f" % v


def _arcMasks(keys, gamma):
    """succ and pred masks from gamma sets (action -> (successors,
    predecessors)); members that are not actions are left out."""
    index = {x: i for i, x in enumerate(keys)}
    succ = [0] * len(keys)
    pred = [0] * len(keys)
    for i, x in enumerate(keys):
        for y in gamma[x][0]:
            j = index.get(y)
            if j is not None and j != i:
                succ[i] |= 1 << j
                pred[j] |= 1 << i
    return succ, pred


def _relationMasks(keys, relation, med):
    """succ and pred masks of the arcs r(x, y) > med."""
    succ = [0] * len(keys)
    pred = [0] * len(keys)
    for i, x in enumerate(keys):
        row = relation[x]
        for j, y in enumerate(keys):
            if j != i and row[y] > med:
                succ[i] |= 1 << j
                pred[j] |= 1 << i
    return succ, pred


def _kernels(succ, pred, full):
    """Every choice without an arc between two members such that each other
    action has an arc from a member, as masks.

    The search branches on the action that has the fewest ways left to be
    covered (itself chosen, or one of its predecessors): each way in turn is
    chosen, the ways before it being excluded, so each choice is found once;
    choosing an action excludes its neighbours."""
    neighbours = [succ[i] | pred[i] for i in range(len(succ))]
    found = []
    stack = [(0, 0)]
    while stack:
        chosen, excluded = stack.pop()
        covered = chosen
        for i in _bitsOf(chosen):
            covered |= succ[i]
        uncovered = full & ~covered
        if not uncovered:
            found.append(chosen)
            continue
        open_ = full & ~chosen & ~excluded
        ways = None
        for x in _bitsOf(uncovered):
            w = (pred[x] | (1 << x)) & open_
            if ways is None or _bitCount(w) < _bitCount(ways):
                ways = w
                if _bitCount(w) <= 1:
                    break
        branches = []
        banned = 0
        for v in _bitsOf(ways):
            branches.append((chosen | (1 << v), excluded | banned | neighbours[v]))
            banned |= 1 << v
        stack.extend(reversed(branches))
    return found


def _chordlessOddCircuits(succ, pred, maxLength=None):
    """The chordless circuits of odd length (at least 3, at most maxLength
    when given): directed circuits whose members hold no arc between them
    but the circuit's own.  Each is a list of positions starting at its
    smallest one, found in the order of that start and then of the
    successors' positions."""
    circuits = []
    for start in range(len(succ)):
        later_than_start = ~((1 << (start + 1)) - 1)
        stack = [[start]]
        while stack:
            path = stack.pop()
            last = path[-1]
            on_path = 0
            for p in path:
                on_path |= 1 << p
            inner = on_path & ~(1 << start) & ~(1 << last)
            extensions = []
            for w in _bitsOf(succ[last] & ~on_path & later_than_start):
                if (succ[w] >> last) & 1 or (succ[w] | pred[w]) & inner:
                    continue  # a reverse arc or a chord
                closes = (succ[w] >> start) & 1
                if len(path) == 1:
                    if not closes and (maxLength is None or maxLength >= 3):
                        extensions.append(path + [w])
                    continue
                if (succ[start] >> w) & 1:
                    continue  # chord from the start
                if closes:
                    if len(path) % 2 == 0:
                        circuits.append(path + [w])
                elif maxLength is None or len(path) + 2 <= maxLength:
                    extensions.append(path + [w])
            stack.extend(reversed(extensions))
    return circuits


class BrokenCocsDigraph(Digraph):
    """The digraph with its chordless odd circuits broken: each such circuit
    has its weakest arc (the first of the least valued ones, from the
    circuit's start) set to the median, and the search is repeated, since a
    broken arc may have been the chord of another circuit, until no
    chordless odd circuit is left.  `breakings` counts the broken arcs,
    `brokenArcs` lists them and `circuitsList` the circuits broken, as lists
    of action keys.

    Only circuits of at most `maxLength` actions (None: of any length) are
    looked for: their number grows steeply with the length in a large
    strongly connected digraph, and 5 keeps components of several hundred
    actions within seconds.  The operand is left as it is; `Cpp` is
    accepted for the callers' sake (one computation serves both)."""

    def __init__(self, digraph, Cpp=False, Comments=False, maxLength=5):
        self.name = "broken_cocs_%s" % getattr(digraph, "name", "digraph")
        self.actions = _copy.deepcopy(digraph.actions)
        self.order = len(self.actions)
        self.valuationdomain = dict(digraph.valuationdomain)
        self.relation = _copy.deepcopy(digraph.relation)
        med = self.valuationdomain["med"]
        keys = list(self.actions)
        relation = self.relation
        self.brokenArcs = []
        self.circuitsList = []
        while True:
            circuits = _chordlessOddCircuits(*_relationMasks(keys, relation, med), maxLength)
            if not circuits:
                break
            for c in circuits:
                arcs = [(keys[c[i]], keys[c[(i + 1) % len(c)]]) for i in range(len(c))]
                if all(relation[x][y] > med for x, y in arcs):
                    x, y = min(arcs, key=lambda a: relation[a[0]][a[1]])
                    relation[x][y] = med
                    self.brokenArcs.append((x, y))
                    self.circuitsList.append([keys[i] for i in c])
        self.breakings = len(self.brokenArcs)
        if Comments:
            print("Chordless odd circuits broken: %d" % len(self.circuitsList))
            for (x, y), c in zip(self.brokenArcs, self.circuitsList):
                print(" %s broken at %s -> %s" % (c, x, y))


class CocaDigraph(Digraph):
    """The digraph augmented with one hyper-action per chordless odd circuit
    (none of these circuits has a kernel): the hyper-action's record holds
    `name` and `members` (the circuit's actions in circuit order); it has an
    arc of the maximum value to and from each member, so that a kernel holds
    either it or members, and towards any other action the greatest value of
    its members (from that action likewise).  The hyper-actions get the
    integers after the largest action key when every key is an integer, and
    the texts "_coc1", "_coc2", ... otherwise.  `circuitsList` lists the
    circuits, of at most `maxLength` actions as in BrokenCocsDigraph.  The
    operand is left as it is; `Cpp` is accepted for the callers' sake."""

    def __init__(self, digraph, Cpp=False, Comments=False, maxLength=5):
        self.name = "coca_%s" % getattr(digraph, "name", "digraph")
        self.actions = _copy.deepcopy(digraph.actions)
        self.valuationdomain = dict(digraph.valuationdomain)
        vd = self.valuationdomain
        keys = list(self.actions)
        source = digraph.relation
        masks = _relationMasks(keys, source, vd["med"])
        circuits = [[keys[i] for i in c] for c in _chordlessOddCircuits(*masks, maxLength)]
        self.circuitsList = circuits
        integral = all(isinstance(k, int) for k in keys)
        top = max(keys, default=0) if integral else 0
        members = {x: (x,) for x in keys}
        for i, c in enumerate(circuits):
            key = top + i + 1 if integral else "_coc%d" % (i + 1)
            self.actions[key] = {"name": "chordless odd %d-circuit" % len(c), "members": tuple(c)}
            members[key] = tuple(c)

        def value(u, v):
            if u == v:
                return vd["med"]
            if set(members[u]) & set(members[v]):
                return vd["max"]
            return max(source[a][b] for a in members[u] for b in members[v])

        nodes = list(self.actions)
        self.relation = {u: {v: source[u][v] for v in keys} for u in keys}
        for u in nodes:
            row = self.relation.setdefault(u, {})
            for v in nodes:
                if v not in row:
                    row[v] = value(u, v)
        self.order = len(nodes)
        if Comments:
            print("Chordless odd circuits covered: %d" % len(circuits))
            for c in circuits:
                print(" %s" % c)
