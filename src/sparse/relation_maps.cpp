// The text and HTML relation maps of a sparse digraph: the relation between
// the actions of a window of `boostedRanking`, rows and columns in ranking
// order, each cell showing the value band of relation(row, column).
//
// Each cell asks the relation once (it has no side effects, so once is what
// any number of asks would show); where the object answers with one of the
// classes' own methods the cells are read flat from the object's arrays
// (WindowRelation), any other cell through the object's `relation`.  Each
// action's name is read and escaped once and each row is built as one text.
//
// In the page, texts from the data (action names, the title, the relation's
// name, the ranking rule) are HTML-escaped; the symbols are the caller's
// HTML and stay as they are.  showHTMLRelationMap removes the new file when
// the page cannot be built or written, so no empty or partial page stays.
#include "html_escape.hpp"
#include "page_file.hpp"
#include "sparse.hpp"
#include "window_relation.hpp"

#include <string>
#include <vector>

namespace lentivo {

namespace {

// The five value bands, numbered as the page's symbol entries.
enum Band : uint8_t { kCertainlyValid = 0, kValid = 1, kIndeterminate = 2, kInvalid = 3, kCertainlyInvalid = 4, kNone };
enum Bound : uint8_t { kMax, kMed, kMin };

// The tests of a map, tried in order; the first that holds gives the band.
struct Test {
    int op;
    Bound bound;
    Band band;
};
struct BandRule {
    Test tests[5];
    size_t count;
    Band otherwise;
};

// Text map: the maximum, the minimum, above, at and below the median; a value
// that passes none of them (one that compares false with all) shows nothing.
constexpr BandRule kTextRule{{{Py_EQ, kMax, kCertainlyValid},
                              {Py_EQ, kMin, kCertainlyInvalid},
                              {Py_GT, kMed, kValid},
                              {Py_EQ, kMed, kIndeterminate},
                              {Py_LT, kMed, kInvalid}},
                             5,
                             kNone};
// Page: the maximum, above the median, the minimum, below the median, and
// indeterminate for anything else.
constexpr BandRule kPageRule{{{Py_EQ, kMax, kCertainlyValid},
                              {Py_GT, kMed, kValid},
                              {Py_EQ, kMin, kCertainlyInvalid},
                              {Py_LT, kMed, kInvalid},
                              {}},
                             4,
                             kIndeterminate};

bool holds(int op, int64_t v, int64_t bound) {
    switch (op) {
        case Py_EQ: return v == bound;
        case Py_GT: return v > bound;
        default: return v < bound;
    }
}

// The band of each cell of the window, in the order of a map's tests.
class Cells {
public:
    Cells(py::handle self, py::handle relation, py::handle keys, const BandRule& rule, int32_t max, int32_t med,
          int32_t min)
        : relation_(tq::borrow(relation)), keys_(keys.ptr()), rule_(rule) {
        bound_[kMax] = max;
        bound_[kMed] = med;
        bound_[kMin] = min;
        for (int b = 0; b < 3; ++b) boundObject_[b] = tq::new_int(bound_[b]);
        flat_ = view_.build(self, keys);
    }

    size_t size() const { return static_cast<size_t>(PyList_GET_SIZE(keys_)); }

    // The band of relation(keys[i], keys[j]).
    Band at(size_t i, size_t j) {
        int32_t v;
        if (flat_ && view_.value(i, j, v)) return of_int(v);
        PyObject* args[2] = {key(i), key(j)};
        py::object r = tq::steal(PyObject_Vectorcall(relation_.ptr(), args, 2, nullptr));
        return of_object(r.ptr());
    }

private:
    PyObject* key(size_t i) const { return PyList_GET_ITEM(keys_, static_cast<Py_ssize_t>(i)); }

    Band of_int(int64_t v) const {
        for (size_t t = 0; t < rule_.count; ++t)
            if (holds(rule_.tests[t].op, v, bound_[rule_.tests[t].bound])) return rule_.tests[t].band;
        return rule_.otherwise;
    }

