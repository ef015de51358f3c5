# Type stubs of lentivo: the sparse pre-ranked outranking digraphs.  The wheel
# installs this file as the stub-only package lentivo-stubs;
# tests/shared/test_stubs.py holds it against the module.
#
# lentivo takes over the public names of bivalor and morvane (with what they
# took over: IntegerQuantilesSortingDigraph, IntegerBipolarOutrankingDigraph,
# BipolarOutrankingDigraph, PartialPerformanceTableau, Digraph,
# BrokenCocsDigraph, CocaDigraph, the tableau classes, ...) when it is
# initialised, before any sorting construction binds morvane's module-level
# state; they are re-exported here as the module exports them.
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

from bivalor import *
from morvane import IntegerQuantilesSortingDigraph as IntegerQuantilesSortingDigraph
from quillet import _AnyPath, _Correlation, _Record, _Seed

# The tableau and the decomposition of the last sparse construction, read by
# its worker processes; absent until a sparse digraph is built.
perfTab: PerformanceTableau
decomposition: list[list[Any]]

class SparseIntegerDigraph:
    order: int
    # 'min', 'med', 'max': minus and plus the weight sum, and 0.
    valuationdomain: dict[str, int]
    # Best first: [(high bound label, low bound label), action keys]
    decomposition: list[list[Any]]
    nbrComponents: int
    # Number of digits of the component keys ('c' + zero-padded index).
    nd: int
    # component key -> rank, lowQtileLimit, highQtileLimit and subGraph
    # (SparseIntegerOutrankingDigraph) or componentRanking
    # (cQuantilesRankingDigraph); best component first.
    components: OrderedDict[str, _Record]
    fillRate: float
    minimalComponentSize: int
    maximalComponentSize: int
    componentRankingRule: str
    # Every action key, best first.
    boostedRanking: list[Any]
    # phase name -> seconds
    runTimes: dict[str, float]
    # Stored by the ranking methods.
    copelandRanking: list[Any]
    copelandOrder: list[Any]
    netFlowsRanking: list[Any]
    netFlowsOrder: list[Any]
    def __repr__(self) -> str: ...
    def computeCopelandRanking(self) -> list[Any]: ...
    def computeCopelandOrder(self) -> list[Any]: ...
    def computeNetFlowsRanking(self) -> list[Any]: ...
    def computeNetFlowsOrder(self) -> list[Any]: ...
    def showBestChoiceRecommendation(
        self, Comments: bool = False, ChoiceVector: bool = False, Debug: bool = False
    ) -> None: ...
    # The relation value of x over y, an integer of the valuation domain.
    def relation(self, x: Any, y: Any) -> int: ...
    def showRelationMap(
        self, fromIndex: int = 0, toIndex: int = 0, symbols: Mapping[str, str] | None = None
    ) -> None: ...
    def showHTMLRelationMap(
        self,
        fromIndex: int = 0,
        toIndex: int = 0,
        Colored: bool = True,
        tableTitle: str = "Sparse Relation Map",
        relationName: str = "r(x S y)",
        symbols: Sequence[str] = ["+", "&middot;", "&nbsp;", "&#150;", "&#151"],
    ) -> None: ...
    def computeOrdinalCorrelation(self, other: Any, Debug: bool = False) -> _Correlation: ...
    def computeRankingCorrelation(self, ranking: Sequence[Any], Debug: bool = False) -> _Correlation: ...
    def showDecomposition(self, direction: str = "decreasing") -> None: ...
    # None after a message when the sample's digraph cannot be built.
    def estimateRankingCorrelation(
        self,
        sampleSize: int = 100,
        seed: _Seed = None,
        Threading: bool = False,
        nbrCores: int = 1,
        Debug: bool = False,
    ) -> _Correlation | None: ...
    # min, max, median, mean, stdev of the component orders and fillrate; None
    # after a message when the statistics module cannot be imported.
    def computeDecompositionSummaryStatistics(self) -> dict[str, float] | None: ...
    def ranking2Preorder(self, ranking: Iterable[Any]) -> list[list[Any]]: ...
    def ordering2Preorder(self, ordering: Iterable[Any]) -> list[list[Any]]: ...
    def computeFillRate(self, Debug: bool = False) -> float: ...

