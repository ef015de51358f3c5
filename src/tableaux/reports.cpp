// Printed reports of a tableau: the criteria and the performance table.
//
// The text goes to sys.stdout exactly as a sequence of print() calls would
// write it; it is gathered in large pieces and written out also when the
// report stops at an error, so a failing report leaves on the stream what it
// had printed up to the failure.
#include "items.hpp"
#include "tableau.hpp"

#include <cmath>
#include <cstdio>

namespace quillet {

namespace {

namespace it = items;

// ---------------------------------------------------------------------------
// showCriteria

// The switches are the caller's objects: each is tested for truth where it
// decides something, IntegerWeights at the weight line and Debug at each
// threshold, so that a switch whose truth test fails fails only there.
void criterion_block(std::string& out, py::handle g, py::handle rec, py::handle objectives, bool have_objectives,
                     py::handle integer_weights, py::handle weight_sum, py::handle debug) {
    // Name: "<objective name>/" (when the objective can be found) followed by
    // the criterion's own name (when it is text).
    py::object composed = py::str("");
    if (have_objectives)
        tq::succeeds([&] {
            py::object objective = tq::get_item(objectives, tq::get_item(rec, "objective"));
            composed = tq::percent(py::str("%s/"), tq::get_item(objective, "name"));
        });
    tq::succeeds([&] {
        py::object own = tq::get_item(rec, "name");
        if (PyUnicode_Check(own.ptr())) composed = tq::steal(PyUnicode_Concat(composed.ptr(), own.ptr()));
    });
    it::append_str(out, g);
    out.push_back(' ');
    it::append_repr(out, composed);
    out.push_back('\n');

    tq::succeeds([&] {
        py::object line = tq::percent(py::str("Random generator:  %s"), tq::get_item(rec, "randomMode"));
        it::append_str(out, line);
        out.push_back('\n');
    });

    py::object scale = tq::get_item(rec, "scale");
    out.append("  Scale = ");
    it::append_str(out, scale);
    out.push_back('\n');

    py::object line;
    if (tq::to_bool(integer_weights)) {
        line = tq::percent(py::str("  Weight = %d "), tq::get_item(rec, "weight"));
    } else {
        py::object weight = tq::get_item(rec, "weight");
        py::object share = tq::steal(PyNumber_TrueDivide(weight.ptr(), weight_sum.ptr()));
        line = tq::percent(py::str("  Weight = %.3f "), share);
    }
    it::append_str(out, line);
    out.push_back('\n');

    // All formulas of the criterion on one line, each followed by a blank;
    // the line end below closes it.  A failure, the truth test of Debug
    // included, ends the formulas silently; what they printed stays.
    tq::succeeds([&] {
        py::object thresholds = tq::get_item(rec, "thresholds");
        py::object kinds = tq::list_of(thresholds);
        py::str f2(".2f");
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(kinds.ptr()); ++k) {
            py::handle th = PyList_GET_ITEM(kinds.ptr(), k);
            auto [a, b] = tq::pair_items(tq::get_item(thresholds, th));
            if (tq::to_bool(debug)) {
                // Item by item, as print() writes them.
                out.append("-->>> ");
                it::append_str(out, th);
                out.push_back(' ');
                it::append_str(out, a);
                out.push_back(' ');
                it::append_str(out, b);
                out.push_back('\n');
            }
            std::string formula = "  Threshold ";
            it::append_str(formula, th);
            formula.append(" : ");
            it::append_str(formula, tq::steal(PyObject_Format(a.ptr(), f2.ptr())));
            formula.append(" + ");
            it::append_str(formula, tq::steal(PyObject_Format(b.ptr(), f2.ptr())));
            formula.append("x ");
            out.append(formula);
        }
    });
    out.push_back('\n');
}

}  // namespace

