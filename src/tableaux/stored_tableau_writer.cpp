// The writer of the stored tableau file: cPerformanceTableau.save, which
// writes the tableau as the literal assignments that the reader
// (stored_tableau_reader.cpp) takes back.
#include "objects.hpp"
#include "atomic_file.hpp"
#include "stored_tableau_file.hpp"
#include "tableau.hpp"

#include <string>
#include <vector>

namespace quillet {

namespace {

// ---------------------------------------------------------------------------
// Writer helpers

// The text encoding that open() uses by default.
py::object default_encoding() { return tq::call_method_with(tq::import("locale"), "getpreferredencoding", {py::bool_(false)}); }

// The literal text of a value: its repr as CPython 3.10 and 3.11 write it,
// on every version, so that a file saved on one version is the same bytes
// as on any other.  Those versions write an ordered mapping as the
// bracketed list of its (key, value) pairs, OrderedDict([(k, v), ...]),
// which is the form the reader takes; later ones write OrderedDict({k: v}).
// So the containers whose repr is the interpreter's own (tuples, lists,
// dicts and ordered dicts, subclasses that keep that repr included) are
// written here, item by item, as those versions write them: the same
// separators, "(x,)" for a single item, "[...]"-style marks for a container
// met again inside itself; every other value is written with its own repr.
class LiteralWriter {
public:
    explicit LiteralWriter(std::string& out) : out_(out) {}

    void value(PyObject* o) {
        PyTypeObject* t = Py_TYPE(o);
        if (t->tp_repr == PyTuple_Type.tp_repr)
            return container(o, PyTuple_GET_SIZE(o), '(', ')', "(...)", [&] { tuple(o); });
        if (t->tp_repr == PyList_Type.tp_repr)
            return container(o, PyList_GET_SIZE(o), '[', ']', "[...]", [&] { list(o); });
        if (t->tp_repr == PyDict_Type.tp_repr)
            return container(o, PyDict_GET_SIZE(o), '{', '}', "{...}", [&] { dict(o); });
        if (t->tp_repr == reinterpret_cast<PyTypeObject*>(tq::ordered_dict_type().ptr())->tp_repr)
            return ordered(o);
        out_ += tq::utf8_strict(tq::repr_of(o));
    }

private:
    // The interpreter's guards of a repr: its recursion limit (a nesting
    // too deep raises RecursionError as repr does) and its mark of the
    // containers being written (Py_ReprEnter), which finds a container
    // inside itself.
    struct Depth {
        Depth() {
            if (Py_EnterRecursiveCall(" while getting the repr of an object")) tq::throw_error();
        }
        ~Depth() { Py_LeaveRecursiveCall(); }
    };
    struct Mark {
        explicit Mark(PyObject* o) : o_(o), state_(Py_ReprEnter(o)) {
            if (state_ < 0) tq::throw_error();
        }
        ~Mark() {
            if (state_ == 0) Py_ReprLeave(o_);  // keeps an error on its way out
        }
        bool again() const { return state_ > 0; }
        PyObject* o_;
        int state_;
    };

    // The size is the object's own (its type's __len__ is not asked, as the
    // interpreter's repr does not ask it); an empty container is written
    // without a mark.
    template <class F>
    void container(PyObject* o, Py_ssize_t size, char open, char close, const char* again, F&& items) {
        if (size == 0) {
            out_ += open;
            out_ += close;
            return;
        }
        Depth depth;
        Mark mark(o);
        if (mark.again()) {
            out_ += again;
            return;
        }
        out_ += open;
        items();
        out_ += close;
    }

    void tuple(PyObject* o) {
        const Py_ssize_t n = PyTuple_GET_SIZE(o);
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (i) out_ += ", ";
            value(PyTuple_GET_ITEM(o, i));
        }
        if (n == 1) out_ += ',';
    }

