"""Quantile ordering of the actions of IntegerQuantilesSortingDigraph by
strategy, its printed and HTML views, the weak order of the categories and
the relation table in weak-order order."""

import os
import stat
import sys
from collections import OrderedDict
from decimal import Decimal

import pytest

import morvane
import nodara
import plenvar
from support import tableau
from support.sorting import page_aside, stray_page_files

Q = morvane.IntegerQuantilesSortingDigraph
PAGE = "/tmp/preOrdering.html"
STRATEGIES = [None, "optimistic", "pessimistic", "average", "optimal"]


def sorted_into(intervals, k=4, labels=None, **attrs):
    """A sorting digraph set up attribute by attribute, whose stored sorting
    records put each action x of `intervals` into the categories lo..hi."""
    g = Q.__new__(Q)
    g.valuationdomain = {"min": -10, "med": 0, "max": 10}
    g.categories = OrderedDict()
    for c in range(1, k + 1):
        low, high = labels[c - 1] if labels else ("L%d" % c, "H%d" % c)
        g.categories[str(c)] = {"name": "c%d" % c, "lowLimit": low, "highLimit": high}
    g.actions = OrderedDict((x, {"name": str(x)}) for x in intervals)
    g.sorting = {
        x: {
            str(c): {
                "lowLimit": 6 if c == lo else -6,
                "notHighLimit": 4 if c == hi else -4,
                "categoryMembership": 4 if lo <= c <= hi else -4,
            }
            for c in range(1, k + 1)
        }
        for x, (lo, hi) in intervals.items()
    }
    for name, value in attrs.items():
        setattr(g, name, value)
    return g


class Recorded(Q):
    """Goes through the class's own showActionCategories, call by call."""

    def showActionCategories(self, *args, **kw):
        self.calls.append((args, kw))
        return super().showActionCategories(*args, **kw)


def recorded(g):
    g.__class__ = Recorded
    g.calls = []
    return g


# ---- the orderings ------------------------------------------------------------

ORDER_CASES = [
    # (intervals, k, strategy, Descending, groups)
    pytest.param({1: (2, 3), 2: (1, 4)}, 4, "average", True, [[2], [1]], id="average-same-sum-higher-top-first"),
    pytest.param({1: (2, 3), 2: (1, 4)}, 4, "average", False, [[1], [2]], id="average-ascending"),
    pytest.param({1: (2, 4), 2: (3, 4)}, 4, "optimistic", True, [[2], [1]], id="optimistic"),
    pytest.param({1: (2, 4), 2: (3, 4)}, 4, "optimistic", False, [[1], [2]], id="optimistic-ascending"),
    pytest.param({1: (2, 3), 2: (2, 4)}, 4, "pessimistic", True, [[2], [1]], id="pessimistic"),
    pytest.param({1: (2, 3), 2: (2, 4)}, 4, "pessimistic", False, [[1], [2]], id="pessimistic-ascending"),
    pytest.param({1: (1, 4), 2: (3, 3)}, 4, "pessimistic", True, [[2], [1]], id="pessimistic-low-first"),
    pytest.param({1: (1, 4), 2: (3, 3)}, 4, "optimistic", True, [[1], [2]], id="optimistic-high-first"),
    pytest.param({1: (9, 9), 2: (10, 10)}, 12, "optimistic", True, [[2], [1]], id="category-10-above-9"),
    pytest.param({1: (9, 9), 2: (10, 10)}, 12, "average", True, [[2], [1]], id="category-10-above-9-average"),
    pytest.param({1: (9, 9), 2: (10, 10)}, 12, "pessimistic", True, [[2], [1]], id="category-10-above-9-pess"),
    pytest.param({1: (2, 4), 2: (3, 4)}, 4, "optimal", True, [[2], [1]], id="unknown-name-is-optimistic"),
    pytest.param({5: (2, 3), 1: (1, 1), 3: (2, 3), 4: (2, 3)}, 4, "average", True, [[5, 3, 4], [1]],
                 id="ties-keep-the-actions-order"),
    pytest.param({5: (2, 3), 1: (1, 1), 3: (2, 3), 4: (2, 3)}, 4, "average", False, [[1], [5, 3, 4]],
                 id="ties-ascending"),
    pytest.param({}, 4, "average", True, [], id="no-actions"),
]