TQ_METHOD(showCriteria, (IntegerWeights, True), (Alphabetic, False), (ByObjectives, True), (Debug, False)) {
    py::handle self = a[P::self];
    py::object criteria = tq::get_attr(self, "criteria");
    py::object objectives;
    bool by_objectives_off = false;
    if (!tq::succeeds([&] { objectives = tq::get_attr(self, "objectives"); })) by_objectives_off = true;
    const bool have_objectives = !by_objectives_off;

    it::Output out;
    it::run_report(out, [&] {
        out.text().append("*----  criteria -----*\n");
        py::object ckeys = tq::list_of(criteria);
        const Py_ssize_t nc = PyList_GET_SIZE(ckeys.ptr());

        py::object weight_sum = tq::new_int(0);
        for (Py_ssize_t i = 0; i < nc; ++i) {
            py::object w = tq::get_item(tq::get_item(criteria, PyList_GET_ITEM(ckeys.ptr(), i)), "weight");
            weight_sum = tq::steal(PyNumber_Add(weight_sum.ptr(), w.ptr()));
        }
        auto block = [&](py::handle g) {
            criterion_block(out.text(), g, tq::get_item(criteria, g), objectives, have_objectives, a[P::IntegerWeights],
                            weight_sum, a[P::Debug]);
            out.maybe_flush();
        };

        if (!by_objectives_off && tq::to_bool(a[P::ByObjectives])) {
            py::object keys = tq::list_of(tq::steal(PyObject_CallMethod(objectives.ptr(), "keys", nullptr)));
            py::str k_objective("objective");
            for (Py_ssize_t o = 0; o < PyList_GET_SIZE(keys.ptr()); ++o) {
                py::handle k = PyList_GET_ITEM(keys.ptr(), o);
                py::list members;
                for (Py_ssize_t i = 0; i < nc; ++i) {
                    py::handle g = PyList_GET_ITEM(ckeys.ptr(), i);
                    if (tq::compare(tq::get_item(tq::get_item(criteria, g), k_objective), k, Py_EQ)) members.append(g);
                }
                for (py::handle g : members) block(g);
            }
        } else {
            if (tq::to_bool(a[P::Alphabetic]) && PyList_Sort(ckeys.ptr()) < 0) tq::throw_error();
            for (Py_ssize_t i = 0; i < nc; ++i) block(PyList_GET_ITEM(ckeys.ptr(), i));
        }
    });
    return py::none();
}

// ---------------------------------------------------------------------------
// showPerformanceTableau

namespace {

// One performance cell: "% .<n>f " formatting of the value, then the
// separating blank.  Plain finite reals are formatted by the C library,
// whose correctly rounded fixed-point output (ties to even on exact halves)
// is the interpreter's own; every other value goes through the `%` operator.
struct CellFormat {
    py::object fmt;  // the number format, "% .2f " for 2 digits
    int digits = -1; // >= 0 when the C fast path applies

    void append(std::string& out, py::handle v) const {
        if (digits >= 0 && PyFloat_CheckExact(v.ptr())) {
            double d = PyFloat_AS_DOUBLE(v.ptr());
            if (std::isfinite(d)) {
                char buf[512];
                int n = std::snprintf(buf, sizeof buf, "% .*f  ", digits, d);
                if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
                    out.append(buf, static_cast<size_t>(n));
                    return;
                }
            }
        }
        it::append_str(out, tq::percent(fmt, v));
        out.push_back(' ');
    }
};

CellFormat number_format(py::handle ndigits) {
    CellFormat f;
    f.fmt = tq::percent(py::str("%% .%df "), ndigits);
    int64_t n;
    if (tq::exact_int64(ndigits.ptr(), n) && n >= 0 && n <= 100) f.digits = static_cast<int>(n);
    return f;
}

bool is_missing(py::handle v, py::handle NA) {
    if (v.ptr() == NA.ptr()) return true;
    int64_t na;
    if (PyFloat_CheckExact(v.ptr()) && tq::exact_int64(NA.ptr(), na) && std::llabs(na) < (1LL << 53))
        return PyFloat_AS_DOUBLE(v.ptr()) == static_cast<double>(na);
    return tq::compare(v, NA, Py_EQ);
}

// Appends prefix + str(o) + suffix, one printed text: nothing of it is
// written when str(o) fails.
void append_label(std::string& out, const char* prefix, py::handle o, const char* suffix) {
    std::string text = prefix;
    it::append_str(text, o);
    text.append(suffix);
    out.append(text);
}

// The action key of a window position, as the integer the records use.
py::object window_key(py::handle list, Py_ssize_t i) {
    py::object x = tq::steal(PySequence_GetItem(list.ptr(), i));
    return tq::int32_object(x);
}

}  // namespace

