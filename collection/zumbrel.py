"""zumbrel: the collection's random number module (small stand-in).

Holds the two objects that the compiled random tableau generators use:

* ``ExtendedTriangularRandomVariable``: a triangular law on [low, high] whose
  mode splits the probability in a given repartition; it draws from its own
  ``random.Random`` generator, never from the process-wide one.
* ``IncrementalQuantilesEstimator``: a streaming quantile estimator.  Values
  are collected in a buffer; each time it is full (and before a report) the
  buffer is merged into a piecewise-linear estimate of the distribution
  function held at a fixed grid of probability levels, dense in both tails.
  Memory stays bounded by the buffer size plus the grid, whatever the number
  of values added.
"""

import math
import random as _random
from bisect import bisect_left, bisect_right

__all__ = ["ExtendedTriangularRandomVariable", "IncrementalQuantilesEstimator"]


class ExtendedTriangularRandomVariable:
    """Triangular law on [lowLimit, highLimit] with mode ``mode`` and P(X <= mode) = ``probRepart``.

    With probRepart = 0.5 half of the probability lies on each side of the
    mode.  A mode outside the limits is taken at the nearest limit.  The draws
    come from a private generator seeded with ``seed`` (None: an
    unpredictable seed).
    """

    def __init__(self, lowLimit=0.0, highLimit=1.0, mode=None, probRepart=0.5, seed=None):
        low = float(lowLimit)
        high = float(highLimit)
        if not low <= high:
            raise ValueError("triangular law: low limit %r above high limit %r" % (lowLimit, highLimit))
        xm = (low + high) / 2.0 if mode is None else float(mode)
        r = float(probRepart)
        if not 0.0 <= r <= 1.0:
            raise ValueError("triangular law: probability repartition %r outside [0, 1]" % (probRepart,))
        self.lowLimit = low
        self.highLimit = high
        self.mode = min(max(xm, low), high)
        self.probRepart = r
        self.seed = seed
        self._generator = _random.Random(seed)

    def random(self):
        """One draw of the law, by inversion of its distribution function."""
        u = self._generator.random()
        low, high, xm, r = self.lowLimit, self.highLimit, self.mode, self.probRepart
        if u < r:
            return low + math.sqrt(u / r) * (xm - low)
        return high - math.sqrt((1.0 - u) / (1.0 - r)) * (high - xm)


def _levels():
    """Probability levels of the estimate: fine steps in the tails, 0.005 in the body."""
    tail = [1.0e-6, 1.0e-5, 1.0e-4, 5.0e-4, 1.0e-3, 2.0e-3, 3.0e-3, 4.0e-3]
    body = [round(0.005 * i, 3) for i in range(1, 200)]
    levels = [0.0] + tail + body + [1.0 - p for p in reversed(tail)] + [1.0]
    return sorted(set(levels))


class IncrementalQuantilesEstimator:
    """Streaming estimate of the quantiles of a series of reals.

    ``add`` buffers a value; ``_update`` merges the buffer into the estimate
    (called by itself when the buffer holds ``nbuf`` values); ``report(p)``
    returns the estimated p-quantile of the values added since ``reset``.
    """

    def __init__(self, nbuf=1000):
        nbuf = int(nbuf)
        if nbuf < 1:
            raise ValueError("nbuf must be at least 1, not %d" % nbuf)
        self.nbuf = nbuf
        self._p = _levels()
        self.reset()

    def reset(self):
        """Forgets every value added so far."""
        self._buffer = []
        self._count = 0  # values merged into the estimate
        self._q = None  # estimated quantiles at the levels self._p
        self._low = math.inf
        self._high = -math.inf

    def add(self, value):
        """Adds one value to the series."""
        value = float(value)
        self._buffer.append(value)
        if value < self._low:
            self._low = value
        if value > self._high:
            self._high = value
        if len(self._buffer) >= self.nbuf:
            self._update()

    def _cdf(self, x):
        """The current estimate of P(X <= x), linear between the grid points."""
        q, p = self._q, self._p
        if x < q[0]:
            return 0.0
        if x >= q[-1]:
            return 1.0
        j = bisect_right(q, x)  # q[j-1] <= x < q[j]
        lo, hi = q[j - 1], q[j]
        if hi == lo:
            return p[j]
        return p[j - 1] + (p[j] - p[j - 1]) * (x - lo) / (hi - lo)

    @staticmethod
    def _batch_cdf(batch, x):
        """Empirical distribution function of a sorted batch, with half weight on ties at x."""
        n = len(batch)
        below = bisect_left(batch, x)
        upto = bisect_right(batch, x)
        return (below + upto) / (2.0 * n)

    def _update(self):
        """Merges the buffered values into the estimate."""
        if not self._buffer:
            return
        batch = sorted(self._buffer)
        self._buffer = []
        n_new = len(batch)
        p = self._p
        if self._q is None:
            # First batch: the quantiles of the batch itself, linearly interpolated.
            self._q = [self._batch_quantile(batch, level) for level in p]
            self._count = n_new
            self._q[0], self._q[-1] = self._low, self._high
            return
        # Later batches: the distribution function of the union is the
        # weighted mean of the current estimate and of the batch; it is
        # evaluated at the grid quantiles of both and inverted at every level.
        old = self._count
        total = old + n_new
        points = sorted(set(self._q).union(self._batch_quantile(batch, level) for level in p))
        points[0] = min(points[0], self._low)
        points[-1] = max(points[-1], self._high)
        cdf = [(old * self._cdf(x) + n_new * self._batch_cdf(batch, x)) / total for x in points]
        cdf[0] = 0.0
        cdf[-1] = 1.0
        for i in range(1, len(cdf)):  # monotone against rounding
            if cdf[i] < cdf[i - 1]:
                cdf[i] = cdf[i - 1]
        q = []
        for level in p:
            j = bisect_left(cdf, level)
            if j == 0:
                q.append(points[0])
            elif j >= len(cdf):
                q.append(points[-1])
            else:
                c0, c1 = cdf[j - 1], cdf[j]
                x0, x1 = points[j - 1], points[j]
                q.append(x1 if c1 == c0 else x0 + (x1 - x0) * (level - c0) / (c1 - c0))
        q[0], q[-1] = self._low, self._high
        self._q = q
        self._count = total

    @staticmethod
    def _batch_quantile(batch, level):
        """The level-quantile of a sorted batch, interpolated between order statistics."""
        n = len(batch)
        if n == 1:
            return batch[0]
        pos = level * (n - 1)
        i = int(math.floor(pos))
        if i >= n - 1:
            return batch[-1]
        return batch[i] + (batch[i + 1] - batch[i]) * (pos - i)

    def report(self, p):
        """The estimated p-quantile of the values added since the last reset (0.0 when there are none)."""
        if self._buffer:
            self._update()
        if self._q is None:
            return 0.0
        p = float(p)
        levels, q = self._p, self._q
        if p <= 0.0:
            return q[0]
        if p >= 1.0:
            return q[-1]
        j = bisect_left(levels, p)
        if levels[j] == p:
            return q[j]
        p0, p1 = levels[j - 1], levels[j]
        return q[j - 1] + (q[j] - q[j - 1]) * (p - p0) / (p1 - p0)
