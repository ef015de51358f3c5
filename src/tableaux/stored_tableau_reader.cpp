// The reader of the stored tableau file: the constructor of
// cPerformanceTableau (empty record, or a record loaded from
// "<filePerfTab>.py").
//
// The file is a sequence of literal assignments.  It is parsed here by hand
// and never imported, executed or evaluated: the reader accepts comments,
// blank lines, the one line "from collections import OrderedDict" and
// `name = <literal>` assignments, where a literal is a text, a number, True,
// False, None, a tuple, a list, a mapping or OrderedDict([(key, value), ...]).
// Anything else is rejected with a ValueError naming the file and the line.
#include "collector_walks.hpp"
#include "objects.hpp"
#include "stored_tableau_file.hpp"
#include "tableau.hpp"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet {

namespace {

// ---------------------------------------------------------------------------
// Reader

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

bool is_keyword(std::string_view w) {
    static const char* const kw[] = {"False", "None",   "True",    "and",      "as",     "assert", "async",
                                     "await", "break",  "class",   "continue", "def",    "del",    "elif",
                                     "else",  "except", "finally", "for",      "from",   "global", "if",
                                     "import", "in",    "is",      "lambda",   "nonlocal", "not",  "or",
                                     "pass",  "raise",  "return",  "try",      "while",  "with",   "yield"};
    for (const char* k : kw)
        if (w == k) return true;
    return false;
}

class Reader {
public:
    // The containers completed go to `made` (collector_walks.hpp) until the
    // caller has dropped what no tableau keeps.
    Reader(std::string_view text, py::handle path, tq::MadeUntracked& made)
        : s_(text.data()), p_(text.data()), e_(text.data() + text.size()), path_(path), made_(made) {}

