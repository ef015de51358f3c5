// The printed and HTML views of a sorting: an action's category interval
// (showActionCategories, showActionsSortingResult), the category contents
// (showSorting, showHTMLSorting) and the sorting characteristics
// (showSortingCharacteristics).
//
// Each printed line is built once, as UTF-8, and written with one print.  In
// the HTML the texts that come from the data (category names, the action
// lists) are escaped as html.escape escapes them, with "'" written "&apos;".
#include "html_escape.hpp"
#include "page_file.hpp"
#include "sorting_results.hpp"

namespace morvane {

namespace {

// Shared by the file replacement and the browser address in showHTMLSorting, so that the page
// opened is the page written.
const char* const kSortingPage = "/tmp/sorting.html";

}  // namespace

// Finds the category interval of one action by a single walk over the ordered categories, moving
// the low and the high end independently. The credibility is the smaller of the two limits that
// fixed the ends. The tuple (action, low key, high key, credibility) is returned whether or not
// the line is printed.
TQ_METHOD(showActionCategories, (action), (Debug, False), (Comments, True), (Threading, False), (nbrOfCPUs, None)) {
    py::handle self = a[P::self];
    // The converted key, not the caller's object, is used for the look-ups in the record, for the
    // printed line and in the returned tuple.
    py::object x = tq::int32_object(a[P::action]);
    const bool debug = tq::to_bool(a[P::Debug]);
    const bool comments = tq::to_bool(a[P::Comments]);
    const bool threading = tq::to_bool(a[P::Threading]);
    py::handle cpus = a[P::nbrOfCPUs];

    py::object Med = tq::get_item(tq::get_attr(self, "valuationdomain"), "med");
    py::object sorting = tq::try_attr(self, "sorting");
    // Without a stored sorting, a record is computed for this action alone and not stored, since a
    // partial record left on the digraph would later be taken for the full one. The None default
    // of nbrOfCPUs becomes 1 because the called method converts it to an integer.
    if (!sorting) {
        py::object one = tq::new_int(1);
        sorting = tq::call_method_with(self, "computeSortingCharacteristics", {},
                            {{"action", x},
                             {"Comments", py::bool_(debug)},
                             {"Threading", py::bool_(threading)},
                             {"StoreSorting", py::bool_(false)},
                             {"nbrOfCPUs", cpus.is_none() ? py::handle(one) : cpus}});
    }
    PyObject* const kLow = tq::record_keys::low_limit();
    PyObject* const kHigh = tq::record_keys::not_high_limit();
    PyObject* const kMember = tq::record_keys::category_membership();

    py::object keys = tq::call_method(self, "orderedCategoryKeys");
    // Starting values for an action that no category moves: the interval then spans the whole
    // order, with the first category's low limit and the last one's high limit.
    py::object F = tq::get_index(keys, 0), L = tq::get_index(keys, -1);
    py::object lowLimit = tq::get_item(tq::get_item(tq::get_item(sorting, x), F), py::handle(kLow));
    py::object notHighLimit = tq::get_item(tq::get_item(tq::get_item(sorting, x), L), py::handle(kHigh));
    py::object low = F, high = L;

    py::object walk = tq::steal(PyObject_GetIter(tq::call_method(self, "orderedCategoryKeys").ptr()));
    while (PyObject* ck = PyIter_Next(walk.ptr())) {
        py::object c = tq::steal(ck);
        py::object rec = tq::get_item(tq::get_item(sorting, x), c);
        // Membership equal to med is enough to be looked at, but a limit must be strictly above
        // med to move an end. Example, lower-closed, values from -100 to 100, med 0, with r(x,
        // 1-m) = 100, r(x, 2-m) = 40, r(x, 3-m) = 0: category 1 has membership -40 and is skipped;
        // category 2 has limits 40 and 0 and sets low; category 3 has limits 0 and 100 and sets
        // high. The result is 2 to 3 with credibility 40.
        if (!tq::compare(tq::get_item(rec, py::handle(kMember)), Med, Py_GE)) continue;
        py::object lo = tq::get_item(rec, py::handle(kLow));
        if (tq::compare(lo, Med, Py_GT)) {
            lowLimit = lo;
            low = c;
        }
        py::object hi = tq::get_item(rec, py::handle(kHigh));
        if (tq::compare(hi, Med, Py_GT)) {
            notHighLimit = hi;
            high = c;
        }
        if (debug) {
            py::list pair;
            pair.append(low);
            pair.append(high);
            tq::print_items({x, c, rec, pair});
        }
    }
    // PyIter_Next returns null both at the end and on an error, so only this check keeps a broken
    // walk from passing for a finished one.
    if (PyErr_Occurred()) tq::throw_error();
    py::object credibility = tq::compare(notHighLimit, lowLimit, Py_LT) ? notHighLimit : lowLimit;
    if (comments) {
        py::object categories = tq::get_attr(self, "categories");
        std::string line = tq::text_of(tq::get_item(tq::get_item(categories, low), "name"));
        line += " - ";
        line += tq::text_of(tq::get_item(tq::get_item(categories, high), "name"));
        line += ": " + tq::text_of(x) + " with credibility: " + two_decimals(credibility) + " = min(" +
                two_decimals(lowLimit) + "," + two_decimals(notHighLimit) + ")";
        tq::print(line);
    }
    return tq::steal(PyTuple_Pack(4, x.ptr(), low.ptr(), high.ptr(), credibility.ptr()));
}

// Prints one line per action through showActionCategories, whose Comments default is True; the
// returned tuples are dropped. Without a stored sorting, each of these calls computes its own
// record.
TQ_METHOD(showActionsSortingResult, (actionSubset, None), (Debug, False)) {
    py::handle self = a[P::self];
    const bool debug = tq::to_bool(a[P::Debug]);
    py::handle subset = a[P::actionSubset];
    py::object actions;
    if (subset.is_none()) {
        actions = tq::steal(PySequence_List(tq::call_method_with(self, "getActionsKeys", {}, {}).ptr()));
        // The keys come from a set, so they are sorted to give a fixed order; a subset given by
        // the caller keeps the order that flatten returns.
        if (PyList_Sort(actions.ptr()) < 0) tq::throw_error();
    } else {
        py::object flatten = tq::lookup_global(a.module(), "flatten");
        actions = tq::steal(PyObject_CallOneArg(flatten.ptr(), subset.ptr()));
    }
    tq::print("Quantiles sorting result per decision action");
    py::object it = tq::steal(PyObject_GetIter(actions.ptr()));
    while (PyObject* xk = PyIter_Next(it.ptr())) {
        py::object x = tq::steal(xk);
        tq::call_method_with(self, "showActionCategories", {x}, {{"Debug", py::bool_(debug)}});
    }
    if (PyErr_Occurred()) tq::throw_error();
    return py::none();
}

// The text report is printed in both cases; isReturningHTML only adds the same rows as a table,
// returned as a string, where the plain call returns None.
TQ_METHOD(showSorting, (Reverse, True), (isReturningHTML, False), (Debug, False)) {
    py::handle self = a[P::self];
    const bool reverse = tq::to_bool(a[P::Reverse]);
    const bool html = tq::to_bool(a[P::isReturningHTML]);
    tq::to_bool(a[P::Debug]);  // no effect on the report

    py::object contents = tq::try_attr(self, "categoryContent");
    if (!contents) contents = tq::call_method_with(self, "computeCategoryContents", {}, {{"StoreSorting", py::bool_(true)}});
    py::object order = tq::call_method_with(self, "orderedCategoryKeys", {}, {{"Reverse", py::bool_(reverse)}});
    const char* const direction = reverse ? "descending" : "ascending";
    tq::print(std::string("\n*--- Sorting results in ") + direction + " order ---*\n");
    std::string page;
    if (html) {
        page = std::string("<h2>Sorting results in ") + direction + " order</h2>";
        page += "<table style=\"background-color:White;\" border=\"1\"><tr bgcolor=\"#9acd32\"><th>Categories</th>"
                "<th>Assorting</th></tr>";
    }
    py::object categories = tq::get_attr(self, "categories");
    py::object text_format = py::str("%s");
    py::object it = tq::steal(PyObject_GetIter(order.ptr()));
    while (PyObject* ck = PyIter_Next(it.ptr())) {
        py::object c = tq::steal(ck);
        py::object name = tq::get_item(tq::get_item(categories, c), "name");
        const std::string label = tq::utf8_lossless(tq::percent(text_format, name));
        const std::string members = tq::text_of(tq::get_item(contents, c));
        tq::print(label + ": \t " + members);
        if (html) {
            // Only the page gets the escaped copies; the line printed above keeps the texts as
            // they are.
            page += "<tr><td bgcolor=\"#FFF79B\">" + tq::html_escaped(label) + "</td>";
            page += "<td>" + tq::html_escaped(members) + "</td></tr>";
        }
    }
    if (PyErr_Occurred()) tq::throw_error();
    if (!html) return py::none();
    page += "</table>";
    return tq::from_utf8_lossless(page);
}

// The table comes from showSorting, so the text report is printed as well. The browser is sent to
// the page last, after the new content has been written.
TQ_METHOD(showHTMLSorting, (Reverse, True)) {
    py::handle self = a[P::self];
    const bool reverse = tq::to_bool(a[P::Reverse]);
    py::object webbrowser = tq::import("webbrowser");
    // The page goes to a fresh private file beside it, renamed over the page
    // once complete: whatever stands at the fixed name (a symbolic link
    // included) is replaced, never written through, and a failure leaves the
    // earlier page as it was.
    tq::PageFile file = tq::PageFile::replacing(kSortingPage);
    py::object page = tq::call_method_with(self, "showSorting", {}, {{"Reverse", py::bool_(reverse)}, {"isReturningHTML", py::bool_(true)}});
    file.write(page);
    tq::call_method_with(webbrowser, "open_new", {py::str(std::string("file://") + kSortingPage)});
    return py::none();
}

TQ_METHOD(showSortingCharacteristics, (action, None)) {
    py::handle self = a[P::self];
    py::handle action = a[P::action];
    py::object sorting = tq::try_attr(self, "sorting");
    // Despite StoreSorting, computeSortingCharacteristics stores the record only when action is
    // None; for a single action it serves this call alone.
    if (!sorting)
        sorting = tq::call_method_with(self, "computeSortingCharacteristics", {},
                            {{"action", action}, {"StoreSorting", py::bool_(true)}});
    // Given the same action as the computation above, so that each key asked for has its row in a
    // freshly computed record.
    py::object actions = tq::call_method_with(self, "getActionsKeys", {action}, {});
    py::object order = tq::call_method(self, "orderedCategoryKeys");
    py::object flag =
        tq::or_nothing([&] { return tq::get_item(tq::get_attr(self, "criteriaCategoryLimits"), "LowerClosed"); });
    // Only a missing flag falls back to lower-closed; the truth test stands outside or_nothing, so
    // its error is passed on.
    const bool lowerClosed = flag ? tq::to_bool(flag) : true;
    tq::print(lowerClosed ? "x  in  K_k\t r(x >= m_k)\t r(x < M_k)\t r(x in K_k)"
                          : "x  in  K_k\t r(m_k < x)\t r(M_k >= x)\t r(x in K_k)");

    const std::vector<py::object> cats = tq::key_list(order);
    py::object categories = tq::get_attr(self, "categories");
    PyObject* const kLow = tq::record_keys::low_limit();
    PyObject* const kHigh = tq::record_keys::not_high_limit();
    PyObject* const kMember = tq::record_keys::category_membership();
    py::object it = tq::steal(PyObject_GetIter(actions.ptr()));
    while (PyObject* xk = PyIter_Next(it.ptr())) {
        py::object x = tq::steal(xk);
        const std::string xs = tq::text_of(x);
        py::object row = tq::get_item(sorting, x);
        for (const auto& c : cats) {
            py::object rec = tq::get_item(row, c);
            py::object cat = tq::get_item(categories, c);
            // These limits belong to the category's own entry and name its bounds; the figures
            // that follow come from the action's record.
            std::string line = xs + " in " + tq::text_of(tq::get_item(cat, "lowLimit")) + " - " +
                               tq::text_of(tq::get_item(cat, "highLimit")) + "\t ";
            line += two_decimals(tq::get_item(rec, py::handle(kLow))) + "\t\t " +
                    two_decimals(tq::get_item(rec, py::handle(kHigh))) + "\t\t " +
                    two_decimals(tq::get_item(rec, py::handle(kMember)));
            tq::print(line);
        }
        tq::print("");
        tq::check_signals();
    }
    if (PyErr_Occurred()) tq::throw_error();
    return py::none();
}

}  // namespace morvane
