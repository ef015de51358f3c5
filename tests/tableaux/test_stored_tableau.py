"""Stored tableau files: the writer (`save`), the reader behind the
cPerformanceTableau constructor, and what a file may and may not hold."""

import errno
import gc
import math
import os
import pathlib
import pickle
import stat
import subprocess
import sys
import weakref
from collections import OrderedDict
from decimal import Decimal

import pytest

import quillet
from support import PROJECT_ROOT, TESTS, tableau_of
from support.literal_forms import LITERAL_FORMS

EXAMPLE_LINES = [
    "# Saved cPerformanceTableau: ",
    "from collections import OrderedDict",
    "actions = OrderedDict([",
    "(1, {",
    "'name': 'a1',",
    "}),",
    "(2, {",
    "'name': 'a2',",
    "}),",
    "])",
    "objectives = OrderedDict([",
    "])",
    "criteria = OrderedDict([",
    "('g1', {",
    "'name': 'g1',",
    "'weight': 2,",
    "'scale': (0.0, 10.0),",
    "'thresholds': {'ind': (0.5, 0.0)},",
    "'preferenceDirection': 'max',",
    "}),",
    "])",
    "NA = -999",
    "evaluation = {",
    "'g1': {",
    "1:7.25,",
    "2:-999.00,",
    "},",
    "}",
]


def make_tableau(actions, criteria, evaluation, objectives=None, NA=-999):
    extra = {} if objectives is None else {"objectives": OrderedDict(objectives)}
    return tableau_of(OrderedDict(actions), criteria, evaluation, NA=NA, **extra)


@pytest.fixture
def example():
    """The two-action, one-criterion tableau of the file layout's example."""
    return make_tableau(
        [(1, {"name": "a1"}), (2, {"name": "a2"})],
        [("g1", {"name": "g1", "weight": 2, "scale": (0.0, 10.0), "thresholds": {"ind": (0.5, 0.0)},
                 "preferenceDirection": "max"})],
        {"g1": {1: 7.25, 2: -999}},
    )


def rich_tableau():
    """Objectives, ordered and plain threshold mappings, nested values, quotes and non-ASCII text."""
    return make_tableau(
        [
            (1, {"name": "Zoë's flat", "shortName": 'say "hi"', "comment": "tab\there\nnew line \\ done"}),
            (2, {"name": "a2", "profile": {"Eco": "+", "Soc": "~"}, "tags": ["x", ("y", None)], "ok": True}),
            (30, {"name": "a30", "it's": 1.5e-7, "big": 10 ** 30, "neg": -0.0}),
        ],
        [
            ("g1", {"name": "g1", "weight": 3, "scale": (0.0, 100.0), "objective": "Eco",
                    "thresholds": OrderedDict([("ind", (1.0, 0.0)), ("pref", (2.5, 0.1))]),
                    "preferenceDirection": "max"}),
            ("g'2", {"name": "quote key", "weight": 1, "scale": (-5.0, 5.0), "objective": "Env",
                     "thresholds": OrderedDict(), "preferenceDirection": "min"}),
        ],
        {"g1": {1: 12.3456, 2: -999, 30: 100}, "g'2": {1: -1.005, 2: 0.0, 30: -999.0}},
        objectives=[("Eco", {"name": "Economy", "criteria": ["g1"], "weight": 3}),
                    ("Env", {"name": "Environment", "criteria": ["g'2"], "weight": 1, "comment": None})],
    )


@pytest.fixture
def rich():
    return rich_tableau()


def write(path, text):
    with open(path, "w") as fo:
        fo.write(text)


def minimal_file(extra_action_entry="", before="", after=""):
    """A valid stored tableau file; `extra_action_entry` goes into action 1's record."""
    return (
        before
        + "from collections import OrderedDict\n"
        + "actions = OrderedDict([(1, {'name': 'a1', %s}),])\n" % extra_action_entry
        + "criteria = OrderedDict([('g1', {'name': 'g1', 'weight': 1, 'thresholds': {}}),])\n"
        + "NA = -999\n"
        + "evaluation = {'g1': {1: 5}}\n"
        + after
    )


# ---- writer ---------------------------------------------------------------


def test_save_writes_the_exact_layout(in_tmp, example, capsys):
    example.save("tab")
    assert (in_tmp / "tab.py").read_bytes() == ("\n".join(EXAMPLE_LINES) + "\n").encode()
    assert capsys.readouterr().out == "*--- Saving cPerformanceTableau instance in file: <tab.py> ---*\n"


def test_save_of_an_empty_tableau_and_the_default_name(in_tmp):
    quillet.cPerformanceTableau().save()
    assert (in_tmp / "tempperftab.py").read_text().splitlines() == [
        "# Saved cPerformanceTableau: ", "from collections import OrderedDict",
        "actions = OrderedDict([", "])", "objectives = OrderedDict([", "])",
        "criteria = OrderedDict([", "])", "NA = -999", "evaluation = {", "}",
    ]


