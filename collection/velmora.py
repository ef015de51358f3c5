"""velmora: the collection's standard performance tableau module (small stand-in).

Holds the standard ``PerformanceTableau`` class (decimal weights, thresholds
and performances), its weight preorder, the partial tableau and the HTML heat
map generator used by the compiled tableau classes.
"""

import ast
import html
from bisect import bisect_left, bisect_right
from collections import OrderedDict
from copy import deepcopy
from decimal import Decimal

__all__ = [
    "PerformanceTableau",
    "PartialPerformanceTableau",
    "Decimal",
]


class StoredTableauError(ValueError):
    """A stored tableau file that is not a plain sequence of literal assignments."""


def _literal(node, path, line):
    """The value of a literal node; OrderedDict([...]) gives an ordered mapping."""
    if isinstance(node, ast.Call):
        if (
            isinstance(node.func, ast.Name)
            and node.func.id == "OrderedDict"
            and not node.keywords
            and (not node.args or (len(node.args) == 1 and isinstance(node.args[0], ast.List)))
        ):
            result = OrderedDict()
            for item in (node.args[0].elts if node.args else ()):
                if not (isinstance(item, ast.Tuple) and len(item.elts) == 2):
                    raise StoredTableauError(
                        "%s: line %d: OrderedDict items must be (key, value) pairs" % (path, line)
                    )
                result[_literal(item.elts[0], path, line)] = _literal(item.elts[1], path, line)
            return result
        raise StoredTableauError("%s: line %d: calls are not allowed" % (path, line))
    if isinstance(node, ast.Dict):
        return {
            _literal(k, path, line): _literal(v, path, line) for k, v in zip(node.keys, node.values)
        }
    if isinstance(node, ast.List):
        return [_literal(e, path, line) for e in node.elts]
    if isinstance(node, ast.Tuple):
        return tuple(_literal(e, path, line) for e in node.elts)
    try:
        return ast.literal_eval(node)
    except ValueError:
        raise StoredTableauError("%s: line %d: not a literal value" % (path, line)) from None


def read_stored_tableau(path):
    """Parses a stored tableau file into a mapping of its assigned names.

    The file is parsed, never executed: only comments, the import of
    OrderedDict and assignments of literal values are accepted.
    """
    with open(path) as fo:
        text = fo.read()
    tree = ast.parse(text, filename=path)
    entries = {}
    for stmt in tree.body:
        line = stmt.lineno
        if isinstance(stmt, ast.ImportFrom):
            if stmt.module == "collections" and [a.name for a in stmt.names] == ["OrderedDict"] and not stmt.names[0].asname:
                continue
            raise StoredTableauError("%s: line %d: only 'from collections import OrderedDict' is allowed" % (path, line))
        if isinstance(stmt, ast.Assign) and len(stmt.targets) == 1 and isinstance(stmt.targets[0], ast.Name):
            entries[stmt.targets[0].id] = _literal(stmt.value, path, line)
            continue
        raise StoredTableauError("%s: line %d: only literal assignments are allowed" % (path, line))
    return entries