TQ_METHOD(showPerformanceTableau, (Transposed, False), (actionsSubset, None), (fromIndex, -1), (toIndex, -1),
          (Sorted, False), (ndigits, 2)) {
    py::handle self = a[P::self], subset = a[P::actionsSubset], ndigits = a[P::ndigits];
    const bool transposed = tq::to_bool(a[P::Transposed]);
    int32_t from = tq::to_int32(a[P::fromIndex]);
    int32_t to = tq::to_int32(a[P::toIndex]);
    const bool sorted = tq::to_bool(a[P::Sorted]);

    it::Output out;
    it::run_report(out, [&] {
        std::string& s = out.text();
        s.append("*----  performance tableau -----*\n");
        out.flush();
        py::object criteria = tq::get_attr(self, "criteria");
        py::object ckeys = tq::list_of(criteria);
        py::object NA = tq::get_attr(self, "NA");
        if (sorted && PyList_Sort(ckeys.ptr()) < 0) tq::throw_error();
        py::object akeys;
        if (tq::compare(subset, Py_None, Py_EQ)) {
            akeys = tq::list_of(tq::get_attr(self, "actions"));
            if (sorted && PyList_Sort(akeys.ptr()) < 0) tq::throw_error();
        } else {
            akeys = tq::list_of(subset);
        }
        const Py_ssize_t nc = PyList_GET_SIZE(ckeys.ptr());
        if (from == -1) from = 0;
        const int64_t end = to == -1 ? static_cast<int64_t>(PyList_GET_SIZE(akeys.ptr())) : to;

        py::object actions = tq::get_attr(self, "actions");
        py::object evaluation = tq::get_attr(self, "evaluation");
        py::str k_name("name"), k_weight("weight");

        // The rows of evaluation, in criterion-list order.
        std::vector<py::object> rows;
        auto row_of = [&](Py_ssize_t ci) -> py::handle {
            if (rows.empty()) rows.resize(static_cast<size_t>(nc));
            if (!rows[ci]) rows[ci] = tq::get_item(evaluation, PyList_GET_ITEM(ckeys.ptr(), ci));
            return rows[ci];
        };

        if (!transposed) {
            s.append("  Criteria|  ");
            for (Py_ssize_t ci = 0; ci < nc; ++ci) append_label(s, "'", PyList_GET_ITEM(ckeys.ptr(), ci), "'   ");
            s.append("\nActions\\  |  ");
            for (Py_ssize_t ci = 0; ci < nc; ++ci) {
                py::object w = tq::get_item(tq::get_item(criteria, PyList_GET_ITEM(ckeys.ptr(), ci)), k_weight);
                it::append_str(s, tq::percent(py::str("  %s   "), tq::steal(PyObject_Str(w.ptr()))));
                s.push_back(' ');
            }
            s.append("\n----------|-----------------------------------------\n");
            CellFormat cell = number_format(ndigits);
            for (int64_t i = from; i < end; ++i) {
                py::object x = window_key(akeys, static_cast<Py_ssize_t>(i));
                append_label(s, "   '", tq::get_item(tq::get_item(actions, x), k_name), "'   | ");
                for (Py_ssize_t ci = 0; ci < nc; ++ci) {
                    py::object v = tq::get_item(row_of(ci), x);
                    if (is_missing(v, NA)) s.append("  NA   ");
                    else cell.append(s, v);
                }
                s.push_back('\n');
                out.maybe_flush();
            }
        } else {
            s.append("criteria | weights | ");
            std::vector<py::object> keys;
            for (int64_t i = from; i < end; ++i) {
                py::object x = window_key(akeys, static_cast<Py_ssize_t>(i));
                append_label(s, "'", tq::get_item(tq::get_item(actions, x), k_name), "'   ");
                keys.push_back(std::move(x));
            }
            s.append("\n---------|-----------------------------------------\n");
            CellFormat cell = number_format(ndigits);
            for (Py_ssize_t ci = 0; ci < nc; ++ci) {
                py::handle g = PyList_GET_ITEM(ckeys.ptr(), ci);
                std::string label = "   '";
                it::append_str(label, g);
                label.append("'  |   ");
                append_label(label, "", tq::get_item(tq::get_item(criteria, g), k_weight), "   |  ");
                s.append(label);
                for (const py::object& x : keys) {
                    py::object v = tq::get_item(row_of(ci), x);
                    if (is_missing(v, NA)) s.append(" NA  ");
                    else cell.append(s, v);
                }
                s.push_back('\n');
                out.maybe_flush();
            }
        }
    });
    return py::none();
}

}  // namespace quillet
