"""The build's check that no two files of a target declare the same private
name, and that no file has a using-directive or using-declaration at
namespace scope (cmake/check_private_names.py): the unity build compiles a
target's files together, where two private functions of one name would become
overloads of each other, and the names that such a using brings in would
reach the later files of the batch."""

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


# What each file opens to the files after it: [(line, text)].
USINGS = {
    "at namespace scope, named, anonymous or in a linkage block": (
        "using namespace gen;\nnamespace quillet {\nusing construction::print_formatted;\nnamespace {\n"
        "using ::std::swap, q::f;\n}\n}\nextern \"C\" {\nusing namespace c;\n}",
        [(1, "using namespace gen;"), (3, "using construction::print_formatted;"), (5, "using ::std::swap, q::f;"),
         (9, "using namespace c;")],
    ),
    "after other declarations, attributes and macro statements": (
        "void f() {}\nusing namespace a;\nstruct A { using B::f; };\n[[maybe_unused]] using namespace b::c;\n"
        "TQ_MODULE(m, doc, body)\nusing d::g;\nnamespace e = f::g;\nusing namespace e;",
        [(2, "using namespace a;"), (4, "using namespace b::c;"), (6, "using d::g;"), (8, "using namespace e;")],
    ),
    "lines counted across comments, literals and directives": (
        "/* using\n namespace a; */\n#define STEP(x) \\\n  (x + 1)\n"
        'const char* t = R"(\nusing namespace b;\n)";\n\nusing namespace gen;',
        [(9, "using namespace gen;")],
    ),
    # What stays where it is written, or declares a name of its own.
    "in function, lambda and class bodies": (
        "namespace q {\nvoid f() { using namespace gen; using construction::print_formatted; }\n"
        "const auto g = [] { using namespace gen; };\nstruct A : B { using B::B; using B::f; };\n}",
        [],
    ),
    "aliases": (
        "namespace {\nusing Row = std::vector<int>;\ntemplate <class T> using Rows = std::vector<T>;\n"
        "namespace fs = std::filesystem;\n}\nusing Key = long;",
        [],
    ),
    "comments and literals": (
        '// using namespace gen;\n/* using gen::real; */\nconst char* t = "using namespace gen;";',
        [],
    ),
}


@pytest.mark.parametrize("case", USINGS)
def test_namespace_usings(checker, case):
    text, usings = USINGS[case]
    assert checker.namespace_usings(text) == usings


@pytest.mark.parametrize("clash", (False, True))
def test_the_build_step_fails_naming_the_files(tmp_path, clash):
    paths = []
    for name, text in (("one.cpp", "namespace {\nint beta_row(int);\n}"),
                       ("two.cpp", "namespace {\nint %s(double);\n}" % ("beta_row" if clash else "gamma_row"))):
        (tmp_path / name).write_text(text)
        paths.append(str(tmp_path / name))
    run = subprocess.run([sys.executable, CHECKER, "quillet", *paths], capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stdout) == (int(clash), "")
    if clash:
        assert "quillet: the private name beta_row is declared by %s, %s\n" % tuple(paths) in run.stderr
    else:
        assert run.stderr == ""


def test_the_build_step_fails_naming_each_namespace_scope_using(tmp_path):
    one, two = tmp_path / "one.cpp", tmp_path / "two.cpp"
    one.write_text("namespace quillet {\n\nusing namespace gen;\n\nvoid f() { using namespace gen; }\n}")
    two.write_text("namespace {\nusing construction::print_formatted;\n}")
    run = subprocess.run([sys.executable, CHECKER, "quillet", str(one), str(two)], capture_output=True, text=True,
                         timeout=120)
    assert (run.returncode, run.stdout) == (1, "")
    lines = run.stderr.splitlines()
    assert [line.split(" at namespace scope")[0] for line in lines] == [
        "quillet: %s:3: `using namespace gen;`" % one, "quillet: %s:2: `using construction::print_formatted;`" % two]
    assert all("write qualified names, or put it at block scope" in line for line in lines)
