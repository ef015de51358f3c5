// __repr__ of a sorting digraph: class, name, numbers of actions, criteria
// and profiles, the attribute names in the order they were first set, the
// number of worker processes asked for and the constructor's run times.
#include "sorting.hpp"

namespace morvane {
namespace {

py::object count_of(py::handle self, const char* attr) {
    const Py_ssize_t n = PyObject_Length(tq::get_attr(self, attr).ptr());
    if (n < 0) tq::throw_error();
    return tq::new_int(n);
}

}  // namespace

TQ_METHOD(sorting_repr) {
    py::handle self = a[P::self];
    py::list lines;
    auto add = [&](const py::object& line) {
        if (PyList_Append(lines.ptr(), line.ptr()) < 0) tq::throw_error();
    };
    add(py::str("*-----  Object instance description -----------*\n"));
    py::handle cls(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    add(percent("Instance class      : %s\n", tq::get_attr(cls, "__name__")));
    add(percent("Instance name       : %s\n", tq::get_attr(self, "name")));
    add(percent("# Actions           : %d\n", count_of(self, "actions")));
    add(percent("# Criteria          : %d\n", count_of(self, "criteria")));
    add(percent("# Quantile profiles : %d\n", count_of(self, "profiles")));
    py::object names = tq::steal(PySequence_List(tq::get_attr(self, "__dict__").ptr()));
    add(percent("Attributes: %s\n", names));
    add(py::str("*------  Constructor run times (in sec.) ------*\n"));
    // The one guarded line: a missing or non-integer nbrThreads reads as 1
    // and is stored so.
    py::object threads;
    if (!tq::succeeds([&] { threads = percent("#Threads         : %d\n", tq::get_attr(self, "nbrThreads")); })) {
        py::object one = tq::new_int(1);
        tq::set_attr(self, "nbrThreads", one);
        threads = percent("#Threads         : %d\n", one);
    }
    add(threads);
    static const char* const rows[6][2] = {
        {"Total time       : %.5f\n", "totalTime"},       {"Data input       : %.5f\n", "dataInput"},
        {"Quantile limits  : %.5f\n", "computeLimits"},   {"Quantile classes : %.5f\n", "categories"},
        {"Limit profiles   : %.5f\n", "computeProfiles"}, {"Sorting relation : %.5f\n", "computeRelation"},
    };
    for (const auto& row : rows) add(percent(row[0], tq::get_item(tq::get_attr(self, "runTimes"), row[1])));
    return tq::steal(PyUnicode_Join(py::str("").ptr(), lines.ptr()));
}

}  // namespace morvane
