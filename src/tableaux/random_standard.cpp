// cRandomPerformanceTableau: criteria sharing one scale and one thresholds
// setting, evaluations drawn from one random law for the whole tableau.
#include "random_common.hpp"

namespace quillet {

namespace {

// Threshold intercept f(round(p * amplitude / 100.0, digits)): rounded first,
// then held in single precision.
py::object threshold_intercept(py::handle p, py::handle amplitude, int digits) {
    py::object product = tq::steal(PyNumber_Multiply(p.ptr(), amplitude.ptr()));
    py::object hundred = gen::real(100.0);
    py::object share = tq::steal(PyNumber_TrueDivide(product.ptr(), hundred.ptr()));
    py::object rounded = gen::round_object(share, digits);
    return gen::real(gen::single(tq::to_double(rounded)));
}

// (intercept, slope) of entry i of the common thresholds setting.
py::object threshold_pair(py::handle given, Py_ssize_t i, py::handle amplitude, int digits) {
    py::object entry = tq::get_index(given, i);
    py::object intercept = threshold_intercept(tq::get_index(entry, 0), amplitude, digits);
    py::object slope = tq::get_index(entry, 1);
    return tq::tuple_of({intercept, slope});
}

// The thresholds mapping: {ind, pref, weakVeto, veto} when the setting
// has four usable entries, else {ind, pref, veto}.
py::object thresholds_of(py::handle given, py::handle amplitude, int digits) {
    py::dict four;
    if (tq::succeeds([&] {
            py::object veto = threshold_pair(given, 3, amplitude, digits);
            py::object ind = threshold_pair(given, 0, amplitude, digits);
            py::object pref = threshold_pair(given, 1, amplitude, digits);
            py::object weak = threshold_pair(given, 2, amplitude, digits);
            tq::set_item(four, "ind", ind);
            tq::set_item(four, "pref", pref);
            tq::set_item(four, "weakVeto", weak);
            tq::set_item(four, "veto", veto);
        }))
        return std::move(four);
    py::object ind = threshold_pair(given, 0, amplitude, digits);
    py::object pref = threshold_pair(given, 1, amplitude, digits);
    py::object veto = threshold_pair(given, 2, amplitude, digits);
    py::dict t;
    tq::set_item(t, "ind", ind);
    tq::set_item(t, "pref", pref);
    tq::set_item(t, "veto", veto);
    return std::move(t);
}

// The weights of the weight mode; equisignificance (also asked as
// "equiobjectives") gives unit weights on the scale (1, 1).
gen::Weights choose_standard_weights(const gen::Random& rnd, py::handle weightDistribution, py::object& weightScale,
                                     int32_t m) {
    if (gen::equals_none(weightScale)) weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(m)});
    gen::Weights weights;
    if (gen::equals_text(weightDistribution, "random")) {
        gen::random_weights(rnd, weightScale, m, weights);
    } else if (gen::equals_text(weightDistribution, "fixed")) {
        gen::fixed_weights(weightScale, m, weights);
    } else if (gen::equals_text(weightDistribution, "equisignificant") ||
               gen::equals_text(weightDistribution, "equiobjectives")) {
        weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(1)});
        gen::unit_weights(m, weights);
    } else {
        gen::print_weight_mode_error(weightDistribution);
    }
    return weights;
}

// The criteria g1 .. gm, all on the common scale with the common thresholds.
py::object make_criteria(int32_t m, py::handle comment, py::handle commonThresholds, py::handle commonScale,
                         py::handle amplitude, int32_t valueDigits, const gen::Weights& weights,
                         std::vector<py::object>& criteria_keys) {
    py::str max_text("max");
    return gen::alike_criteria(
        m, "RandomPerformanceTableau() instance", comment,
        [&] { return thresholds_of(commonThresholds, amplitude, valueDigits); },
        [&] { return tq::borrow(commonScale); }, weights, max_text, criteria_keys);
}

// The drawn performances, criteria outer and actions inner (the cells
// numbered criterion-major), each rounded to valueDigits.
struct Cells {
    std::vector<double> values;
    std::unordered_map<size_t, py::object> objects;  // cells whose rounded draw is no float
    int32_t valueDigits;

    // A draw of the caller's law: rounded as the interpreter rounds it.
    void store(size_t c, py::handle drawn) {
        if (PyFloat_CheckExact(drawn.ptr())) {
            values[c] = gen::round_digits(PyFloat_AS_DOUBLE(drawn.ptr()), valueDigits);
            return;
        }
        py::object r = gen::round_object(drawn, valueDigits);
        if (PyFloat_CheckExact(r.ptr())) values[c] = PyFloat_AS_DOUBLE(r.ptr());
        else objects.emplace(c, r);
    }
};