    py::dict parse() {
        py::dict entries;
        for (;;) {
            const char* line = p_;
            while (p_ < e_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\f' || *p_ == '\r')) ++p_;
            if (p_ == e_) break;
            if (*p_ == '#') {
                skip_comment();
                continue;
            }
            if (*p_ == '\n') {
                ++p_;
                continue;
            }
            if (p_ != line) fail(p_, "unexpected indentation");
            statement(entries);
        }
        return entries;
    }

private:
    const char* const s_;
    const char* p_;
    const char* const e_;
    py::handle path_;
    tq::MadeUntracked& made_;
    int depth_ = 0;  // open brackets: inside them a value may span lines
    // Deeper nesting is refused rather than risking the stack (the
    // language's own parser stops at about the same depth).
    static constexpr int kMaxDepth = 200;

    void open_bracket() {
        ++p_;
        if (++depth_ > kMaxDepth) fail(p_ - 1, "values nested too deeply");
    }

    int line_of(const char* at) const {
        int n = 1;
        for (const char* q = s_; q < at && q < e_; ++q) n += *q == '\n';
        return n;
    }

    [[noreturn]] void fail(const char* at, const std::string& what) const {
        py::object msg =
            tq::from_utf8_lossless(tq::text_of(path_) + ": line " + std::to_string(line_of(at)) + ": " + what);
        PyErr_SetObject(PyExc_ValueError, msg.ptr());
        throw py::error_already_set();
    }

    // A failure of the interpreter while building a value (an unhashable
    // mapping key, a malformed escape) becomes the reader's ValueError.
    [[noreturn]] void fail_from_python(const char* at, const char* what) const {
        if (tq::fatal_error_pending()) tq::throw_error();  // an interrupt or a MemoryError is no fault of the file
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        PyErr_NormalizeException(&type, &value, &tb);
        py::object v = tq::steal_or_empty(value);
        Py_XDECREF(type);
        Py_XDECREF(tb);
        std::string detail = v ? tq::text_of(v) : std::string();
        fail(at, std::string(what) + (detail.empty() ? "" : ": " + detail));
    }

    std::string excerpt(const char* at) const {
        const char* q = at;
        while (q < e_ && *q != '\n' && q - at < 30) ++q;
        // Whole characters only, so that the message stays valid text.
        while (q > at && q < e_ && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) --q;
        return "'" + std::string(at, static_cast<size_t>(q - at)) + "'";
    }

    void skip_comment() {
        while (p_ < e_ && *p_ != '\n') ++p_;
    }

    // Blanks; inside brackets also line ends and comments.
    void skip_ws() {
        while (p_ < e_) {
            char c = *p_;
            if (c == ' ' || c == '\t' || c == '\f' || c == '\r') {
                ++p_;
            } else if (depth_ > 0 && c == '\n') {
                ++p_;
            } else if (depth_ > 0 && c == '#') {
                skip_comment();
            } else {
                break;
            }
        }
    }

    std::string_view identifier() {
        const char* b = p_;
        if (p_ < e_ && is_ident_start(*p_))
            while (p_ < e_ && is_ident_char(*p_)) ++p_;
        if (p_ < e_ && static_cast<unsigned char>(*p_) >= 0x80) fail(b, "names must be plain ASCII words");
        return std::string_view(b, static_cast<size_t>(p_ - b));
    }

    void end_of_statement() {
        while (p_ < e_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\f' || *p_ == '\r')) ++p_;
        if (p_ < e_ && *p_ == '#') skip_comment();
        if (p_ < e_ && *p_ != '\n') fail(p_, "unexpected text " + excerpt(p_) + " after the value");
        if (p_ < e_) ++p_;
    }

    void statement(py::dict& entries) {
        const char* start = p_;
        std::string_view name = identifier();
        if (name.empty()) fail(start, "expected an assignment 'name = literal', found " + excerpt(start));
        if (name == "from" || name == "import") {
            const char* q = start;
            const char* w = kImportLine;
            // The one import line, with any blanks between its words.
            bool ok = true;
            while (*w && ok) {
                if (*w == ' ') {
                    if (q == e_ || (*q != ' ' && *q != '\t')) ok = false;
                    while (q < e_ && (*q == ' ' || *q == '\t')) ++q;
                    ++w;
                } else {
                    ok = q < e_ && *q == *w;
                    ++q, ++w;
                }
            }
            if (!ok || (q < e_ && is_ident_char(*q)))
                fail(start, "only the import line 'from collections import OrderedDict' is accepted");
            p_ = q;
            end_of_statement();
            return;
        }
        if (is_keyword(name)) fail(start, "statement '" + std::string(name) + "' is not accepted");
        py::str key{std::string(name)};
        while (p_ < e_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
        if (p_ == e_ || *p_ != '=' || (p_ + 1 < e_ && p_[1] == '='))
            fail(start, "expected an assignment 'name = literal', found " + excerpt(start));
        ++p_;
        skip_ws();
        py::object v = value();
        skip_ws();
        if (p_ < e_ && *p_ == ',') {  // a bare tuple: name = a, b
            py::list items;
            items.append(v);
            while (p_ < e_ && *p_ == ',') {
                ++p_;
                skip_ws();
                if (p_ == e_ || *p_ == '\n' || *p_ == '#') break;
                items.append(value());
                skip_ws();
            }
            v = tq::steal(PyList_AsTuple(items.ptr()));
            if (made_.keep_out(v.ptr())) made_.completed(v.ptr());
        }
        end_of_statement();
        if (PyDict_SetItem(entries.ptr(), key.ptr(), v.ptr()) < 0) tq::throw_error();
    }

    // ---- values ---------------------------------------------------------

    py::object value() {
        if (p_ == e_) fail(p_ - (p_ > s_), "a value is missing at the end of the file");
        if (*p_ == '\n' || *p_ == '#') fail(p_, "a value is missing");
        char c = *p_;
        switch (c) {
            case '(': return tuple();
            case '[': return list();
            case '{': return mapping();
            case '\'':
            case '"': return text();
            case '+':
            case '-': {
                const char* at = p_;
                ++p_;
                skip_ws();
                if (p_ == e_ || !(is_digit(*p_) || (*p_ == '.' && p_ + 1 < e_ && is_digit(p_[1]))))
                    fail(at, "a sign must stand before a number");
                return number(c == '-');
            }
            default: break;
        }
        if (is_digit(c) || (c == '.' && p_ + 1 < e_ && is_digit(p_[1]))) return number(false);
        if (is_ident_start(c)) {
            const char* at = p_;
            if ((c == 'r' || c == 'R' || c == 'u' || c == 'U') && p_ + 1 < e_ && (p_[1] == '\'' || p_[1] == '"'))
                return text();
            std::string_view w = identifier();
            if (w == "True") return tq::borrow(Py_True);
            if (w == "False") return tq::borrow(Py_False);
            if (w == "None") return tq::borrow(Py_None);
            if (w == "OrderedDict") return ordered_dict(at);
            fail(at, "name '" + std::string(w) + "' is not allowed in a value (only literals and OrderedDict([...]))");
        }
        fail(p_, "not a literal value: " + excerpt(p_));
    }

    void expect(char c, const char* what) {
        skip_ws();
        if (p_ == e_ || *p_ != c) fail(p_ == e_ ? p_ - (p_ > s_) : p_, std::string("expected ") + what + ", found " + (p_ == e_ ? std::string("the end of the file") : excerpt(p_)));
        ++p_;
    }

    // Items separated by commas up to the closing bracket, a trailing comma
    // allowed.  Returns whether a comma was seen (for tuples).
    template <class F>
    bool items(char close, const char* what, F&& each) {
        bool comma = false;
        skip_ws();
        while (p_ < e_ && *p_ != close) {
            each();
            skip_ws();
            if (p_ < e_ && *p_ == ',') {
                comma = true;
                ++p_;
                skip_ws();
            } else if (p_ == e_ || *p_ != close) {
                fail(p_ == e_ ? p_ - (p_ > s_) : p_, std::string("expected ',' or '") + close + "' in " + what + ", found " +
                                      (p_ == e_ ? std::string("the end of the file") : excerpt(p_)));
            }
        }
        if (p_ == e_) fail(p_ - (p_ > s_), std::string("unclosed ") + what + " at the end of the file");
        ++p_;
        --depth_;
        return comma;
    }

    py::object tuple() {
        open_bracket();
        std::vector<py::object> v;
        bool comma = items(')', "a tuple", [&] { v.push_back(value()); });
        if (v.size() == 1 && !comma) return std::move(v[0]);  // a parenthesised value
        py::object t = tq::steal(PyTuple_New(static_cast<Py_ssize_t>(v.size())));
        for (size_t i = 0; i < v.size(); ++i) PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i), v[i].release().ptr());
        if (made_.keep_out(t.ptr())) made_.completed(t.ptr());
        return t;
    }

    py::object list() {
        open_bracket();
        py::object l = tq::steal(PyList_New(0));
        made_.keep_out(l.ptr());
        items(']', "a list", [&] {
            py::object x = value();
            if (PyList_Append(l.ptr(), x.ptr()) < 0) tq::throw_error();
        });
        made_.completed(l.ptr());
        return l;
    }

    // Distinct keys that share one hash value make every insertion compare
    // with all of them: a mapping of such keys (integers a multiple of
    // 2**61 - 1 apart, for instance) would take quadratic time.  No real
    // tableau has more than a handful, so beyond a bound the file is refused.
    class KeyHashes {
    public:
        explicit KeyHashes(const Reader& r) : r_(r) {}
        void add(const char* at, PyObject* key) {
            // Texts hash with the interpreter's secret seed, and integers
            // below 2**60 are their own hash (but -1 and -2): neither can be
            // made to collide in number, and they are nearly every key.
            if (PyUnicode_CheckExact(key)) return;
            int64_t v;
            if (tq::exact_int64(key, v) && v > -(1LL << 60) && v < (1LL << 60)) return;
            const Py_hash_t h = PyObject_Hash(key);
            if (h == -1 && PyErr_Occurred()) r_.fail_from_python(at, "invalid mapping key");
            if (++count_[h] > kMaxSameHash)
                r_.fail(at, "more than " + std::to_string(kMaxSameHash) + " keys of one mapping share a hash value");
        }

    private:
        static constexpr uint32_t kMaxSameHash = 100;
        const Reader& r_;
        std::unordered_map<Py_hash_t, uint32_t> count_;
    };

    py::object mapping() {
        open_bracket();
        py::object d = tq::steal(PyDict_New());
        bool tracked = false;  // by the interpreter, which tracks a dict once it holds a container
        KeyHashes hashes(*this);
        items('}', "a mapping", [&] {
            const char* at = p_;
            py::object k = value();
            expect(':', "':' after a mapping key");
            skip_ws();
            py::object v = value();
            hashes.add(at, k.ptr());
            if (PyDict_SetItem(d.ptr(), k.ptr(), v.ptr()) < 0) fail_from_python(at, "invalid mapping key");
            if (tq::MadeUntracked::tracks(k.ptr(), v.ptr())) tracked |= made_.keep_out(d.ptr());
        });
        if (tracked) made_.completed(d.ptr());
        return d;
    }

    // OrderedDict() or OrderedDict([(key, value), ...]).
    py::object ordered_dict(const char* at) {
        skip_ws();
        if (p_ == e_ || *p_ != '(') fail(at, "OrderedDict must be applied to a bracketed list of (key, value) pairs");
        open_bracket();
        py::object od = tq::new_ordered_dict();
        bool tracked = made_.keep_out(od.ptr());
        skip_ws();
        if (p_ < e_ && *p_ == ')') {
            ++p_;
            --depth_;
            if (tracked) made_.completed(od.ptr());
            return od;
        }
        if (p_ == e_ || *p_ != '[') fail(p_, "OrderedDict takes a bracketed list of (key, value) pairs");
        open_bracket();
        KeyHashes hashes(*this);
        items(']', "an OrderedDict list", [&] {
            const char* item = p_;
            py::object pair = value();
            if (!PyTuple_CheckExact(pair.ptr()) || PyTuple_GET_SIZE(pair.ptr()) != 2)
                fail(item, "OrderedDict items must be (key, value) pairs");
            hashes.add(item, PyTuple_GET_ITEM(pair.ptr(), 0));
            if (PyObject_SetItem(od.ptr(), PyTuple_GET_ITEM(pair.ptr(), 0), PyTuple_GET_ITEM(pair.ptr(), 1)) < 0)
                fail_from_python(item, "invalid OrderedDict key");
            if (tq::MadeUntracked::tracks(PyTuple_GET_ITEM(pair.ptr(), 0), PyTuple_GET_ITEM(pair.ptr(), 1)))
                tracked |= made_.keep_out(od.ptr());
            made_.forget(pair.ptr());
        });
        skip_ws();
        if (p_ < e_ && *p_ == ',') {
            ++p_;
            skip_ws();
        }
        if (p_ == e_ || *p_ != ')') fail(p_ == e_ ? at : p_, "OrderedDict takes a single list of (key, value) pairs");
        ++p_;
        --depth_;
        if (tracked) made_.completed(od.ptr());
        return od;
    }

    // Integers (decimal, or with 0x, 0o, 0b) and reals, digits grouped by
    // single underscores as the language allows.
    py::object number(bool negative) {
        const char* b = p_;
        if (*p_ == '0' && p_ + 1 < e_ && (p_[1] == 'x' || p_[1] == 'X' || p_[1] == 'o' || p_[1] == 'O' || p_[1] == 'b' || p_[1] == 'B')) {
            p_ += 2;
            while (p_ < e_ && (is_ident_char(*p_))) ++p_;
            std::string tok(b, static_cast<size_t>(p_ - b));
            char* end = nullptr;
            PyObject* v = PyLong_FromString(tok.c_str(), &end, 0);
            if (!v || end != tok.c_str() + tok.size()) {
                Py_XDECREF(v);
                if (!v && !tq::drop_error_if(PyExc_ValueError)) tq::throw_error();  // the literal refused
                fail(b, "invalid number " + excerpt(b));
            }
            py::object r = tq::steal(v);
            return negative ? tq::steal(PyNumber_Negative(r.ptr())) : r;
        }
        bool underscores = false, real = false;
        auto digits = [&]() {  // digit (["_"] digit)*
            if (p_ == e_ || !is_digit(*p_)) return false;
            while (p_ < e_) {
                if (is_digit(*p_)) {
                    ++p_;
                } else if (*p_ == '_' && p_ + 1 < e_ && is_digit(p_[1])) {
                    underscores = true;
                    ++p_;
                } else {
                    break;
                }
            }
            return true;
        };
        bool int_part = digits();
        const char* int_end = p_;
        if (p_ < e_ && *p_ == '.') {
            real = true;
            ++p_;
            bool frac = digits();
            if (!int_part && !frac) fail(b, "invalid number " + excerpt(b));
        }
        if (p_ < e_ && (*p_ == 'e' || *p_ == 'E')) {
            real = true;
            ++p_;
            if (p_ < e_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) fail(b, "invalid number " + excerpt(b));
        }
        if (p_ < e_ && (is_ident_char(*p_) || *p_ == '.')) fail(b, "invalid number " + excerpt(b));
        const size_t len = static_cast<size_t>(p_ - b);
        if (!real) {
            if (*b == '0') {  // the language allows no leading zeros: 0, 00, 0_0 only
                for (const char* q = b; q < int_end; ++q)
                    if (*q != '0' && *q != '_') fail(b, "leading zeros are not allowed in " + excerpt(b));
            }
            if (!underscores && len <= 18) {
                long long v = 0;
                for (const char* q = b; q < p_; ++q) v = v * 10 + (*q - '0');
                return tq::new_int(negative ? -v : v);
            }
            std::string tok;
            tok.reserve(len);
            for (const char* q = b; q < p_; ++q)
                if (*q != '_') tok += *q;
            PyObject* v = PyLong_FromString(tok.c_str(), nullptr, 10);
            if (!v) fail_from_python(b, "invalid number");
            py::object r = tq::steal(v);
            return negative ? tq::steal(PyNumber_Negative(r.ptr())) : r;
        }
        double d;
        char buf[64];
        std::string big;
        const char* tok;
        if (len < sizeof buf) {
            size_t n = 0;
            for (const char* q = b; q < p_; ++q)
                if (*q != '_') buf[n++] = *q;
            buf[n] = 0;
            tok = buf;
        } else {
            for (const char* q = b; q < p_; ++q)
                if (*q != '_') big += *q;
            tok = big.c_str();
        }
        char* end = nullptr;
        // No overflow error: a literal too large for a real reads as inf,
        // as in the language.
        d = PyOS_string_to_double(tok, &end, nullptr);
        if (d == -1.0 && PyErr_Occurred()) fail_from_python(b, "invalid number");
        if (*end != 0) fail(b, "invalid number " + excerpt(b));
        return tq::steal(PyFloat_FromDouble(negative ? -d : d));
    }

    // One text literal (prefix r, u, R or U; single, double or triple
    // quotes), or several written side by side, which join.  The pieces are
    // collected and joined once, so that many pieces read in linear time.
    py::object text() {
        py::object first = one_text();
        py::object pieces;
        for (;;) {
            const char* save = p_;
            skip_ws();
            bool more = p_ < e_ && (*p_ == '\'' || *p_ == '"' ||
                                    ((*p_ == 'r' || *p_ == 'R' || *p_ == 'u' || *p_ == 'U') && p_ + 1 < e_ &&
                                     (p_[1] == '\'' || p_[1] == '"')));
            if (!more) {
                p_ = save;
                break;
            }
            if (!pieces) {
                pieces = tq::steal(PyList_New(0));
                if (PyList_Append(pieces.ptr(), first.ptr()) < 0) tq::throw_error();
            }
            py::object next = one_text();
            if (PyList_Append(pieces.ptr(), next.ptr()) < 0) tq::throw_error();
        }
        if (!pieces) return first;
        py::object empty = tq::steal(PyUnicode_New(0, 0));
        return tq::steal(PyUnicode_Join(empty.ptr(), pieces.ptr()));
    }

    py::object one_text() {
        const char* at = p_;
        bool raw = false;
        if (*p_ == 'r' || *p_ == 'R') raw = true;
        if (*p_ != '\'' && *p_ != '"') ++p_;
        const char q = *p_;
        const bool triple = p_ + 2 < e_ && p_[1] == q && p_[2] == q;
        p_ += triple ? 3 : 1;
        const char* body = p_;
        bool backslash = false, non_ascii = false;
        for (;;) {
            if (p_ >= e_) fail(at, "unterminated text");
            char c = *p_;
            if (c == '\\') {
                backslash = true;
                if (p_ + 1 >= e_) fail(at, "unterminated text");
                p_ += 2;
                continue;
            }
            if (c == '\n' && !triple) fail(at, "unterminated text (a line ends inside it)");
            if (c == q && (!triple || (p_ + 2 < e_ && p_[1] == q && p_[2] == q))) break;
            if (static_cast<unsigned char>(c) >= 0x80) non_ascii = true;
            ++p_;
        }
        const char* body_end = p_;
        p_ += triple ? 3 : 1;
        const Py_ssize_t n = static_cast<Py_ssize_t>(body_end - body);
        if (raw || !backslash) {
            PyObject* s = PyUnicode_DecodeUTF8(body, n, "strict");
            if (!s) fail_from_python(at, "invalid text");
            return tq::steal(s);
        }
        if (!non_ascii) {
            PyObject* s = PyUnicode_DecodeUnicodeEscape(body, n, "strict");
            if (!s) fail_from_python(at, "invalid escape in a text");
            return tq::steal(s);
        }
        // The escape decoder reads ASCII only: characters beyond it are
        // handed over as \U escapes (a backslash in front of one is a
        // backslash kept as it is, so it is doubled).
        std::string a;
        a.reserve(static_cast<size_t>(n) + 16);
        const unsigned char* u = reinterpret_cast<const unsigned char*>(body);
        const unsigned char* ue = reinterpret_cast<const unsigned char*>(body_end);
        auto code_point = [&](const unsigned char*& r) -> unsigned {
            unsigned c = *r, cp;
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            cp = c & (0x3F >> extra);
            for (int i = 0; i < extra && r + 1 < ue; ++i) cp = (cp << 6) | (*++r & 0x3F);
            ++r;
            return cp;
        };
        char esc[11];
        while (u < ue) {
            if (*u == '\\' && u + 1 < ue) {
                if (u[1] < 0x80) {
                    a += static_cast<char>(u[0]);
                    a += static_cast<char>(u[1]);
                    u += 2;
                    continue;
                }
                a += "\\\\";
                ++u;
                continue;
            }
            if (*u < 0x80) {
                a += static_cast<char>(*u++);
                continue;
            }
            std::snprintf(esc, sizeof esc, "\\U%08x", code_point(u));
            a += esc;
        }
        PyObject* s = PyUnicode_DecodeUnicodeEscape(a.data(), static_cast<Py_ssize_t>(a.size()), "strict");
        if (!s) fail_from_python(at, "invalid escape in a text");
        return tq::steal(s);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// cPerformanceTableau(filePerfTab=None)

TQ_METHOD(tableau_init, (filePerfTab, None)) {
    py::handle self = a[P::self], file = a[P::filePerfTab];
    if (file.is_none()) {
        tq::set_attr(self, "name", py::str("empty_instance"));
        tq::set_attr(self, "actions", tq::new_ordered_dict());
        tq::set_attr(self, "criteria", tq::new_ordered_dict());
        tq::set_attr(self, "weightPreorder", py::dict());
        tq::set_attr(self, "evaluation", py::dict());
        tq::set_attr(self, "NA", tq::new_int(-999));
        return py::none();
    }
    // The name as save takes it: a text, or a path object (os.PathLike)
    // whose file system path is a text, the name written by save(path).
    py::object base = stored_tableau_name(file);
    py::object path = tq::steal(PyNumber_Add(base.ptr(), py::str(".py").ptr()));
    py::object fo = tq::call_method_with(tq::import("io"), "open", {path});
    py::object text;
    try {
        text = tq::call_method(fo, "read");
    } catch (...) {
        tq::call_method(fo, "close");
        throw;
    }
    tq::call_method(fo, "close");
    if (!PyUnicode_Check(text.ptr())) tq::raise(PyExc_TypeError, "the stored tableau file did not read as text");
    // The entries that a tableau takes, each held on its own (empty when the
    // file has none); every other entry of the file is dropped unread.
    py::object actions, actionset, objectives, criteria, weightorder, evaluation, na;
    {
        // A large file makes containers by the million, none of them part of
        // a cycle.  The reader keeps each one out of the collector's lists
        // from its making on, so that the collections that its allocations
        // set off do not walk the growing literal again and again; the
        // collector itself runs as the program has it.
        tq::MadeUntracked made;
        py::dict entries = Reader(tq::utf8_strict(text), path, made).parse();
        auto take = [&](const char* key) { return tq::borrow_or_empty(tq::dict_entry(entries.ptr(), key)); };
        actions = take("actions");
        actionset = take("actionset");
        objectives = take("objectives");
        criteria = take("criteria");
        weightorder = take("weightorder");
        evaluation = take("evaluation");
        na = take("NA");
        // What no tableau keeps (an entry of another kind, all of a file that
        // is no tableau) is dropped here, and freed by release() without
        // ever having been tracked; the rest is tracked again and settled
        // into the oldest generation (collector_walks.hpp).  So a read that
        // fails below, for a missing entry, costs no more than a read that
        // succeeds.  On a failing parse, `made` frees what was made.
        entries = py::dict();
        text = py::object();
        tq::settle_young_generations(made.release());
    }

    // The entries as the file's mapping gives them: a missing one raises
    // KeyError(key).
    auto entry = [](const py::object& v, const char* key) -> py::object {
        if (v) return v;
        py::object k = tq::steal(PyTuple_Pack(1, py::str(key).ptr()));
        PyErr_SetObject(PyExc_KeyError, k.ptr());
        tq::throw_error();
    };
    tq::set_attr(self, "name", tq::steal(PyObject_Str(base.ptr())));
    tq::set_attr(self, "actions", actions ? actions : entry(actionset, "actionset"));
    if (objectives) tq::set_attr(self, "objectives", objectives);
    tq::set_attr(self, "criteria", entry(criteria, "criteria"));
    tq::set_attr(self, "weightPreorder", weightorder ? weightorder : tq::call_method(self, "computeWeightPreorder"));
    tq::set_attr(self, "evaluation", entry(evaluation, "evaluation"));
    tq::set_attr(self, "NA", entry(na, "NA"));
    tq::call_method(self, "convertInsite2BigData");
    return py::none();
}

}  // namespace quillet
