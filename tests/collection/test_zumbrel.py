"""zumbrel stand-in: the triangular law and the streaming quantile estimator."""

import random

import pytest

from zumbrel import ExtendedTriangularRandomVariable, IncrementalQuantilesEstimator


def test_triangular_never_touches_the_process_wide_generator():
    random.seed(1)
    state = random.getstate()
    v = ExtendedTriangularRandomVariable(0.0, 100.0, 30.0, 0.5)
    [v.random() for _ in range(100)]
    assert random.getstate() == state


@pytest.mark.parametrize("low, high, mode, r", [(0.0, 100.0, 30.0, 0.5), (10.0, 20.0, 18.0, 0.2), (0.0, 1.0, 0.0, 0.0)])
def test_triangular_law(low, high, mode, r):
    v = ExtendedTriangularRandomVariable(low, high, mode, r, seed=4)
    xs = [v.random() for _ in range(20000)]
    assert all(low <= x <= high for x in xs)
    assert abs(sum(x <= mode for x in xs) / len(xs) - r) < 0.02
    w = ExtendedTriangularRandomVariable(low, high, mode, r, seed=4)
    assert [w.random() for _ in range(50)] == xs[:50]


def test_triangular_mode_outside_the_limits_is_taken_at_the_nearest_limit():
    v = ExtendedTriangularRandomVariable(60.0, 100.0, 20.0, 0.5, seed=1)
    assert v.mode == 60.0
    assert all(60.0 <= v.random() <= 100.0 for _ in range(1000))
    with pytest.raises(ValueError):
        ExtendedTriangularRandomVariable(1.0, 0.0, 0.5, 0.5)
    with pytest.raises(ValueError):
        ExtendedTriangularRandomVariable(0.0, 1.0, 0.5, 1.5)


@pytest.mark.parametrize("nbuf, count", [(1000, 500), (1000, 25000), (20000, 25000)])
def test_estimator_quantiles(nbuf, count):
    rng = random.Random(7)
    values = [rng.expovariate(1.0) for _ in range(count)]
    e = IncrementalQuantilesEstimator(nbuf=nbuf)
    for v in values:
        e.add(v)
    e._update()
    ordered = sorted(values)
    for p in (0.05, 0.10, 0.5, 0.95):
        q = e.report(p)
        rank = sum(v <= q for v in ordered) / count
        assert abs(rank - p) < 0.01
    assert e.report(0.0) == ordered[0] and e.report(1.0) == ordered[-1]


def test_estimator_reset_forgets_everything():
    e = IncrementalQuantilesEstimator(nbuf=10)
    assert e.report(0.5) == 0.0  # no value yet
    for v in range(100):
        e.add(1000.0 + v)
    e.reset()
    for v in (1.0, 2.0, 3.0):
        e.add(v)
    assert 1.0 <= e.report(0.5) <= 3.0
    e.reset()
    assert e.report(0.5) == 0.0
