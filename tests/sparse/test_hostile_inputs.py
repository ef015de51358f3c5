"""Hostile data in a sparse digraph object: the flat readings of its relation
(determinateness, relation maps, correlations) look keys up in the object's
mappings, and a key of the data whose __eq__ runs during such a look-up may
drop the last reference to what is being read.  Each case runs in a child
interpreter with the debug allocator, which overwrites freed memory, so a
use after free crashes the child instead of passing unseen."""

import textwrap

import pytest

from support import COLLIDE_CLASS, run_child

SETUP = textwrap.dedent("""
    import lentivo
    from support.sparse import make

    g = make([[1, 2, 3], [4], [5, 6]])
""") + textwrap.dedent(COLLIDE_CLASS)

# What the colliding key's __eq__ drops, set up before it is armed.
DROPS = {
    "component name of an action": """
        g.actions[1]["component"] = "".join(["c", "1"])
        g.components = {Collide(hash("c1"), lambda: g.actions[1].pop("component")): {"rank": 9}, **g.components}
    """,
    "record of an action": """
        g.actions[1] = {Collide(hash("component"), lambda: g.actions.__setitem__(1, dict(g.actions[1]))): 0,
                        **g.actions[1]}
    """,
    "record of a component": """
        g.components["c1"] = {Collide(hash("rank"), lambda: g.components.__setitem__("c1", dict(g.components["c1"]))): 0,
                              **g.components["c1"]}
    """,
    "row of a component table": """
        rel = g.components["c1"]["subGraph"].relation
        rel[1] = {Collide(hash(2), lambda: rel.__setitem__(1, dict(rel[1]))): 0, **rel[1]}
    """,
}

CALLS = {
    "determinateness": "g.computeDeterminateness()",
    "text relation map": "g.showRelationMap()",
    "ranking correlation": "g.computeRankingCorrelation(list(g.boostedRanking))['correlation']",
}


@pytest.mark.parametrize("call", CALLS, ids=list(CALLS))
@pytest.mark.parametrize("drop", DROPS, ids=list(DROPS))
def test_data_dropped_by_a_key_comparison_is_not_read_after_free(drop, call):
    """The call ends with its result or a Python exception; the result is the
    one of the untouched object, as the dropped data are only replaced by
    equal copies (or, for the component name, removed after it was read)."""
    script = textwrap.dedent(SETUP) + textwrap.dedent(DROPS[drop]) + textwrap.dedent("""
        from support import text_of
        before = text_of(lambda: %s)
        armed.append(True)
        after = text_of(lambda: %s)
        print("RESULT", before == after or after)
        """ % (CALLS[call], CALLS[call]))
    proc = run_child(script, env={"PYTHONMALLOC": "debug"})
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    assert b"RESULT True" in proc.stdout, proc.stdout.decode(errors="replace")
