"""The calls of the signal sweep's rebinding mode (support.signal_sweep
--rebinding), the objects they read, and the rebinding of those objects'
entries to equal copies while the calls run.

A group (GROUPS) builds the objects of one module and names its calls: each
call is a function of no argument whose result's fingerprint (a text) is what
the call gives.  The entries rebound are those of the objects' own mappings:
the relation's rows, the tableau's evaluation rows, the action records, the
sorting records (an action's records, and each of its category records) and
categoryContent's lists, and, for the sparse digraphs, their components'
records and each component digraph's relation rows.  An entry is rebound to a
copy of one level (a dict of the same type, a list), equal to what it
replaces, so that a call that reads the object while its entries are rebound
gives the result it gives without them.  The constructions read a tableau of
their own, built afresh for each run (a construction writes into the tableau
it is given: the profiles' performances, the actions' components), whose
entries are the ones rebound.

Three ways of rebinding (REBINDERS):
  timer      a SIGALRM timer every millisecond, whose handler rebinds an
             entry: where the call checks for signals (its native loops
             between two chunks, a wait, any Python code it runs);
  thread     another thread rebinds an entry about every half millisecond,
             the interpreter's switch interval set to half a millisecond:
             wherever the call gives up the interpreter lock (a turn of its
             long loops, a stretch without the lock, Python code);
  collector  a callback of the cyclic collector rebinds an entry at the
             start of every collection, the collection threshold set low:
             wherever the call allocates a container (on 3.12 and later, at
             the call's next check for signals or Python code).

The quick part (make sweep) builds smaller objects and runs each call fewer
times than the whole one (make sweep-full); it leaves out the worker roads
(the constructions with Threading=True), which the whole one runs too.  This
module imports the modules of the core when a group is built, never when it
is imported."""

import gc
import os
import random
import signal
import sys
import threading
import time

REBINDERS = ["timer", "thread", "collector"]
QUICK_REBINDERS = ["timer", "thread"]

# Each call runs under the rebinding at least RUNS times and until it has
# run so for BUDGET seconds (a short call, a few polls for signals each
# time, runs many times); the size of the objects.
RUNS = {True: 3, False: 10}
BUDGET = {True: 1.5, False: 5.0}
MOST_RUNS = 200
SIZES = {True: {"bivalor": 1500, "morvane": 1500, "lentivo": 1500, "constructions": 1000},
         False: {"bivalor": 2500, "morvane": 5000, "lentivo": 4000, "constructions": 2000}}


def copy_of(value):
    """A copy of one level, equal to the value: a dict (or a dict of another
    type, OrderedDict) or a list; any other value as it is."""
    if isinstance(value, dict):
        return type(value)(value)
    if isinstance(value, list):
        return list(value)
    return value


class Mapping:
    """A mapping whose entries are rebound: `read` gives it (it is read again
    at each rebinding, as the object may hold another one meanwhile); with
    `depth` 2 an entry of an entry may be rebound instead (the records of the
    sorting)."""

    def __init__(self, read, depth=1):
        self.read, self.depth = read, depth

    def rebind(self, rng):
        mapping = self.read()
        keys = list(mapping)
        if self.depth == 2 and keys and rng.random() < 0.5:
            mapping = mapping[keys[rng.randrange(len(keys))]]
            keys = list(mapping)
        if keys:
            key = keys[rng.randrange(len(keys))]
            mapping[key] = copy_of(mapping[key])


class Rebinding:
    """Rebinds entries of the mappings, one at a time, by one of REBINDERS,
    while the `with` block runs; `count` is the number of entries rebound."""

    def __init__(self, how, mappings, seed=1):
        self.how, self.mappings = how, mappings
        self.rng = random.Random(seed)
        self.count = 0
        self.errors = []

    def rebind(self):
        try:
            self.mappings[self.rng.randrange(len(self.mappings))].rebind(self.rng)
            self.count += 1
        except Exception as e:  # told in the report: a rebinding that failed proves nothing
            self.errors.append("%s: %s" % (type(e).__name__, e))

    def __enter__(self):
        if self.how == "timer":
            self.previous = signal.signal(signal.SIGALRM, lambda signum, frame: self.rebind())
            signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        elif self.how == "thread":
            self.interval = sys.getswitchinterval()
            sys.setswitchinterval(0.0005)
            self.stop = threading.Event()
            self.thread = threading.Thread(target=self.keep_rebinding, daemon=True)
            self.thread.start()
        elif self.how == "collector":
            self.threshold = gc.get_threshold()
            self.callback = lambda phase, info: self.rebind() if phase == "start" else None
            gc.callbacks.append(self.callback)
            gc.set_threshold(20, 5, 5)
        else:
            raise ValueError("no such way of rebinding: %r" % self.how)
        return self

    def keep_rebinding(self):
        while not self.stop.is_set():
            self.rebind()
            time.sleep(0.0005)

    def __exit__(self, *exc):
        if self.how == "timer":
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, self.previous)
        elif self.how == "thread":
            self.stop.set()
            self.thread.join()
            sys.setswitchinterval(self.interval)
        else:
            gc.callbacks.remove(self.callback)
            gc.set_threshold(*self.threshold)
        return False


