# Type stubs of the ostravel stand-in: the outranking digraph base class of
# the compiled digraphs.
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

from nodara import Digraph

__all__ = ["BipolarOutrankingDigraph"]

class BipolarOutrankingDigraph(Digraph):
    criteria: dict[str, dict[str, Any]]
    evaluation: dict[str, dict[Any, Any]]
    NA: Any
    # Stored by the ranking methods.
    copelandRanking: list[Any]
    netFlowsRanking: list[Any]
    def __init__(
        self,
        argPerfTab: Any = None,
        coalition: Iterable[str] | None = None,
        Normalized: bool = False,
        CopyPerfTab: bool = True,
        Threading: bool = False,
        nbrCores: int | None = None,
        Comments: bool = False,
    ) -> None: ...
    def computePreorderRelation(self, preorder: Sequence[Iterable[Any]]) -> Mapping[Any, Mapping[Any, Any]]: ...
    def computeOrdinalCorrelation(self, other: Any, Debug: bool = False) -> dict[str, float]: ...
    def computeCopelandRanking(self, Debug: bool = False, Comments: bool = False) -> list[Any]: ...
    def computeNetFlowsRanking(self, Debug: bool = False, Comments: bool = False) -> list[Any]: ...