VALUES = [7.25, 0.125, 0.375, 2.5, 3.5, -0.0, 1e300, 1.5e-7, -1.005, 45.3, 3, 10 ** 20, True,
          Decimal("1.005"), float("inf"), float("-inf"), float("nan")]


@pytest.mark.parametrize("digits", [0, 1, 2, 3, 7, 17, True, 2.9])
def test_evaluation_lines_equal_the_interpreters_formatting(in_tmp, digits):
    t = make_tableau([(i + 1, {"name": "a"}) for i in range(len(VALUES))], [("g", {"name": "g"})],
                     {"g": {i + 1: v for i, v in enumerate(VALUES)}})
    t.save("v", valueDigits=digits)
    lines = (in_tmp / "v.py").read_text().splitlines()
    start = lines.index("'g': {") + 1
    fmt = "%%d:%%.%df," % digits
    assert lines[start:start + len(VALUES)] == [fmt % (i + 1, v) for i, v in enumerate(VALUES)]


def test_negative_value_digits_fail_like_the_format(in_tmp, example):
    with pytest.raises(ValueError, match="unsupported format character"):
        example.save("neg", valueDigits=-1)
    assert not (in_tmp / "neg.py").exists()


def test_round_trip_keeps_records_and_rounds_performances(in_tmp, rich):
    rich.save("rich", valueDigits=3)
    back = quillet.cPerformanceTableau("rich")
    assert back.name == "rich"
    assert back.actions == rich.actions and list(back.actions) == [1, 2, 30]
    assert back.objectives == rich.objectives and isinstance(back.objectives, OrderedDict)
    assert back.criteria == rich.criteria and list(back.criteria) == ["g1", "g'2"]
    assert isinstance(back.criteria["g1"]["thresholds"], OrderedDict)
    assert isinstance(back.criteria["g'2"]["thresholds"], OrderedDict)
    assert math.copysign(1, back.actions[30]["neg"]) == -1
    assert back.NA == -999
    assert back.evaluation == {"g1": {1: 12.346, 2: -999.0, 30: 100.0}, "g'2": {1: -1.005, 2: 0.0, 30: -999.0}}
    assert all(type(v) is float for row in back.evaluation.values() for v in row.values())
    assert back.weightPreorder == back.computeWeightPreorder()
    # What was read writes back the same bytes.
    first = (in_tmp / "rich.py").read_bytes()
    back.save("again", valueDigits=3)
    assert (in_tmp / "again.py").read_bytes() == first


class OwnOrdered(OrderedDict):
    """An ordered mapping that keeps the ordered mapping's repr."""


class OwnRepr(dict):
    def __repr__(self):
        return "OwnRepr()"


def self_holding(kind):
    o = kind()
    if kind is list:
        o.append(o)
    else:
        o["me"] = o
    return o


# (value, its text in a saved record): the text that CPython 3.10 and 3.11
# give as its repr, which every version writes, ordered mappings as the list
# of their (key, value) pairs wherever they are.
LITERALS = [
    (OrderedDict(), "OrderedDict()"),
    (OrderedDict([("ind", (1.0, 0.0)), ("pref", (2.5, -0.0))]), "OrderedDict([('ind', (1.0, 0.0)), ('pref', (2.5, -0.0))])"),
    ([OrderedDict([(1, {})]), (), (OrderedDict(),)], "[OrderedDict([(1, {})]), (), (OrderedDict(),)]"),
    ({"k": OrderedDict([("a", [1, (2,)])]), (3, "t"): []}, "{'k': OrderedDict([('a', [1, (2,)])]), (3, 't'): []}"),
    (OrderedDict([("x", OrderedDict([("y", OrderedDict([(None, True)]))]))]),
     "OrderedDict([('x', OrderedDict([('y', OrderedDict([(None, True)]))]))])"),
    (OwnOrdered([(1, "a")]), "OwnOrdered([(1, 'a')])"),
    (OwnOrdered(), "OwnOrdered()"),
    ([OwnRepr(a=OrderedDict())], "[OwnRepr()]"),
    (self_holding(list), "[[...]]"),
    (self_holding(dict), "{'me': {...}}"),
    (self_holding(OrderedDict), "OrderedDict([('me', ...)])"),
    ("é'\"", "'é\\'\"'"),
    (1.5e-7, "1.5e-07"),
]


@pytest.mark.parametrize("value, text", LITERALS, ids=[t for _, t in LITERALS])
def test_record_values_are_written_in_one_form_on_every_version(in_tmp, example, value, text):
    example.actions[1]["v"] = value
    example.save("lit")
    lines = (in_tmp / "lit.py").read_text().splitlines()
    assert lines[lines.index("'name': 'a1',") + 1] == "'v': %s," % text
    if sys.version_info < (3, 12):
        # The form is the interpreter's own repr on these versions.
        assert repr(value) == text


