"""The text and HTML relation maps of sparse digraph objects."""

import copy
import html.parser
import os
import pathlib
import shutil
import subprocess

import pytest

import lentivo
from support import outcome
from support.sparse import Counting, SIOD, counting, make, random_components
from support.sparse_reference import relation

QRD = lentivo.cQuantilesRankingDigraph

# c1 = [1, 2, 3] holds every band of -10..10, c2 = [4], c3 = [5, 6].
TABLES = [
    {1: {1: 0, 2: 10, 3: 4}, 2: {1: 0, 2: 0, 3: -4}, 3: {1: -10, 2: 7, 3: 0}},
    {4: {4: 0}},
    {5: {5: 0, 6: 0}, 6: {5: -2, 6: 0}},
]
ODD_NAME = "b<&>\"'"


def six(cls=SIOD):
    g = make([[1, 2, 3], [4], [5, 6]], tables=copy.deepcopy(TABLES), cls=cls)
    g.actions[2]["name"] = ODD_NAME
    return g


SIX_ROWS = [" ┬+┬┬┬", "  -┬┬┬", "┴+ ┬┬┬", "┴┴┴ ┬┬", "┴┴┴┴  ", "┴┴┴┴- "]
RULE_LINE = "Component ranking rule: Copeland"


def text_map(g, capsys, *args, **kwargs):
    capsys.readouterr()
    g.showRelationMap(*args, **kwargs)
    return capsys.readouterr().out.splitlines()


def reference_rows(g, keys, symbols):
    vd = g.valuationdomain
    rows = []
    for x in keys:
        row = ""
        for y in keys:
            v = relation(g, x, y)
            row += symbols["max" if v == vd["max"] else "min" if v == vd["min"] else
                           "positive" if v > vd["med"] else "median" if v == vd["med"] else "negative"]
        rows.append(row)
    return rows


DEFAULT = {"max": "┬", "min": "┴", "positive": "+", "median": " ", "negative": "-"}

# ---- Text map ----------------------------------------------------------------

WINDOWS = [
    ("whole ranking", (), slice(0, 6)),
    ("last three", (-3, 0), slice(3, 6)),
    ("all but the last two", (0, -2), slice(0, 4)),
    ("positions 2 and 3", (2, 4), slice(2, 4)),
    ("keywords", {"fromIndex": 1, "toIndex": 3}, slice(1, 3)),
    ("start at the end", (6, 0), slice(0, 0)),
    ("start after the stop", (4, 2), slice(0, 0)),
    ("negative start after the stop", (-1, 2), slice(0, 0)),
    ("bounds past the end", (3, 99), slice(3, 6)),
]


@pytest.mark.parametrize("cls", [SIOD, Counting], ids=["own relation", "overridden relation"])
@pytest.mark.parametrize("what, args, rows", WINDOWS, ids=[w[0] for w in WINDOWS])
def test_text_map_of_a_window(what, args, rows, cls, capsys):
    g = six(cls)
    out = text_map(g, capsys, **args) if isinstance(args, dict) else text_map(g, capsys, *args)
    expected = [r[rows] for r in SIX_ROWS[rows]]
    assert out == expected + [RULE_LINE]
    if cls is Counting:  # the relation is asked once per cell
        assert getattr(g, "requests", 0) == len(expected) ** 2


def test_text_map_with_the_caller_symbols(capsys):
    symbols = {"max": "<M>", "min": "[m]", "positive": "(+)", "median": "...", "negative": "(-)", "unused": 1}
    out = text_map(six(), capsys, 0, 3, symbols)
    assert out == ["...<M>(+)", "......(-)", "[m](+)...", RULE_LINE]


@pytest.mark.parametrize("seed", [1, 2])
def test_text_map_of_random_components_agrees_with_the_relation(seed, capsys):
    g = make(random_components(40, 5, seed), vmax=3, seed=seed, componentRankingRule="NetFlows")
    out = text_map(g, capsys, 5, -5)
    assert out == reference_rows(g, g.boostedRanking[5:-5], DEFAULT) + ["Component ranking rule: NetFlows"]


