"""How close the quantiles ranking (cQuantilesRankingDigraph, 10 quantiles)
comes to a complete ranking, and how its time grows, measured in one run:

(a) on random cost-benefit tableaux of 1,000 to 4,000 actions (7 criteria,
    three seeds each), the boosted ranking against the net-flows ranking of
    the complete IntegerBipolarOutrankingDigraph of the same tableau: how
    many of the complete top 10 are in the boosted top 10, Kendall's tau over
    all the actions, and how deep in the boosted ranking the complete top 10
    reach.  For scale, the tau between two complete rankings of the same
    digraph (Copeland against net flows).  Then the head re-ranked: the
    first 10% and 25% of the boosted ranking, restricted to a partial
    tableau, ranked by net flows of their complete digraph, and their top 10
    against the complete one; and the top 10 and the tau with 5 and with 20
    quantiles;
(b) the ranking's time at 10,000 and 100,000 actions (and 1,000,000 with
    --million or RANKING_QUALITY_MILLION=1; a minute or two more) on 13
    criteria (the demo's tableau), with the largest component and the peak
    memory, and each size's time over the one before;
(c) what the number of quantiles does to that time, at 100,000 actions (and
    1,000,000 with the option above);
(d) with --head (or RANKING_QUALITY_HEAD=1), the complete digraph of a head
    of 1,000 of the demo's 100,000 actions built three ways, in turn, HEAD_ROUNDS
    times: from the partial tableau of the head, with actionsSubset=head on the
    whole tableau (which deep-copies the whole tableau first), and with
    actionsSubset=head, CopyPerfTab=False (which shares the caller's records and
    rewrites its weights in place); then the time and peak memory of a complete
    digraph of k actions, for the head sizes of HEAD_SIZES, each in a fresh
    interpreter;
(e) with --reach (or RANKING_QUALITY_REACH=1), how deep in the boosted ranking
    the complete digraph's net-flows top 10 reach on the tableaux of
    REACH_TABLEAUX (10,000 to 50,000 actions on 7 criteria, 50,000 on 13, the
    seeds of SEEDS), and how many of them the head of HEAD_SIZES actions,
    re-ranked, puts in its top 10.  A complete digraph of 50,000 actions does
    not fit in memory as dicts, so the net flows are summed block by block:
    the relation of a block of rows against all the actions, from the relation
    kernel of an outranking digraph (_constructRelationSimple), gives each
    row's outflow and adds to each column's inflow; the blocks run in a pool
    of forked processes, one CPU each.  Integers throughout, so the flows are
    exact: checked first at 1,500 actions against the complete digraph's
    relation and its computeNetFlowsRanking.  About 15 minutes on 8 CPUs
    shared with other work.

Every timed construction of (b) and (c) runs in a fresh interpreter, so that
the peak memory is its own; its time is the best of RUNS (one run at
1,000,000).
Usage: python ranking_quality.py [--million] [--head] [--reach]
"""

import json
import multiprocessing
import operator
import os
import subprocess
import sys
import time

from bivalor import IntegerBipolarOutrankingDigraph
from lentivo import cQuantilesRankingDigraph
from quillet import cPartialPerformanceTableau, cRandomCBPerformanceTableau

QUALITY_SIZES = (1000, 2000, 4000)
SEEDS = (1, 2, 3)
QUANTILES = 10
TOP = 10
HEADS = (10, 25)  # the re-ranked heads, in percent of the actions
GROWTH_SIZES = (10000, 100000)
MILLION = 1000000
QUANTILE_VALUES = (5, 10, 20)
RUNS = 3
HEAD_ROUNDS = 5  # rounds of the three head constructions, in turn
HEAD_OF = 1000  # the head of (d), of the demo's 100,000 actions
HEAD_SIZES = (1000, 2000, 4000)  # the head sizes whose complete digraph (d) and (e) measure
REACH_TABLEAUX = ((7, (10000, 20000, 50000)), (13, (50000,)))  # (criteria, sizes) of (e)
REACH_CHECK = 1500  # the size at which the block-wise flows meet the complete digraph's
BLOCK_ENTRIES = 5000000  # relation values of one block of rows, about 250 MB of dicts

CHILD = r"""
import json, sys, time
from quillet import cRandomCBPerformanceTableau
from lentivo import cQuantilesRankingDigraph
n, q = int(sys.argv[1]), int(sys.argv[2])
t = cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=1)
t0 = time.perf_counter()
g = cQuantilesRankingDigraph(t, quantiles=q)
seconds = time.perf_counter() - t0
peak = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmHWM:"))
print(json.dumps({"seconds": seconds, "largest": g.maximalComponentSize, "components": g.nbrComponents,
                  "runTimes": dict(g.runTimes), "peak": peak}))
"""


