"""Help texts of the four modules: every public class, constructor, method and
module function that help() shows has a docstring, and ours open with a
summary line."""

import inspect
import pydoc
import re
import sys
from collections.abc import Mapping

import pytest

import bivalor
import lentivo
import morvane
import quillet

MODULES = (quillet, bivalor, morvane, lentivo)
OURS = {m.__name__ for m in MODULES}

# The outranking digraph's constructor carries no help text of its own: the
# class's documentation describes it, every constructor parameter included.
CLASS_DOCUMENTED = {"bivalor.IntegerBipolarOutrankingDigraph.__init__"}


def public(name):
    return not name.startswith("_") or name == "__init__"


def own_classes(module):
    return [obj for name, obj in vars(module).items()
            if not name.startswith("_") and inspect.isclass(obj) and obj.__module__ == module.__name__]


def documented_names():
    """(label, object, ours) for each module, each class it defines, its module
    functions and every public callable that help() lists on those classes,
    __init__ included: the methods of our own tables, and the ones inherited
    from the collection's modules, each owner's method once."""
    seen = set()
    for module in MODULES:
        yield module.__name__, module, True
        for name, obj in vars(module).items():
            if name.startswith("_") or getattr(obj, "__module__", None) != module.__name__:
                continue
            if not inspect.isclass(obj):
                if callable(obj):
                    yield f"{module.__name__}.{name}", obj, True
                continue
            yield f"{module.__name__}.{name}", obj, True
            for attr in dir(obj):
                if not public(attr):
                    continue
                owner = next(c for c in obj.__mro__ if attr in vars(c))
                value = getattr(owner, attr)
                if owner is object or not callable(value) or (owner, attr) in seen:
                    continue
                seen.add((owner, attr))
                yield f"{owner.__module__}.{owner.__qualname__}.{attr}", value, owner.__module__ in OURS


def summary_fault(label, doc):
    """What is wrong with the opening of one of our docstrings, or None."""
    lines = doc.strip().splitlines()
    summary = lines[0].strip()
    if len(lines) > 1 and lines[1].strip():
        return "summary line not followed by a blank line"
    if not summary.endswith("."):
        return "summary line does not end with a full stop"
    if len(summary) > 100:
        return "summary line longer than 100 characters"
    words = summary.rstrip(".").split()
    if len(words) < 3 or summary.rstrip(".") == label.rsplit(".", 1)[-1]:
        return "summary line only names the object"
    return None


def test_every_public_name_has_a_docstring_with_a_summary_line():
    names = list(documented_names())
    # The walk reaches every class, the stand-ins' methods that help() shows,
    # and the methods named in the reported gaps.
    labels = {label for label, _, _ in names}
    assert {"quillet.cPerformanceTableau.__init__", "lentivo.cQuantilesRankingDigraph.showShort",
            "bivalor.IntegerBipolarOutrankingDigraph.convertValuation2Decimal",
            "lentivo.SparseIntegerOutrankingDigraph.computeActionCategories",
            "ostravel.BipolarOutrankingDigraph.computeCopelandRanking",
            "velmora.PerformanceTableau.computeWeightPreorder"} <= labels
    missing = [label for label, obj, _ in names
               if label not in CLASS_DOCUMENTED and not (obj.__doc__ or "").strip()]
    assert not missing, "no docstring: " + ", ".join(missing)
    faults = [f"{label}: {fault}" for label, obj, ours in names if ours and label not in CLASS_DOCUMENTED
              for fault in [summary_fault(label, inspect.cleandoc(obj.__doc__))] if fault]
    assert not faults, "\n".join(faults)


def test_the_class_doc_describes_what_has_no_help_text_of_its_own():
    """The constructor's parameters are described by the class's text; the
    decimal conversion, which the class's text names too, has its own."""
    cls = bivalor.IntegerBipolarOutrankingDigraph
    assert cls.__init__.__doc__ is None
    params = list(inspect.signature(cls).parameters)
    undescribed = [p for p in params + ["convertValuation2Decimal"] if p not in cls.__doc__]
    assert not undescribed, undescribed
    summary = inspect.getdoc(cls.convertValuation2Decimal).splitlines()[0]
    assert "BipolarOutrankingDigraph" in summary
    assert summary in pydoc.render_doc(cls.convertValuation2Decimal, renderer=pydoc.plaintext)


@pytest.mark.parametrize("cls", [c for m in MODULES for c in own_classes(m)], ids=lambda c: c.__qualname__)
def test_help_and_signature_show_the_constructor(cls):
    init = cls.__init__
    if init is object.__init__:
        assert inspect.signature(cls).parameters == {}
    else:
        params = list(inspect.signature(init).parameters.values())
        assert params[0].name == "self"
        assert list(inspect.signature(cls).parameters.values()) == params[1:]
        if init.__doc__:
            assert inspect.getdoc(init).splitlines()[0] in pydoc.render_doc(init, renderer=pydoc.plaintext)
    page = pydoc.render_doc(cls, renderer=pydoc.plaintext)
    assert inspect.getdoc(cls).splitlines()[0] in page