def test_a_value_nested_too_deep_fails_as_its_repr_fails(in_tmp, example):
    deep = OrderedDict()
    for _ in range(100000):
        deep = [deep]
    example.save("keep")
    before = (in_tmp / "keep.py").read_bytes()
    example.actions[1]["v"] = deep
    with pytest.raises(RecursionError):
        example.save("keep")
    assert (in_tmp / "keep.py").read_bytes() == before


# ---- across interpreter versions --------------------------------------------

# The interpreters of the other versions, with the modules installed
# (the Makefile gives them to every version's suite).
OTHER_PYTHONS = [p for p in os.environ.get("TARQUELL_OTHER_PYTHONS", "").split(os.pathsep) if p]

# Run by another interpreter in the folder argv[2], with the tests folder
# argv[1] on its path: saves the rich tableau of this module (argv[3]) as
# "there", loads "here" (saved by the suite's interpreter) and pickles what
# it read; prints its version.
OTHER_VERSION_SCRIPT = r"""
import pickle, sys
sys.path.insert(0, sys.argv[1])
import importlib, quillet
T = importlib.import_module(sys.argv[3])
folder = sys.argv[2]
T.rich_tableau().save(folder + "/there")
with open(folder + "/read-there.pickle", "wb") as f:
    pickle.dump(T.contents(quillet.cPerformanceTableau(folder + "/here")), f, protocol=4)
print("%d.%d" % sys.version_info[:2])
"""


def contents(t):
    """What a loaded tableau holds, each mapping with its type and order."""
    def shape(v):
        if isinstance(v, dict):
            return (type(v).__name__, [(shape(k), shape(x)) for k, x in v.items()])
        if isinstance(v, (list, tuple)):
            return (type(v).__name__, [shape(x) for x in v])
        return (type(v).__name__, repr(v))
    return {k: shape(getattr(t, k)) for k in ("actions", "objectives", "criteria", "weightPreorder", "evaluation", "NA")}