def test_text_map_of_a_quantiles_ranking_digraph(capsys):
    g = make([[1, 2], [3, 4]], cls=QRD)
    assert text_map(g, capsys) == [" ┬┬┬", "┴ ┬┬", "┴┴ ┬", "┴┴┴ ", RULE_LINE]
    # no cell needs "positive" or "negative"
    assert text_map(g, capsys, symbols={"max": "M", "min": "m", "median": "."}) == [
        ".MMM", "m.MM", "mm.M", "mmm.", RULE_LINE]


def test_text_map_of_a_degenerate_valuation_shows_the_maximum(capsys):
    g = make([[1, 2]], tables=[{1: {1: 0, 2: 0}, 2: {1: 0, 2: 0}}])
    g.valuationdomain = {"min": 0, "med": 0, "max": 0}
    assert text_map(g, capsys) == ["┬┬", "┬┬", RULE_LINE]


def test_text_map_of_values_that_are_no_ints(capsys):
    g = six()
    g.components["c1"]["subGraph"].relation[1][2] = 2.5
    g.components["c1"]["subGraph"].relation[1][3] = float("nan")  # passes no test: nothing shown
    assert text_map(g, capsys, 0, 3) == [" +", "  -", "┴+ ", RULE_LINE]


FAILURES = [
    ("missing symbol", lambda g: g.showRelationMap(symbols={k: v for k, v in DEFAULT.items() if k != "negative"}),
     KeyError, "negative", 1),
    ("symbol not a text", lambda g: g.showRelationMap(symbols=dict(DEFAULT, positive=3)), TypeError,
     r'can only concatenate str \(not "int"\) to str', 0),
    ("index beyond 32 bits", lambda g: g.showRelationMap(2**31), OverflowError, "value too large", 0),
    ("domain bound beyond 32 bits", lambda g: (g.valuationdomain.update(max=2**31), g.showRelationMap()),
     OverflowError, "value too large", 0),
    ("record without component", lambda g: (g.actions[5].pop("component"), g.showRelationMap()), KeyError,
     "component", 0),
    ("missing cell", lambda g: (g.components["c3"]["subGraph"].relation[6].pop(5), g.showRelationMap()), KeyError,
     "5", 5),
    ("key without integer form", lambda g: (g.boostedRanking.insert(2, "x"), g.showRelationMap()), TypeError,
     "an integer is required", 0),
    ("no rule", lambda g: (delattr(g, "componentRankingRule"), g.showRelationMap()), AttributeError,
     "componentRankingRule", 6),
]


@pytest.mark.parametrize("what, call, error, message, printed", FAILURES, ids=[f[0] for f in FAILURES])
def test_text_map_failures_keep_the_rows_printed_before(what, call, error, message, printed, capsys):
    g = six()
    capsys.readouterr()
    with pytest.raises(error, match=message):
        call(g)
    assert capsys.readouterr().out.splitlines() == SIX_ROWS[:printed]


# ---- HTML map ------------------------------------------------------------------

CELL = {
    "max": '<td bgcolor="#66ff66"><b>+</b></td>\n',
    "pos": '<td bgcolor="#ddffdd">&middot;</td>',
    "med": '<td class="na">&nbsp;</td>\n',
    "neg": '<td bgcolor="#ffdddd">-</td>\n',
    "min": '<td bgcolor="#ff6666"><b>_</b></td\n>',
}
# The first four actions of six(): every band.
BANDS = [["med", "max", "pos", "max"], ["med", "med", "neg", "max"], ["min", "pos", "med", "max"],
         ["min", "min", "min", "med"]]
ESCAPED = "b&lt;&amp;&gt;&quot;&apos;"
NAMES = ["a1", ESCAPED, "a3", "a4"]

