"""The literal forms of the stored tableau reader's tests, n pieces long:
those whose reading might grow faster than the text if a step went back
over what it had read.  The suite reads each one whole
(tests/tableaux/test_stored_tableau.py); bench/stored_tableau.py times its
reading at two lengths."""

LITERAL_FORMS = {
    "text pieces side by side": lambda n: "x = " + " ".join(["'abcdefgh'"] * n),
    "escapes": lambda n: "x = '" + r"\x41" * n + "'",
    "escapes beside other characters": lambda n: "x = '" + ("\u00e9" + r"\t") * n + "'",
    "triple-quoted lines": lambda n: "x = '''" + "ab\n" * n + "'''",
    "huge hexadecimal number": lambda n: "x = 0x" + "f" * (4 * n),
    "huge real": lambda n: "x = " + "1" * (4 * n) + ".5",
    "nesting at the limit": lambda n: "x = [" + ",".join(["[" * 190 + "]" * 190] * (n // 100)) + "]",
    "long list": lambda n: "x = [" + "1, " * n + "]",
    "long ordered mapping": lambda n: "x = OrderedDict([" + "".join("(%d, 'v')," % k for k in range(n)) + "])",
    "keys sharing a hash, as many as accepted": lambda n: "x = [" + ",".join(
        ["{" + ",".join("%d: 0" % (k * (2**61 - 1)) for k in range(100)) + "}"] * (n // 100)) + "]",
}
