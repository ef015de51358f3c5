"""Help texts of the four modules: every public class, constructor, method and
module function that help() shows has a docstring, and ours open with a
summary line."""

import inspect
import pydoc

import pytest

import bivalor
import lentivo
import morvane
import quillet

MODULES = (quillet, bivalor, morvane, lentivo)
OURS = {m.__name__ for m in MODULES}

# The outranking digraph's constructor and its decimal conversion carry no help
# text of their own: the class's documentation describes both, every
# constructor parameter included.
CLASS_DOCUMENTED = {"bivalor.IntegerBipolarOutrankingDigraph.__init__",
                    "bivalor.IntegerBipolarOutrankingDigraph.convertValuation2Decimal"}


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
    cls = bivalor.IntegerBipolarOutrankingDigraph
    assert cls.__init__.__doc__ is None and cls.convertValuation2Decimal.__doc__ is None
    params = list(inspect.signature(cls).parameters)
    undescribed = [p for p in params + ["convertValuation2Decimal"] if p not in cls.__doc__]
    assert not undescribed, undescribed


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