@pytest.mark.parametrize("intervals, k, strategy, descending, groups", ORDER_CASES)
def test_groups_and_their_order_by_strategy(intervals, k, strategy, descending, groups):
    g = sorted_into(intervals, k)
    assert g.computeQuantileOrdering(strategy, descending) == groups
    assert [group for _, group in g._computeQuantileOrdering(strategy, descending)] == groups
    # The same through the method itself, one call per action.
    r = recorded(sorted_into(intervals, k))
    assert r.computeQuantileOrdering(strategy, descending) == groups
    assert len(r.calls) == len(intervals)


@pytest.mark.parametrize("strategy, keys", [
    ("average", [(3.0, 3, 3), (2.5, 4, 1), (2.5, 3, 2)]),
    ("optimistic", [(4, 1), (3, 3), (3, 2)]),
    ("pessimistic", [(3, 3), (2, 3), (1, 4)]),
    ("optimal", [(4, 1), (3, 3), (3, 2)]),
])
def test_interval_keys_of_the_private_ordering(strategy, keys):
    g = sorted_into({1: (2, 3), 2: (1, 4), 3: (3, 3)})
    result = g._computeQuantileOrdering(strategy)
    assert [key for key, _ in result] == keys
    assert all(type(pair) is list and len(pair) == 2 for pair in result)
    if strategy == "average":
        assert type(result[0][0][0]) is float and type(result[0][0][1]) is int
    assert [key for key, _ in g._computeQuantileOrdering(strategy, False)] == keys[::-1]


@pytest.mark.parametrize("parameters, strategy, expected", [
    (None, None, "average"),
    ({"strategy": "pessimistic"}, None, "pessimistic"),
    ({"strategy": "pessimistic"}, "optimistic", "optimistic"),
    ({"other": 1}, None, "average"),
    (5, None, "average"),
])
def test_default_strategy_of_the_private_ordering(parameters, strategy, expected, capsys):
    intervals = {1: (2, 3), 2: (1, 4), 3: (2, 4)}
    g = sorted_into(intervals)
    if parameters is not None:
        g.sortingParameters = parameters
    assert g._computeQuantileOrdering(strategy) == sorted_into(intervals)._computeQuantileOrdering(expected)
    assert capsys.readouterr().out == ""


def test_calls_of_show_action_categories():
    g = recorded(sorted_into({3: (1, 2), 1: (2, 2)}))
    g.computeQuantileOrdering("average", True, False, False, 0)
    assert g.calls == [((3,), {"Comments": 0}), ((1,), {"Comments": 0})]
    g.calls.clear()
    g._computeQuantileOrdering(None, True, False, 1, 3)
    assert g.calls == [((x,), {"Comments": False, "Threading": 1, "nbrOfCPUs": 3}) for x in (3, 1)]
    assert [list(kw) for _, kw in g.calls] == [["Comments", "Threading", "nbrOfCPUs"]] * 2


def test_a_replaced_method_is_the_one_called(monkeypatch):
    g = sorted_into({1: (1, 1), 2: (2, 2)})
    g.showActionCategories = lambda x, **kw: (x, "4", "4", 0) if x == 1 else (x, "1", "1", 0)
    assert g.computeQuantileOrdering() == [[1], [2]]
    del g.showActionCategories
    assert g.computeQuantileOrdering() == [[2], [1]]
    own = Q.showActionCategories
    monkeypatch.setattr(Q, "showActionCategories",
                        lambda self, x, **kw: (x, "4", "4", 0) if x == 1 else own(self, x, **kw))
    assert g.computeQuantileOrdering() == [[1], [2]]
    monkeypatch.setattr(Q, "orderedCategoryKeys", lambda self, Reverse=False: ["1", "2"])
    monkeypatch.setattr(Q, "showActionCategories", own)
    # Categories 3 and 4 are no longer walked: action 2 stays at 2, action 1 at 1.
    g.sorting[1]["3"].update(categoryMembership=4, lowLimit=6, notHighLimit=4)
    assert g.computeQuantileOrdering() == [[2], [1]]