// The triangular law of zumbrel on the common scale: mode p1 (the middle of
// the amplitude by default), probability repartition p2 (0.5 by default).
void triangular_cells(Cells& cells, const py::object& RNGTr, py::handle commonMode, py::handle lo, py::handle hi,
                      py::handle amplitude) {
    py::object p1 = tq::get_index(commonMode, 1), p2 = tq::get_index(commonMode, 2);
    const double tm = gen::single(tq::to_double(lo)), tM = gen::single(tq::to_double(hi));
    py::object two = gen::real(2.0);
    const double xm = gen::equals_none(p1)
                          ? gen::single(tq::to_double(tq::steal(PyNumber_TrueDivide(amplitude.ptr(), two.ptr()))))
                          : gen::single(tq::to_double(p1));
    const double r = gen::equals_none(p2) ? 0.5 : gen::single(tq::to_double(p2));
    py::object variable =
        gen::Random::call(RNGTr, {gen::real(tm).ptr(), gen::real(tM).ptr(), gen::real(xm).ptr(), gen::real(r).ptr()});
    py::object draw = tq::get_attr(variable, "random");
    const size_t n = cells.values.size();
    for (size_t c = 0; c < n; ++c) {
        py::object v = tq::steal(PyObject_Vectorcall(draw.ptr(), nullptr, 0, nullptr));
        cells.store(c, v);
    }
}

// The beta law on the common scale: shapes p2 = (alpha, beta), or those of
// the mode p1 (0.5 by default).
void beta_cells(Cells& cells, const gen::Random& rnd, py::handle commonMode, py::handle lo, py::handle hi, bool Debug) {
    py::object p1 = tq::get_index(commonMode, 1), p2 = tq::get_index(commonMode, 2);
    const float bm = static_cast<float>(tq::to_double(lo)), bM = static_cast<float>(tq::to_double(hi));
    const float xm = gen::equals_none(p1) ? 0.5f : tq::to_float(p1);
    float alpha, beta;
    if (gen::equals_none(p2)) {
        gen::beta_shapes_of_mode(xm, alpha, beta);
    } else {
        alpha = tq::to_float(tq::get_index(p2, 0));
        beta = tq::to_float(tq::get_index(p2, 1));
    }
    py::object alpha_obj = gen::real(alpha), beta_obj = gen::real(beta);
    if (Debug) tq::print_items({py::str("alpha,beta"), alpha_obj, beta_obj});
    const double d = static_cast<double>(bM - bm);
    py::object xm_obj = gen::real(xm), m_obj = gen::real(bm), M_obj = gen::real(bM);
    py::str debug_label("xm,alpha,beta,u,m,M,randeval");
    double* values = cells.values.data();
    const size_t n = cells.values.size();
    const int32_t digits = cells.valueDigits;
    for (size_t c = 0; c < n; ++c) {
        const double u = gen::Random::draw2(rnd.betavariate, alpha_obj.ptr(), beta_obj.ptr());
        const double v = gen::single(u * d + static_cast<double>(bm));
        values[c] = gen::round_digits(v, digits);
        if (Debug)
            tq::print_items({debug_label, xm_obj, alpha_obj, beta_obj, gen::real(u), m_obj, M_obj, gen::real(v)});
    }
}

// The normal law truncated to the common scale: mean p1 (half the
// amplitude by default), standard deviation p2 (a quarter of it by default).
void normal_cells(Cells& cells, const gen::Random& rnd, py::handle commonMode, py::handle commonScale, py::handle lo,
                  py::handle hi, py::handle amplitude, const std::vector<py::object>& criteria_keys, size_t nn) {
    py::object p1 = tq::get_index(commonMode, 1), p2 = tq::get_index(commonMode, 2);
    py::object two = gen::real(2.0), four = gen::real(4.0);
    const double mu = gen::equals_none(p1)
                          ? gen::single(tq::to_double(tq::steal(PyNumber_TrueDivide(amplitude.ptr(), two.ptr()))))
                          : gen::single(tq::to_double(p1));
    const double sigma = gen::equals_none(p2)
                             ? gen::single(tq::to_double(tq::steal(PyNumber_TrueDivide(amplitude.ptr(), four.ptr()))))
                             : gen::single(tq::to_double(p2));
    py::object mu_obj = gen::real(mu), sigma_obj = gen::real(sigma);
    const gen::Range range(lo, hi);
    double* values = cells.values.data();
    const size_t n = cells.values.size();
    const int32_t digits = cells.valueDigits;
    for (size_t c = 0; c < n; ++c) {
        const double x =
            gen::truncated_normal(rnd, mu_obj.ptr(), sigma_obj.ptr(), range, criteria_keys[c / nn], commonScale);
        values[c] = gen::round_digits(x, digits);
    }
}

