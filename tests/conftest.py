import gc
import os
import sys

import pytest

# The support package's checks report their operands as the tests' own do.
pytest.register_assert_rewrite("support")


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """Runs the test in a fresh working directory."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture(autouse=True)
def no_browser(monkeypatch):
    """Tests never open a browser: every webbrowser call is recorded instead."""
    import webbrowser

    opened = []
    monkeypatch.setattr(webbrowser, "open", lambda url, *a, **k: opened.append(url) or True)
    monkeypatch.setattr(webbrowser, "open_new", lambda url, *a, **k: opened.append(url) or True)
    monkeypatch.setattr(webbrowser, "open_new_tab", lambda url, *a, **k: opened.append(url) or True)
    return opened


@pytest.fixture
def fast_switching():
    """The interpreter switches threads as often as it can."""
    saved = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(saved)


@pytest.fixture
def fresh_lentivo_state():
    """A sparse construction binds lentivo.perfTab and lentivo.decomposition;
    the module is left as the test found it."""
    yield
    lentivo = sys.modules.get("lentivo")
    for name in ("perfTab", "decomposition"):
        if lentivo is not None and hasattr(lentivo, name):
            delattr(lentivo, name)


@pytest.fixture
def collector():
    """Sets the collector's state and thresholds back after the test."""
    enabled, thresholds = gc.isenabled(), gc.get_threshold()
    yield
    gc.set_threshold(*thresholds)
    (gc.enable if enabled else gc.disable)()


@pytest.fixture
def cpus(monkeypatch):
    """The machine counts as having 8 CPUs; cpus(n) sets another count."""

    def set_count(n):
        monkeypatch.setattr(os, "cpu_count", lambda: n)

    set_count(8)
    return set_count


@pytest.fixture
def recorded_omax(monkeypatch):
    """bivalor's omax replaced by nodara's, recording each call as
    (Med, omaxList, Debug)."""
    import bivalor
    import nodara

    calls = []

    def omax(Med, omaxList, Debug=False):
        calls.append((Med, list(omaxList), Debug))
        return nodara.omax(Med, omaxList)

    monkeypatch.setattr(bivalor, "omax", omax)
    return calls
