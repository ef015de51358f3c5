# Type stubs of quillet: performance tableaux of the big-data form and the
# random tableau generators.  The wheel installs this file as the stub-only
# package quillet-stubs; tests/shared/test_stubs.py holds it against the module.
#
# quillet takes over velmora's public names (PerformanceTableau,
# PartialPerformanceTableau, Decimal) and binds OrderedDict; they are
# re-exported here as the module exports them.
import os
from collections import OrderedDict as OrderedDict
from collections.abc import Iterable, Mapping, Sequence
from decimal import Decimal as Decimal
from typing import Any, TypeAlias

from velmora import PartialPerformanceTableau as PartialPerformanceTableau
from velmora import PerformanceTableau as PerformanceTableau

__version__: str

# Shared by the stubs of bivalor, morvane and lentivo.
#
# Records (of an action, a criterion, an objective, a category, ...) are
# dicts keyed by text: 'name', 'weight', 'scale', 'thresholds', ...
_Record: TypeAlias = dict[str, Any]
# Action keys are integers in the big-data form and any hashable key in the
# standard form: they are typed Any.  The constructors make ordered
# mappings (OrderedDict), and a plain dict assigned in their place is taken
# alike and kept as it is: both are dicts, as velmora's base class types them.
_Actions: TypeAlias = dict[Any, _Record]
_Criteria: TypeAlias = dict[str, _Record]
# criterion key -> action key -> performance: a float in the big-data form,
# a Decimal in the standard form, NA where it is missing.
_Evaluation: TypeAlias = dict[str, dict[Any, Any]]
# {'correlation': c, 'determination': d}
_Correlation: TypeAlias = dict[str, float]
# The seeds that the process-wide random generator takes.
_Seed: TypeAlias = int | float | str | bytes | bytearray | None
# A file name as save and the stored tableau reader take it.
_Path: TypeAlias = str | os.PathLike[str]
# A file or directory name as open() takes it (showShort, save2File, tempDir).
_AnyPath: TypeAlias = str | bytes | os.PathLike[str] | os.PathLike[bytes]

class cPerformanceTableau(PerformanceTableau):
    name: str
    actions: _Actions
    criteria: _Criteria
    evaluation: _Evaluation
    NA: int
    # Criterion keys grouped by equal weight, lowest first ({} on an empty
    # tableau).
    weightPreorder: Any
    # Only on tableaux that have objectives.
    objectives: OrderedDict[str, _Record]
    def __init__(self, filePerfTab: _Path | None = None) -> None: ...
    def convertInsite2BigData(self) -> None: ...
    def convert2Standard(self) -> PerformanceTableau: ...
    def convertInsite2Standard(self) -> None: ...
    def convertWeight2Integer(self) -> None: ...
    def convertWeight2Decimal(self) -> None: ...
    def convertEvaluation2Float(self) -> None: ...
    def convertEvaluation2Decimal(self, ndigits: int = 2) -> None: ...
    def convertDiscriminationThresholds2Float(self) -> None: ...
    def convertDiscriminationThresholds2Decimal(self) -> None: ...
    def showCriteria(
        self, IntegerWeights: bool = True, Alphabetic: bool = False, ByObjectives: bool = True, Debug: bool = False
    ) -> None: ...
    def showPerformanceTableau(
        self,
        Transposed: bool = False,
        actionsSubset: Iterable[Any] | None = None,
        fromIndex: int = -1,
        toIndex: int = -1,
        Sorted: bool = False,
        ndigits: int = 2,
    ) -> None: ...
    def normalizeEvaluations(
        self, lowValue: float = 0.0, highValue: float = 100.0, Debug: bool = False
    ) -> dict[str, dict[Any, Any]]: ...
    def showHTMLPerformanceHeatmap(
        self,
        actionsList: Iterable[Any] | None = None,
        criteriaList: Iterable[str] | None = None,
        colorLevels: int = 7,
        pageTitle: str | None = None,
        ndigits: int = 2,
        SparseModel: bool = False,
        minimalComponentSize: int = 1,
        rankingRule: str = "NetFlows",
        quantiles: int | None = None,
        strategy: str = "average",
        Correlations: bool = False,
        Threading: bool = False,
        nbrOfCPUs: int | None = None,
        Debug: bool = False,
    ) -> None: ...
    def save(self, fileName: _Path = "tempperftab", valueDigits: int = 2) -> None: ...

