// Size, determinateness, the printed description and the action listing of
// an integer outranking digraph, and its conversion to a decimal valuation.
#include "digraph.hpp"
#include "relation_matrix.hpp"

#include <numeric>
#include <unordered_map>

namespace bivalor {

namespace {

// ---- computeSize -----------------------------------------------------------

// The size from the relation read flat, for distinct exact int keys.  The
// relation is read here as the generic road reads it at its first pair (of
// two keys that cannot compare equal), so its read's error is the call's;
// `relation` keeps it for the generic road when the values are not plain.
bool size_flat(py::handle self, const py::list& keys, PyObject* med, py::object& relation, int64_t& size) {
    // A median that does not read as a 64-bit integer ends the flat road before anything of the
    // digraph is read. The same holds when the keys cannot be indexed: `relation` is still empty
    // then, and size_generic reads it itself.
    int64_t m;
    if (!tq::exact_int64(med, m)) return false;
    KeyIndex index;
    if (!index.build(borrowed_items(keys))) return false;
    const size_t n = index.size();
    // Set before the early exit, so a digraph with no action or a single one has size 0.
    size = 0;
    if (n < 2) return true;  // no pair: the relation is not read
    // Stored in the caller's object before the rows are examined. If a later step returns false,
    // size_generic continues with this same object and the attribute is not read a second time.
    relation = tq::get_attr(self, "relation");
    std::vector<py::object> rows;
    if (!row_objects(relation.ptr(), index, rows)) return false;
    // One row buffer of n values per slot: read_row overwrites the whole buffer for each row, so
    // two chunks running at the same time must never hold the same slot.
    const size_t maxSlots = max_row_threads();
    std::vector<std::vector<int32_t>> buffers(maxSlots, std::vector<int32_t>(n));
    auto count_rows = [&](size_t b, size_t e, size_t slot, int64_t& partial) {
        int32_t* row = buffers[slot].data();
        int64_t count = 0;
        for (size_t i = b; i < e; ++i) {
            if (!read_row(rows[i].ptr(), index, index.values()[i], row)) return false;
            // Rows and columns share one index, so position i in row i is the diagonal cell and is
            // left out. The test is strict: with med 0, the row {0, 5, 0, -3} at i = 0 adds 1,
            // since a value equal to the median does not count. `m` is 64-bit, so a median outside
            // the 32-bit range still compares correctly.
            for (size_t j = 0; j < n; ++j) count += (j != i && row[j] > m);
        }
        // Added only once the whole chunk has been read. A chunk that meets an unreadable row
        // returns false first, and its partial count is dropped.
        partial += count;
        return true;
    };
    std::vector<int64_t> counts;
    // On failure no partial count reaches `size`; the caller then counts all pairs again from zero
    // on the generic road.
    if (!partials_over_rows(n, n, maxSlots, count_rows, counts)) return false;
    size = std::accumulate(counts.begin(), counts.end(), int64_t{0});
    return true;
}

// The size on the host objects; `relation` is read at the first pair unless
// it was read already.
int64_t size_generic(py::handle self, const py::list& keys, py::handle med, py::object relation) {
    int64_t size = 0;
    const Py_ssize_t n = PyList_GET_SIZE(keys.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* x = PyList_GET_ITEM(keys.ptr(), i);
        for (Py_ssize_t j = 0; j < n; ++j) {
            PyObject* y = PyList_GET_ITEM(keys.ptr(), j);
            // The keys are compared by value and not by position, so two entries that compare
            // equal form no pair. The comparison gives -1 when a key's own comparison raises,
            // which has to be told apart from true before `ne` is used as a condition.
            int ne = PyObject_RichCompareBool(x, y, Py_NE);
            if (ne < 0) tq::throw_error();
            if (!ne) continue;
            // Read at most once, and not at all when no two keys differ, which agrees with the
            // early exit of size_flat for fewer than two keys.
            if (!relation) relation = tq::get_attr(self, "relation");
            py::object v = tq::get_item(tq::get_item(relation, x), y);
            int gt = PyObject_RichCompareBool(v.ptr(), med.ptr(), Py_GT);
            if (gt < 0) tq::throw_error();
            // `gt` is 0 or 1 here because the error value -1 has been thrown just above; without
            // that check a failed comparison would lower the count.
            size += gt;
        }
    }
    return size;
}

// ---- computeDeterminateness ------------------------------------------------

// Sum of |r - med| over the off-diagonal cells of a dict of dicts of ints.
// The rows are held: the signal handlers run between two chunks of the
// helpers' reading, and one that rebinds an entry of the relation drops the
// relation's reference to the row it replaces.
bool determinateness_flat(PyObject* relation, int32_t med, int64_t& sum) {
    // The walks below use PyDict_Next, which needs real dicts. Other mappings are left to
    // determinateness_generic, and `sum` is written only on success.
    if (!tq::has_dict_lookup(relation)) return false;
    std::vector<int32_t> rowKeys;
    std::vector<py::object> rows;
    Py_ssize_t pos = 0;
    PyObject *xk, *row;
    while (PyDict_Next(relation, &pos, &xk, &row)) {
        int32_t x;
        // All row keys and row types are checked in this first pass, before any summing starts, so
        // one unsuitable row sends the whole relation to the generic road.
        if (!tq::exact_int32(xk, x) || !tq::has_dict_lookup(row)) return false;
        rowKeys.push_back(x);
        rows.push_back(tq::borrow(row));
    }
    const size_t n = rows.size();
    auto sum_rows = [&](size_t b, size_t e, size_t, int64_t& partial) {
        int64_t acc = 0;
        for (size_t i = b; i < e; ++i) {
            const int32_t x = rowKeys[i];
            Py_ssize_t p = 0;
            PyObject *yk, *r;
            while (PyDict_Next(rows[i].ptr(), &p, &yk, &r)) {
                int32_t y, v;
                if (!tq::exact_int32(yk, y)) return false;
                // The diagonal is skipped before its value is read, so a diagonal entry that is no
                // 32-bit integer does not force the generic road. That road skips it at the same
                // point.
                if (x == y) continue;
                if (!tq::exact_int32(r, v)) return false;
                const int64_t d = static_cast<int64_t>(v) - med;
                // The generic road passes each difference through to_int32, so a difference
                // outside 32 bits is handed over to it. For example, v = 2000000000 with med =
                // -2000000000 gives 4000000000, above 2147483647.
                if (d < INT32_MIN || d > INT32_MAX) return false;
                // `d` is 64-bit, so negating the smallest 32-bit value gives 2147483648 without
                // overflow.
                acc += d < 0 ? -d : d;
            }
        }
        partial += acc;
        return true;
    };
    // The first row's length only tells partials_over_rows how wide the rows are. The sum does not
    // depend on it: sum_rows walks each row to its own end, whatever its length.
    const size_t cells = n == 0 ? 0 : static_cast<size_t>(PyDict_GET_SIZE(rows[0].ptr()));
    std::vector<int64_t> partials;
    if (!partials_over_rows(n, cells, max_row_threads(), sum_rows, partials)) return false;
    sum = std::accumulate(partials.begin(), partials.end(), int64_t{0});
    return true;
}

// Works through items() and indexing alone, so the relation and its rows may be any mappings that
// offer them. It starts from zero and takes nothing over from a flat attempt that gave up.
int64_t determinateness_generic(py::handle relation, int32_t med) {
    int64_t sum = 0;
    py::object m = tq::new_int(med);
    py::object rows = tq::steal(PyObject_CallMethod(relation.ptr(), "items", nullptr));
    for (py::handle entry : rows) {
        py::object pair = tq::borrow(entry);
        const int32_t x = tq::to_int32(tq::get_item(pair, tq::new_int(0)));
        py::object cells = tq::steal(PyObject_CallMethod(tq::get_item(pair, tq::new_int(1)).ptr(), "items", nullptr));
        for (py::handle cell : cells) {
            py::object c = tq::borrow(cell);
            const int32_t y = tq::to_int32(tq::get_item(c, tq::new_int(0)));
            if (x == y) continue;
            // The subtraction runs in the arithmetic of the stored value, and only the difference
            // has to fit 32 bits. A value of 3000000000 with med = 1000000000 is refused by the
            // flat road but counts here as 2000000000.
            py::object diff = tq::steal(PyNumber_Subtract(tq::get_item(c, tq::new_int(1)).ptr(), m.ptr()));
            const int64_t d = tq::to_int32(diff);
            sum += d < 0 ? -d : d;
        }
    }
    return sum;
}

// ---- convertValuation2Decimal ----------------------------------------------

// Decimal("%.2f" % v), shared between equal integer values (decimals are
// immutable).
class DecimalForm {
public:
    explicit DecimalForm(py::object decimal) : decimal_(std::move(decimal)) {}
    // Only values that read as exact 64-bit integers are cached; others are formatted anew at each
    // call. A relation with many cells but few distinct integers therefore builds one decimal per
    // distinct integer, and equal cells share the same object.
    py::object operator()(py::handle v) {
        int64_t k;
        if (tq::exact_int64(v.ptr(), k)) {
            auto it = cache_.find(k);
            if (it != cache_.end()) return it->second;
            py::object d = make(v);
            cache_.emplace(k, d);
            return d;
        }
        return make(v);
    }

private:
    // Going through the text fixes the number of decimal places: 7 becomes "7.00" and then
    // Decimal('7.00'), where Decimal(7) would carry no places.
    py::object make(py::handle v) {
        py::object text = tq::percent_one("%.2f", v);
        return tq::steal(PyObject_CallOneArg(decimal_.ptr(), text.ptr()));
    }
    py::object decimal_;
    std::unordered_map<long long, py::object> cache_;
};

// Converts the row in place, so the row object stays the same and whoever else holds it sees the
// decimals too.
void convert_row(py::handle row, DecimalForm& form) {
    if (tq::has_dict_lookup(row.ptr())) {
        // Replacing values while walking keeps the key set, which dicts allow.
        // The key and the value are held: converting the value may run code
        // of the data that changes the row.
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(row.ptr(), &pos, &k, &v)) {
            const py::object key = tq::borrow(k);
            const py::object value = tq::borrow(v);
            py::object d = form(value);
            if (PyDict_SetItem(row.ptr(), key.ptr(), d.ptr()) < 0) tq::throw_error();
        }
        return;
    }
    // The keys are copied into a list first, so that storing values does not disturb an iteration
    // over the row itself.
    py::object keys = tq::list_of(row);
    for (py::handle k : keys) {
        py::object d = form(tq::get_item(row, k));
        if (PyObject_SetItem(row.ptr(), k.ptr(), d.ptr()) < 0) tq::throw_error();
    }
}

}  // namespace

