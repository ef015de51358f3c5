"""Fails when two source files of one target declare the same private name,
or when a file opens a namespace to the files after it.

    python check_private_names.py TARGET FILE...

The wheel compiles a target's files 16 to a translation unit (CMake's unity
build, pyproject.toml), so the names that a file keeps to itself meet those
of the other files of its batch: two functions of one name then compile as
overloads of each other, and a call whose argument converts silently takes
the other file's body (in the wheel only: a development build compiles each
file on its own); two types or variables of one name stop the build, but
only once some change of the file list puts them in one batch.  So a private
name may be declared by one file of the target only, whatever the batches.

A file's private names are what it declares at the top level of an anonymous
namespace (functions, types, variables, aliases, nested namespaces, which
would merge), what it declares `static` at namespace scope, and the macros it
defines without undefining them (they reach every later file of the batch).
An alias declared alike in several files (`namespace it = items;`) names the
same thing in each, which the unity build accepts.
The scan reads declarations, not expressions: comments, literals and the
bodies of functions and classes are skipped.  Members defined out of their
class (a qualified name), operators and macro invocations (names in capitals)
declare nothing new.

A using-directive or using-declaration at namespace scope (`using namespace
gen;`, `using construction::print_formatted;`, in a named or an anonymous
namespace alike) reaches the later files of its batch too: their unqualified
calls then also see the names it brings in, and one whose argument converts
silently takes another file's function, in the wheel only.  So the scan
reports every one of them in the target's files, whatever the batches; in a
function or class body they stay within it and are left alone.  An alias
declaration (`using Row = ...;`) declares a name of its own, and is read as
the other declarations are: a private name in an anonymous namespace."""

import re
import sys
from collections import defaultdict

TOKEN = re.compile(
    r"""(?P<skip>//[^\n]*|/\*.*?\*/|\s+)
      | (?P<literal>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)"
                  | (?:u8|[uUL])?"(?:\\.|[^"\\\n])*"
                  | \.?\d(?:[eEpP][+-]|['\w.])*
                  | (?:u8|[uUL])?'(?:\\.|[^'\\\n])+')
      | (?P<name>[A-Za-z_]\w*)
      | (?P<punct>::|.)""",
    re.S | re.X,
)
DIRECTIVE_END = re.compile(r"(?:\\\n|[^\n])*")
MACRO = re.compile(r"[A-Z][A-Z0-9_]*$")
DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)")
UNDEF = re.compile(r"^\s*#\s*undef\s+(\w+)")

OPEN = {"(": ")", "[": "]", "{": "}"}
# Keywords whose parenthesized operand is no parameter list.
OPERAND_KEYWORDS = {"alignas", "decltype", "noexcept", "__attribute__", "__declspec", "sizeof", "alignof"}
TYPE_KEYWORDS = {"struct", "class", "union", "enum"}
NOT_NAMES = {"const", "constexpr", "volatile", "static", "inline", "extern", "thread_local", "mutable",
             "unsigned", "signed", "operator", "template", "typename", "auto", "void", "int", "char",
             "bool", "float", "double", "long", "short", "final", "override"}


def tokens(text):
    """The tokens of a C++ file, (kind, text) with kind "name", "literal" or
    "punct", comments and preprocessor directives left out; the macro names
    that the file defines and leaves defined; the line of each token."""
    out, defined, lines = [], set(), []
    pos = 0
    line, counted = 1, 0  # the line at `counted`
    while pos < len(text):
        m = TOKEN.match(text, pos)
        pos = m.end()
        if m.group("skip") is not None:
            continue
        line += text.count("\n", counted, m.start())
        counted = m.start()
        if m.group() == "#" and not text[text.rfind("\n", 0, m.start()) + 1 : m.start()].strip():
            directive = "#" + DIRECTIVE_END.match(text, pos).group()
            pos += len(directive) - 1
            d, u = DEFINE.match(directive), UNDEF.match(directive)
            if d:
                defined.add(d.group(1))
            elif u:
                defined.discard(u.group(1))
            continue
        kind = "literal" if m.group("literal") is not None else "name" if m.group("name") else "punct"
        out.append((kind, m.group()))
        lines.append(line)
    return out, defined, lines