def inversions(seq):
    """The number of pairs i < j with seq[i] > seq[j], by merge sort."""
    seq = list(seq)
    count = 0
    width = 1
    n = len(seq)
    while width < n:
        merged = []
        for lo in range(0, n, 2 * width):
            left, right = seq[lo:lo + width], seq[lo + width:lo + 2 * width]
            i = j = 0
            while i < len(left) and j < len(right):
                if right[j] < left[i]:
                    merged.append(right[j])
                    count += len(left) - i
                    j += 1
                else:
                    merged.append(left[i])
                    i += 1
            merged.extend(left[i:])
            merged.extend(right[j:])
        seq = merged
        width *= 2
    return count


def kendall_tau(ranking, reference):
    """Kendall's tau of two rankings of the same actions (no ties): 1 when
    they agree on every pair, -1 when they disagree on every one."""
    position = {x: i for i, x in enumerate(reference)}
    if len(position) != len(ranking) or set(ranking) != set(position):
        raise ValueError("the two rankings do not hold the same actions")
    n = len(ranking)
    pairs = n * (n - 1) // 2
    return 1.0 - 2.0 * inversions(position[x] for x in ranking) / pairs if pairs else 1.0


def check_kendall_tau():
    """The merge count against the pairwise one, on a shuffled and a reversed
    ranking: a wrong count would make every tau below wrong."""
    import random
    rnd = random.Random(7)
    for seq in ([rnd.randrange(1000) for _ in range(600)], list(range(300, 0, -1)), [1], []):
        naive = sum(1 for i in range(len(seq)) for j in range(i + 1, len(seq)) if seq[i] > seq[j])
        if inversions(seq) != naive:
            raise AssertionError("inversion count %d, pairwise %d" % (inversions(seq), naive))


def overlap(a, b):
    return len(set(a[:TOP]) & set(b[:TOP]))


def quality(n, seed):
    """The rows of (a) for one tableau: the full row at QUANTILES, the top 10
    and the tau only at the other values of QUANTILE_VALUES."""
    complete = IntegerBipolarOutrankingDigraph(cRandomCBPerformanceTableau(numberOfActions=n, seed=seed))
    flows = complete.computeNetFlowsRanking()
    copeland = complete.computeCopelandRanking()
    del complete
    rows = {}
    for q in QUANTILE_VALUES:
        t = cRandomCBPerformanceTableau(numberOfActions=n, seed=seed)
        g = cQuantilesRankingDigraph(t, quantiles=q)
        boosted = g.boostedRanking
        rows[q] = {"components": g.nbrComponents, "largest": g.maximalComponentSize, "top": overlap(boosted, flows),
                   "tau": kendall_tau(boosted, flows)}
        if q != QUANTILES:
            continue
        position = {x: i for i, x in enumerate(boosted)}
        heads = []
        for share in HEADS:
            k = n * share // 100
            head = IntegerBipolarOutrankingDigraph(cPartialPerformanceTableau(t, actionsSubset=boosted[:k]))
            heads.append(overlap(head.computeNetFlowsRanking(), flows))
        rows[q].update(deepest=1 + max(position[x] for x in flows[:TOP]), reference=kendall_tau(copeland, flows),
                       heads=heads)
    return rows


HEAD_CHILD = r"""
import json, sys, time
from quillet import cRandomCBPerformanceTableau
from bivalor import IntegerBipolarOutrankingDigraph
k = int(sys.argv[1])
t = cRandomCBPerformanceTableau(numberOfActions=k, numberOfCriteria=13, seed=1)
t0 = time.perf_counter()
g = IntegerBipolarOutrankingDigraph(t)
seconds = time.perf_counter() - t0
peak = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmHWM:"))
print(json.dumps({"seconds": seconds, "peak": peak}))
"""


