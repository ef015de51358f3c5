# Type stubs of morvane: the integer quantiles sorting digraph.  The wheel
# installs this file as the stub-only package morvane-stubs;
# tests/shared/test_stubs.py holds it against the module.
#
# morvane takes over the public names of nodara and of bivalor (with what
# bivalor took over: IntegerBipolarOutrankingDigraph, the tableau classes,
# OrderedDict, Digraph, flatten, ...); they are re-exported here as the
# module exports them.
from collections.abc import Iterable, KeysView
from typing import Any, Literal, overload

from bivalor import *
from quillet import _Actions, _AnyPath, _Criteria, _Evaluation, _Record

# The context of the last sorting construction, read by its relation step and
# its worker processes; absent until a sorting digraph is built.
actions: _Actions
criteria: _Criteria
evaluation: _Evaluation
categories: KeysView[str]
profiles: OrderedDict[str, _Record]
valuationdomain: dict[str, int]

class IntegerQuantilesSortingDigraph(IntegerBipolarOutrankingDigraph):
    # k + 1 quantile levels in [0, 1].
    limitingQuantiles: list[float]
    LowerClosed: bool
    # '1' .. 'k' -> name, order, lowLimit, highLimit, lowLimitValue, highLimitValue
    categories: OrderedDict[str, _Record]
    # 'LowerClosed' -> the flag; criterion key -> its k + 1 limits
    criteriaCategoryLimits: dict[str, Any]
    # profile key -> category, name, comment
    profiles: OrderedDict[str, _Record]
    profileLimits: list[str]
    hasNoVeto: bool
    # action key -> category key -> lowLimit, notHighLimit, categoryMembership
    sorting: dict[Any, dict[str, dict[str, int]]]
    # category key -> the action keys it holds
    categoryContent: dict[str, list[Any]]
    def __init__(
        self,
        argPerfTab: PerformanceTableau | None = None,
        # A number of categories, a name ('deciles', 'automatic', ...), None
        # (quartiles) or the levels themselves in a list: a tuple or another
        # sequence is no list of levels, and fails as an unknown form.
        limitingQuantiles: int | str | list[float] | list[int] | None = 4,
        LowerClosed: bool = False,
        PrefThresholds: bool = True,
        hasNoVeto: bool = False,
        outrankingType: str = "bipolar",
        CompleteOutranking: bool = False,
        StoreSorting: bool = True,
        CopyPerfTab: bool = False,
        AddProfiles2Actions: bool = False,
        Threading: bool = False,
        tempDir: _AnyPath | None = None,
        nbrCores: int | None = None,
        Comments: bool = False,
        Debug: bool = False,
    ) -> None: ...
    def __repr__(self) -> str: ...
    # (action, lowest category key, highest category key, credibility)
    def showActionCategories(
        self,
        action: Any,
        Debug: bool = False,
        Comments: bool = True,
        Threading: bool = False,
        nbrOfCPUs: int | None = None,
    ) -> tuple[Any, str, str, int]: ...
    # A list of lists of action keys, [[3, 1], [2]]: a flat list fails as it is flattened.
    def showActionsSortingResult(
        self, actionSubset: Iterable[Iterable[Any]] | None = None, Debug: bool = False
    ) -> None: ...
    def showWeakOrder(self, Descending: bool = True) -> None: ...
    # The groups of action keys; with HTML and Comments, the HTML table.
    @overload
    def computeQuantileOrdering(
        self,
        strategy: str | None = None,
        Descending: bool = True,
        HTML: Literal[False] = False,
        Comments: bool = False,
        Debug: bool = False,
    ) -> list[list[Any]]: ...
    @overload
    def computeQuantileOrdering(
        self,
        strategy: str | None = None,
        Descending: bool = True,
        HTML: bool = False,
        Comments: bool = False,
        Debug: bool = False,
    ) -> list[list[Any]] | str: ...
    def showQuantileOrdering(self, strategy: str | None = None) -> None: ...
    def computeWeakOrder(self, Descending: bool = True, Debug: bool = False) -> list[list[Any]]: ...
    def showOrderedRelationTable(self, direction: str = "decreasing") -> None: ...
    def getActionsKeys(self, action: Any = None, withoutProfiles: bool = True) -> set[Any]: ...
    def orderedCategoryKeys(self, Reverse: bool = False) -> list[str]: ...
    def computeCategoryContents(
        self,
        Reverse: bool = False,
        Comments: bool = False,
        StoreSorting: bool = True,
        Threading: bool = False,
        nbrOfCPUs: int | None = None,
    ) -> dict[str, list[Any]]: ...
    def computeSortingCharacteristics(
        self,
        action: Any = None,
        Comments: bool = False,
        StoreSorting: bool = False,
        Debug: bool = False,
        Threading: bool = False,
        nbrOfCPUs: int = 1,
    ) -> dict[Any, dict[str, dict[str, int]]]: ...
    def showSortingCharacteristics(self, action: Any = None) -> None: ...
    def showHTMLQuantileOrdering(self, Descending: bool = True, strategy: str = "average") -> None: ...
    def showHTMLSorting(self, Reverse: bool = True) -> None: ...
    # The HTML table with isReturningHTML, else None.
    @overload
    def showSorting(self, Reverse: bool = True, isReturningHTML: Literal[False] = False, Debug: bool = False) -> None: ...
    @overload
    def showSorting(self, Reverse: bool, isReturningHTML: Literal[True], Debug: bool = False) -> str: ...
    @overload
    def showSorting(self, *, isReturningHTML: Literal[True], Debug: bool = False) -> str: ...
    @overload
    def showSorting(self, Reverse: bool = True, isReturningHTML: bool = False, Debug: bool = False) -> str | None: ...
    def computeSortingRelation(
        self,
        categoryContents: dict[str, list[Any]] | None = None,
        Debug: bool = False,
        StoreSorting: bool = True,
        Threading: bool = False,
        nbrOfCPUs: int | None = None,
        Comments: bool = False,
    ) -> dict[Any, dict[Any, int]]: ...