class SparseIntegerOutrankingDigraph(SparseIntegerDigraph, cPerformanceTableau):
    # Number of criteria.
    dimension: int
    # limitingQuantiles, strategy, LowerClosed, Threading, PrefThresholds,
    # hasNoVeto
    sortingParameters: dict[str, Any]
    nbrOfCPUs: int
    # Kept from the quantiles sorting of the actions.
    profiles: OrderedDict[str, _Record]
    categories: OrderedDict[str, _Record]
    sorting: dict[Any, dict[str, dict[str, int]]]
    def __init__(
        self,
        argPerfTab: PerformanceTableau,
        quantiles: int = 4,
        quantilesOrderingStrategy: str = "average",
        OptimalQuantileOrdering: bool = False,
        LowerClosed: bool = False,
        componentRankingRule: str = "Copeland",
        minimalComponentSize: int = 1,
        Threading: bool = False,
        tempDir: _AnyPath | None = None,
        componentThreadingThreshold: int = 50,
        nbrOfCPUs: int = 1,
        save2File: _AnyPath | None = None,
        CopyPerfTab: bool = False,
        Comments: bool = False,
        Debug: bool = False,
    ) -> None: ...
    # (action, lowest category key, highest category key, credibility,
    # lowLimit, notHighLimit), or None when no category qualifies.
    def computeActionCategories(
        self,
        action: Any,
        Show: bool = False,
        Debug: bool = False,
        Comments: bool = False,
        Threading: bool = False,
        nbrOfCPUs: int = 1,
    ) -> tuple[Any, str, str, int, int, int] | None: ...
    def computeCriterion2RankingCorrelation(
        self, criterion: str, Threading: bool = False, nbrOfCPUs: int = 1, Debug: bool = False, Comments: bool = False
    ) -> _Correlation: ...
    # (value, criterion key) pairs
    def computeMarginalVersusGlobalOutrankingCorrelations(
        self,
        Sorted: bool = True,
        ValuedCorrelation: bool = False,
        Threading: bool = False,
        nbrCores: int | None = None,
        Comments: bool = False,
    ) -> list[tuple[float, str]]: ...
    def showMarginalVersusGlobalOutrankingCorrelation(
        self, Sorted: bool = True, Threading: bool = False, nbrOfCPUs: int = 1, Comments: bool = True
    ) -> None: ...
    # A flat list of action keys, [3, 1, 2] (morvane's method takes a list of lists).
    def showActionsSortingResult(self, actionsSubset: Iterable[Any] | None = None) -> None: ...
    def showShort(self, fileName: _AnyPath | None = None, WithFileSize: bool = False) -> None: ...
    def showActions(self) -> None: ...
    # Fewer options than the tableau's showCriteria.
    def showCriteria(self, IntegerWeights: bool = False, Debug: bool = False) -> None: ...  # type: ignore[override]
    def showComponents(self, direction: str = "increasing") -> None: ...
    def showRelationTable(self, IntegerValues: bool = True, compKeys: Iterable[str] | None = None) -> None: ...
    def computeBoostedRanking(self, rankingRule: str = "Copeland") -> list[Any]: ...
    def computeBoostedOrdering(self, orderingRule: str = "Copeland") -> list[Any]: ...
    def computeDeterminateness(self, InPercent: bool = True) -> float: ...

class cQuantilesRankingDigraph(SparseIntegerOutrankingDigraph):
    def __init__(
        self,
        argPerfTab: PerformanceTableau,
        quantiles: int = 4,
        quantilesOrderingStrategy: str = "optimal",
        LowerClosed: bool = False,
        componentRankingRule: str = "Copeland",
        minimalComponentSize: int = 1,
        Threading: bool = False,
        tempDir: _AnyPath | None = None,
        nbrOfCPUs: int = 1,
        save2File: _AnyPath | None = None,
        CopyPerfTab: bool = False,
        Comments: bool = False,
        Debug: bool = False,
    ) -> None: ...