@pytest.mark.parametrize("other", OTHER_PYTHONS or [None])
def test_a_file_saved_on_one_version_loads_on_another(in_tmp, rich, other):
    if other is None:
        pytest.skip("no interpreter of another version given (TARQUELL_OTHER_PYTHONS)")
    rich.save("here")
    out = subprocess.run([other, "-c", OTHER_VERSION_SCRIPT, TESTS, str(in_tmp), __name__],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split()[-1] != "%d.%d" % sys.version_info[:2], "not another version: " + other
    # The same bytes, whichever version wrote them.
    assert (in_tmp / "there.py").read_bytes() == (in_tmp / "here.py").read_bytes()
    # Each version reads the other's file, and both read the same contents.
    with open(in_tmp / "read-there.pickle", "rb") as f:
        read_there = pickle.load(f)
    read_here = contents(quillet.cPerformanceTableau("there"))
    assert read_here == read_there == contents(quillet.cPerformanceTableau("here"))
    assert read_here["criteria"][1][0][1][1][4] == (("str", "'thresholds'"), ("OrderedDict", [
        (("str", "'ind'"), ("tuple", [("float", "1.0"), ("float", "0.0")])),
        (("str", "'pref'"), ("tuple", [("float", "2.5"), ("float", "0.1")]))]))


def test_zero_digits_read_back_as_reals(in_tmp, example):
    example.evaluation["g1"][1] = 45.3
    example.save("z", valueDigits=0)
    assert "1:45," in (in_tmp / "z.py").read_text().splitlines()
    assert quillet.cPerformanceTableau("z").evaluation == {"g1": {1: 45.0, 2: -999.0}}


def test_saving_twice_replaces_the_file_with_normal_permissions(in_tmp, example):
    old = os.umask(0o027)
    try:
        example.save("twice")
    finally:
        os.umask(old)
    assert stat.S_IMODE(os.stat(in_tmp / "twice.py").st_mode) == 0o640
    example.evaluation["g1"][1] = 1.0
    example.save("twice")  # the replacement keeps the file's permissions
    assert "1:1.00," in (in_tmp / "twice.py").read_text()
    assert stat.S_IMODE(os.stat(in_tmp / "twice.py").st_mode) == 0o640
    assert sorted(os.listdir(in_tmp)) == ["twice.py"]


@pytest.mark.parametrize("key", ["a1", 3.0, None, (1, 2)])
def test_non_integer_action_keys_are_refused_before_the_file_is_touched(in_tmp, example, key):
    example.save("keep")
    before = (in_tmp / "keep.py").read_bytes()
    example.actions[key] = {"name": "x"}
    example.evaluation["g1"][key] = 1.0
    with pytest.raises(TypeError, match="integer action keys"):
        example.save("keep")
    assert (in_tmp / "keep.py").read_bytes() == before
    assert os.listdir(in_tmp) == ["keep.py"]


@pytest.mark.parametrize("spoil, error", [
    (lambda t: t.evaluation["g1"].__setitem__(2, "n/a"), TypeError),
    (lambda t: t.evaluation["g1"].pop(2), KeyError),
    (lambda t: setattr(t, "NA", "missing"), TypeError),
    (lambda t: delattr(t, "evaluation"), AttributeError),
])
def test_a_failing_save_leaves_the_old_file_intact(in_tmp, example, spoil, error):
    example.save("keep")
    before = (in_tmp / "keep.py").read_bytes()
    spoil(example)
    with pytest.raises(error):
        example.save("keep")
    assert (in_tmp / "keep.py").read_bytes() == before
    assert os.listdir(in_tmp) == ["keep.py"]


def test_save_into_a_missing_folder_fails_with_the_os_error(in_tmp, example):
    with pytest.raises(FileNotFoundError):
        example.save("nowhere/tab")
    assert os.listdir(in_tmp) == []


def test_save_keeps_what_the_user_set_on_the_target(in_tmp, example):
    """A private file stays private, a symbolic link stays a link (the file it
    names is replaced, in that file's folder), and a root-run save hands the
    file back to its owner and group."""
    example.save("private")
    os.chmod("private.py", 0o600)
    os.mkdir("store")
    example.save("store/real")
    os.chmod("store/real.py", 0o640)
    os.symlink("store/real.py", "link.py")
    os.symlink("store/missing.py", "dangling.py")
    owner = os.geteuid() == 0
    if owner:
        os.chown("private.py", 12345, 23456)
    example.evaluation["g1"][1] = 1.0
    for name in ("private", "link", "dangling"):
        example.save(name)
    assert stat.S_IMODE(os.stat("private.py").st_mode) == 0o600
    if owner:
        assert (os.stat("private.py").st_uid, os.stat("private.py").st_gid) == (12345, 23456)
    assert os.readlink("link.py") == "store/real.py" and os.readlink("dangling.py") == "store/missing.py"
    assert stat.S_IMODE(os.stat("store/real.py").st_mode) == 0o640
    for path in ("private.py", "store/real.py", "store/missing.py"):
        assert "1:1.00," in open(path).read()
    assert sorted(os.listdir(".")) == ["dangling.py", "link.py", "private.py", "store"]
    assert sorted(os.listdir("store")) == ["missing.py", "real.py"]


def test_save_of_names_up_to_the_system_limit(in_tmp, example):
    """The temporary file beside the target has a short name of its own, so
    every name that fits the folder (255 bytes with ".py") saves and loads
    back; one beyond fails with the system's own error and leaves nothing."""
    for length in (245, 252):
        name = "n" * length
        example.save(name)
        assert quillet.cPerformanceTableau(name).evaluation == example.evaluation
        os.remove(name + ".py")
    with pytest.raises(OSError) as failure:
        example.save("n" * 253)
    assert failure.value.errno == errno.ENAMETOOLONG
    assert os.listdir(".") == []


# ---- reader and loading ---------------------------------------------------


def test_empty_constructor():
    t = quillet.cPerformanceTableau()
    assert t.__dict__ == {"name": "empty_instance", "actions": OrderedDict(), "criteria": OrderedDict(),
                          "weightPreorder": {}, "evaluation": {}, "NA": -999}
    assert type(t.actions) is OrderedDict and type(t.evaluation) is dict


@pytest.mark.parametrize("literal, value", [
    ("'x'", "x"),
    ('"it\'s"', "it's"),
    (r"'a\tb\n\x41\u00e9\N{GREEK SMALL LETTER ALPHA}\101\\'", "a\tb\nA\u00e9\u03b1A\\"),
    (r"'é\tü \é'", "é\tü \\é"),
    ("'Zoë ∑ 😀'", "Zoë ∑ 😀"),
    (r"r'\d+\'x'", "\\d+\\'x"),
    ("u'plain'", "plain"),
    ("'''tri\nple'''", "tri\nple"),
    ("'con' \"cat\"", "concat"),
    ("'a\\\nb'", "ab"),
    ("-12", -12), ("+ 7", 7), ("0x1F", 31), ("0o17", 15), ("0b101", 5), ("1_000", 1000), ("00", 0),
    ("12345678901234567890123", 12345678901234567890123), ("-0x10", -16),
    ("2.5", 2.5), ("-.5", -0.5), ("5.", 5.0), ("1e3", 1000.0), ("1_0.2_5E-1_0", 10.25e-10), ("1e999", float("inf")),
    ("True", True), ("False", False), ("None", None),
    ("()", ()), ("(1,)", (1,)), ("(1)", 1), ("((1, 2), [3, {4: 5}],)", ((1, 2), [3, {4: 5}])),
    ("[\n  1,  # one\n\n  2,\n]", [1, 2]),
    ("{'b': 1, 'a': 2, 'b': 3,}", {"b": 3, "a": 2}),
    ("{(1, 'x'): None}", {(1, "x"): None}),
    ("OrderedDict()", OrderedDict()),
    ("OrderedDict([('z', 1), ('a', OrderedDict([(1, (2.0, 0.0))])),])", OrderedDict([("z", 1), ("a", OrderedDict([(1, (2.0, 0.0))]))])),
])
def test_reader_accepts_literals(in_tmp, literal, value):
    write(in_tmp / "lit.py", minimal_file("'x': %s" % literal))
    got = quillet.cPerformanceTableau("lit").actions[1]["x"]
    assert got == value and type(got) is type(value)
    if isinstance(value, OrderedDict):
        assert list(got.items()) == list(value.items())


@pytest.mark.parametrize("form", sorted(LITERAL_FORMS))
def test_each_literal_form_is_read_whole_at_a_million_pieces(in_tmp, form):
    """A file holding one literal of each form, a million pieces long (the
    larger size of the reading times in bench/stored_tableau.py), is read to
    its end: the read fails only on the tableau's missing entries."""
    write(in_tmp / "f.py", LITERAL_FORMS[form](1000000) + "\n")
    with pytest.raises(KeyError) as failure:
        quillet.cPerformanceTableau("f")
    assert failure.value.args == ("actionset",)


MANY_LISTS = "[" + "[], " * 20000 + "]"

# Before 3.12 the collections that allocations call for run within the
# allocating call; from 3.12 on, at the interpreter's next check of its
# pending work between two bytecodes.
COLLECTS_WITHIN_CALLS = sys.version_info < (3, 12)

COLLECTOR_READS = {
    "a tableau": (minimal_file("'x': %s" % MANY_LISTS), None),
    "a literal broken deep inside": ("x = [" + "[], " * 20000 + "[open()]]\n", ValueError),
    "a file without actions": ("x = %s\n" % MANY_LISTS, KeyError),
}


@pytest.mark.parametrize("enabled", [True, False], ids=["collector running", "collector disabled"])
@pytest.mark.parametrize("read", sorted(COLLECTOR_READS))
def test_the_collector_runs_as_the_caller_has_it_and_walks_no_literal_being_built(in_tmp, collector, read,
                                                                                   enabled):
    """The collector is left as the caller set it, also when the read fails:
    a running one collects while the 20,000 lists are made (their
    allocations set off some 30 young collections; from 3.12 on, those that
    allocations call for run at the interpreter's next check between two
    bytecodes, hardly ever within the read), a disabled one never.
    None of those collections finds the lists among its young objects: the
    reader keeps them out of the collector's lists until the literal is
    whole.  A tableau that keeps them hands them out tracked, and one young
    collection after the read may find them, as it finds any new objects."""
    text, error = COLLECTOR_READS[read]
    write(in_tmp / "big.py", text)
    young_lists = []

    def count(phase, info):
        if phase == "start":
            young_lists.append(sum(1 for o in gc.get_objects(generation=0) if type(o) is list and not o))

    gc.collect()
    gc.set_threshold(700, 10, 10)
    (gc.enable if enabled else gc.disable)()
    gc.callbacks.append(count)
    try:
        if error:
            with pytest.raises(error):
                quillet.cPerformanceTableau("big")
        else:
            lists = quillet.cPerformanceTableau("big").actions[1]["x"]
            assert lists == [[]] * 20000 and gc.is_tracked(lists) and all(map(gc.is_tracked, lists))
    finally:
        gc.callbacks.remove(count)
    assert gc.isenabled() is enabled and gc.get_threshold() == (700, 10, 10)
    if enabled:
        assert len(young_lists) >= (20 if COLLECTS_WITHIN_CALLS else 0)
        assert sum(1 for n in young_lists if n > 100) <= (0 if error else 1), young_lists
    else:
        assert young_lists == []


class Marker:
    """A tracked object that a cycle can hold, and whose end a weak reference
    sees."""


def test_a_literal_is_handed_out_tracked_as_the_interpreter_tracks_it(in_tmp):
    """Containers of containers, lists, tuples and ordered mappings are
    tracked, a mapping of atomic values is not, as the interpreter keeps
    them; so a cycle that the caller makes through what was read is
    collected."""
    write(in_tmp / "kinds.py", minimal_file("'a': [1, (2, [3])], 'b': {'c': 1}, 'o': OrderedDict([(1, {'d': []})])"))
    t = quillet.cPerformanceTableau("kinds")
    record = t.actions[1]
    tracked = {
        "record holding a list": (record, True),
        "list": (record["a"], True),
        "tuple": (record["a"][1], True),
        "list in a tuple": (record["a"][1][1], True),
        "mapping of atomic values": (record["b"], False),
        "ordered mapping": (record["o"], True),
        "mapping holding a list": (record["o"][1], True),
        "actions": (t.actions, True),
        "criteria": (t.criteria, True),
    }
    if sys.version_info >= (3, 14):
        # No lazy untracking of dicts there: every dict is tracked.
        del tracked["mapping of atomic values"]
    assert {name: gc.is_tracked(o) for name, (o, _) in tracked.items()} == {
        name: expected for name, (_, expected) in tracked.items()}
    marker = Marker()
    marker.back = record["a"]
    record["a"].append(marker)
    end = weakref.ref(marker)
    del t, record, tracked, marker
    gc.collect()
    assert end() is None


# Files whose 20,000 lists no tableau keeps: the read drops them.
DROPPED_LISTS = {
    "a file without actions": ("x = %s\n" % MANY_LISTS, KeyError("actionset")),
    "a file without criteria": ("actions = OrderedDict([(1, {'name': 'a1'})])\nx = %s\n" % MANY_LISTS,
                                KeyError("criteria")),
    "a literal broken deep inside": ("x = [" + "[], " * 20000 + "[open()]]\n", ValueError),
    "a tableau with an entry of another kind": (minimal_file(after="x = %s\n" % MANY_LISTS), None),
}


@pytest.mark.parametrize("read", sorted(DROPPED_LISTS))
def test_what_a_read_drops_is_freed_before_the_collector_runs_again(in_tmp, collector, read):
    """The lists of an entry that no tableau keeps, or of a file that fails,
    are freed before the collector ever tracks them: no collection during
    the read or the allocations after it finds them among its young objects (were they left to a
    collection, a failing read of a large file would cost several times a
    successful one).  The error is the one of the file."""
    text, error = DROPPED_LISTS[read]
    write(in_tmp / "big.py", text)
    young = []

    def count(phase, info):
        if phase == "start":
            young.append(sum(1 for o in gc.get_objects(generation=0) if type(o) is list and not o))

    gc.collect()
    gc.enable()
    gc.callbacks.append(count)
    try:
        if isinstance(error, KeyError):
            with pytest.raises(KeyError) as caught:
                quillet.cPerformanceTableau("big")
            assert caught.value.args == error.args
        elif error:
            with pytest.raises(error, match="name 'open' is not allowed"):
                quillet.cPerformanceTableau("big")
        else:
            assert not hasattr(quillet.cPerformanceTableau("big"), "x")
        held = [[None] for _ in range(5000)]  # the allocations of the code after the call
    finally:
        gc.callbacks.remove(count)
    assert len(held) == 5000
    assert max(young, default=0) < 100, young


def test_reader_layout_comments_and_entries(in_tmp):
    text = minimal_file(
        before="# a comment\n\n   \n# another\n",
        after="actionset = OrderedDict([(9, {'name': 'ignored'})])\nweightorder = [['g1']]  # kept\nNA = -1\n"
              "objectives = OrderedDict([\n('o', {'name': 'o', 'criteria': ['g1'], 'weight': 1}), # trailing\n])\n",
    )
    write(in_tmp / "lay.py", text)
    t = quillet.cPerformanceTableau("lay")
    assert list(t.actions) == [1]  # actions wins over actionset
    assert t.weightPreorder == [["g1"]] and t.NA == -1
    assert t.objectives == OrderedDict([("o", {"name": "o", "criteria": ["g1"], "weight": 1})])
    assert t.evaluation == {"g1": {1: 5.0}} and type(t.evaluation["g1"][1]) is float


def test_actionset_and_a_directory_part(in_tmp):
    (in_tmp / "data").mkdir()
    write(in_tmp / "data" / "tab.py", minimal_file().replace("actions =", "actionset ="))
    t = quillet.cPerformanceTableau("data/tab")
    assert t.name == "data/tab" and list(t.actions) == [1]
    assert not hasattr(t, "objectives")


@pytest.mark.parametrize("file_arg, error", [(5, TypeError), ("missing", FileNotFoundError)])
def test_load_errors_of_the_name(in_tmp, file_arg, error):
    with pytest.raises(error):
        quillet.cPerformanceTableau(file_arg)


class BytesPath:
    """A path object whose file system path is bytes."""

    def __fspath__(self):
        return b"data/tab"


class OwnPath:
    """A path object of the caller's own, whose str() is no path."""

    def __fspath__(self):
        return "data/tab"


def directory_entry():
    """The os.DirEntry of data/tab, whose str() is "<DirEntry 'tab'>"."""
    open("data/tab", "w").close()
    return next(os.scandir("data"))


@pytest.mark.parametrize("make", [
    lambda: "data/tab", lambda: pathlib.Path("data/tab"), lambda: pathlib.PurePosixPath("data/tab"),
    directory_entry, OwnPath,
], ids=["str", "Path", "PurePosixPath", "DirEntry", "own"])
def test_save_and_the_reader_take_a_name_or_a_path_object(in_tmp, example, make, capsys):
    """The file that save(name) writes, cPerformanceTableau(name) reads, for
    each kind of name that both help texts give: a path object names its
    file system path (os.fspath), whatever its str() says; the tableau is
    named by that text."""
    (in_tmp / "data").mkdir()
    name = make()
    example.save(name)
    assert capsys.readouterr().out == "*--- Saving cPerformanceTableau instance in file: <data/tab.py> ---*\n"
    assert os.listdir(".") == ["data"] and "tab.py" in os.listdir("data")
    t = quillet.cPerformanceTableau(name)
    assert t.name == "data/tab" and type(t.name) is str
    assert t.evaluation == example.evaluation and list(t.actions) == [1, 2]


def test_a_path_object_of_bytes_is_refused_before_the_file_is_opened(in_tmp, example):
    (in_tmp / "data").mkdir()
    example.save("data/tab")
    with pytest.raises(TypeError, match="a stored tableau's name must be a str or an os.PathLike of str"):
        quillet.cPerformanceTableau(BytesPath())
    with pytest.raises(TypeError, match="a stored tableau's name must be a str or an os.PathLike of str"):
        example.save(BytesPath())
    assert os.listdir(".") == ["data"] and os.listdir("data") == ["tab.py"]


def test_a_cost_criterion_holds_its_performances_negated(in_tmp):
    """What cPerformanceTableau's help says of a criterion of direction
    'min': the generators store its performances negated, save writes them
    so and the reader reads them as they stand; costs typed as positive
    numbers are benefits, and the outranking then prefers the dearer
    action."""
    import bivalor

    generated = quillet.cRandomCBPerformanceTableau(numberOfActions=30, numberOfCriteria=4, seed=2)
    costs = [g for g, record in generated.criteria.items() if record["preferenceDirection"] == "min"]
    assert costs and all(v <= 0 for g in costs for v in generated.evaluation[g].values())
    generated.save("generated")
    read = quillet.cPerformanceTableau("generated")
    assert {g: read.evaluation[g] for g in costs} == {g: generated.evaluation[g] for g in costs}
    row = (in_tmp / "generated.py").read_text().split("evaluation = {")[1].split("'%s': {" % costs[0])[1]
    x, v = next((x, v) for x, v in generated.evaluation[costs[0]].items() if v < 0)
    assert "\n%d:%.2f,\n" % (x, v) in row.split("}")[0]  # written negated

    def cheap_over_dear(cheap, dear):
        write(in_tmp / "costs.py", minimal_file().replace(
            "('g1', {'name': 'g1', 'weight': 1, 'thresholds': {}})",
            "('g1', {'name': 'price', 'weight': 1, 'scale': (0.0, 100.0), 'preferenceDirection': 'min',"
            " 'thresholds': {'ind': (5.0, 0.0), 'pref': (10.0, 0.0)}})",
        ).replace("(1, {'name': 'a1', })", "(1, {'name': 'cheap'}), (2, {'name': 'dear'})").replace(
            "{'g1': {1: 5}}", "{'g1': {1: %r, 2: %r}}" % (cheap, dear)))
        g = bivalor.IntegerBipolarOutrankingDigraph(quillet.cPerformanceTableau("costs"))
        return g.relation[1][2], g.relation[2][1]

    assert cheap_over_dear(-10.0, -50.0) == (1, -1)  # costs 10 and 50, typed negated
    assert cheap_over_dear(10.0, 50.0) == (-1, 1)  # typed positive: the dearer action is preferred


def test_missing_entry_is_a_key_error(in_tmp):
    write(in_tmp / "noeval.py", minimal_file().replace("evaluation =", "evalution ="))
    with pytest.raises(KeyError, match="evaluation"):
        quillet.cPerformanceTableau("noeval")


MARKER = "planted_marker"

PLANTED = [
    ("__import__('os').system('touch %s')" % MARKER, "'__import__'"),
    ("open('%s', 'w')" % MARKER, "'open'"),
    ("os.system('touch %s')" % MARKER, "'os'"),
    ("(1).real", "found '.real"),
    ("'x'.join(['a'])", "expected"),
    ("1 + 1", "expected"),
    ("f'{open(\"%s\", \"w\")}'" % MARKER, "'f'"),
    ("b'bytes'", "'b'"),
    ("[open('%s', 'w') for _ in [1]]" % MARKER, "'open'"),
    ("lambda: 1", "'lambda'"),
    ("{1, 2}", "':'"),
    ("OrderedDict(a=1)", "OrderedDict"),
    ("OrderedDict([[1, 2]])", "pairs"),
    ("{[1]: 2}", "invalid mapping key"),
    ("'\\x4'", "escape"),
    ("007", "leading zeros"),
    ("1j", "invalid number"),
    ("'open", "unterminated"),
    ("[" * 100000 + "]" * 100000, "nested too deeply"),
    ("OrderedDict", "OrderedDict must be applied"),
    # distinct keys sharing one hash value, which dicts insert in quadratic time
    ("{%s}" % ", ".join("%d: 0" % (k * (2**61 - 1)) for k in range(1, 102)), "share a hash value"),
    ("OrderedDict([%s])" % "".join("(%d, 0)," % (k * (2**61 - 1)) for k in range(1, 102)), "share a hash value"),
]


@pytest.mark.parametrize("code, message", PLANTED)
def test_reader_rejects_code_in_a_value_and_runs_nothing(in_tmp, code, message):
    write(in_tmp / "bad.py", minimal_file("'x': %s" % code))
    with pytest.raises(ValueError, match="bad.py: line 2: .*" + message.replace("(", r"\(")):
        quillet.cPerformanceTableau("bad")
    assert not (in_tmp / MARKER).exists()


@pytest.mark.parametrize("statement", [
    "import os",
    "from os import system",
    "from collections import OrderedDict as system",
    "__import__('os').system('touch %s')" % MARKER,
    "exec(\"open('%s', 'w')\")" % MARKER,
    "x = y = 1",
    "x: int = 1",
    "x = 1; open('%s', 'w')" % MARKER,
    "  x = 1",
    "def f(): pass",
    "if True: open('%s', 'w')" % MARKER,
    "True = 1",
    "x == 1",
    "x = (1,\n",
])
def test_reader_rejects_other_statements_and_runs_nothing(in_tmp, statement):
    write(in_tmp / "bad.py", minimal_file() + statement + "\n")
    with pytest.raises(ValueError, match=r"bad\.py: line (6|7): "):
        quillet.cPerformanceTableau("bad")
    assert not (in_tmp / MARKER).exists()


def test_loading_never_changes_the_file(in_tmp, rich):
    rich.save("same")
    before = os.stat(in_tmp / "same.py")
    data = (in_tmp / "same.py").read_bytes()
    quillet.cPerformanceTableau("same")
    assert (in_tmp / "same.py").read_bytes() == data
    assert os.stat(in_tmp / "same.py").st_mtime_ns == before.st_mtime_ns


def test_sample_tableau_in_examples_loads():
    t = quillet.cPerformanceTableau(os.path.join(PROJECT_ROOT, "examples", "sample_tableau"))
    assert len(t.actions) == 6 and len(t.criteria) == 4 and len(t.objectives) == 2
    assert sum(v == t.NA for row in t.evaluation.values() for v in row.values()) == 1


def test_own_data_example_saves_costs_negated_and_ranks_the_file_read_back(tmp_path):
    # The README's command, run from another folder, with the output folder
    # given: what it saved is the tableau it built from the rows, the costs
    # (price, distance) negated and the benefit as typed, the empty cell (a
    # distance, a cost) as the tableau's NA and not negated, and the price's
    # thresholds as (intercept, slope) pairs; it lists the criteria of the
    # tableau read back, thresholds included, and ranks it.
    r = subprocess.run([sys.executable, os.path.join(PROJECT_ROOT, "examples", "own_data.py"), str(tmp_path)],
                       capture_output=True, text=True, timeout=120, cwd=str(tmp_path))
    assert r.returncode == 0, r.stderr
    assert os.listdir(tmp_path) == ["rentals.py"]
    t = quillet.cPerformanceTableau(str(tmp_path / "rentals"))
    assert [a["name"] for a in t.actions.values()] == [
        "Alpine hut", "Beach house", "City flat", "Dune cottage", "Forest cabin"]
    assert {g: (c["weight"], c["preferenceDirection"]) for g, c in t.criteria.items()} == {
        "price": (3, "min"), "comfort": (2, "max"), "distance": (1, "min")}
    assert {g: c["thresholds"] for g, c in t.criteria.items()} == {
        "price": {"ind": (20.0, 0.0), "pref": (60.0, 0.0), "veto": (300.0, 0.0)}, "comfort": {}, "distance": {}}
    assert t.evaluation["price"] == {1: -420.0, 2: -780.0, 3: -560.0, 4: -390.0, 5: -450.0}
    assert t.evaluation["comfort"][2] == 9.0 and t.evaluation["distance"][5] == -20.0
    assert t.NA == -999 and t.evaluation["distance"][4] == t.NA
    assert [v == t.NA for row in t.evaluation.values() for v in row.values()].count(True) == 1
    out = r.stdout.splitlines()
    assert out[1] == "*----  criteria -----*" and "price 'weekly price'" in out[2:]
    assert "Threshold veto : 300.00 + 0.00x" in r.stdout
    # The veto: the dearest, 390 above the cheapest, comes last.
    assert out[-1] == (
        "best first: ['Alpine hut', 'Forest cabin', 'Dune cottage', 'City flat', 'Beach house']")
