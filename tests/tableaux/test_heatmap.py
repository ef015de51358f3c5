"""The HTML performance heat map."""

import copy
import os
import re
from collections import OrderedDict
from decimal import Decimal

import pytest

import quillet
from support import tableau_of


def page_tableau(cls=quillet.cPerformanceTableau):
    """Names and numbers that the page must escape and format."""
    return tableau_of(
        OrderedDict([(1, {"name": "a<script>"}), (2, {"name": "b & c"}), (3, {"name": "d\u00e9"})]),
        [("g1", {"name": "cost \"euro\"", "weight": 2, "scale": (0, 10), "preferenceDirection": "min",
                 "thresholds": {"ind": (0.125, 0.0), "pref": [1.0, 0.1]}}),
         ("g2", {"name": "quality", "weight": Decimal("1.5"), "scale": (0.0, 100.0), "thresholds": {}})],
        {"g1": {1: -2.12345, 2: -7.5, 3: -999.0}, "g2": {1: 10.0, 2: 55.555, 3: 99.999}},
        NA=None, name="t<1>", cls=cls)


def state(t):
    """Everything of the tableau, with the exact type of every number."""
    def typed(v):
        if isinstance(v, dict):
            return type(v), [(k, typed(x)) for k, x in v.items()]
        if isinstance(v, (list, tuple)):
            return type(v), [typed(x) for x in v]
        return type(v), v
    record = {k: v for k, v in t.__dict__.items() if k not in ("calls", "page", "failure")}
    return typed(record), [id(t.criteria), id(t.evaluation)] + [id(r) for r in t.evaluation.values()]


class Recording(quillet.cPerformanceTableau):
    """Records what the page generator is given and sees; fails on demand."""

    def _htmlPerformanceHeatmap(self, **kwargs):
        self.calls.append((kwargs, type(self.criteria["g1"]["weight"]), self.evaluation["g1"][1]))
        if self.failure:
            raise self.failure
        return self.page


def recording(page="<html></html>", failure=None):
    t = page_tableau(Recording)
    t.calls, t.page, t.failure = [], page, failure
    return t


def html_files(d):
    return sorted(p for p in os.listdir(d) if p.endswith(".html"))


def test_generator_arguments_file_and_address(in_tmp, no_browser):
    t = recording(page="<p>page</p>\n")
    t.showHTMLPerformanceHeatmap(nbrOfCPUs=8)
    (kwargs, weight_type, perf), = t.calls
    assert kwargs == dict(argCriteriaList=None, argActionsList=None, SparseModel=False, minimalComponentSize=1,
                          rankingRule="NetFlows", quantiles=None, strategy="average", ndigits=2, colorLevels=7,
                          pageTitle="Heatmap of Performance Tableau 't<1>'", Correlations=False, Threading=False,
                          nbrOfCPUs=1, Debug=False)
    # the generator sees the standard form
    assert weight_type is Decimal and perf == Decimal("-2.12")
    (name,) = html_files(in_tmp)
    assert (in_tmp / name).read_text() == "<p>page</p>\n"
    assert no_browser == ["file://" + str(in_tmp / name)]


def test_given_arguments_are_handed_on(in_tmp):
    t = recording()
    del t.name  # a given title does not read the name
    t.showHTMLPerformanceHeatmap(["x"], ["g2"], 3, "My title", 0, True, 2, "Copeland", 5, "optimal", True, True, 4, True)
    assert t.calls[0][0] == dict(argCriteriaList=["g2"], argActionsList=["x"], SparseModel=True,
                                 minimalComponentSize=2, rankingRule="Copeland", quantiles=5, strategy="optimal",
                                 ndigits=0, colorLevels=3, pageTitle="My title", Correlations=True, Threading=True,
                                 nbrOfCPUs=1, Debug=True)


def test_tableau_comes_back_exactly(in_tmp):
    t = recording()
    before = state(t)
    t.showHTMLPerformanceHeatmap(ndigits=0)
    t.showHTMLPerformanceHeatmap()
    assert state(t) == before
    assert len(html_files(in_tmp)) == 2


class Unprintable:
    """A page title whose text cannot be made."""

    def __str__(self):
        raise RuntimeError("no text")


PAGE_FAILURES = [
    ("generator fails", lambda: recording(failure=RuntimeError("generator failed")), {}, RuntimeError),
    ("page not a text", lambda: recording(page=42), {}, TypeError),
    ("page not encodable", lambda: recording(page="<p>\udc80</p>"), {}, UnicodeEncodeError),
    ("title without text", page_tableau, {"pageTitle": Unprintable()}, RuntimeError),
    ("no colour level", page_tableau, {"colorLevels": 0}, ValueError),
]


@pytest.mark.parametrize("what, make, kw, error", PAGE_FAILURES, ids=[f[0] for f in PAGE_FAILURES])
def test_a_failing_page_is_removed_and_the_tableau_comes_back(what, make, kw, error, in_tmp, no_browser):
    t = make()
    before = state(t)
    with pytest.raises(error):
        t.showHTMLPerformanceHeatmap(**kw)
    assert state(t) == before
    assert os.listdir(in_tmp) == [] and no_browser == []


def test_tableau_comes_back_when_the_conversion_fails(in_tmp):
    t = recording()
    t.actions["x"] = {"name": "text key"}
    for row in t.evaluation.values():
        row["x"] = 1.0
    before = state(t)
    with pytest.raises(TypeError, match="an integer is required"):
        t.showHTMLPerformanceHeatmap()
    assert state(t) == before
    assert html_files(in_tmp) == []


def test_the_page(in_tmp, no_browser):
    t = page_tableau()
    before = state(t)
    t.showHTMLPerformanceHeatmap(colorLevels=3)
    assert state(t) == before
    (name,) = html_files(in_tmp)
    page = (in_tmp / name).read_text()
    assert "<script>" not in page and "a&lt;script&gt;" in page
    assert "b &amp; c" in page and "cost &quot;euro&quot;" in page and "d&#233;" in page
    assert "<title>Heatmap of Performance Tableau &#x27;t&lt;1&gt;&#x27;</title>" in page
    rows = re.findall(r"<tr><th title=\"(\d)\">(.*?)</th>(.*?)</tr>", page)
    assert [r[:2] for r in rows] == [("1", "a&lt;script&gt;"), ("2", "b &amp; c"), ("3", "d&#233;")]
    classes = [re.findall(r"class (\d) of 3\">([^<]*)<|class=\"na\">(NA)<", r[2]) for r in rows]
    # g1 ("min", stored negated): -2.12 beats -7.50; g2: increasing values
    assert classes == [[("3", "-2.12", ""), ("1", "10.00", "")],
                       [("1", "-7.50", ""), ("2", "55.55", "")],
                       [("", "", "NA"), ("3", "100.00", "")]]


def test_the_page_honours_lists_and_levels(in_tmp):
    t = page_tableau()
    t.showHTMLPerformanceHeatmap(actionsList=[3, 1], criteriaList=["g2"], colorLevels=1, ndigits=1)
    page = (in_tmp / html_files(in_tmp)[0]).read_text()
    assert re.findall(r"<tr><th title=\"(\d)\">", page) == ["3", "1"]
    assert "quality" in page and "cost" not in page
    assert re.findall(r"class (\d) of 1\">([^<]*)<", page) == [("1", "100.0"), ("1", "10.0")]