@pytest.mark.parametrize("lowerClosed", [False, True], ids=["upper-closed", "lower-closed"])
def test_built_digraph_same_orderings_from_the_records_and_through_the_method(lowerClosed):
    g = Q(tableau(60, 5, seed=7), limitingQuantiles=5, LowerClosed=lowerClosed)
    r = recorded(Q(tableau(60, 5, seed=7), limitingQuantiles=5, LowerClosed=lowerClosed))
    for strategy in STRATEGIES:
        for descending in (True, False):
            groups = g.computeQuantileOrdering(strategy, descending)
            assert sorted(x for group in groups for x in group) == sorted(g.actions)
            assert r.computeQuantileOrdering(strategy, descending) == groups
            assert r._computeQuantileOrdering(strategy, descending) == g._computeQuantileOrdering(strategy, descending)
            assert [group for _, group in g._computeQuantileOrdering(strategy, descending)] == groups
    # Each group is one interval of showActionCategories.
    for group in g.computeQuantileOrdering("pessimistic"):
        assert len({g.showActionCategories(x, Comments=False)[1:3] for x in group}) == 1


def test_records_that_do_not_read_as_integers_go_through_the_method():
    g = sorted_into({1: (2, 3), 2: (1, 4), 3: (2, 3)})
    for record in g.sorting[2].values():
        record["categoryMembership"] = float(record["categoryMembership"])
    assert g.computeQuantileOrdering() == [[2], [1, 3]]
    g.sorting[3] = OrderedDict(g.sorting[3])
    assert g.computeQuantileOrdering() == [[2], [1, 3]]


def test_digraph_without_stored_sorting_computes_each_action():
    g = Q(tableau(30, 4, seed=3), limitingQuantiles=4, StoreSorting=False)
    assert not hasattr(g, "sorting")
    expected = Q(tableau(30, 4, seed=3), limitingQuantiles=4).computeQuantileOrdering()
    assert g.computeQuantileOrdering() == expected
    assert not hasattr(g, "sorting")


@pytest.mark.parametrize("method", ["computeQuantileOrdering", "_computeQuantileOrdering"])
def test_profile_keys_among_the_actions_fail_with_type_error(method):
    g = sorted_into({1: (1, 2)})
    g.actions["1-M"] = {"name": "profile"}
    with pytest.raises(TypeError):
        getattr(g, method)()


def host_sort_takes(flag):
    """Whether this interpreter's list.sort takes `flag` for `reverse`
    (3.10 and 3.11 want an int; later versions take any truth value)."""
    try:
        [].sort(reverse=flag)
    except TypeError:
        return False
    return True


def test_descending_must_be_a_sort_flag_and_categories_numbers():
    g = sorted_into({1: (1, 2), 2: (2, 2)})
    # The flag goes to the interpreter's sort, which decides what it takes.
    if host_sort_takes("yes"):
        assert g.computeQuantileOrdering(Descending="yes") == g.computeQuantileOrdering(Descending=True)
    else:
        with pytest.raises(TypeError):
            g.computeQuantileOrdering(Descending="yes")
    # A category key that is not the text of a number.
    g.categories = OrderedDict(zip(["1", "x", "3", "4"], g.categories.values()))
    g.sorting = {x: dict(zip(g.categories, records.values())) for x, records in g.sorting.items()}
    for method in (g.computeQuantileOrdering, g._computeQuantileOrdering):
        with pytest.raises(ValueError):
            method()


# ---- the printed and HTML views --------------------------------------------------

def small():
    return sorted_into({1: (2, 3), 2: (1, 4), 3: (2, 3), 4: (4, 4)})


@pytest.mark.parametrize("strategy, lines", [
    (None, ["L4-H4 : [4]", "L1-H4 : [2]", "L2-H3 : [1, 3]"]),
    ("average", ["L4-H4 : [4]", "L1-H4 : [2]", "L2-H3 : [1, 3]"]),
    ("optimistic", ["L4-H4 : [4]", "L1-H4 : [2]", "L2-H3 : [1, 3]"]),
    ("pessimistic", ["L4-H4 : [4]", "L2-H3 : [1, 3]", "L1-H4 : [2]"]),
    ("optimal", []),
])
def test_printed_view(strategy, lines, capsys):
    g = small()
    assert g.showQuantileOrdering(strategy) is None
    assert capsys.readouterr().out.splitlines() == lines
    groups = g.computeQuantileOrdering(strategy, Comments=True)
    assert capsys.readouterr().out.splitlines() == lines
    assert groups == g.computeQuantileOrdering(strategy)


HEAD = ('<h1>Quantiles preordering</h1><table style="background-color:White;" border="1">'
        '<tr bgcolor="#9acd32"><th>quantile limits</th>')