PAGE = (
    '<!DOCTYPE html><html><head>\n<meta charset="UTF-8">\n<title>Tarquell relation map</title>\n'
    '<style type="text/css">\ntd {text-align: center;}\ntd.na {color: rgb(192,192,192);}\n</style>\n'
    '</head>\n<body>\n<h1>Map &lt;1&gt; &amp; co</h1><h2>Component ranking rule: Copeland</h2>'
    '<table border="0">\n<tr bgcolor="#9acd32"><th>r(x R y)</th>\n'
    + "".join('<th bgcolor="#FFF79B">%s</th>\n' % n for n in NAMES) + "</tr>\n"
    + "".join('<tr><th bgcolor="#FFF79B">%s</th>\n' % n + "".join(CELL[b] for b in row) + "</tr>"
              for n, row in zip(NAMES, BANDS))
    + '</table>\n<span style="font-size: 75%">\n'
    '<table border="1"><tr><th colspan="2"><i>Semantics</i></th></tr>\n'
    '<tr><td bgcolor="#66ff66" align="center">+</td><td>certainly valid</td></tr>\n'
    '<tr><td bgcolor="#ddffdd" align="center">&middot;</td><td>valid</td></tr>\n'
    '<tr><td>&nbsp;</td><td>indeterminate</td></tr>\n'
    '<tr><td bgcolor="#ffdddd" align="center">-</td><td>invalid</td></tr>\n'
    '<tr><td bgcolor="#ff6666" align="center">_</td><td>certainly invalid</td></tr>\n'
    "</table>\n</span>\n</body>\n</html>\n"
)


@pytest.mark.parametrize("cls", [SIOD, Counting], ids=["own relation", "overridden relation"])
def test_page_of_a_small_object(cls):
    g = six(cls)
    assert g._htmlRelationMap(0, 4, "Map <1> & co") == PAGE
    assert getattr(g, "requests", 16) == 16


def test_uncoloured_page_without_centering():
    page = six()._htmlRelationMap(toIndex=2, Colored=False, ContentCentered=False, relationName="R<",
                                  symbols=["A", "B", "C", "D", 5])
    assert "td {text-align" not in page and "bgcolor" not in page and page.count('class="na"') == 0
    assert ('<table border="0">\n<tr><th>R&lt;</th><th>a1</th\n><th>%s</th\n></tr>\n'
            "<tr><th>a1</th>\n<td>C</td>\n<td><b>A</b></td>\n</tr>"
            "<tr><th>%s</th>\n<td>C</td>\n<td>C</td>\n</tr></table>\n" % (ESCAPED, ESCAPED)) in page
    assert page.endswith('<tr><td align="center">C</td><td>indeterminate</td></tr>\n'
                         '<tr><td align="center">D</td><td>invalid</td></tr>\n'
                         '<tr><td align="center">5</td><td>certainly invalid</td></tr>\n'
                         "</table>\n</span>\n</body>\n</html>\n")


def shown(page):
    head = page.split("</tr>\n", 1)[0]
    return [s.split("</th>")[0] for s in head.split('<th bgcolor="#FFF79B">')[1:]]


STRETCHES = [((), ["a1", ESCAPED, "a3", "a4", "a5", "a6"]), ((2, 4), ["a3", "a4"]), ((0, -1), NAMES + ["a5"]),
             ((-2, 0), ["a5", "a6"]), ((6, 0), []), ((9, 3), []), ((2.9, 4.2), ["a3", "a4"])]


@pytest.mark.parametrize("args, names", STRETCHES, ids=[str(s[0]) for s in STRETCHES])
def test_page_stretches(args, names):
    page = six()._htmlRelationMap(*args)
    assert shown(page) == names
    if not names:
        assert '<th>r(x R y)</th>\n</tr>\n</table>\n<span style="font-size: 75%">' in page


def test_page_of_a_quantiles_ranking_digraph_and_extreme_values():
    page = make([[1, 2, 3]], cls=QRD)._htmlRelationMap(symbols=["+", "&middot;", "&nbsp;", "&#150;", "&#151"])
    assert page.count('<td bgcolor="#66ff66"><b>+</b></td>\n') == 3
    assert page.count('<td bgcolor="#ff6666"><b>&#151</b></td\n>') == 3
    assert page.count('<td class="na">&nbsp;</td>\n') == 3
    g = make([[1, 2]], tables=[{1: {1: 0, 2: 11}, 2: {1: -11, 2: 0}}])
    cells = g._htmlRelationMap(symbols="MVIvm").split("</tr>\n", 1)[1].split("</table>")[0]
    assert cells.count('<td bgcolor="#ddffdd">V</td>') == 1 and cells.count('<td bgcolor="#ffdddd">v</td>') == 1
    g.valuationdomain = {"min": 0, "med": 0, "max": 0}
    g.components["c1"]["subGraph"].relation = {1: {1: 0, 2: 0}, 2: {1: 0, 2: 0}}
    assert g._htmlRelationMap(symbols="MVIvm").count('<td bgcolor="#66ff66"><b>M</b></td>\n') == 4


