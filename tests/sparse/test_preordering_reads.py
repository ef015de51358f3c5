"""The pre-ordering reads sorting records of plain dicts and ints and records
of other kinds alike: both give the same quantile ordering, and a faulty
record fails with the error of its own look-up."""

import collections
import copy

import pytest

import lentivo
import quillet


class Int(int):
    pass


class Record(dict):
    pass


@pytest.fixture(scope="module")
def built():
    t = quillet.cRandomCBPerformanceTableau(numberOfActions=400, numberOfCriteria=5, seed=11)
    g = lentivo.cQuantilesRankingDigraph(t, quantiles=5)
    return g, copy.deepcopy(g.sorting)


@pytest.fixture
def g(built):
    """The ranking with its sorting records as built."""
    g, records = built
    g.sorting = copy.deepcopy(records)
    return g


def rewrite(g, change):
    keys = list(g.sorting)
    if change == "ordered-mapping":
        g.sorting = collections.OrderedDict(g.sorting)
        return
    if change == "equal-keys":
        # Keys equal to the actions', categories' and records' own but other
        # objects (ints above the interpreter's small ones, texts made anew):
        # their look-ups compare keys.
        def anew(text):
            return (text + ".")[:-1]
        g.sorting = {int(str(x)): {anew(c): {anew(k): v for k, v in record.items()} for c, record in row.items()}
                     for x, row in g.sorting.items()}
        return
    for x in keys[::7]:
        row = g.sorting[x]
        if change == "int-subclass-values":
            for c, record in list(row.items()):
                row[c] = {k: Int(v) for k, v in record.items()}
        elif change == "record-subclass":
            for c, record in list(row.items()):
                row[c] = Record(record)
        elif change == "row-subclass":
            g.sorting[x] = Record(row)


@pytest.mark.parametrize("change", ["int-subclass-values", "record-subclass", "row-subclass", "ordered-mapping",
                                    "equal-keys"])
@pytest.mark.parametrize("strategy", ["average", "optimistic", "pessimistic", "optimal"])
def test_records_off_the_plain_road_give_the_same_ordering(g, change, strategy):
    expected = g._computeQuantileOrdering(strategy=strategy)
    rewrite(g, change)
    assert g._computeQuantileOrdering(strategy=strategy) == expected


@pytest.mark.parametrize("fault, error", [
    ("missing-entry", KeyError),
    ("missing-membership", KeyError),
    ("no-category-reached", TypeError),
    ("wide-value", OverflowError),
])
def test_a_faulty_record_fails_as_the_objects_road_fails(g, fault, error):
    x = list(g.sorting)[5]
    if fault == "missing-entry":
        del g.sorting[x]
    elif fault == "missing-membership":
        for record in g.sorting[x].values():
            del record["categoryMembership"]
    elif fault == "no-category-reached":
        for record in g.sorting[x].values():
            record["categoryMembership"] = -10**6
    else:
        for record in g.sorting[x].values():
            if record["categoryMembership"] >= 0:
                record["lowLimit"] = 2**40
    with pytest.raises(error):
        g._computeQuantileOrdering(strategy="average")