def test_html_view(capsys):
    g = small()
    rows = ('<tr><td bgcolor="#FFF79B">L4-H4</td><td>[4]</td></tr>'
            '<tr><td bgcolor="#FFF79B">L2-H3</td><td>[1, 3]</td></tr>'
            '<tr><td bgcolor="#FFF79B">L1-H4</td><td>[2]</td></tr>')
    assert g.computeQuantileOrdering("pessimistic", HTML=True, Comments=True) == (
        HEAD + "<th>pessimistic sorting</th></tr>" + rows + "</table>")
    assert g.computeQuantileOrdering(HTML=True) == HEAD + "<th>average sorting</th></tr></table>"
    assert g.computeQuantileOrdering("optimal", HTML=True, Comments=True) == (
        HEAD + "<th>optimal sorting</th></tr></table>")
    assert sorted_into({}).computeQuantileOrdering(HTML=True, Comments=True) == (
        HEAD + "<th>average sorting</th></tr></table>")
    assert capsys.readouterr().out == ""


def test_html_view_escapes_labels_and_strategy():
    g = sorted_into({1: (1, 2)}, k=2, labels=[("<a&b", "x"), ("y", "'q\"")])
    page = g.computeQuantileOrdering(HTML=True, Comments=True)
    assert '<td bgcolor="#FFF79B">&lt;a&amp;b-&apos;q&quot;</td><td>[1]</td>' in page
    page = g.computeQuantileOrdering("<b>", HTML=True, Comments=True)
    assert "<th>&lt;b&gt; sorting</th>" in page


def test_debug_lines_of_each_action_come_first(capsys):
    g = sorted_into({1: (2, 3), 2: (1, 4)})
    g.computeQuantileOrdering(Comments=True, Debug=True)
    assert capsys.readouterr().out.splitlines() == [
        "c2 - c3: 1 with credibility: 4.00 = min(6.00,4.00)",
        "c1 - c4: 2 with credibility: 4.00 = min(6.00,4.00)",
        "L1-H4 : [2]",
        "L2-H3 : [1]",
    ]
    assert g._computeQuantileOrdering(Debug=True) == g._computeQuantileOrdering()
    assert len(capsys.readouterr().out.splitlines()) == 2


def test_html_page_file(tmp_path, no_browser, capsys):
    g = small()
    victim = tmp_path / "victim"
    victim.write_text("keep")
    with page_aside(PAGE):
        os.symlink(victim, PAGE)
        before = set(stray_page_files(PAGE))
        assert g.showHTMLQuantileOrdering() is None
        # The planted link is replaced, the file it named left alone.
        assert victim.read_text() == "keep"
        assert stat.S_ISREG(os.lstat(PAGE).st_mode)
        assert open(PAGE).read() == g.computeQuantileOrdering(strategy="average", HTML=True, Comments=True)
        g.showHTMLQuantileOrdering(0, "pessimistic")
        assert open(PAGE).read() == g.computeQuantileOrdering("pessimistic", False, HTML=True, Comments=True)
        assert no_browser == ["file:///tmp/preOrdering.html"] * 2
        # A page that cannot be computed leaves the earlier one, no temporary
        # file and no browser call.
        del g.categories["4"]["lowLimit"]
        with pytest.raises(KeyError):
            g.showHTMLQuantileOrdering()
        assert "pessimistic sorting" in open(PAGE).read()
        assert set(stray_page_files(PAGE)) == before
        assert len(no_browser) == 2
    assert capsys.readouterr().out == ""


# ---- the weak order -------------------------------------------------------------

def D(n):
    return Decimal(str(n))


def entry(r1, best, r2, worst):
    return ((D(r1), best), (D(r2), worst))