# ---- The groups ------------------------------------------------------------------


def fingerprint(value):
    return repr(value)


def relation_rows(digraph):
    return Mapping(lambda: digraph.relation)


def own_mappings(obj, *names, depth=None):
    """The mappings among `names` that the object has as attributes."""
    depth = depth or {}
    return [Mapping(lambda name=name: getattr(obj, name), depth.get(name, 1)) for name in names if hasattr(obj, name)]


def bivalor_group(quick):
    import bivalor
    import quillet

    n = SIZES[quick]["bivalor"]
    g = bivalor.IntegerBipolarOutrankingDigraph(quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=3,
                                                                                  seed=1))
    h = bivalor.IntegerBipolarOutrankingDigraph(quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=3,
                                                                                  seed=2))
    ranking = h.computeNetFlowsRanking()
    calls = {
        "computeDeterminateness": g.computeDeterminateness,
        "computeSize": g.computeSize,
        "repr": lambda: repr(g),
        "computeOrdinalCorrelation": lambda: g.computeOrdinalCorrelation(h),
        "computeRankingCorrelation": lambda: g.computeRankingCorrelation(ranking),
        "computeOrderCorrelation": lambda: g.computeOrderCorrelation(ranking),
        "gammaSets": g.gammaSets,
        "computeCopelandRanking": g.computeCopelandRanking,
        "computeNetFlowsRanking": g.computeNetFlowsRanking,
    }
    mappings = [relation_rows(g), relation_rows(h)] + own_mappings(g, "evaluation", "actions")
    return calls, mappings, None


def morvane_group(quick):
    import morvane
    import quillet

    n = SIZES[quick]["morvane"]
    q = morvane.IntegerQuantilesSortingDigraph(quillet.cRandomCBPerformanceTableau(numberOfActions=n, seed=1),
                                               limitingQuantiles=7)
    calls = {
        "computeCategoryContents": q.computeCategoryContents,
        "computeSortingRelation": q.computeSortingRelation,
        "computeWeakOrder": q.computeWeakOrder,
        "computeQuantileOrdering": q.computeQuantileOrdering,
        "repr": lambda: repr(q),
    }
    mappings = [relation_rows(q)] + own_mappings(q, "sorting", "categoryContent", "evaluation", "actions",
                                                 depth={"sorting": 2})
    return calls, mappings, None