PAGE_FAILURES = [
    ("four symbols", lambda g: g._htmlRelationMap(symbols=["a", "b", "c", "d"]), IndexError),
    ("four symbols, no action", lambda g: g._htmlRelationMap(6, symbols=["a", "b", "c", "d"]), IndexError),
    ("name missing", lambda g: (g.actions[3].pop("name"), g._htmlRelationMap()), KeyError),
    ("index without integer form", lambda g: g._htmlRelationMap("1"), TypeError),
    ("no valuation domain", lambda g: (delattr(g, "valuationdomain"), g._htmlRelationMap()), AttributeError),
    ("value not comparable", lambda g: (g.components["c1"]["subGraph"].relation[1].update({2: "x"}),
                                        g._htmlRelationMap()), TypeError),
]


@pytest.mark.parametrize("what, call, error", PAGE_FAILURES, ids=[f[0] for f in PAGE_FAILURES])
def test_page_failures(what, call, error):
    with pytest.raises(error):
        call(six())


def test_published_defaults():
    assert vars(lentivo.SparseIntegerDigraph)["_htmlRelationMap"].__defaults__ == (
        0, 0, "Sparse Relation Map", "r(x R y)", ["+", "&middot;", "&nbsp;", "-", "_"], True, True)
    assert vars(lentivo.SparseIntegerDigraph)["showRelationMap"].__defaults__ == (0, 0, None)


# ---- The page in a file and the browser -----------------------------------------


@pytest.fixture
def odd_dir(tmp_path, monkeypatch):
    """A working directory whose path needs escaping in an address."""
    d = tmp_path / "maps 50% #1"
    d.mkdir()
    monkeypatch.chdir(d)
    return d


def pages(d):
    return sorted(p for p in os.listdir(d) if p.endswith(".html"))


def test_show_page_writes_a_new_file_and_opens_its_address(odd_dir, no_browser):
    g = six()
    g.showHTMLRelationMap(1, 3, False, "T", "R")
    g.showHTMLRelationMap()
    uris = {pathlib.Path(odd_dir, f).as_uri(): f for f in pages(odd_dir)}
    assert len(uris) == 2 and sorted(no_browser) == sorted(uris)
    assert all("/maps%2050%25%20%231/" in u for u in no_browser)
    first = odd_dir / uris[no_browser[0]]
    assert first.read_bytes().decode("utf-8") == g._htmlRelationMap(
        1, 3, "T", "R", ["+", "&middot;", "&nbsp;", "&#150;", "&#151"], False, True)


def test_show_page_passes_its_arguments_by_keyword(in_tmp, no_browser):
    seen = []

    class Recording(SIOD):
        def _htmlRelationMap(self, **kw):
            seen.append(kw)
            return "<p>é</p>\n"

    g = six(Recording)
    g.showHTMLRelationMap(toIndex=2.5, Colored=[], symbols="S")
    assert seen == [{"fromIndex": 0, "toIndex": 2, "Colored": False, "tableTitle": "Sparse Relation Map",
                     "symbols": "S", "ContentCentered": True, "relationName": "r(x S y)"}]
    assert type(seen[0]["Colored"]) is bool
    (f,) = pages(in_tmp)
    assert (in_tmp / f).read_bytes() == "<p>é</p>\n".encode("utf-8")


class NoPage(SIOD):
    def _htmlRelationMap(self, **kw):
        return 5


SHOW_FAILURES = [
    ("page fails", SIOD, {"symbols": ["a", "b", "c", "d"]}, IndexError),
    ("page not a text", NoPage, {}, TypeError),
    ("page not encodable", SIOD, {"tableTitle": "\udc80"}, UnicodeEncodeError),
]