WEAK_CASES = [
    # (contents, Descending, weak order, record handed to plenvar)
    pytest.param({}, True, [], [], id="no-categories"),
    pytest.param({"1": [4, 2]}, True, [[4, 2]], [entry(1, [4, 2], 1, [4, 2])], id="one-category"),
    pytest.param({"1": []}, True, [], [entry(1, [], 1, [])], id="one-empty-category"),
    pytest.param({"1": [1, 2], "2": [2, 3]}, True, [[2, 3], [1]], [entry(1, [2, 3], 2, [1])],
                 id="two-categories-shared-action-on-the-best-side"),
    pytest.param({"1": [1, 2], "2": [2, 5], "3": [3, 4]}, True, [[3, 4], [5], [1, 2]],
                 [entry(1, [3, 4], 3, [1, 2]), entry(2, [5], 2, [5])], id="three-categories"),
    pytest.param({"1": [1, 2], "2": [2, 5], "3": [3, 4]}, False, [[1, 2], [5], [3, 4]],
                 [entry(1, [1, 2], 3, [3, 4]), entry(2, [5], 2, [5])], id="ascending"),
    pytest.param({"1": [1], "2": [], "3": [3], "4": [4], "5": [], "6": [6]}, True, [[6], [4], [3], [1]],
                 [entry(1, [6], 6, [1]), entry(3, [4], 4, [3])], id="empty-step-leaves-a-rank-gap"),
    pytest.param({"1": [7, 1], "2": [7, 2], "3": [7, 3]}, True, [[7, 3], [2], [1]],
                 [entry(1, [7, 3], 3, [1]), entry(2, [2], 2, [2])], id="action-in-every-category"),
    pytest.param({"1": [1, 2], "2": [2], "3": [3]}, True, [[3], [1, 2]],
                 [entry(1, [3], 3, [1, 2]), entry(2, [], 2, [])], id="empty-median"),
    pytest.param({"1": [1], "2": [2], "3": [3], "4": [4], "5": [5]}, True, [[5], [4], [3], [2], [1]],
                 [entry(1, [5], 5, [1]), entry(2, [4], 4, [2]), entry(3, [3], 3, [3])], id="five-categories"),
]


def with_contents(contents):
    g = sorted_into({}, k=len(contents))
    g.categoryContent = OrderedDict(contents)
    return g


@pytest.fixture
def printed_weak_orders(monkeypatch):
    """Records the calls of plenvar's printer instead of printing."""
    calls = []
    monkeypatch.setattr(plenvar.WeakOrder, "showWeakOrder", lambda *args, **kw: calls.append((args, kw)))
    return calls


@pytest.mark.parametrize("contents, descending, order, record", WEAK_CASES)
def test_weak_order_and_the_record_handed_to_plenvar(contents, descending, order, record, printed_weak_orders,
                                                     capsys):
    g = with_contents(contents)
    result = g.computeWeakOrder(descending)
    assert result == order
    if order:
        # The first class is the stored list of the first category.
        first = list(g.orderedCategoryKeys(descending))[0]
        assert result[0] is g.categoryContent[first]
    assert g.showWeakOrder(Descending=descending) is None
    assert len(printed_weak_orders) == 1
    (instance, weakOrdering), kw = printed_weak_orders[0]
    assert instance is g and kw == {}
    assert weakOrdering == {"result": record}
    if len(contents) % 2:
        median = weakOrdering["result"][-1]
        assert median[0][1] is median[1][1]
    assert capsys.readouterr().out == ""


def test_weak_order_from_computed_contents():
    g = Q(tableau(40, 4, seed=5), limitingQuantiles=5)
    contents = g.categoryContent
    expected = g.computeWeakOrder()
    placed = [x for eq in expected for x in eq]
    assert len(placed) == len(set(placed))
    del g.categoryContent
    assert g.computeWeakOrder() == expected
    g.categoryContent = contents
    assert g.computeWeakOrder(False) == with_contents(contents).computeWeakOrder(False)


def test_weak_order_debug_lines(capsys):
    g = with_contents({"1": [1], "2": [2], "3": [3], "4": [4], "5": [5]})
    g.computeWeakOrder(Debug=True)
    # The contents print as this interpreter prints an OrderedDict.
    assert capsys.readouterr().out.splitlines() == [
        repr(OrderedDict((str(k), [k]) for k in range(1, 6))),
        "cCKeys ['5', '4', '3', '2', '1']",
        "n,n2 5 2",
        "i,x,y,setx,sety 0 [5] [1] {5} {1}",
        "0 ((Decimal('1'), [5]), (Decimal('5'), [1]))",
        "i,x,y,setx,sety 1 [4] [2] {4, 5} {1, 2}",
        "1 ((Decimal('2'), [4]), (Decimal('4'), [2]))",
        "median term ((Decimal('3'), [3]), (Decimal('3'), []))",
        "[((Decimal('1'), [5]), (Decimal('5'), [1])), ((Decimal('2'), [4]), (Decimal('4'), [2])), "
        "((Decimal('3'), [3]), (Decimal('3'), []))]",
    ]