TQ_METHOD(computeSize) {
    py::handle self = a[P::self];
    py::object med = tq::get_item(tq::get_attr(self, "valuationdomain"), "med");
    py::list keys = tq::list_of(tq::get_attr(self, "actions"));
    int64_t size = 0;
    py::object relation;
    // When size_flat gives up after reading the relation, `relation` is already filled and is
    // passed on; when it gives up earlier, it is empty and size_generic reads it on demand.
    if (!size_flat(self, keys, med.ptr(), relation, size)) size = size_generic(self, keys, med, relation);
    return tq::new_int(size);
}

TQ_METHOD(computeDeterminateness) {
    py::handle self = a[P::self];
    py::object vd = tq::get_attr(self, "valuationdomain");
    const int32_t max = tq::to_int32(tq::get_item(vd, "max"));
    const int32_t med = tq::to_int32(tq::get_item(vd, "med"));
    py::object relation = tq::get_attr(self, "relation");
    const int32_t order = tq::to_int32(tq::get_attr(self, "order"));
    int64_t sum = 0;
    if (!determinateness_flat(relation.ptr(), med, sum)) sum = determinateness_generic(relation, med);
    // Computed in 64 bits: an order of 50000 gives 2499950000 pairs, more than a 32-bit integer
    // holds. The count comes from the `order` attribute and not from the cells visited, so a cell
    // absent from the relation weighs like one at the median. Orders 0 and 1 give no pair and
    // raise.
    const int64_t pairs = static_cast<int64_t>(order) * (static_cast<int64_t>(order) - 1);
    if (pairs == 0) tq::raise(PyExc_ZeroDivisionError, "float division");
    // The mean distance is kept in single precision.
    const float deter = static_cast<float>(static_cast<double>(sum) / static_cast<double>(pairs));
    if (max == med) tq::raise(PyExc_ZeroDivisionError, "float division");
    // The difference is taken in 64 bits before the conversion to double. Worked case: order 3,
    // med 0, max 10 and a sum of 30 give 6 pairs, a mean of 5.0 and a result of 5.0 / 10 * 100 =
    // 50.0.
    const double span = static_cast<double>(static_cast<int64_t>(max) - med);
    return host_float(static_cast<double>(deter) / span * 100.0);
}