# What the closing "Returns ..." sentence of a help text promises, as the
# types the call may return; a sentence that names no type is not checked.
RETURN_PHRASES = [
    ("None.", (type(None),)),
    ("a list", (list,)), ("a new list", (list,)),
    ("a set", (set,)),
    ("a float", (float,)),
    ("a dict", (dict,)), ("a new dict", (dict,)), ("{", (dict,)),
    ("a mapping", (Mapping,)), ("a new mapping", (Mapping,)), ("an ordered mapping", (Mapping,)),
    ("(", (tuple,)),
    ("an integer", (int,)),
]


def promised_types(doc):
    """The types that the last sentence opening "Returns " (at the start of a
    paragraph or after a full stop) promises, or None."""
    closing = [m.group(1) for p in inspect.cleandoc(doc).split("\n\n")
               for m in [re.search(r"(?:^|\.\s+)Returns (.*)$", " ".join(p.split()))] if m]
    if not closing:
        return None
    sentence = closing[-1]
    for phrase, types in RETURN_PHRASES:
        if sentence.startswith(phrase):
            # "..., or None after printing a message when ..." allows None too.
            return types + ((type(None),) if ", or None" in sentence else ())
    return None


def small_instance(cls):
    """A small object of cls (of a concrete subclass for the abstract root)."""
    t = quillet.cRandomPerformanceTableau(numberOfActions=120, numberOfCriteria=4, seed=1)
    if cls is lentivo.SparseIntegerDigraph:
        cls = lentivo.SparseIntegerOutrankingDigraph
    made = {quillet.cPerformanceTableau: lambda: t,
            quillet.cNormalizedPerformanceTableau: lambda: cls(t),
            bivalor.IntegerBipolarOutrankingDigraph: lambda: cls(t),
            morvane.IntegerQuantilesSortingDigraph: lambda: cls(t, limitingQuantiles=5),
            lentivo.SparseIntegerOutrankingDigraph: lambda: cls(t, quantiles=5),
            lentivo.cQuantilesRankingDigraph: lambda: cls(t, quantiles=5)}
    return made.get(cls, cls)()  # the generators, with their defaults


def calls_without_arguments():
    """(label, owner class, method name) of our public methods whose help text
    promises a return type and whose parameters all have defaults, each
    owner's once; each is called on a small object of its owner."""
    for label, obj, ours in documented_names():
        parts = label.split(".")
        if not ours or len(parts) != 3 or parts[2] == "__init__" or not obj.__doc__:
            continue
        if promised_types(obj.__doc__) is None:
            continue
        params = list(inspect.signature(obj).parameters.values())[1:]
        if any(p.default is inspect.Parameter.empty for p in params):
            continue
        yield pytest.param(label, getattr(sys.modules[parts[0]], parts[1]), parts[2], id=label)


@pytest.mark.parametrize("label, owner, name", list(calls_without_arguments()))
def test_a_call_returns_what_its_help_text_says(label, owner, name, in_tmp, fresh_lentivo_state, capsys):
    result = getattr(small_instance(owner), name)()
    expected = promised_types(getattr(owner, name).__doc__)
    assert isinstance(result, expected), f"{label} returned {type(result).__name__}, its help text: {expected}"


def parameter_section_faults(label, obj):
    """The parameters of obj that its help text's "Parameters:" section leaves
    out (all of them without a section), and the names it lists that are no
    parameters."""
    doc = inspect.cleandoc(obj.__doc__ or "")
    params = [p for p in inspect.signature(obj).parameters if p != "self"]
    if "Parameters:\n" not in doc:
        # A class may leave its parameters to the help text of its __init__.
        described_by_init = inspect.isclass(obj) and obj.__init__.__doc__
        return [f"{label}: no Parameters section for {', '.join(params)}"] if params and not described_by_init else []
    section = doc.split("Parameters:\n", 1)[1].split("\n\n", 1)[0]
    listed = set()
    # One entry per line indented by 4 (deeper lines continue it): the names
    # before its first colon outside parentheses ("a, b (default): ..."), or,
    # in a signature-like list, each "name=default".
    for entry in re.split(r"\n(?=    \S)", section):
        text, depth = " ".join(entry.split()), 0
        for i, ch in enumerate(text):
            depth += {"(": 1, ")": -1}.get(ch, 0)
            if ch == ":" and depth == 0:
                text = text[:i]
                break
        text = re.sub(r"\([^()]*\)|=[^,]*", "", text)
        listed.update(name.strip() for name in text.split(",") if name.strip())
    return [f"{label}: {p} not described" for p in params if p not in listed] + \
           [f"{label}: {n} is no parameter" for n in sorted(listed - set(params))]


def test_the_parameter_sections_name_the_parameters_of_the_call():
    faults = [fault for label, obj, ours in documented_names()
              if ours and not inspect.ismodule(obj) and label not in CLASS_DOCUMENTED
              for fault in parameter_section_faults(label, obj)]
    assert not faults, "\n".join(faults)
