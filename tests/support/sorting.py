"""What the sorting digraph tests share beyond the package's tableaux: a one-criterion
tableau and the fixed pages in /tmp."""

import contextlib
import fcntl
import glob
import os
import tempfile
from collections import OrderedDict

from support import tableau_of

NAMES = ("actions", "criteria", "evaluation", "categories", "profiles", "valuationdomain")


def small_tableau(values, weight=1, pref=None, direction="max"):
    """One criterion "g" holding `values` for the actions 1..n."""
    th = {} if pref is None else {"pref": pref}
    criteria = OrderedDict(g={"weight": weight, "thresholds": th, "preferenceDirection": direction, "name": "g"})
    keys = range(1, len(values) + 1)
    return tableau_of(keys, criteria, {"g": dict(zip(keys, values))}, name="small", new=True)


@contextlib.contextmanager
def page_aside(page):
    """Moves a real page of the user at the fixed path `page` (file or link)
    aside while a test uses the name, and puts it back afterwards; a lock
    keeps concurrent runs apart."""
    folder, name = os.path.split(page)
    with open(os.path.join(folder, ".%s.test-lock" % name), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        saved = None
        if os.path.lexists(page):
            saved = tempfile.mktemp(prefix=".%s.saved-" % name, dir=folder)
            os.rename(page, saved)
        try:
            yield
        finally:
            if os.path.lexists(page):
                os.unlink(page)
            if saved:
                os.rename(saved, page)


def stray_page_files(page):
    """The temporary files that writing `page` would leave beside it."""
    folder, name = os.path.split(page)
    return glob.glob(os.path.join(folder, ".%s.??????" % name))