// Gathers the lines in a list and joins them at the end; each carries its own newline. Size and
// determinateness are recomputed at each call through the object's methods, so printing a large
// digraph walks its relation twice.
TQ_METHOD(digraph_repr) {
    py::handle self = a[P::self];
    py::list lines;
    auto add = [&](py::object line) {
        if (PyList_Append(lines.ptr(), line.ptr()) < 0) tq::throw_error();
    };
    add(py::str("*------- Object instance description ------*\n"));
    // Taken from the object's actual type, so an instance of a derived class shows that class's
    // name.
    add(tq::percent_one("Instance class   : %s\n",
                tq::get_attr(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()))), "__name__")));
    add(tq::percent_one("Instance name    : %s\n", tq::get_attr(self, "name")));
    add(tq::percent_one("# Actions        : %d\n", tq::get_attr(self, "order")));
    const Py_ssize_t nc = PyObject_Length(tq::get_attr(self, "criteria").ptr());
    if (nc < 0) tq::throw_error();
    add(tq::percent_one("# Criteria       : %d\n", tq::new_int(nc)));
    add(tq::percent_one("Size             : %d\n", tq::call_method(self, "computeSize")));
    add(tq::percent_one("Determinateness  : %.3f\n", tq::call_method(self, "computeDeterminateness")));
    add(tq::percent_one("Valuation domain : %s\n", tq::get_attr(self, "valuationdomain")));
    // The run times are optional: an object without them is still described. All four entries are
    // fetched before the heading is added, so a missing one leaves no heading without its lines.
    tq::succeeds([&] {
        py::object total = tq::get_item(tq::get_attr(self, "runTimes"), "totalTime");
        py::object input = tq::get_item(tq::get_attr(self, "runTimes"), "dataInput");
        py::object relation = tq::get_item(tq::get_attr(self, "runTimes"), "computeRelation");
        py::object gamma = tq::get_item(tq::get_attr(self, "runTimes"), "gammaSets");
        add(py::str("----  Constructor run times (in sec.) ----\n"));
        add(tq::percent_one("Total time       : %.5f\n", total));
        add(tq::percent_one("Data input       : %.5f\n", input));
        add(tq::percent_one("Compute relation : %.5f\n", relation));
        add(tq::percent_one("Gamma sets       : %.5f\n", gamma));
        py::object threads;
        // A lambda because it may run twice. If the first attempt fails, nbrThreads is set to 1 on
        // the object and the line is built again, so describing a digraph can add this attribute
        // to it.
        auto threads_line = [&] { threads = tq::percent_one("# Threads        : %d\n", tq::get_attr(self, "nbrThreads")); };
        if (!tq::succeeds(threads_line)) {
            if (PyObject_SetAttrString(self.ptr(), "nbrThreads", tq::new_int(1).ptr()) < 0) tq::throw_error();
            threads_line();
        }
        add(threads);
    });
    // Listed last, so an nbrThreads attribute set just above already appears among the names.
    py::object names = tq::list_of(tq::get_attr(self, "__dict__"));
    add(tq::percent_one("Attributes       : %s\n", names));
    return tq::steal(PyUnicode_Join(py::str("").ptr(), lines.ptr()));
}

