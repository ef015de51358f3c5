# Type stubs of the velmora stand-in: the names the compiled tableau classes
# build on.
import os
from collections.abc import Iterable
from decimal import Decimal as Decimal
from typing import Any

__all__ = ["PerformanceTableau", "PartialPerformanceTableau", "Decimal"]

class PerformanceTableau:
    name: str
    actions: dict[Any, dict[str, Any]]
    criteria: dict[str, dict[str, Any]]
    evaluation: dict[str, dict[Any, Any]]
    NA: Any
    weightPreorder: Any
    # Only on tableaux that have them.
    objectives: dict[str, dict[str, Any]]
    description: Any
    def __init__(self, filePerfTab: str | os.PathLike[str] | None = None, isEmpty: bool = False) -> None: ...
    def computeWeightPreorder(self) -> list[list[str]]: ...

class PartialPerformanceTableau(PerformanceTableau):
    def __init__(
        self,
        inPerfTab: PerformanceTableau,
        actionsSubset: Iterable[Any] | None = None,
        criteriaSubset: Iterable[str] | None = None,
        objectivesSubset: Iterable[str] | None = None,
    ) -> None: ...
