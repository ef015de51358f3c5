// showShort: the short report of a sparse digraph object, printed (console
// form) or appended to a text file (file form), with its own labels in each
// form.
#include "construction.hpp"
#include "path_like.hpp"

namespace lentivo::construction {

namespace {

// Where the lines go: printed, or written to the open report file.
struct Sink {
    // The console is marked by a null pointer, which a default-constructed py::object holds and
    // which both put() and report() test. A Python None stored here is a non-null object and would
    // be taken for a file.
    py::object file;  // none: the console
    // write() adds no line end, which is why the file formats in report() carry their own "\n"
    // while the console formats have none.
    void put(py::handle text) const {
        if (file)
            tq::call_method_with(file, "write", {text});
        else
            tq::print(tq::utf8_lossless(text));  // the stream decides what it can encode
    }
};

// The two labels of one fact differ in wording and padding, so each line keeps both formats side
// by side. The helper that picks one does not check for null: an entry whose console format is
// nullptr has to be guarded by toFile at its call, as the size line is.
struct Line {
    const char* console;  // nullptr: the file form only
    const char* file;
};

// Reads each value from the Python object just before its line goes out, so a missing attribute or
// key raises with the earlier lines already delivered. The arguments of a line are evaluated
// first, hence the failing line itself leaves no partial text.
void report(py::handle self, const Sink& out, py::handle totalSize, bool withSize) {
    const bool toFile = static_cast<bool>(out.file);
    // A null value means a plain heading: its format is then used literally, without percent
    // formatting. The handle only borrows its object; the temporaries passed in live until the end
    // of the calling statement, which covers the formatting and the output.
    auto line = [&](const Line& l, py::handle value) {
        const char* format = toFile ? l.file : l.console;
        out.put(value ? tq::percent_one(format, value) : py::str(format));
    };
    // Both mappings start null and are fetched at their first use, then held for the lines that
    // follow.
    py::object sp, runTimes;
    auto parameter = [&](const char* name) {
        if (!sp) sp = tq::get_attr(self, "sortingParameters");
        return tq::get_item(sp, name);
    };
    auto time = [&](const char* name) {
        if (!runTimes) runTimes = tq::get_attr(self, "runTimes");
        return tq::get_item(runTimes, name);
    };
    line({"*----- show short --------------*", "*----- show short --------------*\n"}, py::handle());
    line({"Instance name     : %s", "Instance name      : %s\n"}, tq::get_attr(self, "name"));
    // The size is computed only when it will be shown: on the console withSize has no effect and
    // totalSize is not called. The call returns a new reference, which steal takes over.
    if (toFile && withSize) line({nullptr, "Size (in bytes)    : %d\n"}, tq::steal(PyObject_CallOneArg(totalSize.ptr(), self.ptr())));
    line({"# Actions         : %d", "# Actions          : %d\n"}, tq::get_attr(self, "order"));
    line({"# Criteria        : %d", "# Criteria         : %d\n"}, tq::get_attr(self, "dimension"));
    line({"Sorting by        : %d-Tiling", "Sorting by         : %d-Tiling\n"}, parameter("limitingQuantiles"));
    line({"Ordering strategy : %s", "Ordering strategy  : %s\n"}, parameter("strategy"));
    line({"Ranking rule      : %s", "Local ranking rule : %s\n"}, tq::get_attr(self, "componentRankingRule"));
    line({"# Components      : %d", "# Components       : %d\n"}, tq::get_attr(self, "nbrComponents"));
    line({"Minimal order     : %d", "Minimal size       : %d\n"}, tq::get_attr(self, "minimalComponentSize"));
    line({"Maximal order     : %d", "Maximal order      : %d\n"}, tq::get_attr(self, "maximalComponentSize"));
    {
        // True division keeps the fraction: 10 actions in 4 components give 2.5, where an integer
        // division would give 2. A component count of zero makes the division fail, so this line
        // needs at least one component.
        py::object order = tq::get_attr(self, "order");
        py::object components = tq::get_attr(self, "nbrComponents");
        line({"Average order     : %.1f", "Average order      : %.1f\n"},
             tq::steal(PyNumber_TrueDivide(order.ptr(), components.ptr())));
    }
    // fillRate is a share, scaled here to a percentage: 0.4 is reported as 40.000%. The doubled
    // percent sign in the format yields the single one that is printed.
    line({"Fill rate         : %.3f%%", "Fill rate          : %.3f%%\n"},
         tq::steal(PyNumber_Multiply(tq::get_attr(self, "fillRate").ptr(), py::float_(100.0).ptr())));
    line({"----  Constructor run times (in sec.) ----", "*-- Constructor run times (in sec.) --*\n"}, py::handle());
    line({"Nbr of thread     : %d", "# Threads          : %d\n"}, tq::get_attr(self, "nbrOfCPUs"));
    line({"Total time        : %.5f", "Total time         : %.5f\n"}, time("totalTime"));
    line({"QuantilesSorting  : %.5f", "QuantilesSorting   : %.5f\n"}, time("sorting"));
    line({"Preordering       : %.5f", "Preordering        : %.5f\n"}, time("preordering"));
    line({"Decomposing       : %.5f", "Decomposing        : %.5f\n"}, time("decomposing"));
    // The ordering time is optional: any failure to report it leaves the line out.
    tq::succeeds([&] {
        // The key is looked up before the line is written, so when "ordering" is absent the report
        // simply ends with the decomposing time.
        py::object rt = tq::get_attr(self, "runTimes");
        line({"Ordering          : %.5f", "Ordering           : %.5f\n"}, tq::get_item(rt, "ordering"));
    });
}

}  // namespace

// Narrower than Python's open, which also takes an integer file descriptor: a fileName of 3 gives
// a TypeError here. None passes because it selects the console form. The handle must not be null,
// since its type is read.
void require_report_path(py::handle fileName) {
    PyObject* o = fileName.ptr();
    if (o == Py_None || PyUnicode_Check(o) || PyBytes_Check(o) || tq::is_path_like(o)) return;
    PyErr_Format(PyExc_TypeError, "expected str, bytes or os.PathLike object, not %.200s", Py_TYPE(o)->tp_name);
    tq::throw_error();
}

// Everything that can be refused before output starts is settled first: the import, the flag and
// the type of fileName. A bad argument therefore neither prints a heading nor creates a file. The
// same report() then serves both forms, and only the file form has something to close.
TQ_METHOD(showShort, (fileName, None), (WithFileSize, False)) {
    py::handle self = a[P::self], fileName = a[P::fileName];
    py::object nodara = tq::import("nodara");
    py::object totalSize = tq::attr_if_present(nodara, "total_size");
    // total_size is required even when no size is asked for or the report is printed. The message
    // is the one Python gives for a failed "from nodara import total_size".
    if (!totalSize) tq::raise(PyExc_ImportError, "cannot import name 'total_size' from 'nodara'");
    const bool withSize = tq::to_bool(a[P::WithFileSize]);
    require_report_path(fileName);
    if (fileName.is_none()) {
        report(self, Sink{}, totalSize, withSize);
        return py::none();
    }
    // Mode "a" creates an absent file and puts the new report after whatever the file already
    // holds, so repeated calls accumulate reports.
    Sink out{tq::call_method_with(tq::import("io"), "open", {fileName, py::str("a")})};
    try {
        report(self, out, totalSize, withSize);
    } catch (...) {
        // The file is closed on the failing road too, and the error still reaches the caller.
        // Lines written before the failure are not taken back.
        tq::rethrow_after([&] { tq::call_method(out.file, "close"); });
    }
    // This close stands outside the try block, so an error raised while the last buffered lines
    // are flushed reaches the caller and does not trigger a second close.
    tq::call_method(out.file, "close");
    return py::none();
}

}  // namespace lentivo::construction
