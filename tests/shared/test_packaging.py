"""The core wheel holds the five extension modules, each with its stub-only
package of type stubs, and nothing else; the stand-ins of the outside modules
are a distribution of their own (with the stubs of those whose classes the
core's classes derive from); the build and test tools are pinned."""

import importlib
import re
from importlib import metadata
from pathlib import Path

import pytest

from support import EXTENSION_MODULES, PROJECT_ROOT

ROOT = Path(PROJECT_ROOT).resolve()


def distribution(name):
    """The installed distribution; skips on a development build on the path
    (metadata found in the source tree is the build's, not an install's)."""
    try:
        dist = metadata.distribution(name)
    except metadata.PackageNotFoundError:
        pytest.skip(f"{name} is not installed (a development build on the path)")
    if Path(dist.locate_file("")).resolve() == ROOT / "collection":
        pytest.skip(f"{name} is read from the source tree (a development build on the path)")
    return dist


def top_level(dist):
    """The files of a distribution outside its metadata folder."""
    return [f for f in dist.files if not f.parts[0].endswith((".dist-info", ".egg-info")) and f.parts[0] != ".."]


def stub_packages(files):
    """The stub-only packages (PEP 561) among a distribution's files: module
    name -> the files of its <name>-stubs folder."""
    out = {}
    for f in files:
        if f.parts[0].endswith("-stubs"):
            out.setdefault(f.parts[0][: -len("-stubs")], []).append("/".join(f.parts[1:]))
    return out


@pytest.mark.parametrize("module", EXTENSION_MODULES)
def test_core_wheel_holds_the_extension_modules_and_their_stubs(module):
    dist = distribution("tarquell-core")
    files = top_level(dist)
    modules = [f for f in files if len(f.parts) == 1]
    assert modules and all(f.name.endswith(".so") for f in modules), files
    assert {f.name.split(".")[0] for f in modules} == set(EXTENSION_MODULES)
    # The module imported is the wheel's own file.
    (own,) = [f for f in modules if f.name.split(".")[0] == module]
    assert Path(dist.locate_file(own)).resolve() == Path(importlib.import_module(module).__file__).resolve()
    # Beside them, one stub-only package per module, holding its stub alone.
    stubs = stub_packages(files)
    assert len(modules) + sum(map(len, stubs.values())) == len(files), files
    assert stubs == {m: ["__init__.pyi"] for m in EXTENSION_MODULES}
    assert Path(dist.locate_file(f"{module}-stubs/__init__.pyi")).is_file()


def test_stand_ins_are_their_own_distribution():
    files = [f for f in top_level(distribution("tarquell-stand-ins")) if "__pycache__" not in f.parts]
    modules = [f for f in files if len(f.parts) == 1]
    expected = {p.stem for p in (ROOT / "collection").glob("*.py") if p.name != "setup.py"}
    assert {f.stem for f in modules} == expected
    assert all(f.suffix == ".py" for f in modules)
    stubs = stub_packages(files)
    assert len(modules) + sum(map(len, stubs.values())) == len(files), files
    assert stubs == {p.name[: -len("-stubs")]: ["__init__.pyi"] for p in (ROOT / "collection").glob("*-stubs")}
    assert {"velmora", "nodara", "ostravel"} <= set(stubs) <= expected


def pins():
    out = {}
    for line in (ROOT / "constraints.txt").read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            m = re.fullmatch(r"([A-Za-z0-9_.-]+)==([0-9][0-9A-Za-z.]*)", line)
            assert m, f"not an exact pin: {line!r}"
            out[re.sub(r"[-_.]+", "-", m[1]).lower()] = m[2]
    return out


def installed(name):
    try:
        metadata.version(name)
        return True
    except metadata.PackageNotFoundError:
        return False


def generator(dist):
    """The build backend that made an installed wheel, as the wheel's own
    metadata names it (WHEEL: "Generator: scikit-build-core 1.2.0",
    "Generator: setuptools (84.2.1)"): (name, version)."""
    for line in (dist.read_text("WHEEL") or "").splitlines():
        m = re.fullmatch(r"Generator: ([A-Za-z0-9_.-]+) \(?([0-9][0-9A-Za-z.]*)\)?", line.strip())
        if m:
            return m[1], m[2]
    return None


BUILD_TOOLS = ("scikit-build-core", "pybind11", "cmake", "ninja", "setuptools")


def test_build_tools_are_pinned_and_installed_at_their_pins():
    core = distribution("tarquell-core")
    pinned = pins()
    for tool in BUILD_TOOLS + ("pytest", "mypy"):
        assert tool in pinned
    # Each wheel names the backend that built it, wherever it was built: in
    # this environment (make's venvs) or in an isolated one of pip's (the
    # README's Install), which the constraints reach too.
    assert generator(core) == ("scikit-build-core", pinned["scikit-build-core"])
    if installed("tarquell-stand-ins"):  # the real collection may stand in their place
        assert generator(distribution("tarquell-stand-ins")) == ("setuptools", pinned["setuptools"])
    # The tools themselves are here only where the wheels were built here,
    # without isolation, as make's venvs build them; they install the test
    # tools at their pins too.
    missing = [tool for tool in BUILD_TOOLS if not installed(tool)]
    if missing:
        pytest.skip("the build tools are not installed here (" + ", ".join(missing) + "): pip built the wheels in "
                    "an isolated environment, as the README's Install does; only the backends the wheels name "
                    "are checked")
    for tool in BUILD_TOOLS + ("pytest",):
        assert metadata.version(tool) == pinned[tool], tool
    # mypy, which checks the type stubs, wherever it has a wheel.
    if installed("mypy"):
        assert metadata.version("mypy") == pinned["mypy"]


@pytest.mark.parametrize("free_threaded", [False, True])
def test_a_free_threaded_interpreter_is_refused_with_a_clear_message(tmp_path, free_threaded):
    # Every module source includes the shared binding header, which refuses
    # the headers of a free-threaded build (Py_GIL_DISABLED) before anything
    # else is compiled; CMakeLists.txt refuses such an interpreter as well.
    import shutil
    import subprocess
    import sysconfig

    pybind11 = pytest.importorskip("pybind11")
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    source = tmp_path / "probe.cpp"
    source.write_text('#include "objects.hpp"\n')
    command = [compiler, "-std=c++17", "-fsyntax-only", "-I" + sysconfig.get_paths()["include"],
               "-I" + pybind11.get_include(), "-I" + str(ROOT / "src" / "shared"), str(source)]
    out = subprocess.run(command + (["-DPy_GIL_DISABLED=1"] if free_threaded else []),
                         capture_output=True, text=True, timeout=300)
    if free_threaded:
        assert out.returncode != 0
        assert "error: #error \"tarquell-core needs a CPython with the global interpreter lock: " \
               "a free-threaded build (Py_GIL_DISABLED) is not supported\"" in out.stderr
    else:
        assert out.returncode == 0, out.stderr
