// The construction phases shared by the sparse digraph constructors: the
// bindings, the data input, the sorting parameters and the quantiles sorting,
// the decomposition and component count, and the closing record.
#include "construction.hpp"

#include <cstdio>

namespace lentivo::construction {

tq::ConstructionLock& construction_lock() {
    static tq::ConstructionLock lock;
    return lock;
}

Clock::Clock() : time_(tq::import("time").attr("time")) {}

double Clock::now() const { return tq::to_double(time_()); }

Bindings::Bindings() {
    // In the order the construction obtains them; the ordered mapping, the
    // CPU count and the fork context are obtained for their import errors.
    Digraph = tq::import("nodara").attr("Digraph");
    IntegerQuantilesSortingDigraph = tq::import("morvane").attr("IntegerQuantilesSortingDigraph");
    tq::ordered_dict_type();
    tq::import("os").attr("cpu_count");
    tq::import("multiprocessing").attr("get_context")("fork");
    deepcopy = tq::import("copy").attr("deepcopy");
    IntegerBipolarOutrankingDigraph = tq::import("bivalor").attr("IntegerBipolarOutrankingDigraph");
}

void record_time(py::handle runTimes, const char* key, double seconds) {
    tq::set_item(runTimes, py::str(key), py::float_(seconds));
}

void print_formatted(const char* format, py::handle value) {
    py::object args = tq::steal(PyTuple_Pack(1, value.ptr()));
    tq::print(tq::utf8(tq::percent(py::str(format), args)));
}

void print_formatted(const char* format, double value) { print_formatted(format, py::float_(value)); }

DataInput data_input(py::handle self, py::handle module, py::handle argPerfTab, bool copyPerfTab, bool keepNA,
                     const Bindings& with) {
    DataInput in;
    in.start = with.clock.now();
    in.runTimes = tq::steal(PyDict_New());
    tq::set_attr(self, "runTimes", in.runTimes);
    tq::set_attr(module, "perfTab", argPerfTab);
    in.perfTab = tq::borrow(argPerfTab);
    py::handle perfTab = in.perfTab;
    tq::set_attr(self, "name", tq::steal(PyNumber_Add(get_attr(perfTab, "name").ptr(), py::str("_mp").ptr())));
    auto take = [&](const char* name) {
        py::object v = get_attr(perfTab, name);
        if (copyPerfTab) v = with.deepcopy(v);
        tq::set_attr(self, name, v);
        return v;
    };
    py::object actions = take("actions");
    py::object criteria = take("criteria");
    take("evaluation");
    if (keepNA)
        take("NA");
    else
        tq::to_int32(get_attr(perfTab, "NA"));
    const Py_ssize_t order = PyObject_Size(actions.ptr());
    if (order < 0) tq::throw_error();
    tq::set_attr(self, "order", tq::new_int(order));
    const Py_ssize_t dimension = PyObject_Size(get_attr(perfTab, "criteria").ptr());
    if (dimension < 0) tq::throw_error();
    tq::set_attr(self, "dimension", tq::new_int(dimension));
    // Integer weights, summed with their signs in 32 bits.
    static PyObject* const weight_key = tq::interned("weight");
    int64_t total = 0;
    py::object it = tq::steal(PyObject_GetIter(criteria.ptr()));
    while (PyObject* g = PyIter_Next(it.ptr())) {
        py::object key = tq::steal(g);
        py::object record = get_item(criteria, key);
        py::object weight = tq::steal(PyNumber_Long(get_item(record, py::handle(weight_key)).ptr()));
        tq::set_item(record, py::handle(weight_key), weight);
        total += tq::to_int32(weight);
        if (total > INT32_MAX || total < INT32_MIN) tq::raise(PyExc_OverflowError, "value too large to convert to int");
    }
    if (PyErr_Occurred()) tq::throw_error();
    in.weightSum = static_cast<int32_t>(total);
    record_time(in.runTimes, "dataInput", with.clock.now() - in.start);
    return in;
}

void set_sorting_parameters(py::handle self, const SortingParameters& p) {
    py::dict sp;
    sp["limitingQuantiles"] = tq::new_int(p.quantiles);
    sp["strategy"] = p.strategy;
    sp["LowerClosed"] = py::bool_(p.lowerClosed);
    sp["Threading"] = py::bool_(p.threading);
    sp["PrefThresholds"] = py::bool_(false);
    sp["hasNoVeto"] = py::bool_(false);
    tq::set_attr(self, "sortingParameters", sp);
}

py::object quantiles_sorting(py::handle self, py::handle perfTab, const SortingCall& call, py::handle runTimes,
                             const Bindings& with) {
    const double t0 = with.clock.now();
    if (call.comments) {
        const int64_t order = tq::to_int64(get_attr(self, "order"));
        tq::print("Computing the " + std::to_string(call.quantiles) + "-quantiles sorting digraph of order " +
                  std::to_string(order) + " ...");
    }
    py::object sorter = tq::call_with(with.IntegerQuantilesSortingDigraph, {},
                                      {{"argPerfTab", perfTab},
                                       {"limitingQuantiles", tq::new_int(call.quantiles)},
                                       {"LowerClosed", py::bool_(call.lowerClosed)},
                                       {"CompleteOutranking", py::bool_(false)},
                                       {"StoreSorting", py::bool_(true)},
                                       {"CopyPerfTab", py::bool_(call.copyPerfTab)},
                                       {"Threading", py::bool_(call.threading)},
                                       {"tempDir", call.tempDir},
                                       {"nbrCores", tq::new_int(call.nbrOfCPUs)},
                                       {"Comments", py::bool_(call.comments)},
                                       {"Debug", py::bool_(call.debug)}});
    const double seconds = with.clock.now() - t0;
    record_time(runTimes, "sorting", seconds);
    for (const char* name : {"valuationdomain", "profiles", "categories", "sorting"})
        tq::set_attr(self, name, get_attr(sorter, name));
    if (call.comments && call.printSorter) tq::print_object(sorter);
    if (call.comments) print_formatted("execution time: %.4f", seconds);
    return sorter;
}

Opening open_construction(py::handle self, py::handle module, py::handle argPerfTab, py::handle strategy,
                          const SortingCall& call, bool keepNA, const Bindings& with) {
    Opening o;
    o.in = data_input(self, module, argPerfTab, call.copyPerfTab, keepNA, with);
    set_sorting_parameters(self, {call.quantiles, strategy, call.lowerClosed, call.threading});
    tq::set_attr(self, "nbrOfCPUs", tq::new_int(call.nbrOfCPUs));
    SortingCall sorting = call;
    sorting.threading = tq::to_bool(get_item(get_attr(self, "sortingParameters"), "Threading"));
    o.sorter = quantiles_sorting(self, tq::lookup_global(module, "perfTab"), sorting, o.in.runTimes, with);
    return o;
}

py::list run_preordering(py::handle self, py::handle module, int32_t minimalSize, py::handle optimal, bool threading,
                         int32_t cpus, bool comments, bool debug, py::handle runTimes, const Bindings& with) {
    tq::set_attr(self, "minimalComponentSize", tq::new_int(minimalSize));
    const double t0 = with.clock.now();
    py::object strategy = get_item(get_attr(self, "sortingParameters"), "strategy");
    py::object ordering = get_attr(self, "_computeQuantileOrdering");
    py::object entries = tq::call_with(ordering, {},
                                       {{"strategy", strategy},
                                        {"Optimal", optimal},  // only when given
                                        {"Descending", py::bool_(true)},
                                        {"Threading", py::bool_(threading)},
                                        {"nbrOfCPUs", tq::new_int(cpus)}});
    py::list decomposition = bind_decomposition(self, module, entries, debug);
    const double preordering = with.clock.now() - t0;
    record_time(runTimes, "preordering", preordering);
    if (comments) print_formatted("weak ordering execution time: %.4f", preordering);
    return decomposition;
}

void close_ordering(py::handle self, py::handle rankingRule, py::handle boostedRanking, py::handle save2File,
                    const DataInput& in, bool comments, const Bindings& with) {
    tq::set_attr(self, "componentRankingRule", rankingRule);
    const double t0 = with.clock.now();
    tq::set_attr(self, "boostedRanking", boostedRanking);
    const double ordering_time = with.clock.now() - t0;
    record_time(in.runTimes, "ordering", ordering_time);
    if (comments) print_formatted("ordering time: %.4f", ordering_time);
    record_time(in.runTimes, "totalTime", with.clock.now() - in.start);
    if (comments) tq::print_object(in.runTimes);
    if (!save2File.is_none()) {
        tq::call_method_with(self, "showShort", {}, {{"fileName", save2File}, {"WithFileSize", py::bool_(false)}});
    }
}

py::list bind_decomposition(py::handle self, py::handle module, py::handle entries, bool debug) {
    py::list decomposition;
    py::object it = tq::steal(PyObject_GetIter(entries.ptr()));
    while (PyObject* e = PyIter_Next(it.ptr())) {
        py::object entry = tq::steal(e);
        py::object bounds = tq::get_index(entry, 0);
        auto [high, low] = tq::pair_items(bounds);
        py::list item;
        item.append(tq::steal(PyTuple_Pack(2, high.ptr(), low.ptr())));
        item.append(tq::get_index(entry, 1));
        decomposition.append(item);
    }
    if (PyErr_Occurred()) tq::throw_error();
    tq::set_attr(module, "decomposition", decomposition);
    if (debug) tq::print_object(decomposition);
    tq::set_attr(self, "decomposition", decomposition);
    return decomposition;
}

long digits_of(long n) { return static_cast<long>(std::to_string(n).size()); }

int32_t count_components(py::handle self, py::handle decomposition) {
    const Py_ssize_t nc = PyObject_Size(decomposition.ptr());
    if (nc < 0) tq::throw_error();
    tq::set_attr(self, "nbrComponents", tq::new_int(nc));
    tq::set_attr(self, "nd", tq::new_int(digits_of(static_cast<long>(nc))));
    return static_cast<int32_t>(nc);
}

std::string component_key(long k, long nd) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "c%0*ld", static_cast<int>(nd), k);
    return buf;
}

