# Type stubs of bivalor: the integer bipolar outranking digraph.  The wheel
# installs this file as the stub-only package bivalor-stubs;
# tests/shared/test_stubs.py holds it against the module.
#
# bivalor takes over the public names of nodara (Digraph, omax, flatten,
# total_size, BrokenCocsDigraph, CocaDigraph) and of quillet (the tableau
# classes, PerformanceTableau, OrderedDict, Decimal, ...) and binds ostravel's
# BipolarOutrankingDigraph; they are re-exported here as the module exports
# them.
from collections.abc import Iterable, Sequence
from typing import Any

from nodara import BrokenCocsDigraph as BrokenCocsDigraph
from nodara import CocaDigraph as CocaDigraph
from nodara import Digraph as Digraph
from nodara import flatten as flatten
from nodara import omax as omax
from nodara import total_size as total_size
from ostravel import BipolarOutrankingDigraph as BipolarOutrankingDigraph
from quillet import *
from quillet import _Actions, _AnyPath, _Correlation, _Criteria, _Evaluation

__version__: str

class IntegerBipolarOutrankingDigraph(BipolarOutrankingDigraph, cPerformanceTableau):
    name: str
    actions: _Actions
    order: int
    criteria: _Criteria
    evaluation: _Evaluation
    NA: int
    totalWeight: int
    # 'min', 'med', 'max' (integers) and 'hasIntegerValuation'.
    valuationdomain: dict[str, int]
    # {'parameter': {'valuationType', 'variant', 'vetoType'}}
    methodData: dict[str, dict[str, Any]]
    # action key -> action key -> integer credibility, 'med' on the diagonal.
    relation: dict[Any, dict[Any, int]]
    # action key -> (successors, predecessors), beyond and below the median.
    gamma: dict[Any, tuple[set[Any], set[Any]]]
    notGamma: dict[Any, tuple[set[Any], set[Any]]]
    # phase name -> seconds
    runTimes: dict[str, float]
    nbrThreads: int
    def __init__(
        self,
        # A tableau, or the name of a stored tableau, loaded by velmora's
        # PerformanceTableau.
        argPerfTab: PerformanceTableau | str | None = None,
        coalition: Iterable[str] | None = None,
        actionsSubset: Iterable[Any] | None = None,
        hasNoVeto: bool = False,
        hasBipolarVeto: bool = True,
        CopyPerfTab: bool = True,
        BigData: bool = False,
        Threading: bool = False,
        tempDir: _AnyPath | None = None,
        WithConcordanceRelation: bool = False,
        WithVetoCounts: bool = False,
        nbrCores: int | None = None,
        Debug: bool = False,
        Comments: bool = False,
    ) -> None: ...
    def __repr__(self) -> str: ...
    def computeCriterionRelation(self, c: str, a: Any, b: Any, hasSymmetricThresholds: bool = True) -> float: ...
    def computeSize(self) -> int: ...
    def computeOrdinalCorrelation(self, other: Any, Debug: bool = False) -> _Correlation: ...
    def computeOrderCorrelation(self, order: Sequence[Any], Debug: bool = False) -> _Correlation: ...
    def computeRankingCorrelation(self, ranking: Sequence[Any], Debug: bool = False) -> _Correlation: ...
    def computeOrdinalCorrelationMP(
        self, other: Any, Threading: bool = True, nbrOfCPUs: int = 0, Comments: bool = False, Debug: bool = False
    ) -> _Correlation: ...
    def criterionCharacteristicFunction(
        self, c: str, a: Any, b: Any, hasSymmetricThresholds: bool = True
    ) -> float: ...
    def computeDeterminateness(self) -> float: ...
    def convertValuation2Decimal(self) -> None: ...
    def showActions(self, Alphabetic: bool = False) -> None: ...