def test_plenvar_prints_the_ranked_categories(capsys):
    with_contents({"1": [1, 2], "2": [2, 5], "3": [3, 4]}).showWeakOrder()
    assert capsys.readouterr().out.splitlines() == [
        "Ranking by Choosing and Rejecting", " 1: 3, 4", " 2: 5", " 3: 1, 2"]


def test_weak_order_report_without_plenvar(monkeypatch):
    monkeypatch.setitem(sys.modules, "plenvar", None)
    g = Q.__new__(Q)  # nothing of the digraph is read before the import
    with pytest.raises(ImportError):
        g.showWeakOrder()


# ---- the ordered relation table ---------------------------------------------------

@pytest.fixture
def printed_tables(monkeypatch):
    """Records the calls of nodara's relation table printer."""
    calls = []
    monkeypatch.setattr(nodara.Digraph, "showRelationTable", lambda *args, **kw: calls.append((args, kw)))
    return calls


@pytest.mark.parametrize("direction, subset", [
    ("decreasing", [3, 4, 5, 1, 2]),
    ("increasing", [1, 2, 5, 3, 4]),
    (None, [1, 2, 5, 3, 4]),
])
def test_ordered_relation_table_arguments(direction, subset, printed_tables, capsys):
    g = with_contents({"1": [2, 1], "2": [2, 5], "3": [4, 3]})
    g.actions = OrderedDict((x, {}) for x in (1, 2, 3, 4, 5))
    g.relation = {x: {"1-M": 1} for x in g.actions}
    assert g.showOrderedRelationTable(direction) is None
    assert capsys.readouterr().out == ""
    [(args, kw)] = printed_tables
    assert args == (g,)
    assert list(kw) == ["actionsSubset", "relation", "Sorted", "ReflexiveTerms"]
    assert kw["actionsSubset"] == subset and kw["relation"] is g.relation
    assert kw["Sorted"] is False and kw["ReflexiveTerms"] is False
    # The first class is the stored list, left sorted.
    first = "3" if direction == "decreasing" else "1"
    assert g.categoryContent[first] == sorted(g.categoryContent[first])


@pytest.mark.parametrize("contents, missing, subset", [
    ({"1": [1], "2": [3]}, "[2, 4]", [3, 1]),
    ({"1": [], "2": []}, "[1, 2, 3, 4]", []),
])
def test_ordered_relation_table_names_the_missing_actions(contents, missing, subset, printed_tables, capsys):
    g = with_contents(contents)
    g.actions = OrderedDict((x, {}) for x in (1, 2, 3, 4))
    g.relation = {}
    g.showOrderedRelationTable()
    assert capsys.readouterr().out == "Error !: missing action(s) %s in ordered table.\n" % missing
    assert printed_tables[0][1]["actionsSubset"] == subset


def test_ordered_relation_table_with_members_that_do_not_hash(printed_tables, capsys):
    # The actions are then looked for in the ordered list itself.
    g = with_contents({"1": [1], "2": [3]})
    g.actions = OrderedDict((x, {}) for x in (1, 2, 3, 4))
    g.relation = {}
    g.computeWeakOrder = lambda descending: [[3], [[7]]]
    g.showOrderedRelationTable()
    assert capsys.readouterr().out == "Error !: missing action(s) [1, 2, 4] in ordered table.\n"
    assert printed_tables[0][1]["actionsSubset"] == [3, [7]]


def test_relation_table_printer_keeps_the_order_given(capsys):
    g = nodara.Digraph()
    g.actions = {1: {}, 2: {}, 3: {}}
    relation = {3: {1: 5}, 1: {3: -2, 1: 9}}
    g.showRelationTable(actionsSubset=[3, 1], relation=relation, Sorted=False, ReflexiveTerms=False)
    out = capsys.readouterr().out.splitlines()
    assert out[1].split("|")[1].split() == ["3", "1"]
    rows = [line.split("|") for line in out[3:]]
    assert [r[0].strip() for r in rows] == ["3", "1"]
    assert [r[1].split() for r in rows] == [["5"], ["-2"]]
    # Blank cells keep their place: the value of (3, 1) stands in the second column.
    assert rows[0][1].rstrip().endswith("5") and rows[1][1].strip().startswith("-2")
