"""Reading large stored tableau files (the cPerformanceTableau constructor),
the cyclic collector's bill included, beside json.loads of the same literal
as CPython's own reference.

Each figure is the CPU time (time.process_time) of one read followed by ten
thousand small allocations held by the caller (bench/_support.py), best of 3:

* collector running, as a caller normally has it.  The collector keeps
  running during the read; the reader keeps the containers it builds out of
  the collector's lists until the literal is whole, then tracks what it
  keeps again (and settles it, when large); the collection of those
  containers is then still due, and runs at the next allocations: those the
  constructor makes as it sets the tableau's attributes, or the ones after
  the call.  Either way it lies inside the figure.
* collector disabled by the caller around the read and the allocations: no
  collection at all, the floor.

json.loads runs with the collector as it is, and the running collector
collects again and again while the literal grows.  It keeps its result
through the timing, as a caller keeps what it read, while the reader drops
the nested entry that no tableau keeps (its freeing is counted, and done
before the collector ever tracks it): both differences favour json.loads.
The random tableau has no JSON form (integer keys, the OrderedDict calls), so
that row has no reference.

Files: a saved random tableau (cRandomPerformanceTableau, 13 criteria), a
tableau with one extra entry holding lists nested to 190 levels (about
3 million lists at the largest size), and a file that is no tableau: the
largest of those literals alone, which the reader builds and then fails on
(KeyError: 'actionset'); its json.loads reference is that of the row above.
Then (b): the time of the read for 4 times the text, collector running;
(c): the collector's bill of each nested row; (d): the failing read against
the valid read of the same literal, collector running, the two timed in
turn, the median of the turns' ratios; it should cost no more (target: at
most 1.10 times); (e): for each literal form of the suite's reading tests,
the read of a file holding it alone a million pieces long over the read of
one ten thousand pieces long, the two read in turn, each figure a best of
the turns: a hundred times the text should take about a hundred times the
time (up to about 450 where the larger literal no longer fits the caches),
a reading that grows with the square of the text ten thousand times
(target: at most 2000 times).
Usage: python stored_tableau.py [numberOfActions] (default 100000).
"""

import contextlib
import gc
import io
import json
import os
import statistics
import sys
import tempfile
import time

import quillet
from _support import allocations_after, target

# The literal forms of (e) are those of the suite's reading tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests"))
from support.literal_forms import LITERAL_FORMS  # noqa: E402

RUNS = 3
NESTED_SIZES = [400000, 1600000]  # characters / 2.5, as "nesting at the limit" in the suite
FAILING_TARGET = 1.10  # the failing read over the valid one, collector running
SIDE_BY_SIDE_RUNS = 5  # turns of the two reads in (d), each of RUNS reads
GROWTH_SIZES = (10000, 1000000)  # pieces of each literal form in (e)
GROWTH_TARGET = 2000  # (e): the larger read over the smaller, 100x the pieces



