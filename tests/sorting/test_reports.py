"""Sorting characteristics, action category intervals, category contents, the
sorting relation and the text and HTML sorting reports of
IntegerQuantilesSortingDigraph."""

import contextlib
import errno
import os
import random
import resource
import stat
import tempfile
from array import array
from collections import OrderedDict

import pytest

import morvane
from support import tableau
from support.sorting import page_aside, stray_page_files

Q = morvane.IntegerQuantilesSortingDigraph
PAGE = "/tmp/sorting.html"


def rec(lo, hi):
    return {"lowLimit": lo, "notHighLimit": hi, "categoryMembership": min(lo, hi)}


def made(k, lowerClosed=True, relation=None, sorting=None, actions=(1,), vd=(-10, 0, 10), names=None, **attrs):
    """A sorting digraph set up attribute by attribute: k categories "1".."k"
    with their profiles, the given relation and/or sorting."""
    g = Q.__new__(Q)
    g.valuationdomain = {"min": vd[0], "med": vd[1], "max": vd[2]}
    suffix = "-m" if lowerClosed else "-M"
    g.categories = OrderedDict()
    for c in range(1, k + 1):
        name = names[c - 1] if names else "cat%d" % c
        g.categories[str(c)] = {"name": name, "order": c, "lowLimit": "lo%d" % c, "highLimit": "hi%d" % c}
    g.profiles = OrderedDict((str(c) + suffix, {"category": str(c)}) for c in range(1, k + 1))
    g.actions = OrderedDict((x, {"name": str(x)}) for x in actions)
    g.limitingQuantiles = [c / max(k, 1) for c in range(k + 1)]
    g.criteriaCategoryLimits = {"LowerClosed": lowerClosed}
    if relation is not None:
        g.relation = relation
    if sorting is not None:
        g.sorting = sorting
    for name, value in attrs.items():
        setattr(g, name, value)
    return g


# ---- the sorting rule ---------------------------------------------------------

RULE_CASES = [
    # (k, LowerClosed, relation, expected records of action 1 per category)
    pytest.param(3, True, {1: {"1-m": 10, "2-m": 4, "3-m": -6}},
                 {"1": (10, -4, -4), "2": (4, 6, 4), "3": (-6, 10, -6)}, id="worked-example-lower-closed"),
    pytest.param(3, False, {"1-M": {1: 6}, "2-M": {1: -2}, "3-M": {1: 10}},
                 {"1": (10, 6, 6), "2": (-6, -2, -6), "3": (2, 10, 2)}, id="upper-closed"),
    pytest.param(1, True, {1: {"1-m": -4}}, {"1": (-4, 10, -4)}, id="single-category-lower-closed"),
    pytest.param(1, False, {"1-M": {1: 3}}, {"1": (10, 3, 3)}, id="single-category-upper-closed"),
    pytest.param(2, True, {1: {"1-m": 5, "2-m": -5}}, {"1": (5, 5, 5), "2": (-5, 10, -5)}, id="low-equals-high"),
    pytest.param(0, True, {1: {}}, {}, id="no-categories"),
]


@pytest.mark.parametrize("k, lowerClosed, relation, expected", RULE_CASES)
def test_sorting_rule_worked_cases(k, lowerClosed, relation, expected):
    g = made(k, lowerClosed, relation)
    out = g.computeSortingCharacteristics()
    want = {1: {c: {"lowLimit": a, "notHighLimit": b, "categoryMembership": m} for c, (a, b, m) in expected.items()}}
    assert out == want
    assert [list(r) for r in out[1].values()] == [["lowLimit", "notHighLimit", "categoryMembership"]] * k
    # Exact ints and other numbers (here an int subclass and floats) take
    # two roads through the rule: they give the same values.
    class I(int):
        pass

    for wrap in (I, float):
        odd = {r: {c: wrap(v) for c, v in row.items()} for r, row in relation.items()}
        assert made(k, lowerClosed, odd).computeSortingCharacteristics() == want