# The instance takes the class of its source tableau (a partial tableau of a
# cRandomCBPerformanceTableau is a cRandomCBPerformanceTableau), which a
# static type cannot follow.
class cPartialPerformanceTableau(cPerformanceTableau):
    # Only from sources that count their actions by type or profile.
    actionsTypeStatistics: dict[str, int]
    valueDigits: int
    def __init__(
        self,
        inPerfTab: PerformanceTableau,
        actionsSubset: Iterable[Any] | None = None,
        criteriaSubset: Iterable[str] | None = None,
        objectivesSubset: Iterable[str] | None = None,
    ) -> None: ...

class cRandomPerformanceTableau(cPerformanceTableau):
    randomSeed: _Seed
    def __init__(
        self,
        numberOfActions: int = 13,
        numberOfCriteria: int = 7,
        weightDistribution: str = "equisignificant",
        weightScale: Sequence[int] | None = None,
        commonScale: Sequence[float] = (0.0, 100.0),
        commonThresholds: Sequence[Sequence[float]] = ((10.0, 0.0), (20.0, 0.0), (80.0, 0.0)),
        commonMode: Sequence[Any] | None = None,
        valueDigits: int = 2,
        missingDataProbability: float = 0.0,
        NA: int = -999,
        BigData: bool = True,
        seed: _Seed = None,
        Debug: bool = False,
    ) -> None: ...

class cRandomRankPerformanceTableau(cPerformanceTableau):
    randomSeed: _Seed
    def __init__(
        self,
        numberOfActions: int = 13,
        numberOfCriteria: int = 7,
        weightDistribution: str = "equisignificant",
        weightScale: Sequence[int] | None = None,
        commonThresholds: Mapping[str, Sequence[float]] | None = None,
        seed: _Seed = None,
        Debug: bool = False,
    ) -> None: ...

class _cRandomCoalitionsPerformanceTableau(cPerformanceTableau):
    randomSeed: _Seed
    criteriaWeightMode: Sequence[Any]
    def __init__(
        self,
        numberOfActions: int = 13,
        numberOfCriteria: int = 7,
        weightDistribution: str | None = None,
        weightScale: Sequence[int] | None = None,
        commonScale: Sequence[float] | None = None,
        commonThresholds: Any = None,
        commonMode: Sequence[Any] | None = None,
        valueDigits: int = 2,
        Coalitions: bool = True,
        VariableGenerators: bool = True,
        Debug: bool = False,
        RandomCoalitions: bool = False,
        vetoProbability: float | None = None,
        seed: _Seed = None,
    ) -> None: ...

class cRandom3ObjectivesPerformanceTableau(cPerformanceTableau):
    randomSeed: _Seed
    criteriaWeightMode: Sequence[Any]
    def __init__(
        self,
        numberOfActions: int = 20,
        numberOfCriteria: int = 13,
        weightDistribution: str = "equiobjectives",
        weightScale: Sequence[int] | None = None,
        OrdinalScales: bool = False,
        commonScale: Sequence[float] | None = None,
        commonThresholds: Sequence[Sequence[float]] | None = None,
        commonMode: Sequence[Any] | None = None,
        valueDigits: int = 2,
        vetoProbability: float = 0.5,
        missingDataProbability: float = 0.05,
        NA: int = -999,
        seed: _Seed = None,
        Debug: bool = False,
    ) -> None: ...
    def showObjectives(self) -> None: ...
    def showActions(self, Alphabetic: bool = False) -> None: ...

class cRandomCBPerformanceTableau(cPerformanceTableau):
    randomSeed: _Seed
    criteriaWeightMode: Sequence[Any]
    def __init__(
        self,
        numberOfActions: int = 13,
        numberOfCriteria: int = 7,
        weightDistribution: str = "equiobjectives",
        weightScale: Sequence[int] | None = None,
        commonScale: Any = None,
        commonThresholds: Any = None,
        commonPercentiles: Mapping[str, float] | None = None,
        samplingSize: int = 100000,
        commonMode: Sequence[Any] | None = None,
        valueDigits: int = 2,
        missingDataProbability: float = 0.05,
        NA: int = -999,
        seed: _Seed = None,
        Threading: bool = False,
        nbrCores: int = 1,
        Debug: bool = False,
        Comments: bool = False,
    ) -> None: ...

class cNormalizedPerformanceTableau(cPerformanceTableau):
    def __init__(
        self,
        argPerfTab: PerformanceTableau | str | None = None,
        lowValue: float = 0.0,
        highValue: float = 100.0,
        coalition: Any = None,
        Debug: bool = False,
    ) -> None: ...
