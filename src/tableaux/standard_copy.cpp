// convert2Standard: a copy of the tableau as velmora's standard
// PerformanceTableau, keyed by action names, with decimal weights, threshold
// pairs and performances.  The source is never modified: everything is
// written into deep copies and new mappings.
#include "objects.hpp"
#include "tableau.hpp"

namespace quillet {

TQ_METHOD(convert2Standard) {
    py::handle self = a[P::self];
    py::object PerformanceTableau = tq::get_attr(tq::import("velmora"), "PerformanceTableau");
    py::object deepcopy = tq::get_attr(tq::import("copy"), "deepcopy");
    py::object decimal = tq::get_attr(tq::import("decimal"), "Decimal");

    // An empty standard tableau, named after the source.
    py::object copy = tq::call_with(PerformanceTableau, {}, {{"isEmpty", Py_True}});
    py::object source_name = tq::get_attr(self, "name");
    tq::set_attr(copy, "name", tq::steal(PyNumber_Add(py::str("std_").ptr(), source_name.ptr())));

    // Every other instance attribute, each deep-copied on its own; the
    // actions and the evaluation are rebuilt below, keyed by action names.
    py::object source_dict = tq::get_attr(self, "__dict__");
    py::object names = tq::steal(PySequence_List(source_dict.ptr()));
    for (const char* skip : {"name", "actions", "evaluation"}) tq::call_method_with(names, "remove", {py::str(skip)});
    py::object copy_dict = tq::get_attr(copy, "__dict__");
    for (py::handle n : names) tq::set_item(copy_dict, n, tq::call_with(deepcopy, {tq::get_item(source_dict, n)}));

    // The actions keyed by name: {"id", "name", "shortname"}, the short name
    // being the name when the record has none.
    py::object actions = tq::get_attr(self, "actions");
    std::vector<py::object> keys = tq::key_list(actions);
    py::str name_key("name"), short_key("shortName"), id_key("id"), short_out("shortname");
    py::object new_actions = tq::new_ordered_dict();
    for (const py::object& x : keys) {
        py::object record = tq::get_item(actions, x);
        py::object nm = tq::get_item(record, name_key);
        py::object shortname;
        try {
            shortname = tq::get_item(record, short_key);
        } catch (py::error_already_set& e) {
            if (!tq::is_expected(e, PyExc_KeyError)) throw;
            shortname = nm;
        }
        py::dict entry;
        tq::set_item(entry, id_key, x);
        tq::set_item(entry, name_key, nm);
        tq::set_item(entry, short_out, shortname);
        tq::set_item(new_actions, nm, entry);
    }
    tq::set_attr(copy, "actions", new_actions);

    // Every performance as Decimal(str(v)), NA included, unrounded.
    py::object criteria = tq::get_attr(copy, "criteria");
    py::object evaluation = tq::get_attr(self, "evaluation");
    py::dict new_evaluation;
    for (const py::object& g : tq::key_list(criteria)) {
        py::dict row;
        tq::set_item(new_evaluation, g, row);
        py::object source_row = tq::get_item(evaluation, g);
        for (size_t i = 0; i < keys.size(); ++i) {
            py::object nm = tq::get_item(tq::get_item(actions, keys[i]), name_key);
            py::object text = tq::steal(PyObject_Str(tq::get_item(source_row, keys[i]).ptr()));
            tq::set_item(row, nm, tq::steal(PyObject_CallOneArg(decimal.ptr(), text.ptr())));
        }
    }
    tq::set_attr(copy, "evaluation", new_evaluation);

    // Weights and threshold pairs as decimals, with the converters of this
    // module's root class (not those of the source's class).
    py::object root = tq::get_attr(a.module(), "cPerformanceTableau");
    tq::call_method_with(root, "convertWeight2Decimal", {copy});
    tq::call_method_with(root, "convertDiscriminationThresholds2Decimal", {copy});
    return copy;
}

}  // namespace quillet
