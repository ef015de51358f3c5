"""The build's check that no two files of a target declare the same private
name (cmake/check_private_names.py): the unity build compiles a target's
files together, where two private functions of one name would become
overloads of each other."""

import os
import runpy
import subprocess
import sys
import types

import pytest

from support import PROJECT_ROOT

CHECKER = os.path.join(PROJECT_ROOT, "cmake", "check_private_names.py")


@pytest.fixture(scope="module")
def checker():
    # The checker's functions, from the script as the build runs it (its
    # command-line entry stays unrun: the name is not "__main__").
    return types.SimpleNamespace(**runpy.run_path(CHECKER, run_name="check_private_names"))


CASES = {
    "helpers that would overload": (
        "namespace q {\nnamespace {\nvoid draw_row(int n) { if (n) {} }\n}  // namespace\n}",
        "namespace {\n[[nodiscard]] bool draw_row(double x, int* row) noexcept { return x > 0; }\n}",
        {"draw_row"},
    ),
    "static declarations at namespace scope": (
        "namespace q { static int count(const char* s) { return 0; } }",
        "static const int count = 3;\nint public_count(long v);",
        {"count"},
    ),
    "types, constants and nested namespaces": (
        "namespace {\nstruct Row : Base { int f(); };\nconstexpr Row kRows[] = {{}, {}};\nnamespace detail { int g(); }\n}",
        "namespace {\nenum class Row : int { A, B };\nstd::atomic<int> kRows{0};\nnamespace detail {}\n}",
        {"Row", "kRows", "detail"},
    ),
    "templates and template results": (
        "namespace {\ntemplate <class F, int N = (3 > 2)>\nstd::vector<std::pair<int, F>> each(F&& f) { return {}; }\n}",
        "namespace {\nstd::function<void(int)> each(const std::map<int, int>& m);\n}",
        {"each"},
    ),
    "a lambda bound to a name": (
        "namespace {\nconst auto pick = [](int x) { return x < 2; };\n}",
        "namespace {\nint pick(long x) { return 1; }\n}",
        {"pick"},
    ),
    "macros left defined": (
        "#define LIMIT 3\n#define STEP(x) \\\n  (x + 1)\n#define GONE 1\n#undef GONE",
        "  #  define LIMIT 4\n#define STEP 2\n#define GONE 2",
        {"LIMIT", "STEP"},
    ),
    "aliases of different things": (
        "namespace {\nusing Row = std::vector<int>;\nnamespace fs = std::filesystem;\n}",
        "namespace {\nusing Row = std::vector<long>;\nnamespace fs = boost::filesystem;\n}",
        {"Row", "fs"},
    ),
    # What cannot meet, or meets harmlessly.
    "public names": (
        "namespace quillet {\nvoid draw(int n);\nint drawn = 0;\nusing Row = int;\n}",
        "namespace quillet {\nvoid draw(double x) {}\nint drawn;\n}",
        set(),
    ),
    "names inside bodies": (
        "namespace {\nstruct A { void draw(); static int n; };\n"
        "void f() { int draw = 0; auto g = [] { struct Row {}; }; }\n}",
        "namespace {\nclass B { void draw(int); static long n; };\nvoid h() { static int draw; }\n}",
        set(),
    ),
    "comments and literals": (
        "// namespace { void draw(int); }\n/* static int draw(long);\n */\n"
        'const char* t = "namespace { void draw(int); }";\nconst char c = \'{\';\n'
        'auto r = R"x(namespace { void draw(int); } ")x";\nint n = 1\'000;',
        "namespace {\nvoid draw(double x) {}\n}",
        set(),
    ),
    "one alias declared alike": (
        "namespace {\nnamespace it = items;\nusing Row = std::vector<int>;\n}",
        "namespace {\nnamespace it = items;\nusing Row = std::vector<int>;\n}",
        set(),
    ),
    "members, operators and macro invocations": (
        "namespace {\nTQ_METHOD(save, (fileName, \"x\")) { return {}; }\nbool operator<(A a, A b);\n}\n"
        "void Batch::run(int n) {}\nTQ_MODULE(quillet, doc, body)\nextern \"C\" { int entry(int); }",
        "namespace {\nTQ_METHOD(load) { return {}; }\nbool operator<(B a, B b);\n}\n"
        "Batch::Batch() : a_(1), b_{2} {}\nTQ_MODULE(bivalor, doc, body)\nextern \"C\" { int entry(int); }",
        set(),
    ),
}


@pytest.mark.parametrize("case", CASES)
def test_collisions(checker, case):
    first, second, names = CASES[case]
    assert checker.collisions({"a.cpp": first, "b.cpp": second}) == {name: ["a.cpp", "b.cpp"] for name in names}


def test_a_private_name_of_a_static_declaration_after_a_macro_statement(checker):
    # A macro invocation needs no semicolon; what follows it is read anew.
    assert "exec_module" in checker.private_names("TQ_MODULE(m, doc, body)\nstatic void exec_module(int m) {}")


@pytest.mark.parametrize("clash", (False, True))
def test_the_build_step_fails_naming_the_files(tmp_path, clash):
    paths = []
    for name, text in (("one.cpp", "namespace {\nint beta_row(int);\n}"),
                       ("two.cpp", "namespace {\nint %s(double);\n}" % ("beta_row" if clash else "gamma_row"))):
        (tmp_path / name).write_text(text)
        paths.append(str(tmp_path / name))
    run = subprocess.run([sys.executable, CHECKER, "quillet", *paths], capture_output=True, text=True)
    assert (run.returncode, run.stdout) == (int(clash), "")
    if clash:
        assert "quillet: the private name beta_row is declared by %s, %s\n" % tuple(paths) in run.stderr
    else:
        assert run.stderr == ""