    // `if v == Max: ... elif ...` with the interpreter's comparisons.
    Band of_object(PyObject* v) const {
        int64_t x;
        if (tq::exact_int64(v, x)) return of_int(x);
        for (size_t t = 0; t < rule_.count; ++t) {
            PyObject* r = PyObject_RichCompare(v, boundObject_[rule_.tests[t].bound].ptr(), rule_.tests[t].op);
            if (!r) tq::throw_error();
            const int truth = PyObject_IsTrue(r);
            Py_DECREF(r);
            if (truth < 0) tq::throw_error();
            if (truth) return rule_.tests[t].band;
        }
        return rule_.otherwise;
    }

    py::object relation_;
    PyObject* keys_;
    const BandRule& rule_;
    int32_t bound_[3];
    py::object boundObject_[3];
    WindowRelation view_;
    bool flat_ = false;
};

// boostedRanking[fromIndex:toIndex] as a list of our own, toIndex 0 standing
// for the end: the bounds act as a slice's, so negative ones count from the
// end and the window may be empty.
py::object window_keys(py::handle self, int32_t fromIndex, int32_t toIndex) {
    py::object ranking = tq::get_attr(self, "boostedRanking");
    Py_ssize_t to = toIndex;
    if (to == 0) {
        to = PyObject_Length(ranking.ptr());
        if (to < 0) tq::throw_error();
    }
    py::object start = tq::new_int(fromIndex), stop = tq::new_int(to);
    py::object slice = tq::steal(PySlice_New(start.ptr(), stop.ptr(), nullptr));
    py::object items = tq::steal(PyObject_GetItem(ranking.ptr(), slice.ptr()));
    return tq::steal(PySequence_List(items.ptr()));
}

// The text of each band's symbol, read at the first cell (or legend row) that
// needs the band: the text map's default symbols or the symbol of the band's
// key in the caller's mapping (a str, as the row text takes it), or the
// page's entry 0 to 4 of the caller's sequence in its text form.
class Symbols {
public:
    enum class From { TextDefaults, TextMapping, PageSequence };
    Symbols(From from, py::handle source) : from_(from), source_(source) {}

    const std::string& of(Band band) {
        if (!loaded_[band]) {
            text_[band] = read(band);
            loaded_[band] = true;
        }
        return text_[band];
    }

private:
    std::string read(Band band) const {
        static const char* const kDefault[5] = {"\u252c", "+", " ", "-", "\u2534"};
        static const char* const kKey[5] = {"max", "positive", "median", "negative", "min"};
        switch (from_) {
            case From::TextDefaults: return kDefault[band];
            case From::PageSequence: return tq::text_of(tq::get_index(source_, band));
            case From::TextMapping: break;
        }
        py::object symbol = tq::get_item(source_, kKey[band]);
        if (!PyUnicode_Check(symbol.ptr())) {
            // As `row += symbol` refuses it.
            PyErr_Format(PyExc_TypeError, "can only concatenate str (not \"%.200s\") to str",
                         Py_TYPE(symbol.ptr())->tp_name);
            tq::throw_error();
        }
        return tq::utf8_lossless(symbol);
    }

