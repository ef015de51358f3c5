"""What the replays of the coalitions and three-objectives generators share."""

import random

import pytest
import zumbrel

from support import f32

# Beta shape parameters (alpha, beta) by the sign of an action: high, medium, low.
BETA = {"+": (f32(5.8661), f32(2.62203)), "~": (f32(5.05556), f32(5.05556)), "-": (f32(2.62203), f32(5.8661))}


def generated(gen, attributes, **kw):
    """The generator's tableau (its generated `attributes`) and the
    generator state after it."""
    t = gen(**kw)
    return {k: getattr(t, k) for k in attributes}, random.getstate()


def recording_variable(monkeypatch, value):
    """Replaces zumbrel's triangular variable by one that records its arguments and always draws `value`."""
    made = []

    class Recorder:
        def __init__(self, *args, **kwargs):
            made.append((args, kwargs))

        def random(self):
            return value

    monkeypatch.setattr(zumbrel, "ExtendedTriangularRandomVariable", Recorder)
    return made


def assert_untouched_by_bad_parameters(cls, cases):
    """Each (arguments, error) fails at the call, before any attribute is set or any draw is made."""
    obj = cls.__new__(cls)
    random.seed(1)
    state = random.getstate()
    for kw, error in cases:
        with pytest.raises(error):
            obj.__init__(**kw)
    assert vars(obj) == {} and random.getstate() == state
