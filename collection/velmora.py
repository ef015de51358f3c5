"""velmora: the collection's standard performance tableau module (small stand-in).

Holds the standard ``PerformanceTableau`` class (decimal weights, thresholds
and performances), its weight preorder, the partial tableau and the HTML heat
map generator used by the compiled tableau classes.
"""

import ast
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

    def __repr__(self):
        return "*------- PerformanceTableau instance description ------*\nName: %s\nActions: %d\nCriteria: %d\n" % (
            getattr(self, "name", "?"),
            len(getattr(self, "actions", ())),
            len(getattr(self, "criteria", ())),
        )


class PartialPerformanceTableau(PerformanceTableau):
    """A tableau restricted to a subset of actions and criteria, with deep copies of the kept records."""

    def __init__(self, inPerfTab, actionsSubset=None, criteriaSubset=None, objectivesSubset=None):
        self.name = "partial-" + inPerfTab.name
        actions = inPerfTab.actions
        if actionsSubset is None:
            self.actions = deepcopy(actions)
        else:
            self.actions = OrderedDict((x, deepcopy(actions[x])) for x in actionsSubset)
        objectives = getattr(inPerfTab, "objectives", None) or OrderedDict()
        if objectivesSubset is not None:
            self.objectives = OrderedDict((o, deepcopy(objectives[o])) for o in objectivesSubset)
            keep = [g for o in self.objectives.values() for g in o["criteria"]]
            if criteriaSubset is not None:
                keep = [g for g in keep if g in criteriaSubset]
        else:
            self.objectives = deepcopy(objectives)
            keep = list(inPerfTab.criteria) if criteriaSubset is None else list(criteriaSubset)
        self.criteria = OrderedDict((g, deepcopy(inPerfTab.criteria[g])) for g in keep)
        for o in self.objectives.values():
            o["criteria"] = [g for g in o.get("criteria", []) if g in self.criteria]
        self.weightPreorder = self.computeWeightPreorder()
        self.NA = getattr(inPerfTab, "NA", -999)
        self.evaluation = {
            g: {x: deepcopy(inPerfTab.evaluation[g][x]) for x in self.actions} for g in self.criteria
        }