def test_values_beyond_32_bits_and_huge_worker_counts_pass_through(tmp_path, monkeypatch):
    big = 2**40
    g = made(2, True, {1: {"1-m": big, "2-m": -big}, 2: {"1-m": 1, "2-m": 0}}, actions=(1, 2))
    assert g.computeSortingCharacteristics()[1]["1"] == rec(big, 10 + big - 10)
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    assert g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=2**31 - 1) == g.computeSortingCharacteristics()
    with pytest.raises(OverflowError):
        g.computeSortingCharacteristics(nbrOfCPUs=2**31)


def test_missing_closure_flag_means_lower_closed_and_no_flag_read_from_the_attribute():
    g = made(3, True, {1: {"1-m": 10, "2-m": 4, "3-m": -6}})
    g.criteriaCategoryLimits = {}
    g.LowerClosed = False
    assert g.computeSortingCharacteristics()[1]["2"] == rec(4, 6)
    del g.criteriaCategoryLimits
    assert g.computeSortingCharacteristics()[1]["2"] == rec(4, 6)


def test_a_stored_sorting_is_returned_as_it_is_and_stored_only_for_all_actions():
    g = made(2, True, {1: {"1-m": 3, "2-m": -3}, 2: {"1-m": 8, "2-m": 2}}, actions=(1, 2))
    one = g.computeSortingCharacteristics(action=2, StoreSorting=True)
    assert list(one) == [2] and not hasattr(g, "sorting")
    assert g.computeSortingCharacteristics(Threading=True, action=1) == {1: {"1": rec(3, 3), "2": rec(-3, 10)}}
    everything = g.computeSortingCharacteristics(StoreSorting=True)
    assert g.sorting is everything and sorted(everything) == [1, 2]
    del g.relation, g.categories  # no longer read
    for kw in ({}, {"action": 1}, {"Threading": True}, {"StoreSorting": True}):
        assert g.computeSortingCharacteristics(**kw) is everything
    with pytest.raises(TypeError, match="an integer is required"):
        g.computeSortingCharacteristics(nbrOfCPUs=None)


def test_profiles_among_the_actions_are_left_out_and_an_empty_record_is_stored():
    g = made(2, True, {1: {"1-m": 1, "2-m": 1}}, actions=(1, "1-m", "2-m"))
    assert list(g.computeSortingCharacteristics()) == [1]
    h = made(2, True, {}, actions=("1-m",))
    assert h.computeSortingCharacteristics(StoreSorting=True) == {} and h.sorting == {}


@pytest.mark.parametrize("change, error", [
    (lambda g: delattr(g, "profiles"), AttributeError),
    (lambda g: delattr(g, "limitingQuantiles"), AttributeError),
    (lambda g: g.valuationdomain.pop("med"), KeyError),
    (lambda g: g.relation[1].pop("2-m"), KeyError),
    (lambda g: g.categories.update({"x": {}}), ValueError),
    (lambda g: setattr(g, "relation", 5), TypeError),
])
def test_faults_surface_and_store_nothing(change, error):
    g = made(2, True, {1: {"1-m": 1, "2-m": 1}})
    change(g)
    with pytest.raises(error):
        g.computeSortingCharacteristics(StoreSorting=True)
    assert not hasattr(g, "sorting")


@pytest.mark.parametrize("args, expected", [
    ((), {1, 2}),
    ((None, False), {1, 2, "1-m", "2-m", "9-m"}),
    ((7,), {7}),
    (("1-m", True), {"1-m"}),
])
def test_get_actions_keys(args, expected):
    g = made(2, True, actions=(1, 2, "1-m"))
    g.profiles["9-m"] = {}
    assert g.getActionsKeys(*args) == expected


# ---- category intervals ---------------------------------------------------

def rows(*pairs):
    return {str(c + 1): rec(lo, hi) for c, (lo, hi) in enumerate(pairs)}


