# Every top-level .py file of this folder is one stand-in module; a stand-in
# added later is packaged without a change here.  Each <name>-stubs folder is
# the stub-only package (PEP 561) of a stand-in whose classes the core's type
# stubs derive from, so that type checkers resolve those bases.
from pathlib import Path

from setuptools import setup

here = Path(__file__).resolve().parent
stubs = sorted(p.name for p in here.glob("*-stubs") if (p / "__init__.pyi").is_file())
setup(
    py_modules=sorted(p.stem for p in here.glob("*.py") if p.name != "setup.py"),
    packages=stubs,
    package_data={name: ["__init__.pyi"] for name in stubs},
)
