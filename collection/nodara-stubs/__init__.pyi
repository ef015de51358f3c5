# Type stubs of the nodara stand-in: the digraph base class, its choice
# machinery and the helper functions that the compiled modules take over.
from collections.abc import Iterable, Mapping
from typing import Any

__all__ = ["Digraph", "omax", "flatten", "total_size", "BrokenCocsDigraph", "CocaDigraph"]

class Digraph:
    name: str
    actions: dict[Any, Any]
    order: int
    valuationdomain: dict[str, Any]
    relation: Mapping[Any, Mapping[Any, Any]]
    # Stored by the methods that compute them.
    gamma: dict[Any, tuple[set[Any], set[Any]]]
    dompreKernels: list[frozenset[Any]]
    abspreKernels: list[frozenset[Any]]
    goodChoices: list[tuple[Any, ...]]
    badChoices: list[tuple[Any, ...]]
    def gammaSets(self) -> dict[Any, tuple[set[Any], set[Any]]]: ...
    def notGammaSets(self) -> dict[Any, tuple[set[Any], set[Any]]]: ...
    def showRelationTable(
        self,
        actionsSubset: Iterable[Any] | None = None,
        relation: Mapping[Any, Mapping[Any, Any]] | None = None,
        Sorted: bool = True,
        ReflexiveTerms: bool = True,
        ndigits: int = 2,
        IntegerValues: bool = False,
    ) -> None: ...
    def __neg__(self) -> Digraph: ...
    def __invert__(self) -> Digraph: ...
    def computePreKernels(self) -> None: ...
    def computeGoodChoices(self, Comments: bool = False) -> list[tuple[Any, ...]]: ...
    def computeBadChoices(self, Comments: bool = False) -> list[tuple[Any, ...]]: ...
    def showChoiceVector(self, ch: tuple[Any, ...], ChoiceVector: bool = True) -> None: ...

def omax(Med: Any, omaxList: Iterable[Any], Debug: bool = False) -> Any: ...
def flatten(iterable: Iterable[Iterable[Any]]) -> list[Any]: ...
def total_size(o: object) -> int: ...

class BrokenCocsDigraph(Digraph):
    brokenArcs: list[tuple[Any, Any]]
    circuitsList: list[list[Any]]
    breakings: int
    def __init__(self, digraph: Digraph, Cpp: bool = False, Comments: bool = False, maxLength: int | None = 5) -> None: ...

class CocaDigraph(Digraph):
    circuitsList: list[list[Any]]
    def __init__(self, digraph: Digraph, Cpp: bool = False, Comments: bool = False, maxLength: int | None = 5) -> None: ...