def head_forms():
    """(d): the head's complete digraph from the partial tableau, with
    actionsSubset, and with actionsSubset and CopyPerfTab=False, in turn."""
    t = cRandomCBPerformanceTableau(numberOfActions=100000, numberOfCriteria=13, seed=1)
    head = cQuantilesRankingDigraph(t, quantiles=QUANTILES).boostedRanking[:HEAD_OF]
    forms = (("partial tableau", lambda: IntegerBipolarOutrankingDigraph(cPartialPerformanceTableau(t, actionsSubset=head))),
             ("actionsSubset", lambda: IntegerBipolarOutrankingDigraph(t, actionsSubset=head)),
             ("actionsSubset, CopyPerfTab=False",
              lambda: IntegerBipolarOutrankingDigraph(t, actionsSubset=head, CopyPerfTab=False)))
    print("(d) the complete digraph of the first %d of the boosted ranking of 100000 actions (13 criteria, seed 1),"
          " %d rounds in turn" % (HEAD_OF, HEAD_ROUNDS))
    print("    round  " + "  ".join("%s (s)" % name for name, _ in forms) + "  actionsSubset over partial")
    seconds = {name: [] for name, _ in forms}
    reference = None
    for r in range(HEAD_ROUNDS):
        for name, build in forms:
            t0 = time.perf_counter()
            g = build()
            seconds[name].append(time.perf_counter() - t0)
            ranking = g.computeNetFlowsRanking()
            if reference is None:
                reference = (g.relation, ranking)
            elif (g.relation, ranking) != reference:
                raise AssertionError("the %s form gives another relation or ranking" % name)
            shares = g.evaluation is t.evaluation
            if shares != (name.endswith("False")):
                raise AssertionError("the %s form %s the tableau's evaluation" % (name, "shares" if shares else "copies"))
            del g
        print("    %5d  %s  %5.1fx" % (r + 1, "  ".join("%*.3f" % (len(name) + 4, seconds[name][-1]) for name, _ in forms),
                                     seconds["actionsSubset"][-1] / seconds["partial tableau"][-1]))
    # What CopyPerfTab=False does to the caller's tableau, shown where it
    # shows: a weight of 2.5 comes back as 2.
    small = cRandomCBPerformanceTableau(numberOfActions=20, numberOfCriteria=13, seed=1)
    record = next(iter(small.criteria.values()))
    record["weight"] = 2.5
    IntegerBipolarOutrankingDigraph(small, actionsSubset=list(small.actions)[:5], CopyPerfTab=False)
    if record["weight"] != 2 or type(record["weight"]) is not int:
        raise AssertionError("CopyPerfTab=False left the caller's weight at %r" % record["weight"])
    ratios = [b / a for a, b in zip(seconds["partial tableau"], seconds["actionsSubset"])]
    for name, _ in forms:
        print("    %s: %.3f to %.3f s" % (name, min(seconds[name]), max(seconds[name])))
    print("    actionsSubset over partial tableau: %.1fx to %.1fx; with CopyPerfTab=False the digraph's evaluation is"
          " the caller's own (all %d actions) and the caller's weights are rewritten as integers" % (
              min(ratios), max(ratios), len(t.actions)))
    print("    a complete digraph of k actions (13 criteria, seed 1), each in a fresh interpreter:")
    print("        k  seconds  peak MB")
    for k in HEAD_SIZES:
        r = subprocess.run([sys.executable, "-c", HEAD_CHILD, str(k)], capture_output=True, text=True, check=True)
        r = json.loads(r.stdout.strip().splitlines()[-1])
        print("    %5d %8.2f %8.0f" % (k, r["seconds"], r["peak"] / 2 ** 20))


# What the forked workers of the block-wise flows read: (digraph whose
# kernel and criteria they use, evaluation, action keys, rows per block),
# set before the pool forks.
_FLOWS = None


def _pin_worker(cpus, counter):
    """Each worker on a CPU of its own, so that the relation kernel, which
    runs one thread per CPU it may use, runs one thread in each."""
    with counter.get_lock():
        i = counter.value
        counter.value += 1
    os.sched_setaffinity(0, {cpus[i % len(cpus)]})


def _flows_of_rows(span):
    """(first row, outflows of the rows in [lo, hi), inflows that those rows
    give every action): sum of r(x, y) over y for each row x, and sum of
    r(x, y) over those x for each y, in the order of the keys."""
    lo, hi = span
    digraph, evaluation, keys, block = _FLOWS
    out = []
    inflow = [0] * len(keys)
    for b in range(lo, hi, block):
        rows = keys[b:min(b + block, hi)]
        relation = digraph._constructRelationSimple(digraph.criteria, evaluation, initial=rows, terminal=keys)
        if list(relation) != rows:
            raise AssertionError("the block's rows are not its keys in order")
        for row in relation.values():
            if list(row) != keys:  # the columns below are read by position
                raise AssertionError("a row's columns are not the actions in order")
            out.append(sum(row.values()))
        columns = map(sum, zip(*[row.values() for row in relation.values()]))
        inflow = list(map(operator.add, inflow, columns))
    return lo, out, inflow