TQ_METHOD(showActions, (Alphabetic, False)) {
    py::handle self = a[P::self];
    tq::print("*----- show decision action --------------*");
    py::object actions = tq::get_attr(self, "actions");
    py::object order;
    // Alphabetic is tested for truth where the order is chosen, after the
    // header.
    if (tq::to_bool(a[P::Alphabetic])) {
        // The sort works on a separate list of the keys, so `actions` keeps its stored order. Keys
        // that cannot be compared with one another raise here, after the header has been printed.
        py::list keys = tq::list_of(actions);
        if (PyList_Sort(keys.ptr()) < 0) tq::throw_error();
        order = keys;
    } else {
        order = actions;
    }
    // The optional entries: a missing key prints nothing, other errors pass.
    auto optional = [](py::handle record, const char* key, py::object& out) {
        // A null result leaves a Python error pending. It must be dropped or thrown before the
        // next call into the interpreter, which is why the KeyError is cleared below before
        // returning false.
        PyObject* v = PyObject_GetItem(record.ptr(), py::str(key).ptr());
        if (v) {
            out = tq::steal(v);
            return true;
        }
        if (!tq::drop_error_if(PyExc_KeyError)) tq::throw_error();
        return false;
    };
    py::str key_label("key: "), short_name_label("  short name:"), name_label("  name:      "),
        comment_label("  comment:   ");
    py::object it = tq::steal(PyObject_GetIter(order.ptr()));
    while (PyObject* k = PyIter_Next(it.ptr())) {
        py::object x = tq::steal(k);
        // Fetched before the key is printed, so a failing look-up leaves no lone key line.
        py::object record = tq::get_item(actions, x);
        tq::print_items({key_label, x});
        py::object v;
        if (optional(record, "shortName", v)) tq::print_items({short_name_label, v});
        // Unlike the short name and the comment, the name is required: a record without it raises,
        // and the listing stops there.
        tq::print_items({name_label, tq::get_item(record, "name")});
        if (optional(record, "comment", v)) tq::print_items({comment_label, v});
        tq::print("");
    }
    // PyIter_Next returns null both at the end and on an error; only this check tells a finished
    // listing from an iteration that failed.
    if (PyErr_Occurred()) tq::throw_error();
    return py::none();
}