    From from_;
    py::handle source_;
    std::string text_[5];
    bool loaded_[5] = {false, false, false, false, false};
};

}  // namespace

TQ_METHOD(showRelationMap, (fromIndex, 0), (toIndex, 0), (symbols, None)) {
    py::handle self = a[P::self];
    const int32_t fromIndex = tq::to_int32(a[P::fromIndex]);
    const int32_t toIndex = tq::to_int32(a[P::toIndex]);
    const bool defaults = tq::equals(a[P::symbols], py::none());
    Symbols symbols(defaults ? Symbols::From::TextDefaults : Symbols::From::TextMapping, a[P::symbols]);
    py::object relation = tq::get_attr(self, "relation");
    py::object vd = tq::get_attr(self, "valuationdomain");
    const int32_t Max = tq::to_int32(tq::get_item(vd, "max"));
    const int32_t Med = tq::to_int32(tq::get_item(vd, "med"));
    const int32_t Min = tq::to_int32(tq::get_item(vd, "min"));
    py::object keys = window_keys(self, fromIndex, toIndex);
    Cells cells(self, relation, keys, kTextRule, Max, Med, Min);
    const size_t n = cells.size();
    std::string row;
    for (size_t i = 0; i < n; ++i) {
        row.clear();
        for (size_t j = 0; j < n; ++j) {
            const Band band = cells.at(i, j);
            if (band != kNone) row += symbols.of(band);
        }
        tq::print(row);
        tq::check_signals();
    }
    py::object rule = tq::get_attr(self, "componentRankingRule");
    tq::print(tq::text_of(tq::percent(py::str("Component ranking rule: %s"), tq::tuple_of({rule}))));
    return py::none();
}

// ---- HTML map ------------------------------------------------------------------

namespace {

std::string escaped_text(py::handle value) { return tq::html_escaped(tq::text_of(value)); }

// The fragment of a cell: its opening and closing around the symbol.
struct CellMarkup {
    const char* open;
    const char* close;
};
constexpr CellMarkup kColoredCell[5] = {
    {"<td bgcolor=\"#66ff66\"><b>", "</b></td>\n"},
    {"<td bgcolor=\"#ddffdd\">", "</td>"},
    {"<td class=\"na\">", "</td>\n"},
    {"<td bgcolor=\"#ffdddd\">", "</td>\n"},
    {"<td bgcolor=\"#ff6666\"><b>", "</b></td\n>"},
};
constexpr CellMarkup kPlainCell[5] = {
    {"<td><b>", "</b></td>\n"}, {"<td>", "</td>\n"}, {"<td>", "</td>\n"}, {"<td>", "</td>\n"}, {"<td><b>", "</b></td>\n"},
};
constexpr CellMarkup kColoredLegend[5] = {
    {"<tr><td bgcolor=\"#66ff66\" align=\"center\">", "</td><td>certainly valid</td></tr>\n"},
    {"<tr><td bgcolor=\"#ddffdd\" align=\"center\">", "</td><td>valid</td></tr>\n"},
    {"<tr><td>", "</td><td>indeterminate</td></tr>\n"},
    {"<tr><td bgcolor=\"#ffdddd\" align=\"center\">", "</td><td>invalid</td></tr>\n"},
    {"<tr><td bgcolor=\"#ff6666\" align=\"center\">", "</td><td>certainly invalid</td></tr>\n"},
};
constexpr CellMarkup kPlainLegend[5] = {
    {"<tr><td align=\"center\">", "</td><td>certainly valid</td></tr>\n"},
    {"<tr><td align=\"center\">", "</td><td>valid</td></tr>\n"},
    {"<tr><td align=\"center\">", "</td><td>indeterminate</td></tr>\n"},
    {"<tr><td align=\"center\">", "</td><td>invalid</td></tr>\n"},
    {"<tr><td align=\"center\">", "</td><td>certainly invalid</td></tr>\n"},
};

}  // namespace

// The default symbol lists of the two page methods are built once, one list
// object per method, and never changed.
TQ_METHOD(htmlRelationMap, (fromIndex, 0), (toIndex, 0), (tableTitle, "Sparse Relation Map"),
          (relationName, "r(x R y)"), (symbols, ["+", "&middot;", "&nbsp;", "-", "_"]), (Colored, True),
          (ContentCentered, True)) {
    py::handle self = a[P::self];
    const int32_t fromIndex = tq::to_int32(a[P::fromIndex]);
    const int32_t toIndex = tq::to_int32(a[P::toIndex]);
    const bool colored = tq::to_bool(a[P::Colored]);
    const bool centered = tq::to_bool(a[P::ContentCentered]);
    py::object vd = tq::get_attr(self, "valuationdomain");
    const int32_t Med = tq::to_int32(tq::get_item(vd, "med"));
    const int32_t Min = tq::to_int32(tq::get_item(vd, "min"));
    const int32_t Max = tq::to_int32(tq::get_item(vd, "max"));
    py::object keys = window_keys(self, fromIndex, toIndex);
    const size_t n = static_cast<size_t>(PyList_GET_SIZE(keys.ptr()));
    // Each shown action's name, read and escaped once for its column and its row.
    std::vector<std::string> names;
    names.reserve(n);
    {
        py::object actions = tq::get_attr(self, "actions");
        for (size_t i = 0; i < n; ++i) {
            py::handle key = PyList_GET_ITEM(keys.ptr(), static_cast<Py_ssize_t>(i));
            names.push_back(escaped_text(tq::get_item(tq::get_item(actions, key), "name")));
        }
    }
    Symbols symbols(Symbols::From::PageSequence, a[P::symbols]);

    std::string page = "<!DOCTYPE html><html><head>\n<meta charset=\"UTF-8\">\n<title>Tarquell relation map</title>\n"
                       "<style type=\"text/css\">\n";
    if (centered) page += "td {text-align: center;}\n";
    page += "td.na {color: rgb(192,192,192);}\n</style>\n</head>\n<body>\n";
    page += "<h1>" + escaped_text(a[P::tableTitle]) + "</h1>";
    page += "<h2>Component ranking rule: " + escaped_text(tq::get_attr(self, "componentRankingRule")) + "</h2>";
    page += "<table border=\"0\">\n";
    const std::string relationName = escaped_text(a[P::relationName]);
    page += colored ? "<tr bgcolor=\"#9acd32\"><th>" + relationName + "</th>\n" : "<tr><th>" + relationName + "</th>";
    const char* headingOpen = colored ? "<th bgcolor=\"#FFF79B\">" : "<th>";
    for (const std::string& name : names) {
        page += headingOpen;
        page += name;
        page += colored ? "</th>\n" : "</th\n>";
    }
    page += "</tr>\n";

    py::object relation = tq::get_attr(self, "relation");
    Cells cells(self, relation, keys, kPageRule, Max, Med, Min);
    const CellMarkup* cell = colored ? kColoredCell : kPlainCell;
    std::string row;
    for (size_t i = 0; i < n; ++i) {
        row = "<tr>";
        row += headingOpen;
        row += names[i];
        row += "</th>\n";
        for (size_t j = 0; j < n; ++j) {
            const Band band = cells.at(i, j);
            row += cell[band].open;
            row += symbols.of(band);
            row += cell[band].close;
        }
        row += "</tr>";
        page += row;
        tq::check_signals();
    }
    page += "</table>\n<span style=\"font-size: 75%\">\n";
    page += "<table border=\"1\"><tr><th colspan=\"2\"><i>Semantics</i></th></tr>\n";
    const CellMarkup* legend = colored ? kColoredLegend : kPlainLegend;
    for (int b = kCertainlyValid; b <= kCertainlyInvalid; ++b) {
        page += legend[b].open;
        page += symbols.of(static_cast<Band>(b));
        page += legend[b].close;
    }
    page += "</table>\n</span>\n</body>\n</html>\n";
    return tq::from_utf8_lossless(page);
}

TQ_METHOD(showHTMLRelationMap, (fromIndex, 0), (toIndex, 0), (Colored, True), (tableTitle, "Sparse Relation Map"),
          (relationName, "r(x S y)"), (symbols, ["+", "&middot;", "&nbsp;", "&#150;", "&#151"])) {
    py::handle self = a[P::self];
    py::object fromIndex = tq::int32_object(a[P::fromIndex]);
    py::object toIndex = tq::int32_object(a[P::toIndex]);
    py::object colored = py::bool_(tq::to_bool(a[P::Colored]));

    // A new, uniquely named file in the working directory, removed again
    // when the page fails.
    tq::PageFile file = tq::PageFile::fresh({{"encoding", py::str("utf-8")}, {"newline", py::str("")}});
    py::object page = tq::call_method_with(self, "_htmlRelationMap", {},
                                           {{"fromIndex", fromIndex},
                                            {"toIndex", toIndex},
                                            {"Colored", colored},
                                            {"tableTitle", a[P::tableTitle]},
                                            {"symbols", a[P::symbols]},
                                            {"ContentCentered", py::bool_(true)},
                                            {"relationName", a[P::relationName]}});
    file.write(page);
    py::object path_type = tq::get_attr(tq::import("pathlib"), "Path");
    py::object uri = tq::call_method(tq::call_with(path_type, {file.name()}), "as_uri");
    py::object open_new = tq::get_attr(tq::import("webbrowser"), "open_new");
    tq::steal(PyObject_CallOneArg(open_new.ptr(), uri.ptr()));
    return py::none();
}

}  // namespace lentivo
