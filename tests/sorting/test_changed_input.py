"""The sorting digraph's stores into the caller's tableau (the profiles'
performances in the evaluation rows, the profiles among the actions with
AddProfiles2Actions): a row that takes no item refuses the construction with
the store's own error and nothing written; a store that fails part way, or a
later failure, puts back what was written."""

import copy
import gc
import os

import pytest

import morvane
import quillet


class FailingRow(dict):
    """A row whose store of the last profile fails."""
    def __setitem__(self, key, value):
        if isinstance(key, str) and key.startswith("5-"):
            raise ValueError("this row takes no more profiles")
        dict.__setitem__(self, key, value)


@pytest.fixture
def tableau():
    return quillet.cRandomCBPerformanceTableau(numberOfActions=300, numberOfCriteria=4, seed=5)


@pytest.mark.parametrize("addProfiles", [False, True])
@pytest.mark.parametrize("threading", [False, True])
@pytest.mark.parametrize("row, error, message", [
    ("mappingproxy-first", TypeError, "'mappingproxy' object does not support item assignment"),
    ("mappingproxy-last", TypeError, "'mappingproxy' object does not support item assignment"),
    ("failing-last", ValueError, "this row takes no more profiles"),
])
def test_refused_profile_stores_leave_the_tableau(tableau, row, error, message, addProfiles, threading):
    import types
    criteria = list(tableau.evaluation)
    g = criteria[0] if row.endswith("first") else criteria[-1]
    if row.startswith("mappingproxy"):
        tableau.evaluation[g] = types.MappingProxyType(dict(tableau.evaluation[g]))
    else:
        tableau.evaluation[g] = FailingRow(tableau.evaluation[g])
    before = ({k: dict(v) for k, v in tableau.evaluation.items()}, copy.deepcopy(tableau.actions))
    with pytest.raises(error, match=message):
        morvane.IntegerQuantilesSortingDigraph(tableau, limitingQuantiles=5, AddProfiles2Actions=addProfiles,
                                               Threading=threading, nbrCores=2)
    assert ({k: dict(v) for k, v in tableau.evaluation.items()}, tableau.actions) == before


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("addProfiles", [False, True])
def test_action_deleted_after_the_profiles_puts_them_back(tableau, addProfiles, collector):
    # The interpreter's usual thresholds, whatever an earlier test left.
    gc.set_threshold(700, 10, 10)
    # The collector's callbacks delete an action at each of the first
    # collections in turn; a run that fails leaves no profile behind.
    ref = morvane.IntegerQuantilesSortingDigraph(copy.deepcopy(tableau), limitingQuantiles=5, Threading=True,
                                                 nbrCores=2, AddProfiles2Actions=addProfiles)
    without = copy.deepcopy(tableau)
    del without.actions[7]
    for r in without.evaluation.values():
        r.pop(7)
    after = morvane.IntegerQuantilesSortingDigraph(without, limitingQuantiles=5, Threading=True, nbrCores=2,
                                                   AddProfiles2Actions=addProfiles)
    failed = 0
    parent = os.getpid()
    for moment in range(1, 10):
        t = copy.deepcopy(tableau)
        evaluation = {k: dict(v) for k, v in t.evaluation.items()}
        count = [0]

        def callback(phase, info):
            # In this process only: the workers forked meanwhile inherit it.
            if phase == "start" and os.getpid() == parent:
                count[0] += 1
                if count[0] == moment and 7 in t.actions:
                    del t.actions[7]
                    for r in t.evaluation.values():
                        r.pop(7)
                    for r in evaluation.values():
                        r.pop(7)
        gc.callbacks.append(callback)
        try:
            # The callback goes as the construction ends, before its
            # results and the tableau are read here.
            try:
                g = morvane.IntegerQuantilesSortingDigraph(t, limitingQuantiles=5, Threading=True, nbrCores=2,
                                                           AddProfiles2Actions=addProfiles)
            finally:
                gc.callbacks.remove(callback)
        except RuntimeError as e:
            failed += 1
            assert "actions changed during the construction" in str(e)
            assert {k: dict(v) for k, v in t.evaluation.items()} == evaluation
            assert not [x for x in t.actions if isinstance(x, str)]
        else:
            assert g.categoryContent in (ref.categoryContent, after.categoryContent)
    assert failed > 0