@pytest.mark.parametrize("what, cls, kw, error", SHOW_FAILURES, ids=[f[0] for f in SHOW_FAILURES])
def test_a_failing_page_is_removed(what, cls, kw, error, in_tmp, no_browser):
    with pytest.raises(error):
        six(cls).showHTMLRelationMap(**kw)
    assert pages(in_tmp) == [] and no_browser == []


def test_bad_index_fails_before_any_file(in_tmp):
    with pytest.raises(OverflowError):
        six().showHTMLRelationMap(toIndex=-2**31 - 1)
    assert os.listdir(in_tmp) == []


# ---- The page in a real browser ---------------------------------------------------


class CellReader(html.parser.HTMLParser):
    """The rows of the first table as the browser holds them: (tag, text) per cell."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.tables = [], None, 0

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables += 1
        elif tag == "tr" and self.tables == 1:
            self.rows.append([])
        elif tag in ("td", "th") and self.tables == 1:
            self.cell = [tag, ""]

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(tuple(self.cell))
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data


def test_the_browser_shows_the_relation(in_tmp, no_browser):
    browser = shutil.which("chromium")
    if browser is None:
        pytest.skip("no chromium browser could be installed (Debian package chromium)")
    g = make(random_components(30, 4, 3), vmax=2, seed=3)
    g.actions[g.boostedRanking[2]]["name"] = ODD_NAME
    g.showHTMLRelationMap(1, 13)
    (uri,) = no_browser
    profile = in_tmp / "profile"
    run = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=%s" % profile,
                          "--dump-dom", uri], capture_output=True, timeout=120)
    assert run.returncode == 0, run.stderr.decode(errors="replace")[-2000:]
    reader = CellReader()
    reader.feed(run.stdout.decode("utf-8"))
    keys = g.boostedRanking[1:13]
    names = [g.actions[k]["name"] for k in keys]
    assert reader.rows[0] == [("th", "r(x S y)")] + [("th", n) for n in names]
    # certainly valid, valid, indeterminate, invalid, certainly invalid as a browser shows them
    shows = {2: "+", 1: "\u00b7", 0: "\u00a0", -1: "\u2013", -2: "\u2014"}
    for row, x, name in zip(reader.rows[1:], keys, names):
        assert row == [("th", name)] + [("td", shows[relation(g, x, y)]) for y in keys]
    assert len(reader.rows) == len(keys) + 1


# ---- The flat reading answers as the object's relation --------------------------


QCounting = counting(QRD)


class Table(dict):
    pass


ODD_DATA = [
    ("repeated keys", lambda g: g.boostedRanking.insert(3, 1)),
    ("float and bool keys", lambda g: g.boostedRanking.__setitem__(slice(0, 2), [True, 2.0])),
    ("key without a record", lambda g: g.boostedRanking.insert(4, 99)),
    ("key beyond 32 bits", lambda g: g.boostedRanking.append(2**40)),
    ("rank given as a float", lambda g: g.components["c3"].update(rank=3.0)),
    ("plain dicts", lambda g: setattr(g, "actions", dict(g.actions))),
    ("table of a dict subclass", lambda g: setattr(g.components["c1"]["subGraph"], "relation",
                                                   Table(g.components["c1"]["subGraph"].relation))),
    ("component without its digraph", lambda g: g.components["c3"].pop("subGraph")),
    ("two records of one rank", lambda g: g.components["c3"].update(rank=1)),
]


@pytest.mark.parametrize("own, other", [(SIOD, Counting), (QRD, QCounting)], ids=["sparse", "quantiles"])
@pytest.mark.parametrize("what, change", ODD_DATA, ids=[d[0] for d in ODD_DATA])
def test_maps_of_odd_data_read_as_the_relation_answers(what, change, own, other):
    objects = [six(own), six(other)]
    for g in objects:
        change(g)
    for call in (lambda g: g.showRelationMap(), lambda g: g._htmlRelationMap(Colored=False),
                 lambda g: g._htmlRelationMap(2, -1)):
        assert outcome(call, objects[0]) == outcome(call, objects[1])
