# Every top-level .py file of this folder is one stand-in module; a stand-in
# added later is packaged without a change here.
from pathlib import Path

from setuptools import setup

here = Path(__file__).resolve().parent
setup(py_modules=sorted(p.stem for p in here.glob("*.py") if p.name != "setup.py"))
