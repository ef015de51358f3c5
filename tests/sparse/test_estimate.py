"""The sampled ranking-correlation estimate."""

import random

import pytest

import bivalor
import quillet

from support.sparse import make


def sparse_of_tableau(n=24, seed=3):
    t = quillet.cRandomPerformanceTableau(numberOfActions=n, numberOfCriteria=4, seed=seed)
    keys = list(t.actions)
    g = make([keys[:10], keys[10:]], vmax=10)
    g.name, g.criteria, g.evaluation, g.NA = t.name, t.criteria, t.evaluation, t.NA
    for k in keys:
        g.actions[k]["name"] = t.actions[k]["name"]
    ranking = list(keys)
    random.Random(seed).shuffle(ranking)
    g.boostedRanking = ranking
    return g


def expected(g, sample_size, seed):
    random.seed(seed)
    sample = random.sample(list(g.actions), sample_size)
    pre = [x for x in g.boostedRanking if x in sample]
    partial = quillet.cPartialPerformanceTableau(g, actionsSubset=sample)
    return sample, pre, bivalor.IntegerBipolarOutrankingDigraph(partial).computeRankingCorrelation(pre)


@pytest.mark.parametrize("size, seed", [(8, 5), (24, 1), (3, 11)])
def test_estimate_against_the_direct_computation(size, seed, capsys):
    g = sparse_of_tableau()
    result = g.estimateRankingCorrelation(sampleSize=size, seed=seed)
    assert capsys.readouterr().out == ""
    assert result == expected(g, size, seed)[2]
    assert set(result) == {"correlation", "determination"}
    assert g.estimateRankingCorrelation(size, seed) == result


def test_debug_prints_the_sample_then_its_ranking_order(capsys):
    g = sparse_of_tableau()
    sample, pre, result = expected(g, 6, 2)
    capsys.readouterr()
    assert g.estimateRankingCorrelation(6, 2, Debug=1) == result
    assert capsys.readouterr().out == "%s\n%s\n" % (sample, pre)


def test_whole_sample_follows_the_boosted_ranking(capsys):
    g = sparse_of_tableau(n=10)
    g.estimateRankingCorrelation(10, 4, Debug=True)
    assert capsys.readouterr().out.splitlines()[1] == str(g.boostedRanking)


def test_estimate_reseeds_the_process_wide_generator():
    g = sparse_of_tableau()
    g.estimateRankingCorrelation(5, seed=9)
    after = random.random()
    random.seed(9)
    random.sample(list(g.actions), 5)
    assert random.random() == after


@pytest.mark.parametrize(
    "kwargs, error",
    [({"sampleSize": 25}, ValueError), ({"sampleSize": -1}, ValueError), ({"sampleSize": "5"}, TypeError),
     ({"nbrCores": 2**31}, OverflowError)],
)
def test_failures_outside_the_digraph_reach_the_caller(kwargs, error, capsys):
    with pytest.raises(error):
        sparse_of_tableau().estimateRankingCorrelation(**kwargs)
    assert capsys.readouterr().out == ""


MESSAGE = "The SparseIntegerOutrankingDigraph must contain its cPerformanceTableau instance (set Flag CopyPerftab = True)\n"


def test_a_failing_digraph_construction_is_reported(capsys):
    g = sparse_of_tableau()
    g.criteria[next(iter(g.criteria))]["thresholds"] = {"ind": ("not a number", 0.0)}
    assert g.estimateRankingCorrelation(5, 1) is None
    assert capsys.readouterr().out == MESSAGE


def test_an_interrupt_in_the_construction_propagates(monkeypatch):
    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(bivalor, "IntegerBipolarOutrankingDigraph", interrupted)
    with pytest.raises(KeyboardInterrupt):
        sparse_of_tableau().estimateRankingCorrelation(5, 1)
