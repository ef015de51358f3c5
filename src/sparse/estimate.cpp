// Estimate of the correlation between the boosted ranking and the standard
// outranking relation, on a random sample of actions.
#include "sparse.hpp"

namespace lentivo {

// Draws a random sample of the actions, puts it in the order of the boosted ranking, builds an
// outranking digraph on the sampled actions alone and returns that digraph's correlation with the
// ordered sample. The cost of the full relation is thus avoided. When the digraph cannot be built,
// a message is printed and None returned, which callers must expect.
TQ_METHOD(estimateRankingCorrelation, (sampleSize, 100), (seed, None), (Threading, False), (nbrCores, 1),
          (Debug, False)) {
    py::handle self = a[P::self];
    const int32_t sampleSize = tq::to_int32(a[P::sampleSize]);
    py::handle seed = a[P::seed];
    const bool threading = tq::to_bool(a[P::Threading]);
    const int32_t nbrCores = tq::to_int32(a[P::nbrCores]);
    py::handle debug = a[P::Debug];

    py::object random = tq::import("random");
    // This seeds the random module's shared generator, so later draws elsewhere in the process are
    // affected too; a given seed repeats the sample as long as the actions keep their order.
    tq::call_method_with(random, "seed", {seed});
    py::object actionKeys = tq::steal(PySequence_List(tq::get_attr(self, "actions").ptr()));
    py::object sample = tq::call_method_with(random, "sample", {actionKeys, tq::new_int(sampleSize)});
    if (tq::to_bool(debug)) tq::print_object(sample);
    py::list preRankedSample(0);
    py::object boosted = tq::get_attr(self, "boostedRanking");
    // Walking the ranking, not the sample, carries over its order: ranking [3, 1, 2] with sample
    // [2, 3] gives [3, 2].
    for (py::handle x : boosted) {
        const int in = PySequence_Contains(sample.ptr(), x.ptr());
        if (in < 0) tq::throw_error();
        if (in) preRankedSample.append(x);
    }
    if (tq::to_bool(debug)) tq::print_object(preRankedSample);

    py::object partialClass = tq::get_attr(tq::import("quillet"), "cPartialPerformanceTableau");
    py::object partial = tq::call_with(partialClass, {self}, {{"actionsSubset", sample}});
    py::object digraphClass = tq::get_attr(tq::import("bivalor"), "IntegerBipolarOutrankingDigraph");
    py::object g;
    const bool built = tq::succeeds([&] {
        g = tq::call_with(digraphClass, {partial},
                          {{"Threading", py::bool_(threading)}, {"nbrCores", tq::new_int(nbrCores)}});
    });
    if (!built) {
        tq::print(
            "The SparseIntegerOutrankingDigraph must contain its cPerformanceTableau instance (set Flag CopyPerftab = "
            "True)");
        return py::none();
    }
    return tq::steal(PyObject_CallMethod(g.ptr(), "computeRankingCorrelation", "O", preRankedSample.ptr()));
}

}  // namespace lentivo