class PerformanceTableau:
    """Standard performance tableau: decimal weights and performances."""

    def __init__(self, filePerfTab=None, isEmpty=False):
        if isEmpty:
            self.name = "emptyInstance"
            self.actions = OrderedDict()
            self.criteria = OrderedDict()
            self.weightPreorder = {}
            self.evaluation = {}
            self.NA = Decimal("-999")
            return
        if filePerfTab is None:
            filePerfTab = "tempperftab"
        entries = read_stored_tableau(str(filePerfTab) + ".py")
        self.name = str(filePerfTab)
        self.actions = entries["actions"] if "actions" in entries else entries["actionset"]
        if "objectives" in entries:
            self.objectives = entries["objectives"]
        self.criteria = entries["criteria"]
        if "weightorder" in entries:
            self.weightPreorder = entries["weightorder"]
        else:
            self.weightPreorder = self.computeWeightPreorder()
        self.evaluation = entries["evaluation"]
        self.NA = entries.get("NA", Decimal("-999"))
        for g in self.criteria.values():
            g["weight"] = Decimal(str(g["weight"]))
            g["thresholds"] = {
                k: (Decimal(str(v[0])), Decimal(str(v[1]))) for k, v in g.get("thresholds", {}).items()
            }
        for g, row in self.evaluation.items():
            for x, v in row.items():
                if v != self.NA:
                    row[x] = Decimal(str(v))
        if "description" in entries:
            self.description = entries["description"]

    def computeWeightPreorder(self):
        """Criteria keys grouped by equal weight, lowest weight first."""
        groups = {}
        for g, record in self.criteria.items():
            groups.setdefault(record["weight"], []).append(g)
        return [groups[w] for w in sorted(groups)]

    def _htmlPerformanceHeatmap(
        self,
        argCriteriaList=None,
        argActionsList=None,
        SparseModel=False,
        minimalComponentSize=1,
        rankingRule="NetFlows",
        quantiles=None,
        strategy="average",
        ndigits=2,
        colorLevels=7,
        pageTitle=None,
        Correlations=False,
        Threading=False,
        nbrOfCPUs=1,
        Debug=False,
    ):
        """The performance heat map as one HTML page (text).

        One row per action and one column per criterion; each cell is
        coloured by the quantile class of the performance among the
        criterion's performances, over ``colorLevels`` classes from the worst
        (red) to the best (green).  Performances of "min" criteria are stored
        negated, so a higher stored value is better on every criterion.
        Missing performances (equal to ``NA``) are shown as NA on grey.
        Actions and criteria are shown in the given lists' order, by default
        in the tableau's order.  The ranking, sparse-model, correlation and
        worker parameters are accepted for compatibility and not used here.
        Every text taken from the tableau is HTML-escaped, and the page is
        pure ASCII (other characters as character references), so it reads
        the same whatever encoding the file is written in.
        """
        levels = int(colorLevels)
        if levels < 1:
            raise ValueError("colorLevels must be at least 1, not %r" % (colorLevels,))
        actions = list(self.actions) if argActionsList is None else list(argActionsList)
        criteria = list(self.criteria) if argCriteriaList is None else list(argCriteriaList)
        NA = self.NA
        if pageTitle is None:
            pageTitle = "Heatmap of Performance Tableau '%s'" % self.name
        esc = lambda value: html.escape(str(value), quote=True)
        palette = _heatmapPalette(levels)

        def number(value):
            try:
                return format(value, ".%df" % ndigits)
            except (TypeError, ValueError):
                return str(value)

        lines = [
            "<!DOCTYPE html>",
            "<html>",
            "<head>",
            '<meta charset="utf-8">',
            "<title>%s</title>" % esc(pageTitle),
            "<style>",
            "body { font-family: sans-serif; }",
            "table.heatmap { border-collapse: collapse; }",
            "table.heatmap th, table.heatmap td { border: 1px solid #999; padding: 2px 6px; }",
            "table.heatmap td.value { text-align: right; }",
            "table.heatmap td.na { background-color: #cccccc; text-align: center; }",
            "</style>",
            "</head>",
            "<body>",
            "<h2>%s</h2>" % esc(pageTitle),
            '<table class="heatmap">',
            "<tr><th>criteria</th>"
            + "".join("<th>%s</th>" % esc(self.criteria[g].get("name", g)) for g in criteria)
            + "</tr>",
            "<tr><th>weights</th>"
            + "".join("<td class=\"value\">%s</td>" % esc(self.criteria[g].get("weight", "")) for g in criteria)
            + "</tr>",
            "<tr><th>actions</th>" + "".join("<th>%s</th>" % esc(g) for g in criteria) + "</tr>",
        ]
        classes = {}
        for g in criteria:
            row = self.evaluation[g]
            present = sorted(row[x] for x in actions if row[x] != NA)
            classes[g] = (present, len(present))
        for x in actions:
            record = self.actions[x]
            name = record.get("name", x) if isinstance(record, dict) else x
            cells = []
            for g in criteria:
                value = self.evaluation[g][x]
                if value == NA:
                    cells.append('<td class="na">NA</td>')
                    continue
                level = _quantileClass(value, classes[g][0], levels)
                cells.append(
                    '<td class="value" style="background-color: %s" title="class %d of %d">%s</td>'
                    % (palette[level], level + 1, levels, esc(number(value)))
                )
            lines.append('<tr><th title="%s">%s</th>%s</tr>' % (esc(x), esc(name), "".join(cells)))
        lines.append("</table>")
        lines.append(
            "<p>Colour classes (worst to best): "
            + " ".join('<span style="background-color: %s">&nbsp;%d&nbsp;</span>' % (c, i + 1) for i, c in enumerate(palette))
            + "</p>"
        )
        lines.append("</body>")
        lines.append("</html>")
        page = "\n".join(lines) + "\n"
        return page.encode("ascii", "xmlcharrefreplace").decode("ascii")

    def __repr__(self):
        return "*------- PerformanceTableau instance description ------*\nName: %s\nActions: %d\nCriteria: %d\n" % (
            getattr(self, "name", "?"),
            len(getattr(self, "actions", ())),
            len(getattr(self, "criteria", ())),
        )