def block_net_flows(t, block=None, task=None):
    """The net flow of every action of t in its complete outranking digraph,
    sum over y of r(x, y) - r(y, x), without holding that digraph: blocks of
    rows against all the actions, in a pool of forked processes.  The
    diagonal, med (0) in both sums, cancels.  Returns {action: flow}."""
    global _FLOWS
    keys = list(t.actions)
    n = len(keys)
    # A digraph of two actions lends its integer criteria, NA and valuation
    # domain, which are those of the complete digraph.
    digraph = IntegerBipolarOutrankingDigraph(cPartialPerformanceTableau(t, actionsSubset=keys[:2]))
    cpus = sorted(os.sched_getaffinity(0))
    block = block or max(1, BLOCK_ENTRIES // n)
    task = task or max(block, -(-n // (4 * len(cpus))))
    _FLOWS = (digraph, t.evaluation, keys, block)
    out, inflow = [None] * n, [0] * n
    context = multiprocessing.get_context("fork")
    counter = context.Value("i", 0)
    try:
        with context.Pool(len(cpus), initializer=_pin_worker, initargs=(cpus, counter)) as pool:
            for lo, part, columns in pool.imap_unordered(_flows_of_rows, [(lo, min(lo + task, n))
                                                                          for lo in range(0, n, task)]):
                out[lo:lo + len(part)] = part
                inflow = list(map(operator.add, inflow, columns))
    finally:
        _FLOWS = None
    return {x: out[i] - inflow[i] for i, x in enumerate(keys)}


def net_flows_ranking(flows):
    """The actions best first by net flow, equal flows in the order of the
    actions, as computeNetFlowsRanking orders them."""
    return sorted(flows, key=lambda x: -flows[x])


def check_block_net_flows():
    """The block-wise flows against the complete digraph's, at REACH_CHECK
    actions, with blocks and tasks that do not divide it: the flows equal,
    the ranking that computeNetFlowsRanking gives."""
    t = cRandomCBPerformanceTableau(numberOfActions=REACH_CHECK, seed=1)
    flows = block_net_flows(t, block=64, task=400)
    complete = IntegerBipolarOutrankingDigraph(t)
    relation = complete.relation
    exact = {x: sum(relation[x][y] - relation[y][x] for y in relation if y != x) for x in relation}
    if flows != exact:
        raise AssertionError("block-wise net flows differ from the complete digraph's at %d actions" % REACH_CHECK)
    if net_flows_ranking(flows) != complete.computeNetFlowsRanking():
        raise AssertionError("the block-wise net-flows ranking differs from computeNetFlowsRanking")


def reach():
    """(e): for each size and seed, the deepest boosted position of the
    complete top 10 and the re-ranked heads' share of it."""
    print("(e) how deep in the boosted ranking (quantiles=%d) the complete digraph's net-flows top %d reach"
          % (QUANTILES, TOP))
    t0 = time.perf_counter()
    check_block_net_flows()
    print("    block-wise net flows equal the complete digraph's at %d actions (%.1f s)" % (
        REACH_CHECK, time.perf_counter() - t0))
    print("    criteria actions seed  flows (s)  complete top %d at boosted positions  deepest  "
          "head %s re-ranked: top %d" % (TOP, " / ".join(str(k) for k in HEAD_SIZES), TOP))
    for criteria, n in ((c, n) for c, sizes in REACH_TABLEAUX for n in sizes):
        deepest = []
        for seed in SEEDS:
            tableau = lambda: cRandomCBPerformanceTableau(numberOfActions=n, numberOfCriteria=criteria, seed=seed)
            t0 = time.perf_counter()
            flows = net_flows_ranking(block_net_flows(tableau()))
            seconds = time.perf_counter() - t0
            t = tableau()
            boosted = cQuantilesRankingDigraph(t, quantiles=QUANTILES).boostedRanking
            position = {x: i + 1 for i, x in enumerate(boosted)}
            at = sorted(position[x] for x in flows[:TOP])
            heads = []
            for k in HEAD_SIZES:
                head = IntegerBipolarOutrankingDigraph(cPartialPerformanceTableau(t, actionsSubset=boosted[:k]))
                heads.append(overlap(head.computeNetFlowsRanking(), flows))
                del head
            deepest.append(at[-1])
            print("    %8d %7d %4d %10.1f  %36s %8d  %s" % (criteria, n, seed, seconds, " ".join(map(str, at)), at[-1],
                                                          " / ".join(map(str, heads))), flush=True)
        print("    %8d %7d deepest over the seeds: %d" % (criteria, n, max(deepest)), flush=True)


def construct(n, q):
    r = subprocess.run([sys.executable, "-c", CHILD, str(n), str(q)], capture_output=True, text=True, check=True)
    return json.loads(r.stdout.strip().splitlines()[-1])


def best_of(n, q, runs):
    results = [construct(n, q) for _ in range(runs)]
    best = min(results, key=lambda r: r["seconds"])
    best["peak"] = max(r["peak"] for r in results)
    return best


def phases(r):
    return "sorting %.2f, preordering %.2f, decomposing %.2f" % tuple(
        r["runTimes"][k] for k in ("sorting", "preordering", "decomposing"))


def main():
    million = "--million" in sys.argv[1:] or os.environ.get("RANKING_QUALITY_MILLION") == "1"
    heads = "--head" in sys.argv[1:] or os.environ.get("RANKING_QUALITY_HEAD") == "1"
    reaching = "--reach" in sys.argv[1:] or os.environ.get("RANKING_QUALITY_REACH") == "1"
    check_kendall_tau()

    print("(a) boosted ranking (quantiles=%d) against the complete digraph's net flows, 7 criteria" % QUANTILES)
    print("    actions seed  comps largest  top%d   tau   complete top %d within  "
          "reference tau  head %s re-ranked: top %d" % (TOP, TOP, " / ".join("%d%%" % h for h in HEADS), TOP))
    by_size = {}
    for n in QUALITY_SIZES:
        tableaux = by_size[n] = [quality(n, seed) for seed in SEEDS]
        rows = [r[QUANTILES] for r in tableaux]
        for seed, r in zip(SEEDS, rows):
            print("    %7d %4d %6d %7d %5d %7.3f %17d %16.3f %19s" % (
                n, seed, r["components"], r["largest"], r["top"], r["tau"], r["deepest"], r["reference"],
                " / ".join(str(h) for h in r["heads"])))
        mean = lambda key: sum(r[key] for r in rows) / len(rows)
        print("    %7d mean %20.1f %7.3f %17.0f %16.3f %19s" % (
            n, mean("top"), mean("tau"), mean("deepest"), mean("reference"),
            " / ".join("%.1f" % (sum(r["heads"][i] for r in rows) / len(rows)) for i in range(len(HEADS)))))
    print("    by quantiles, means over the %d seeds:" % len(SEEDS))
    print("    actions  quantiles  comps  largest  top%d   tau" % TOP)
    for n in QUALITY_SIZES:
        for q in QUANTILE_VALUES:
            rows = [r[q] for r in by_size[n]]
            mean = lambda key: sum(r[key] for r in rows) / len(rows)
            print("    %7d %10d %6.0f %8.0f %5.1f %7.3f" % (n, q, mean("components"), mean("largest"), mean("top"),
                                                         mean("tau")))

    sizes = GROWTH_SIZES + ((MILLION,) if million else ())
    print("(b) ranking time by size, quantiles=%d, 13 criteria, seed 1 (best of %d; 1 run at %d)" % (
        QUANTILES, RUNS, MILLION))
    print("    actions  seconds  over previous  largest component  components  peak MB")
    previous = None
    at_ten = {}
    for n in sizes:
        r = best_of(n, QUANTILES, 1 if n >= MILLION else RUNS)
        at_ten[n] = r
        ratio = "%13.1f" % (r["seconds"] / previous["seconds"]) if previous else "%13s" % "-"
        print("    %7d %8.2f %s %18d %11d %8.0f" % (n, r["seconds"], ratio, r["largest"], r["components"],
                                                  r["peak"] / 2 ** 20))
        print("      phases (s): " + phases(r))
        previous = r

    print("(c) ranking time by number of quantiles")
    print("    actions  quantiles  seconds  over quantiles=%d  largest component  components  peak MB" % QUANTILES)
    for n in sizes[1:]:
        for q in QUANTILE_VALUES:
            r = at_ten[n] if q == QUANTILES else best_of(n, q, 1 if n >= MILLION else RUNS)
            print("    %7d %10d %8.2f %18.2f %18d %11d %8.0f" % (n, q, r["seconds"], r["seconds"] / at_ten[n]["seconds"],
                                                            r["largest"], r["components"], r["peak"] / 2 ** 20))
            print("      phases (s): " + phases(r))

    if heads:
        head_forms()
    if reaching:
        reach()


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    main()
