"""Every worker road of the four modules on a small tableau, with the result
of the same call on the one-process road, for the tests that run the roads
where a program runs them: on threads of an executor, beside a reaper of
the program's children, in a child interpreter of their own.

`check(name)` makes road `name`'s call both ways and answers whether the
results are the same, how many processes the worker road forked (a road
that took the one-process road after all would test nothing) and the exit
codes that multiprocessing read of them (a worker that did its work and
then failed as it ended shows there)."""

import multiprocessing.popen_fork
import os

import bivalor
import lentivo
import morvane
import quillet

from support import three_criteria

# The worker roads of bivalor and morvane need more than 4 CPUs.
os.cpu_count = lambda: 8

# The actions of the roads' tableaux.
ACTIONS = 14

FORKS = []
os.register_at_fork(before=lambda: FORKS.append(os.getpid()))

# The exit codes of the processes of the fork context, as multiprocessing
# reads them (once each).
EXIT_CODES = []
_poll = multiprocessing.popen_fork.Popen.poll


def _recording_poll(self, flag=os.WNOHANG):
    known = self.returncode is not None
    code = _poll(self, flag)
    if code is not None and not known:
        EXIT_CODES.append(code)
    return code


multiprocessing.popen_fork.Popen.poll = _recording_poll


def cost_benefit(n=60, seed=1):
    return quillet.cRandomCBPerformanceTableau(numberOfActions=n, seed=seed)


def relation(workers):
    options = dict(Threading=True, nbrCores=2) if workers else {}
    return bivalor.IntegerBipolarOutrankingDigraph(three_criteria(ACTIONS), **options).relation


def ordinal_correlation(workers):
    g = bivalor.IntegerBipolarOutrankingDigraph(three_criteria(ACTIONS))
    h = bivalor.IntegerBipolarOutrankingDigraph(three_criteria(ACTIONS, seed=2))
    return g.computeOrdinalCorrelationMP(h, nbrOfCPUs=2) if workers else g.computeOrdinalCorrelation(h)


def sorting_digraph(workers):
    options = dict(Threading=True, nbrCores=2) if workers else {}
    q = morvane.IntegerQuantilesSortingDigraph(three_criteria(ACTIONS), limitingQuantiles=4, **options)
    return q.categoryContent, q.relation


def sorting_characteristics(workers):
    q = morvane.IntegerQuantilesSortingDigraph(three_criteria(ACTIONS), limitingQuantiles=4, StoreSorting=False)
    options = dict(Threading=True, nbrOfCPUs=2) if workers else {}
    return q.computeSortingCharacteristics(**options)


def components(cls):
    def road(workers):
        options = dict(Threading=True, nbrOfCPUs=2) if workers else {}
        return cls(cost_benefit(), quantiles=5, minimalComponentSize=1, **options).boostedRanking

    return road


def criterion_correlations_pool(workers):
    g = lentivo.SparseIntegerOutrankingDigraph(cost_benefit(), quantiles=5)
    options = dict(Threading=True, nbrCores=2) if workers else {}
    return g.computeMarginalVersusGlobalOutrankingCorrelations(**options)


ROADS = {
    "relation": relation,
    "ordinal correlation": ordinal_correlation,
    "sorting digraph": sorting_digraph,
    "sorting characteristics": sorting_characteristics,
    "sparse outranking": components(lentivo.SparseIntegerOutrankingDigraph),
    "quantiles ranking": components(lentivo.cQuantilesRankingDigraph),
    "criterion correlations pool": criterion_correlations_pool,
}


def check(name):
    """[same result both ways, processes forked by the worker road, the
    distinct exit codes read of them]."""
    alone = ROADS[name](False)
    forks, codes = len(FORKS), len(EXIT_CODES)
    parallel = ROADS[name](True)
    return [parallel == alone, len(FORKS) - forks, sorted(set(EXIT_CODES[codes:]))]