def _heatmapPalette(levels):
    """``levels`` background colours from red (worst) through white to green (best)."""
    if levels == 1:
        return ["#ffffff"]
    colours = []
    for i in range(levels):
        t = i / (levels - 1)
        if t < 0.5:
            s = t / 0.5
            rgb = (255, round(80 + 175 * s), round(80 + 175 * s))
        else:
            s = (t - 0.5) / 0.5
            rgb = (round(255 - 175 * s), 255 - round(55 * s), round(255 - 175 * s))
        colours.append("#%02x%02x%02x" % rgb)
    return colours


def _quantileClass(value, ordered, levels):
    """The class 0..levels-1 of ``value`` among the ``ordered`` performances.

    The value's mid-rank share (ties counted half below, half above) is cut
    into ``levels`` equal classes: the worst of many values falls in class 0,
    the best in the last class, a lone value in the middle one.
    """
    low, high = bisect_left(ordered, value), bisect_right(ordered, value)
    level = (low + high) * levels // (2 * len(ordered))  # floor(mid-rank share * levels)
    return min(level, levels - 1)


_IMMUTABLE = (int, float, str, bool, type(None), Decimal)


def _copyRecord(value):
    """A deep copy of a plain record: immutable values are shared, dicts,
    ordered dicts, lists and tuples copied level by level (much faster than
    deepcopy on the many small records of a large tableau); anything else
    goes through deepcopy."""
    kind = type(value)
    if kind in _IMMUTABLE:
        return value
    if kind is dict or kind is OrderedDict:
        return kind((k, _copyRecord(v)) for k, v in value.items())
    if kind is list:
        return [_copyRecord(v) for v in value]
    if kind is tuple:
        return tuple(_copyRecord(v) for v in value)
    return deepcopy(value)


class PartialPerformanceTableau(PerformanceTableau):
    """A tableau restricted to a subset of actions and criteria, with deep copies of the kept records."""

    def __init__(self, inPerfTab, actionsSubset=None, criteriaSubset=None, objectivesSubset=None):
        self.name = "partial-" + inPerfTab.name
        actions = inPerfTab.actions
        if actionsSubset is None:
            self.actions = deepcopy(actions)
        else:
            self.actions = OrderedDict((x, _copyRecord(actions[x])) for x in actionsSubset)
        objectives = getattr(inPerfTab, "objectives", None) or OrderedDict()
        if objectivesSubset is not None:
            self.objectives = OrderedDict((o, deepcopy(objectives[o])) for o in objectivesSubset)
            keep = [g for o in self.objectives.values() for g in o["criteria"]]
            if criteriaSubset is not None:
                keep = [g for g in keep if g in criteriaSubset]
        else:
            self.objectives = deepcopy(objectives)
            keep = list(inPerfTab.criteria) if criteriaSubset is None else list(criteriaSubset)
        self.criteria = OrderedDict((g, _copyRecord(inPerfTab.criteria[g])) for g in keep)
        for o in self.objectives.values():
            o["criteria"] = [g for g in o.get("criteria", []) if g in self.criteria]
        self.weightPreorder = self.computeWeightPreorder()
        self.NA = getattr(inPerfTab, "NA", -999)
        self.evaluation = {
            g: {x: _copyRecord(inPerfTab.evaluation[g][x]) for x in self.actions} for g in self.criteria
        }