def nested_literal(n):
    """[[[...]]], ...]: n // 100 groups of 190 nested lists, valid JSON too."""
    return "[" + ",".join(["[" * 190 + "]" * 190] * (n // 100)) + "]"


def nested_file(path, n, tableau=True):
    """A small valid tableau and x = the nested literal; without tableau,
    x = the nested literal alone."""
    with open(path + ".py", "w") as f:
        if tableau:
            f.write("from collections import OrderedDict\n"
                    "actions = OrderedDict([(1, {'name': 'a1'}),])\n"
                    "criteria = OrderedDict([('g1', {'name': 'g1', 'weight': 1, 'thresholds': {}}),])\n"
                    "NA = -999\n"
                    "evaluation = {'g1': {1: 5.0}}\n")
        f.write("x = " + nested_literal(n) + "\n")


def failing_read(path):
    """The read of a file that is no tableau: its KeyError, checked."""
    try:
        quillet.cPerformanceTableau(path)
    except KeyError as e:
        if e.args != ("actionset",):
            raise
        return e
    raise AssertionError("the read of a file without actions succeeded")


def cpu_time(read, collector):
    """Best of RUNS: the CPU time of read() and the allocations after it, with
    the collector running or disabled throughout."""
    best = float("inf")
    for _ in range(RUNS):
        gc.collect()
        if not collector:
            gc.disable()
        try:
            start = time.process_time()
            result = read()
            allocations_after()
            elapsed = time.process_time() - start
        finally:
            gc.enable()
        del result
        best = min(best, elapsed)
    return best


def literal_read_time(path):
    """The CPU time of one read of a file holding a literal alone (checked to
    fail on the missing tableau entries only, the whole file read)."""
    start = time.process_time()
    failing_read(path)
    return time.process_time() - start


def growth(d):
    """(e): for each literal form, the best times of its two sizes, read in
    turn, and their ratio; a MISSED TARGET line for each form beyond it."""
    print("(e) CPU time of the read of one literal, %d and %d pieces (100x the text), read in turn, best of %d"
          " turns; ratio: the larger over the smaller" % (GROWTH_SIZES + (RUNS,)))
    print("%-42s %11s %11s %9s" % ("literal form", "small", "large", "ratio"))
    for label, form in LITERAL_FORMS.items():
        paths = []
        for n in GROWTH_SIZES:
            path = os.path.join(d, "form%d" % n)
            with open(path + ".py", "w", encoding="utf-8") as f:
                f.write(form(n) + "\n")
            paths.append(path)
        best = [float("inf")] * len(paths)
        for _ in range(RUNS):
            for i, path in enumerate(paths):
                best[i] = min(best[i], literal_read_time(path))
        for path in paths:
            os.remove(path + ".py")
        small, large = best
        # A small read below the clock's grain counts as half a millisecond.
        ratio = large / max(small, 0.0005)
        print("%-42s %9.4f s %9.4f s %8.0fx" % (label, small, large, ratio), flush=True)
        target("reading time of %s, 100x the text" % label, "%.0fx" % ratio, "<= %dx" % GROWTH_TARGET,
               ratio <= GROWTH_TARGET)


def figures(read):
    """(running, disabled) CPU times of one read."""
    return cpu_time(read, True), cpu_time(read, False)


def row(label, path, literal=None, read=quillet.cPerformanceTableau):
    size = os.path.getsize(path + ".py") / 2 ** 20
    ours = figures(lambda: read(path))
    line = "%-28s %8.1f MB %11.3f s %11.3f s %7.2f" % (label, size, ours[0], ours[1], ours[0] / ours[1])
    ref = None
    if literal is not None:
        ref = figures(lambda: json.loads(literal))
        line += " %11.3f s %11.3f s %7.2f" % (ref[0], ref[1], ref[0] / ref[1])
    else:
        line += " %13s %13s %7s" % ("-", "-", "-")
    print(line, flush=True)
    return ours, ref


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    with tempfile.TemporaryDirectory() as d:
        print("(a) CPU time of a read and the allocations after it, best of %d, our reader and json.loads,"
              " with the collector running (on) and disabled (off); ratio: on over off" % RUNS)
        print("%-28s %11s %13s %13s %7s %13s %13s %7s" % ("file", "size", "ours, on", "ours, off", "ratio",
                                                          "json, on", "json, off", "ratio"))
        saved = os.path.join(d, "random")
        t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=13, seed=1)
        with contextlib.redirect_stdout(io.StringIO()):  # the save's own line
            t.save(saved)
        del t
        row("random tableau, %d x 13" % n, saved)
        rows = []
        for m in NESTED_SIZES:
            path = os.path.join(d, "nested%d" % m)
            nested_file(path, m)
            rows.append(row("nested lists, %d x 190" % (m // 100), path, nested_literal(m)))
            os.remove(path + ".py")
        path = os.path.join(d, "failing")
        nested_file(path, NESTED_SIZES[1], tableau=False)
        failing, _ = row("no tableau, %d x 190" % (NESTED_SIZES[1] // 100), path, read=failing_read)
        # (d) side by side: the two reads in turn, so that both meet the
        # same load of the machine.
        valid_path = os.path.join(d, "valid")
        nested_file(valid_path, NESTED_SIZES[1])
        turns = []
        for _ in range(SIDE_BY_SIDE_RUNS):
            valid = cpu_time(lambda: quillet.cPerformanceTableau(valid_path), True)
            turns.append((cpu_time(lambda: failing_read(path), True), valid))
        os.remove(path + ".py")
        os.remove(valid_path + ".py")
        (small, small_ref), (large, large_ref) = rows
        print("(b) nested lists, %d over %d groups (4x the text), collector running: our reader %.2fx the time,"
              " json.loads %.2fx" % (NESTED_SIZES[1] // 100, NESTED_SIZES[0] // 100, large[0] / small[0],
                                     large_ref[0] / small_ref[0]))
        print("(c) the collector's bill (running minus disabled), nested lists, %d x 190: our reader %.3f s in a"
              " tableau, %.3f s in the file that is no tableau, json.loads %.3f s.  The reader frees the entries"
              " that no tableau keeps (here the nested lists) before the collector ever tracks them, so that no"
              " collection walks them; what it keeps is collected once after the parse, instead of again and"
              " again as the literal grows" % (NESTED_SIZES[1] // 100, large[0] - large[1], failing[0] - failing[1],
                                  large_ref[0] - large_ref[1]))
        # The median of the turns' ratios: a turn's two figures meet the same
        # load, which a best of each over all turns does not ensure.
        ratio = statistics.median(f / v for f, v in turns)
        print("(d) the failing read over the valid read of the same literal, collector running, the two in turn"
              " (%d turns, each figure a best of %d): median ratio %.2fx; best %.3f s over %.3f s"
              % (SIDE_BY_SIDE_RUNS, RUNS, ratio, min(f for f, _ in turns), min(v for _, v in turns)))
        target("failing read over the valid one", "%.2fx" % ratio, "<= %.2fx" % FAILING_TARGET,
               ratio <= FAILING_TARGET)
        growth(d)


if __name__ == "__main__":
    main()