// Converts the valuation domain, then the relation, and changes the class last, so an error during
// the conversion leaves the object with its present class and methods.
TQ_METHOD(convertValuation2Decimal) {
    py::handle self = a[P::self];
    // One DecimalForm serves the domain and all rows, so a relation value equal to an integer
    // bound of the domain reuses that bound's decimal.
    DecimalForm form(tq::get_attr(tq::import("decimal"), "Decimal"));
    py::object vd = tq::get_attr(self, "valuationdomain");
    for (const char* k : {"min", "med", "max"}) {
        py::object d = form(tq::get_item(vd, k));
        if (PyObject_SetItem(vd.ptr(), py::str(k).ptr(), d.ptr()) < 0) tq::throw_error();
    }
    py::object relation = tq::get_attr(self, "relation");
    if (tq::has_dict_lookup(relation.ptr())) {
        Py_ssize_t pos = 0;
        PyObject *x, *row;
        // Each row held while it is converted: the conversion may run code of
        // the data that replaces it in the relation.
        while (PyDict_Next(relation.ptr(), &pos, &x, &row)) convert_row(tq::borrow(row), form);
    } else {
        // The keys are listed up front, so the rows can be fetched and changed without a live
        // iteration over the relation.
        py::object keys = tq::steal(PyObject_CallMethod(relation.ptr(), "keys", nullptr));
        py::list rows = tq::list_of(keys);
        for (py::handle x : rows) convert_row(tq::get_item(relation, x), form);
    }
    py::object cls = tq::get_attr(tq::import("ostravel"), "BipolarOutrankingDigraph");
    // Assigning __class__ keeps the object's identity and its attributes: existing references to
    // the digraph see the new class at once, and only the method look-up changes.
    if (PyObject_SetAttrString(self.ptr(), "__class__", cls.ptr()) < 0) tq::throw_error();
    return py::none();
}

}  // namespace bivalor