void close_record(py::handle self, py::handle components, int32_t weightSum,
                  const std::function<ComponentMembers(py::handle record)>& members) {
    static PyObject* const component_key_text = tq::interned("component");
    tq::set_attr(self, "components", components);
    int64_t fill = 0;
    int32_t largest = 0;
    py::object actions = get_attr(self, "actions");
    py::object it = tq::steal(PyObject_GetIter(components.ptr()));
    while (PyObject* k = PyIter_Next(it.ptr())) {
        py::object key = tq::steal(k);
        ComponentMembers m = members(get_item(components, key));
        const int32_t n = tq::to_int32(m.order);
        if (n > largest) largest = n;
        fill += static_cast<int64_t>(n) * (static_cast<int64_t>(n) - 1);
        py::object xs = tq::steal(PyObject_GetIter(m.keys.ptr()));
        while (PyObject* x = PyIter_Next(xs.ptr())) {
            py::object xk = tq::steal(x);
            if (m.asInt32) xk = tq::int32_object(xk);
            tq::set_item(get_item(actions, xk), py::handle(component_key_text), key);
        }
        if (PyErr_Occurred()) tq::throw_error();
    }
    if (PyErr_Occurred()) tq::throw_error();
    const int64_t n = tq::to_int64(get_attr(self, "order"));
    // No pair of distinct actions below two actions: the share is 0.0.
    const double rate = n < 2 ? 0.0 : static_cast<double>(fill) / (static_cast<double>(n) * static_cast<double>(n - 1));
    tq::set_attr(self, "fillRate", py::float_(rate));
    tq::set_attr(self, "maximalComponentSize", tq::new_int(largest));
    py::dict vd;
    vd["min"] = tq::new_int(-static_cast<int64_t>(weightSum));
    vd["med"] = tq::new_int(0);
    vd["max"] = tq::new_int(weightSum);
    tq::set_attr(self, "valuationdomain", vd);
}

}  // namespace lentivo::construction
