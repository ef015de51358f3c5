# Type stubs of _digraph_scores, the private native road of the collection's
# digraph classes.  The wheel installs this file as the stub-only package
# _digraph_scores-stubs; tests/shared/test_stubs.py holds it against the module.
# Each function returns None when the relation is not one it reads.
from collections.abc import Mapping, Sequence
from typing import Any

# True when gamma_sets lays the sets' tables out itself.
set_tables: bool

def gamma_sets(
    relation: Mapping[Any, Mapping[Any, Any]], actions: list[Any], med: Any, below: bool
) -> dict[Any, tuple[set[Any], set[Any]]] | None: ...
def copeland_ranking(relation: Mapping[Any, Mapping[Any, Any]], actions: list[Any], med: Any) -> list[Any] | None: ...
def net_flows_ranking(relation: Mapping[Any, Mapping[Any, Any]], actions: list[Any]) -> list[Any] | None: ...

# (correlation sum, determination sum, W) of a coalition against a preorder.
def coalition_correlation(
    criteria: Any, evaluation: Any, actions: list[Any], NA: Any, levels: Sequence[int], threads: int
) -> tuple[int, int, int] | None: ...