INTERVALS = [
    pytest.param(rows((10, -4), (4, 5), (-5, 7), (-7, 10)), ("2", "2", 4), id="one-category"),
    pytest.param(rows((10, -4), (4, 0), (0, 6), (-6, 10)), ("2", "3", 4), id="run-of-two"),
    pytest.param(rows((0, 0), (0, 3), (-3, 5), (-5, 10)), ("1", "2", 0), id="run-from-first-at-med"),
    pytest.param(rows((-2, 3), (-3, 4), (-4, 6), (-6, 10)), ("1", "4", -2), id="none-qualifies"),
    pytest.param(rows((10, 0), (0, -3), (3, 2), (-2, 10)), ("3", "3", 2), id="later-run-replaces"),
    pytest.param(rows((10, 2), (-2, 0), (0, 4), (-4, 10)), ("1", "3", 4), id="keys-from-two-runs"),
    pytest.param(rows((-3, 10)), ("1", "1", -3), id="single-category"),
]


@pytest.mark.parametrize("records, expected", INTERVALS)
def test_action_category_interval_worked_cases(records, expected, capsys):
    k = len(records)
    g = made(k, sorting={5: records}, names=["K%d" % c for c in range(1, k + 1)])
    assert g.showActionCategories(5.9, Comments=False) == (5,) + expected
    assert capsys.readouterr().out == ""
    low, high, cred = expected
    g.showActionCategories(5)
    line = capsys.readouterr().out
    assert line.startswith("K%s - K%s: 5 with credibility: %.2f = min(" % (low, high, cred))
    assert line.endswith(")\n") and line.count("\n") == 1


def test_interval_summary_and_trace_lines_exactly(capsys):
    g = made(4, sorting={3: rows((10, -4), (4, 0), (0, 6), (-6, 10))}, names=["A", "B", "C", "D"])
    g.showActionCategories(3, Debug=True)
    assert capsys.readouterr().out == (
        "3 2 {'lowLimit': 4, 'notHighLimit': 0, 'categoryMembership': 0} ['2', '4']\n"
        "3 3 {'lowLimit': 0, 'notHighLimit': 6, 'categoryMembership': 0} ['2', '3']\n"
        "B - C: 3 with credibility: 4.00 = min(4.00,6.00)\n"
    )


def test_interval_failures():
    g = made(2, sorting={1: rows((10, -4), (4, 10))})
    for bad, error in (("1-m", TypeError), (2**31, OverflowError), (2, KeyError), (None, TypeError)):
        with pytest.raises(error):
            g.showActionCategories(bad)
    with pytest.raises(IndexError):
        made(0, sorting={1: {}}).showActionCategories(1)


def test_actions_sorting_result_lists_decision_actions_or_the_flattened_subset(capsys):
    s = {x: rows((10, -4), (4, 10)) for x in (1, 2, 3)}
    g = made(2, sorting=s, actions=(3, 1, "2-m", 2), names=["A", "B"])
    g.showActionsSortingResult()
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "Quantiles sorting result per decision action"
    assert [l.split(": ")[1].split()[0] for l in out[1:]] == ["1", "2", "3"]
    g.showActionsSortingResult([[3], [1, 3]])
    assert [l.split(": ")[1].split()[0] for l in capsys.readouterr().out.splitlines()[1:]] == ["3", "1", "3"]
    g.showActionsSortingResult([])
    assert capsys.readouterr().out == "Quantiles sorting result per decision action\n"
    # A flat list of keys is no list of lists: its flattening fails first.
    with pytest.raises(TypeError, match="not iterable"):
        g.showActionsSortingResult([3, 1])
    assert capsys.readouterr().out == ""


# ---- category contents and the sorting relation ----------------------------

def test_category_contents_in_both_orders():
    s = {
        4: rows((5, -5), (5, 0), (0, 10)),     # "1" at -5, "2" at med, "3" at med
        1: rows((10, 1), (-1, 10), (-1, 10)),  # "1" only
        2: rows((10, -1), (1, -3), (3, 10)),   # just below med in "2", "3" only
    }
    g = made(3, sorting=s, actions=(4, 1, 2, "1-m"))
    assert list(g.computeCategoryContents().items()) == [("1", [1]), ("2", [4]), ("3", [2, 4])]
    assert list(g.computeCategoryContents(Reverse=True).items()) == [("3", [2, 4]), ("2", [4]), ("1", [1])]
    s[1]["1"] = rec(-1, -1)
    assert g.computeCategoryContents()["1"] == []
    with pytest.raises(TypeError):
        made(1, sorting={}, actions=("x",)).computeCategoryContents()