def lentivo_group(quick):
    import bivalor
    import lentivo
    import quillet

    n = SIZES[quick]["lentivo"]

    def tableau():
        return quillet.cRandomCBPerformanceTableau(numberOfActions=n, seed=1)

    # Each on a tableau of its own: a construction writes its components
    # into the action records of its tableau.
    s = lentivo.SparseIntegerOutrankingDigraph(tableau(), quantiles=10)
    r = lentivo.cQuantilesRankingDigraph(tableau(), quantiles=10)
    # A relation kept as a dict of dicts, to correlate with.
    b = bivalor.IntegerBipolarOutrankingDigraph(tableau())
    actions = list(s.actions)[:: max(1, n // 50)]
    calls = {
        "sparse computeDeterminateness": s.computeDeterminateness,
        "ranking computeDeterminateness": r.computeDeterminateness,
        "sparse computeOrdinalCorrelation": lambda: s.computeOrdinalCorrelation(s),
        "sparse computeOrdinalCorrelation with a dict relation": lambda: s.computeOrdinalCorrelation(b),
        "sparse computeRankingCorrelation": lambda: s.computeRankingCorrelation(r.boostedRanking),
        "sparse computeBoostedRanking": lambda: s.computeBoostedRanking("NetFlows"),
        "sparse computeActionCategories": lambda: [s.computeActionCategories(x) for x in actions],
        "sparse _computeQuantileOrdering": lambda: s._computeQuantileOrdering(strategy="average"),
        "ranking _computeQuantileOrdering": lambda: r._computeQuantileOrdering(strategy="average"),
        "sparse showRelationMap page": lambda: s._htmlRelationMap(toIndex=60),
    }
    mappings = [relation_rows(b)]
    for d in (s, r):
        mappings += own_mappings(d, "actions", "sorting", "components", "categoryContent", depth={"sorting": 2})
        for record in d.components.values():
            sub = record.get("subGraph")
            if sub is not None and isinstance(getattr(sub, "relation", None), dict):
                mappings.append(relation_rows(sub))
    return calls, mappings, None


class FreshTableau:
    """The tableau of a construction, built afresh for each run (renew(),
    outside the rebinding): its entries are the ones rebound while the
    construction runs."""

    def __init__(self, make):
        self.make = make
        self.tableau = make()

    def __call__(self):
        return self.tableau

    def renew(self):
        self.tableau = self.make()


def sparse_fingerprint(d):
    return repr((d.boostedRanking, [(k, r["rank"]) for k, r in d.components.items()]))


# The constructions: the class's module and name, its arguments, what tells
# its result, and the keywords of its worker road (the signal sweep's roads,
# with more than 4 CPUs as those roads see them).
CONSTRUCTIONS = {
    "IntegerBipolarOutrankingDigraph": ("bivalor", {}, lambda d: repr(d.relation),
                                        {"Threading": True, "nbrCores": 2}),
    "IntegerQuantilesSortingDigraph": ("morvane", {"limitingQuantiles": 7},
                                       lambda q: repr((q.relation, q.sorting, q.categoryContent)),
                                       {"Threading": True, "nbrCores": 2}),
    "SparseIntegerOutrankingDigraph": ("lentivo", {"quantiles": 10}, sparse_fingerprint,
                                       {"Threading": True, "nbrOfCPUs": 2, "componentThreadingThreshold": 1}),
    "cQuantilesRankingDigraph": ("lentivo", {"quantiles": 10}, sparse_fingerprint,
                                 {"Threading": True, "nbrOfCPUs": 2}),
}


def construction_group(name):
    def group(quick):
        import importlib

        import quillet

        module, kw, tell, workers = CONSTRUCTIONS[name]
        cls = getattr(importlib.import_module(module), name)
        n = SIZES[quick]["constructions"]
        t = FreshTableau(lambda: quillet.cRandomCBPerformanceTableau(numberOfActions=n, seed=1))
        calls = {name: lambda: tell(cls(t(), **kw))}
        if not quick:
            os.cpu_count = lambda: 8
            calls[name + " Threading"] = lambda: tell(cls(t(), **kw, **workers))
        mappings = [Mapping(lambda: t().evaluation), Mapping(lambda: t().actions), Mapping(lambda: t().criteria)]
        return calls, mappings, t.renew

    return group


GROUPS = {"bivalor": bivalor_group, "morvane": morvane_group, "lentivo": lentivo_group}
GROUPS.update({name: construction_group(name) for name in CONSTRUCTIONS})


def run_group(group, how, quick):
    """Builds the group, takes each call's result alone, then runs each call
    (RUNS times at least, for BUDGET seconds) while its objects' entries are
    rebound: for each call, the runs whose result differed (or that raised),
    with the entries rebound, the runs and the seconds taken.  Each call's
    name is written to stderr as it begins, so that a crash names it."""
    calls, mappings, renew = GROUPS[group](quick)
    renew = renew or (lambda: None)
    report = {"calls": {}, "runs": {}, "seconds": {}, "rebound": 0, "rebinding errors": []}
    for name, call in calls.items():
        print("rebinding call: %s" % name, file=sys.stderr, flush=True)
        started = time.monotonic()
        renew()
        expected = fingerprint(call())
        wrong = []
        runs, spent = 0, 0.0
        while runs < MOST_RUNS and (runs < RUNS[quick] or spent < BUDGET[quick]):
            renew()
            rebinding = Rebinding(how, mappings, seed=runs + 1)
            began = time.monotonic()
            try:
                with rebinding:
                    got = fingerprint(call())
                if got != expected:
                    wrong.append("run %d: another result" % runs)
            except Exception as e:
                wrong.append("run %d: %s: %s" % (runs, type(e).__name__, e))
            spent += time.monotonic() - began
            runs += 1
            report["rebound"] += rebinding.count
            report["rebinding errors"] += rebinding.errors[:3]
        report["calls"][name] = wrong
        report["runs"][name] = runs
        report["seconds"][name] = round(time.monotonic() - started, 2)
    return report