    // The size is read again after every item: an item's repr may change
    // the list, and each item is held while it is written.
    void list(PyObject* o) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o); ++i) {
            if (i) out_ += ", ";
            py::object item = tq::borrow(PyList_GET_ITEM(o, i));
            value(item.ptr());
        }
    }

    void dict(PyObject* o) {
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        bool first = true;
        while (PyDict_Next(o, &pos, &k, &v)) {
            py::object key = tq::borrow(k), val = tq::borrow(v);
            if (!first) out_ += ", ";
            first = false;
            value(key.ptr());
            out_ += ": ";
            value(val.ptr());
        }
    }

    // Name() when empty, else Name([(k, v), ...]) with the pairs of
    // list(o.items()), Name being the short name of the object's type.
    void ordered(PyObject* o) {
        std::string_view name(Py_TYPE(o)->tp_name);
        if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
        if (PyDict_GET_SIZE(o) == 0) {
            out_ += name;
            out_ += "()";
            return;
        }
        Depth depth;
        Mark mark(o);
        if (mark.again()) {
            out_ += "...";
            return;
        }
        py::object items = tq::list_of(tq::call_method(o, "items"));
        out_ += name;
        out_ += '(';
        value(items.ptr());
        out_ += ')';
    }

    std::string& out_;
};

void append_repr(std::string& out, py::handle o) { LiteralWriter(out).value(o.ptr()); }

// One line per entry of the record: 'key': <literal of value>,
void append_record(std::string& out, py::handle record) {
    for (const py::object& k : tq::key_list(record)) {
        py::object v = tq::get_item(record, k);
        append_repr(out, k);
        out += ": ";
        append_repr(out, v);
        out += ",\n";
    }
}

// The "(key, {" ... "})," blocks of an ordered section.
void append_section(std::string& out, const char* head, py::handle mapping) {
    out += head;
    for (const py::object& k : tq::key_list(mapping)) {
        py::object rec = tq::get_item(mapping, k);
        out += '(';
        append_repr(out, k);
        out += ", {\n";
        append_record(out, rec);
        out += "}),\n";
    }
    out += "])\n";
}

// Decimal text of an integer action key, as "%d" writes it.
std::string int_text(py::handle x) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(x.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) tq::throw_error();
    if (!overflow) return std::to_string(v);
    py::object i = tq::steal(PyNumber_Long(x.ptr()));
    return std::string(tq::utf8_strict(tq::steal(PyObject_Str(i.ptr()))));
}

}  // namespace

// ---------------------------------------------------------------------------
// save(fileName='tempperftab', valueDigits=2)