def walk_reference(actions, categories, contents, vd):
    """The sorting relation by the walk of the categories, written plainly."""
    Min, Med, Max = vd
    r = {x: {y: Med for y in actions} for x in actions}
    pool = set(actions)
    for c in categories:
        members = set(contents[c])
        rest = pool - members
        for x in members:
            for y in members:
                r[x][y] = r[y][x] = Med
            for y in rest:
                r[x][y] = Min
                r[y][x] = Max
        pool -= members
    return r


SORTING_RELATIONS = [
    # (contents per category "1", "2", ..., pairs (x, y, expected r(x, y)))
    pytest.param([[1], [2], [3]], [(3, 1, 10), (3, 2, 10), (1, 2, -10), (1, 3, -10), (2, 2, 0)], id="one-each"),
    pytest.param([[1], [1, 2]], [(1, 2, 0), (2, 1, 0)], id="shared-category"),
    pytest.param([[1], [2], [1]], [(2, 1, 10), (1, 2, -10)], id="between-two-listings"),
    pytest.param([[1, 2, 3], [], []], [(1, 2, 0), (3, 1, 0), (2, 3, 0)], id="all-in-one"),
    pytest.param([[1], [], [2]], [(2, 1, 10), (1, 2, -10)], id="empty-category-changes-nothing"),
    pytest.param([[1], [], []], [(1, 3, -10), (3, 1, 10), (2, 3, 0)], id="unlisted-actions"),
]


@pytest.mark.parametrize("lists, pairs", SORTING_RELATIONS)
def test_sorting_relation_values(lists, pairs):
    contents = {str(c + 1): l for c, l in enumerate(lists)}
    g = made(len(lists), actions=(1, 2, 3), categoryContent=contents)
    r = g.computeSortingRelation(categoryContents={"1": [], "2": [], "3": []})  # the stored contents win
    assert all(r[x][y] == v for x, y, v in pairs)
    assert r == walk_reference([1, 2, 3], list(contents), contents, (-10, 0, 10))


def test_sorting_relation_equals_the_walk_on_random_contents():
    rng = random.Random(5)
    for trial in range(30):
        n, k = rng.randint(0, 12), rng.randint(1, 70)
        acts = rng.sample(range(100), n)
        contents = {str(c + 1): rng.sample(acts, rng.randint(0, n)) for c in range(k)}
        g = made(k, actions=acts, categoryContent=contents, vd=(-7, 1, 9))
        r = g.computeSortingRelation()
        assert r == walk_reference(acts, list(contents), contents, (-7, 1, 9))
        assert list(r) == acts and all(list(row) == acts for row in r.values())


def test_sorting_relation_from_computed_contents_puts_profiles_above(capsys):
    s = {1: rows((10, -4), (4, 10)), 2: rows((10, 3), (-3, 10))}
    g = made(2, sorting=s, actions=(1, 2, "1-m", "2-m"))
    r = g.computeSortingRelation(Debug=True)
    assert r[1][2] == 10 and r["1-m"][1] == 10 and r[2]["2-m"] == -10 and r["1-m"]["2-m"] == 0
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "categoryContents {'1': [2], '2': [1]}" and out[1].startswith("ibch,ribch {2} {")
    assert not hasattr(g, "categoryContent")
    g.categoryContent = {"1": [7], "2": []}
    with pytest.raises(KeyError):
        g.computeSortingRelation()


# ---- recomputation when nothing is stored ----------------------------------

@pytest.fixture(scope="module")
def unstored():
    t = tableau(30, 4, seed=7)
    return Q(t, limitingQuantiles=5, StoreSorting=False), Q(t, limitingQuantiles=5)


