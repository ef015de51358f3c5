"""Inputs a hostile caller would try: each gets a clear Python exception (or
the behaviour of the interpreter's own functions), never a crash or a hang.
Whatever could crash or hang runs in a child interpreter with a time-out."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


def run_child(script, timeout=60, env=None, **kw):
    """Runs the script in a fresh interpreter that imports the modules as the
    suite does; returns the completed process."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run(
        [sys.executable, "-c", "import sys; sys.path.insert(0, %r)\n" % HERE + textwrap.dedent(script)],
        capture_output=True,
        timeout=timeout,
        env=full_env,
        **kw,
    )


# ---- Texts that cannot be encoded as UTF-8 -----------------------------------

SURROGATE_CASES = {
    "generic generator": "quillet.cRandomPerformanceTableau(weightDistribution=S)",
    "rank generator": "quillet.cRandomRankPerformanceTableau(weightDistribution=S)",
    "cost-benefit generator": "quillet.cRandomCBPerformanceTableau(weightDistribution=S)",
    "digraph comments": "t = quillet.cRandomPerformanceTableau(numberOfActions=4, numberOfCriteria=2, seed=1)\n"
    "t.name = S\n"
    "bivalor.IntegerBipolarOutrankingDigraph(t, Comments=True)",
    "callable's qualified name": "f = quillet.cPerformanceTableau.save\n"
    "f.__qualname__ = S\n"
    "f(1, 2, 3, 4)",
}


@pytest.mark.parametrize("errors", ["strict", "backslashreplace"])
def test_unencodable_text_is_printed_as_print_would(errors):
    """A lone surrogate reaches sys.stdout unchanged: a strict UTF-8 stream
    refuses it with UnicodeEncodeError (as print does), a text stream or a
    forgiving one shows it; the process never dies."""
    script = """
        import io, json, sys
        import quillet, bivalor
        S = "\\ud800"
        cases = json.loads(sys.argv[1])
        real = sys.stdout
        result = {}
        for name, code in cases.items():
            got = []
            for stream in (real, io.StringIO()):
                sys.stdout = stream
                try:
                    exec(code)
                    error = None
                except BaseException as e:
                    error = type(e).__name__
                    message = str(e)
                sys.stdout = real
                shown = stream.getvalue() if isinstance(stream, io.StringIO) else None
                got.append([error, shown is not None and S in shown, error is not None and S in message])
            result[name] = got
        real.flush()
        print("RESULT " + json.dumps(result))
        """
    proc = subprocess.run(
        [sys.executable, "-c", "import sys; sys.path.insert(0, %r)\n" % HERE + textwrap.dedent(script),
         json.dumps(SURROGATE_CASES)],
        capture_output=True, timeout=120, env=dict(os.environ, PYTHONIOENCODING="utf-8:" + errors),
    )
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    line = [l for l in proc.stdout.split(b"\n") if l.startswith(b"RESULT ")][-1]
    result = json.loads(line[7:])
    refused = "UnicodeEncodeError" if errors == "strict" else None
    generator_error = "UnboundLocalError"  # the unknown weight mode, after its line is printed
    for name in ("generic generator", "rank generator", "cost-benefit generator"):
        assert result[name] == [[refused or generator_error, False, False], [generator_error, True, False]], name
    assert result["digraph comments"] == [[refused, False, False], [None, True, False]]
    # The type error names the function by its qualified name, whatever it holds.
    assert result["callable's qualified name"] == [["TypeError", False, True]] * 2
    if errors == "backslashreplace":
        assert b"mode: \\ud800 !!!!" in proc.stdout and b"rel_\\ud800" in proc.stdout