class Scanner:
    def __init__(self, toks):
        self.toks = toks
        # name -> its alias declaration (an alias declared alike anywhere
        # names the same thing), or None
        self.names = {}
        # (index of the first token, text) of each using-directive and
        # using-declaration at namespace scope
        self.usings = []

    def text(self, i):
        """The text of token i, "" past the end."""
        return self.toks[i][1] if i < len(self.toks) else ""

    def group_end(self, i):
        """The index after the group that opens at i (parentheses, brackets
        or braces, nested)."""
        stack = []
        while i < len(self.toks):
            t = self.toks[i][1] if self.toks[i][0] == "punct" else None
            if t in OPEN:
                stack.append(OPEN[t])
            elif stack and t == stack[-1]:
                stack.pop()
                if not stack:
                    return i + 1
            i += 1
        return i

    def angle_end(self, i):
        """The index after the template argument list that opens at i."""
        depth = 0
        while i < len(self.toks):
            t = self.toks[i][1]
            if t in OPEN:
                i = self.group_end(i)
                continue
            if t == "<":
                depth += 1
            elif t == ">":
                depth -= 1
                if depth == 0:
                    return i + 1
            elif t == ";":
                return i
            i += 1
        return i

    def scope(self, i, private):
        """Reads the declarations of a namespace scope from i to its closing
        brace (or the end); returns the index after it.  `private`: the top
        level of an anonymous namespace."""
        decl = []  # this level's tokens, nested groups as "()", "[]", "{}", "<>"
        while i < len(self.toks):
            kind, t = self.toks[i]
            if kind == "punct" and t == "}":
                return i + 1
            if kind == "name" and t == "namespace" and decl in ([], ["inline"]):
                j = i + 1
                path = []
                while j < len(self.toks) and (self.toks[j][0] == "name" or self.toks[j][1] == "::"):
                    path.append(self.toks[j][1])
                    j += 1
                if self.text(j) == "{":
                    decl = []
                    if private and path:
                        self.names[path[0]] = None
                    i = self.scope(j + 1, private=not path)
                    continue
            if kind == "name" and t == "extern" and not decl and self.text(i + 1).endswith('"') \
                    and self.text(i + 2) == "{":
                i = self.scope(i + 3, private)
                continue
            if kind == "name" and t == "using" and all(d == "[]" for d in decl):
                end = i
                while end < len(self.toks) and self.toks[end][1] not in {";", "=", "{", "}"}:
                    end += 1
                if self.text(end) == ";":  # no alias: a directive or a using-declaration
                    self.usings.append((i, using_text(self.toks[i:end])))
                    decl = []
                    i = end + 1
                    continue
            if kind == "name" and t == "template" and self.text(i + 1) == "<":
                i = self.angle_end(i + 1)
                continue
            if kind == "punct" and t == ";":
                self.declared(decl, private)
                decl = []
                i += 1
                continue
            if kind == "punct" and t == "{":
                end = self.group_end(i)
                if not decl:
                    i = end
                    continue
                if self.is_function(decl):
                    self.declared(decl, private)
                    decl = []
                else:
                    decl.append("{}")
                i = end
                continue
            if kind == "punct" and t in "([":
                decl.append(t + OPEN[t])
                i = self.group_end(i)
                if len(decl) == 2 and MACRO.match(decl[0]) and re.match(r"[A-Za-z_]", self.text(i)):
                    decl = []  # a macro invocation that needs no semicolon, then the next declaration
                continue
            # A template's arguments; after `operator`, the operator's name.
            if kind == "punct" and t == "<" and "=" not in decl and decl and decl[-1] != "operator":
                decl.append("<>")
                i = self.angle_end(i)
                continue
            decl.append(t)
            i += 1
        return i

    @staticmethod
    def is_function(decl):
        """A declaration whose brace opens a function body: a parameter list
        before any `=`, and no class, union or enumeration."""
        if decl[0] in TYPE_KEYWORDS:
            return False
        first = decl.index("()") if "()" in decl else None
        equal = decl.index("=") if "=" in decl else None
        return first is not None and (equal is None or first < equal)

    def declared(self, decl, private):
        while decl and decl[0] in OPERAND_KEYWORDS | {"[]"}:  # attributes before the declaration
            decl = decl[2:] if decl[0] in OPERAND_KEYWORDS else decl[1:]
        if not decl or (decl[0] in {"static_assert", "using"} and "=" not in decl):
            return
        n = self.name_index(decl)
        if n is not None and (private or "static" in decl[:n]):
            alias = decl[0] in {"using", "typedef", "namespace"}
            self.names[decl[n]] = " ".join(decl) if alias else None

    @staticmethod
    def name_index(decl):
        """The index of the name that a declaration declares, or None."""
        if decl[0] == "using":
            return 1 if len(decl) > 2 and decl[2] == "=" else None
        if decl[0] == "typedef":
            names = [k for k, t in enumerate(decl) if re.match(r"[A-Za-z_]\w*$", t)]
            return names[-1] if names else None
        if decl[0] in TYPE_KEYWORDS:
            k = 1
            while k < len(decl) and (decl[k] in {"class", "struct"} or decl[k] in OPERAND_KEYWORDS or decl[k] == "[]"):
                k += 2 if decl[k] in OPERAND_KEYWORDS else 1
            return k if k < len(decl) and re.match(r"[A-Za-z_]\w*$", decl[k]) else None
        if "operator" in decl:
            return None
        stops = [k for k, t in enumerate(decl) if t in {"()", "=", "{}", ","}]
        k = (stops[0] if stops else len(decl)) - 1
        while k >= 0 and decl[k] in {"[]", "<>"}:
            k -= 1
        if k < 0 or not re.match(r"[A-Za-z_]\w*$", decl[k]) or decl[k] in NOT_NAMES | OPERAND_KEYWORDS:
            return None
        if k > 0 and decl[k - 1] == "::":  # a member defined out of its class
            return None
        if k == 0 and MACRO.match(decl[k]):  # a macro invocation
            return None
        return k