// The performances by the common law (uniform on the common scale by
// default), criteria outer and actions inner; false for a law this
// generator does not know, which draws nothing.
bool draw_cells(Cells& cells, const gen::Random& rnd, const py::object& RNGTr, py::handle commonModeArg,
                py::handle commonScale, py::handle lo, py::handle hi, py::handle amplitude,
                const std::vector<py::object>& criteria_keys, size_t nn, bool Debug) {
    py::object commonMode = tq::borrow(commonModeArg);
    if (gen::equals_none(commonMode)) {
        py::list uniform;
        uniform.append(py::str("uniform"));
        uniform.append(py::none());
        uniform.append(py::none());
        commonMode = std::move(uniform);
    }
    const std::string law = tq::text_of(tq::get_index(commonMode, 0));
    if (law == "uniform") {
        double* values = cells.values.data();
        const size_t n = cells.values.size();
        const int32_t digits = cells.valueDigits;
        for (size_t c = 0; c < n; ++c)
            values[c] = gen::round_digits(gen::single(gen::Random::draw2(rnd.uniform, lo.ptr(), hi.ptr())), digits);
    } else if (law == "triangular") {
        triangular_cells(cells, RNGTr, commonMode, lo, hi, amplitude);
    } else if (law == "beta") {
        beta_cells(cells, rnd, commonMode, lo, hi, Debug);
    } else if (law == "normal") {
        normal_cells(cells, rnd, commonMode, commonScale, lo, hi, amplitude, criteria_keys, nn);
    } else {
        tq::print("mode error in random evaluation generator !!");
        tq::print(law);
        return false;
    }
    return true;
}

}  // namespace

TQ_METHOD(random_tableau_init, (numberOfActions, 13), (numberOfCriteria, 7),
          (weightDistribution, "equisignificant"), (weightScale, None), (commonScale, (0.0, 100.0)),
          (commonThresholds, ((10.0, 0.0), (20.0, 0.0), (80.0, 0.0))), (commonMode, None), (valueDigits, 2),
          (missingDataProbability, 0.0), (NA, -999), (BigData, True), (seed, None), (Debug, False)) {
    py::handle self = a[P::self];
    const int32_t n = tq::to_int32(a[P::numberOfActions]);
    const int32_t m = tq::to_int32(a[P::numberOfCriteria]);
    py::handle weightDistribution = a[P::weightDistribution];
    py::object weightScale = tq::borrow(a[P::weightScale]);
    py::handle commonScale = a[P::commonScale];
    py::handle commonThresholds = a[P::commonThresholds];
    py::handle commonModeArg = a[P::commonMode];
    const int32_t valueDigits = tq::to_int32(a[P::valueDigits]);
    const float missingDataProbability = tq::to_float(a[P::missingDataProbability]);
    const int32_t NA = tq::to_int32(a[P::NA]);
    (void)tq::to_bool(a[P::BigData]);  // BigData: accepted and never read
    py::handle seed = a[P::seed];
    const bool Debug = tq::to_bool(a[P::Debug]);

    const gen::Random rnd = gen::Random::seeded(self, seed);
    py::object RNGTr = tq::import_from("zumbrel", "ExtendedTriangularRandomVariable");
    tq::set_attr(self, "name", py::str("cRandomperftab"));

    const std::vector<py::object> keys = gen::action_keys(n);
    py::object actions = gen::named_actions(keys, n);
    const gen::Weights weights = choose_standard_weights(rnd, weightDistribution, weightScale, m);
    py::object comment = gen::text("Arguments: ; weightDistribution=" + tq::text_of(weightDistribution) +
                                   "; weightScale=" + tq::text_of(weightScale) +
                                   "; commonMode=" + tq::text_of(commonModeArg));
    auto [lo, hi] = tq::pair_items(commonScale);
    py::object amplitude = tq::steal(PyNumber_Subtract(hi.ptr(), lo.ptr()));
    std::vector<py::object> criteria_keys;
    py::object criteria =
        make_criteria(m, comment, commonThresholds, commonScale, amplitude, valueDigits, weights, criteria_keys);

    const size_t nn = keys.size();
    Cells cells{std::vector<double>(nn * criteria_keys.size()), {}, valueDigits};
    const bool known_law =
        draw_cells(cells, rnd, RNGTr, commonModeArg, commonScale, lo, hi, amplitude, criteria_keys, nn, Debug);

    // Missing data: one draw per cell, whatever the probability.
    const size_t ncells = cells.values.size();
    std::vector<uint8_t> missing;
    if (known_law) {
        gen::missing_pass(rnd, missingDataProbability, ncells, missing);
    } else {
        // No criterion has a mapping: the first cell drawn missing has nowhere to go.
        const size_t c = gen::missing_pass(rnd, missingDataProbability, ncells, missing, true);
        if (c < ncells) {
            PyErr_SetObject(PyExc_KeyError, criteria_keys[c / nn].ptr());
            tq::throw_error();
        }
    }

    py::object na = tq::new_int(NA);
    py::object evaluation = known_law
                                ? gen::build_evaluation(criteria_keys, keys, cells.values, &missing, na, &cells.objects)
                                : tq::steal(PyDict_New());
    gen::store_tableau(self, actions, criteria, evaluation, na);
    return py::none();
}

}  // namespace quillet