def test_readers_recompute_what_is_not_stored(unstored, capsys):
    g, full = unstored
    assert not hasattr(g, "sorting")
    for x in (1, 17, 30):
        assert g.showActionCategories(x, Comments=False) == full.showActionCategories(x, Comments=False)
    assert not hasattr(g, "sorting")
    saved = g.categoryContent
    try:
        del g.categoryContent
        g.showSorting()
        assert not hasattr(g, "categoryContent")
        # computeCategoryContents stored the sorting on the way (StoreSorting=True)
        assert g.sorting == full.sorting
        del g.sorting
        assert g.computeCategoryContents(StoreSorting=False) == full.categoryContent
        assert not hasattr(g, "sorting")
        g.showSortingCharacteristics(3)
        assert not hasattr(g, "sorting")
        g.showSortingCharacteristics()
        assert g.sorting == full.sorting
    finally:
        g.categoryContent = saved
        if hasattr(g, "sorting"):
            del g.sorting
    capsys.readouterr()


# ---- exact text and HTML -----------------------------------------------------

def test_show_sorting_text_and_html_escaped_and_ordinary(capsys):
    names = ["]< - 0.50]", "]0.50 - 1.00]", "it's <b> & \"q\""]
    contents = {"1": [3, 1], "2": [], "3": ["x'y", 'q"z', "a<&>"]}
    g = made(3, lowerClosed=False, names=names, categoryContent=contents)
    html = g.showSorting(isReturningHTML=True)
    assert capsys.readouterr().out == (
        "\n*--- Sorting results in descending order ---*\n\n"
        "it's <b> & \"q\": \t [\"x'y\", 'q\"z', 'a<&>']\n"
        "]0.50 - 1.00]: \t []\n"
        "]< - 0.50]: \t [3, 1]\n"
    )
    assert html == (
        "<h2>Sorting results in descending order</h2>"
        "<table style=\"background-color:White;\" border=\"1\"><tr bgcolor=\"#9acd32\"><th>Categories</th>"
        "<th>Assorting</th></tr>"
        "<tr><td bgcolor=\"#FFF79B\">it&apos;s &lt;b&gt; &amp; &quot;q&quot;</td>"
        "<td>[&quot;x&apos;y&quot;, &apos;q&quot;z&apos;, &apos;a&lt;&amp;&gt;&apos;]</td></tr>"
        "<tr><td bgcolor=\"#FFF79B\">]0.50 - 1.00]</td><td>[]</td></tr>"
        "<tr><td bgcolor=\"#FFF79B\">]&lt; - 0.50]</td><td>[3, 1]</td></tr>"
        "</table>"
    )
    assert g.showSorting(Reverse=False, Debug=True) is None
    out = capsys.readouterr().out
    assert out.startswith("\n*--- Sorting results in ascending order ---*\n\n]< - 0.50]: \t [3, 1]\n")
    g.categoryContent = {"1": array("i", [2]), "2": [], "3": []}
    assert "<td>array(&apos;i&apos;, [2])</td>" in g.showSorting(isReturningHTML=True)
    assert "]< - 0.50]: \t array('i', [2])\n" in capsys.readouterr().out


def test_show_sorting_characteristics_exactly(capsys):
    s = {2: rows((10, -4), (4, 10)), 1: rows((75, -100), (0, 3))}
    g = made(2, sorting=s, actions=(1, 2))
    g.showSortingCharacteristics()
    out = capsys.readouterr().out
    assert out == (
        "x  in  K_k\t r(x >= m_k)\t r(x < M_k)\t r(x in K_k)\n"
        "1 in lo1 - hi1\t 75.00\t\t -100.00\t\t -100.00\n"
        "1 in lo2 - hi2\t 0.00\t\t 3.00\t\t 0.00\n"
        "\n"
        "2 in lo1 - hi1\t 10.00\t\t -4.00\t\t -4.00\n"
        "2 in lo2 - hi2\t 4.00\t\t 10.00\t\t 4.00\n"
        "\n"
    )
    g.criteriaCategoryLimits = {"LowerClosed": False}
    g.showSortingCharacteristics(2)
    assert capsys.readouterr().out.splitlines()[:2] == [
        "x  in  K_k\t r(m_k < x)\t r(M_k >= x)\t r(x in K_k)", "2 in lo1 - hi1\t 10.00\t\t -4.00\t\t -4.00"]
    del g.criteriaCategoryLimits
    g.showSortingCharacteristics(2)
    assert capsys.readouterr().out.startswith("x  in  K_k\t r(x >= m_k)")