def using_text(toks):
    """The text of a using-directive or using-declaration from its tokens,
    spaced as it is usually written (`using ::std::swap, q::f;`)."""
    out, prev = "", None
    for kind, t in toks:
        joined = prev is None or t in {",", "..."} or prev == "::" or (
            t == "::" and prev not in {"using", "namespace", "typename", ","})
        out += ("" if joined else " ") + t
        prev = t
    return out + ";"


def scan(text):
    """The scanner after reading one file's text, the macros that the file
    leaves defined, the line of each token."""
    toks, macros, lines = tokens(text)
    scanner = Scanner(toks)
    i = 0
    while i < len(toks):
        i = scanner.scope(i, private=False)
    return scanner, macros, lines


def private_names(text):
    """The private names of one file's text: {name: its alias declaration, or
    None}."""
    scanner, macros, _ = scan(text)
    return {**scanner.names, **dict.fromkeys(macros)}


def namespace_usings(text):
    """The using-directives and using-declarations at namespace scope of one
    file's text: [(line, text)], in the order of the file."""
    scanner, _, lines = scan(text)
    return [(lines[k], using) for k, using in scanner.usings]


def collisions(files):
    """{name: [files]} for every private name that several of `files` ({file:
    text}) declare, but for an alias that all of them declare alike."""
    owners = defaultdict(dict)
    for path, text in files.items():
        for name, alias in private_names(text).items():
            owners[name][path] = alias
    return {name: list(by_file) for name, by_file in sorted(owners.items())
            if len(by_file) > 1 and (None in by_file.values() or len(set(by_file.values())) > 1)}


def main(argv):
    target, paths = argv[1], argv[2:]
    files = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            files[path] = f.read()
    found = collisions(files)
    for name, owners in found.items():
        print("%s: the private name %s is declared by %s" % (target, name, ", ".join(owners)), file=sys.stderr)
    if found:
        print("%s: a unity batch of these files would mix them up: give each a name of its own" % target,
              file=sys.stderr)
    opened = [(path, line, text) for path in paths for line, text in namespace_usings(files[path])]
    for path, line, text in opened:
        print("%s: %s:%d: `%s` at namespace scope reaches the files after it in a unity batch, where an "
              "unqualified call may silently take a function that it brings in: write qualified names, or put it "
              "at block scope (in the body of the function that uses the names)" % (target, path, line, text),
              file=sys.stderr)
    return 1 if found or opened else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