TQ_METHOD(save, (fileName, "tempperftab"), (valueDigits, 2)) {
    py::handle self = a[P::self];
    // The file that the reader reads back from the same name: a path object
    // names its file system path.
    py::object name = tq::steal(PyObject_Str(stored_tableau_name(a[P::fileName]).ptr()));
    tq::print("*--- Saving cPerformanceTableau instance in file: <" + tq::utf8_lossless(name) + ".py> ---*");

    py::object actions = tq::get_attr(self, "actions");
    py::object objectives = tq::attr_if_present(self, "objectives");
    if (!objectives) objectives = py::dict();
    py::object criteria = tq::get_attr(self, "criteria");
    py::object evaluation = tq::get_attr(self, "evaluation");
    py::object na = tq::get_attr(self, "NA");

    // The evaluation format "%d:%.Nf," as the interpreter's % formatting
    // builds it from valueDigits.
    py::object digits_args = tq::tuple_of({a[P::valueDigits]});
    py::object fmt = tq::steal(PyUnicode_Format(py::str("%%d:%%.%df,").ptr(), digits_args.ptr()));
    std::string_view f = tq::utf8_strict(fmt);
    int prec = -1;  // >= 0: the fast path applies
    if (f.size() > 7 && f.substr(0, 5) == "%d:%." && f.substr(f.size() - 2) == "f," && f.size() - 7 <= 4) {
        std::string_view n = f.substr(5, f.size() - 7);
        bool ok = !n.empty();
        int v = 0;
        for (char c : n) {
            ok = ok && is_digit(c);
            v = v * 10 + (c - '0');
        }
        if (ok) prec = v;
    }

    // Action keys are written as integers: refuse anything else before any
    // output, so that no action is lost or merged on reading back.
    std::vector<py::object> keys = tq::key_list(actions);
    std::vector<std::string> key_text;
    key_text.reserve(keys.size());
    for (const py::object& x : keys) {
        if (!PyLong_Check(x.ptr())) {
            std::string r(tq::utf8_strict(tq::repr_of(x)));
            tq::raise(PyExc_TypeError, "cannot save action key " + r + " (" + Py_TYPE(x.ptr())->tp_name +
                                           "): a stored tableau file holds integer action keys only");
        }
        key_text.push_back(int_text(x));
    }

    std::vector<py::object> crit = tq::key_list(criteria);
    std::string out;
    out.reserve(256 + keys.size() * (48 + 14 * crit.size()));
    out += "# Saved cPerformanceTableau: \n";
    out += kImportLine;
    out += "\nactions = OrderedDict([\n";
    for (size_t i = 0; i < keys.size(); ++i) {
        py::object rec = tq::get_item(actions, keys[i]);
        out += '(';
        out += key_text[i];
        out += ", {\n";
        append_record(out, rec);
        out += "}),\n";
    }
    out += "])\n";
    append_section(out, "objectives = OrderedDict([\n", objectives);
    append_section(out, "criteria = OrderedDict([\n", criteria);
    {
        py::object na_args = tq::tuple_of({na});
        out += "NA = ";
        out += tq::utf8_strict(tq::steal(PyUnicode_Format(py::str("%d").ptr(), na_args.ptr())));
        out += '\n';
    }
    out += "evaluation = {\n";
    for (const py::object& g : crit) {
        append_repr(out, g);
        out += ": {\n";
        py::object row = tq::get_item(evaluation, g);
        for (size_t i = 0; i < keys.size(); ++i) {
            py::object v = tq::get_item(row, keys[i]);
            if (prec >= 0) {
                // Exactly what "%.Nf" % v gives: the real value of v, fixed
                // point, correctly rounded; inf and nan as the interpreter
                // writes them.
                double d = PyFloat_AsDouble(v.ptr());
                if (d == -1.0 && PyErr_Occurred()) tq::throw_error();
                char* s = PyOS_double_to_string(d, 'f', prec, 0, nullptr);
                if (!s) tq::throw_error();
                out += key_text[i];
                out += ':';
                out += s;
                PyMem_Free(s);
                out += ",\n";
            } else {
                py::object pair = tq::tuple_of({keys[i], v});
                out += tq::utf8_strict(tq::steal(PyUnicode_Format(fmt.ptr(), pair.ptr())));
                out += '\n';
            }
        }
        out += "},\n";
    }
    out += "}\n";

    // The file is text in the interpreter's default encoding.
    py::object enc = default_encoding();
    py::object target = tq::steal(PyNumber_Add(name.ptr(), py::str(".py").ptr()));
    py::object target_bytes = tq::steal(PyUnicode_EncodeFSDefault(target.ptr()));
    std::string target_path(PyBytes_AS_STRING(target_bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(target_bytes.ptr())));
    py::object codec_name = tq::get_attr(tq::call_method_with(tq::import("codecs"), "lookup", {enc}), "name");
    if (std::string(tq::utf8_strict(codec_name)) == "utf-8") {
        tq::write_file_atomically(target_path, target, out.data(), out.size(), true);
    } else {
        py::object s = tq::steal(PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "strict"));
        std::string().swap(out);
        const std::string codec(tq::utf8_strict(enc));
        py::object b = tq::steal(PyUnicode_AsEncodedString(s.ptr(), codec.c_str(), "strict"));
        tq::write_file_atomically(target_path, target, PyBytes_AS_STRING(b.ptr()),
                                  static_cast<size_t>(PyBytes_GET_SIZE(b.ptr())), true);
    }
    return py::none();
}

}  // namespace quillet