def test_reports_of_a_built_digraph_agree_with_its_contents(capsys):
    g = Q(tableau(25, 3, seed=3), limitingQuantiles=4, LowerClosed=True)
    html = g.showSorting(Reverse=False, isReturningHTML=True)
    lines = capsys.readouterr().out.splitlines()[3:]
    assert lines == ["%s: \t %s" % (g.categories[c]["name"], g.categoryContent[c]) for c in g.categories]
    assert html.count("<tr>") == len(g.categories) and "\n" not in html
    assert "[0.75 - &lt;[" in html


# ---- the page file ---------------------------------------------------------

def page_kept_aside():
    return page_aside(PAGE)


def stray_files():
    return stray_page_files(PAGE)


@contextlib.contextmanager
def no_descriptor_left():
    """The process may open no more file descriptors meanwhile."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    lowest = os.open(os.devnull, os.O_RDONLY)
    os.close(lowest)
    resource.setrlimit(resource.RLIMIT_NOFILE, (lowest, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def test_html_page_replaces_a_planted_link_and_keeps_the_old_page_on_failure(tmp_path, no_browser, capsys):
    g = made(2, names=["A", "B"], categoryContent={"1": [1], "2": [2]})
    victim = tmp_path / "victim"
    victim.write_text("keep")
    with page_kept_aside():
        os.symlink(victim, PAGE)
        before = set(stray_files())
        g.showHTMLSorting()
        assert victim.read_text() == "keep"
        st = os.lstat(PAGE)
        assert stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600
        page = open(PAGE).read()
        assert page == g.showSorting(isReturningHTML=True)
        assert no_browser == ["file:///tmp/sorting.html"]
        g.showHTMLSorting(Reverse=False)
        assert open(PAGE).read().startswith("<h2>Sorting results in ascending order</h2>")
        # A report that fails leaves the earlier page and no temporary file.
        g.categoryContent = {"2": [2]}
        with pytest.raises(KeyError):
            g.showHTMLSorting()
        assert open(PAGE).read().startswith("<h2>Sorting results in ascending order</h2>")
        assert set(stray_files()) == before
        # No private file to be had: the earlier page stays too.
        g.categoryContent = {"1": [1], "2": [2]}
        with no_descriptor_left(), pytest.raises(OSError) as failed:
            g.showHTMLSorting()
        assert (failed.value.errno, failed.value.filename) == (errno.EMFILE, PAGE)
        assert open(PAGE).read().startswith("<h2>Sorting results in ascending order</h2>")
        # A name that cannot be replaced: the error names the page.
        os.unlink(PAGE)
        os.mkdir(PAGE)
        g.categoryContent = {"1": [1], "2": [2]}
        try:
            with pytest.raises(OSError) as failed:
                g.showHTMLSorting()
            assert failed.value.filename == PAGE
        finally:
            os.rmdir(PAGE)
        assert set(stray_files()) == before
    capsys.readouterr()


# ---- the worker road ---------------------------------------------------------

@pytest.fixture
def private_tmp(tmp_path, monkeypatch):
    """The system's temporary area, for the workers' directories."""
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    return tmp_path


@pytest.fixture(scope="module", params=[True, False], ids=["lower-closed", "upper-closed"])
def built(request):
    return Q(tableau(10, 3, seed=11), limitingQuantiles=4, LowerClosed=request.param, StoreSorting=False)


@pytest.mark.parametrize("cpus", [1, 3, 4, 8, 20])
def test_worker_road_equals_one_process_and_leaves_nothing(built, cpus, private_tmp):
    one = built.computeSortingCharacteristics()
    par = built.computeSortingCharacteristics(Threading=True, nbrOfCPUs=cpus)
    assert par == one and list(par) == list(one)
    assert all(list(par[x]) == list(one[x]) for x in one)
    assert list(private_tmp.iterdir()) == []
    assert not hasattr(built, "sorting")


# Action keys of each form that the workers' record files hold: ints of each
# width of the pickle, texts short, long and with a lone surrogate, None and
# False; and keys that the parent's reader of plain records leaves to pickle
# (a tuple, a real, an int beyond 64 bits).
WORKER_KEYS = {
    "ints of each width": [0, 255, 256, 65535, 65536, -1, -2**31, 2**31, 2**40, -2**40 - 1, -2**63, 2**63 - 1],
    "texts": ["a", "\u00e9", "x" * 300, "\udc80"],
    "None and False": [None, False, 3],
    "keys left to pickle": [(1, 2), 2.5, 2**70, 4],
}


@pytest.mark.parametrize("keys", sorted(WORKER_KEYS))
def test_worker_road_reads_keys_of_each_form_back(private_tmp, keys):
    actions = WORKER_KEYS[keys]
    relation = {x: {"1-m": i - 3, "2-m": -i} for i, x in enumerate(actions)}
    g = made(2, relation=relation, actions=actions)
    one = g.computeSortingCharacteristics()
    par = g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=3)
    assert par == one and list(par) == list(one) and [type(x) for x in par] == [type(x) for x in one]
    assert sorted(map(repr, par)) == sorted(map(repr, actions))
    assert all(list(par[x]) == list(one[x]) for x in one)


def test_worker_road_progress_lines(private_tmp, capfd):
    g = made(2, relation={x: {"1-m": x - 5, "2-m": 0} for x in range(1, 10)}, actions=range(1, 10))
    out = g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=4, Comments=True, StoreSorting=True)
    assert g.sorting is out and list(out) == list(range(1, 10))
    lines = capfd.readouterr().out.splitlines()
    assert lines[0] == "Threaded computing of sorting characteristics ..."
    assert lines[1].startswith("Dump relation: ") and len(lines[1].split(".")[-1]) == 5
    assert lines[2:] == ["Nbr of actions 9", "Nbr of threads =  4", "Nbr of jobs/thread 3",
                         "thread = 1/4...thread = 2/4...thread = 3/4...thread = 4/4...Exit 3 threads"]


def test_worker_trace_lines(private_tmp, capfd):
    g = made(1, relation={1: {"1-m": -4}, 2: {"1-m": 3}}, actions=(1, 2))
    g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=2, Debug=True)
    out = capfd.readouterr().out
    assert "1 in 1: low = -4.00, high = 10.00 " in out and "2 in 1: low = 3.00, high = 10.00 " in out
    assert out.count("low = ") == 2


@pytest.mark.parametrize("cpus, error, message", [
    (-1, ValueError, "nbrOfCPUs must be a positive number of worker processes, not -1"),
    (0, ZeroDivisionError, "nbrOfCPUs=0: at least one worker is needed"),
])
def test_worker_counts_without_a_plan(cpus, error, message, private_tmp):
    g = made(1, relation={1: {"1-m": 1}})
    with pytest.raises(error, match="^%s$" % message):
        g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=cpus, StoreSorting=True)
    assert not hasattr(g, "sorting") and list(private_tmp.iterdir()) == []


def test_failed_worker_is_named_and_its_directory_goes(private_tmp, capfd):
    relation = {x: {"1-m": 1, "2-m": 2} for x in range(1, 7)}
    del relation[5]["2-m"]
    g = made(2, relation=relation, actions=range(1, 7))
    with pytest.raises(FileNotFoundError, match="worker 2"):
        g.computeSortingCharacteristics(Threading=True, nbrOfCPUs=3, StoreSorting=True)
    assert not hasattr(g, "sorting") and list(private_tmp.iterdir()) == []
    assert made(2, relation={}, actions=()).computeSortingCharacteristics(Threading=True, nbrOfCPUs=3) == {}
    capfd.readouterr()
