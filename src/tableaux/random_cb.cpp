// cRandomCBPerformanceTableau: cost criteria against benefit criteria over
// cheap, neutral and advantageous actions; the law of a performance is
// centred by the action's type, and the thresholds of a cardinal criterion
// are percentiles of the performance differences between actions.
#include "random_common.hpp"

#include <tuple>

namespace quillet {

namespace {

enum ActionType : uint8_t { kCheap = 0, kNeutral = 1, kAdvantageous = 2 };
enum Law { kUniform, kTriangular, kNormal, kBeta, kUnknown };

const char* const kTriangularText =
    "triangular law with variable mode (m) and probability repartition (p = 0.5). Cheap actions: m = 30%; "
    "neutral actions: m = 50%; advantageous actions: m = 70%.";
const char* const kNormalText =
    "truncated normal law with variable mean (mu) and standard deviation (stdev = 20%). Cheap actions: mu = 30%; "
    "neutral actions: mu = 50%; advantageous actions: mu = 70%.";
const char* const kBetaText =
    "beta law with variable mode xm and standard deviation (stdev = 15%). Cheap actions: xm = 30%; neutral "
    "actions: xm = 50%; advantageous actions: xm = 70%.";
const char* const kUniformText = "uniform law on the whole scale of the criterion, whatever the action type.";

// Beta shape parameters (alpha, beta) in single precision by action type:
// the mode at 30% of the scale for cheap, 50% for neutral and 70% for
// advantageous actions.
const float kTypeBetaShapes[3][2] = {{static_cast<float>(2.62203), static_cast<float>(5.8661)},
                                     {static_cast<float>(5.05556), static_cast<float>(5.05556)},
                                     {static_cast<float>(5.8661), static_cast<float>(2.62203)}};

Law law_of(const std::string& name) {
    if (name == "triangular") return kTriangular;
    if (name == "normal") return kNormal;
    if (name == "beta") return kBeta;
    if (name == "uniform") return kUniform;
    return kUnknown;
}

// What one construction builds, handed from phase to phase; the instance's
// attributes are set from it at the end only.
struct CostBenefitTableau {
    CostBenefitTableau(const gen::Random& rnd_, bool debug, bool comments)
        : rnd(rnd_), Debug(debug), Comments(comments) {}
    const gen::Random& rnd;
    const bool Debug, Comments;
    // The actions and their drawn types.
    std::vector<py::object> keys;
    size_t nn = 0;
    std::vector<uint8_t> types;  // ActionType per action
    py::object actions;
    // The objectives "C" and "B", with the lists of their criteria.
    py::object objectives;
    py::list cost_criteria, benefit_criteria;
    // The criteria, in key order, with their records.
    int32_t n_min = 0, n_max = 0;  // cost and benefit criteria so far
    py::object criteria;
    std::vector<py::object> criteria_keys;
    std::vector<py::dict> records;
    std::vector<bool> is_cost, is_cardinal;
    py::object weightMode;
    // The performances, criteria outer and actions inner, and the cells
    // drawn missing.
    std::vector<double> values;
    std::vector<uint8_t> missing;
    py::object na;
    // The thresholds' quantile estimator and percentiles, and the actions
    // present on the criterion being estimated.
    py::object estimator, commonPercentiles;
    std::vector<uint8_t> present;
};

// The actions 1..n: each one's type drawn by random.choice, its name the
// zero-padded key followed by the type's initial.
void draw_typed_actions(CostBenefitTableau& t, int32_t n) {
    py::list actionsTypesList;
    for (const char* type : {"cheap", "neutral", "advantageous"}) actionsTypesList.append(py::str(type));
    t.keys = gen::action_keys(n);
    t.nn = t.keys.size();
    t.actions = tq::new_ordered_dict();
    t.types.resize(t.nn);
    const int nd = gen::decimal_width(n);
    py::str shortName_key("shortName"), name_key("name"), type_key("type");
    for (size_t i = 0; i < t.nn; ++i) {
        py::object type = gen::Random::call(t.rnd.choice, {actionsTypesList.ptr()});
        t.types[i] = gen::equals_text(type, "advantageous") ? kAdvantageous
                     : gen::equals_text(type, "cheap")      ? kCheap
                                                            : kNeutral;
        py::object letter = tq::steal(PySequence_GetItem(type.ptr(), 0));
        py::object label = gen::text(gen::padded_key("#", static_cast<int64_t>(i + 1), nd));
        py::object name = tq::steal(PyNumber_Add(label.ptr(), letter.ptr()));
        py::dict record;
        tq::set_item(record, shortName_key, name);
        tq::set_item(record, name_key, name);
        tq::set_item(record, type_key, type);
        tq::set_item(t.actions, t.keys[i], record);
    }
}

// The objectives Costs ("C") and Benefits ("B"); the criteria phase fills
// their criteria lists, the weights phase adds their weights.
void make_cost_benefit_objectives(CostBenefitTableau& t) {
    t.objectives = tq::new_ordered_dict();
    py::dict costs, benefits;
    tq::set_item(costs, "name", py::str("Costs"));
    tq::set_item(costs, "criteria", t.cost_criteria);
    tq::set_item(benefits, "name", py::str("Benefits"));
    tq::set_item(benefits, "criteria", t.benefit_criteria);
    tq::set_item(t.objectives, py::str("C"), costs);
    tq::set_item(t.objectives, py::str("B"), benefits);
}

// The m criteria: the first one a cost ("min"), the second a benefit
// ("max"), the others drawn two benefits to one cost; then each one's scale
// type (costs mostly cardinal, benefits mostly ordinal), names and scale.
// Cost criteria are keyed c01, c02, ..., benefit criteria b01, b02, ...
void draw_criteria(CostBenefitTableau& t, int32_t m) {
    py::list criterionTypesList, minScaleTypesList, maxScaleTypesList;
    for (const char* type : {"max", "max", "min"}) criterionTypesList.append(py::str(type));
    for (const char* type : {"cardinal", "cardinal", "cardinal", "ordinal"}) minScaleTypesList.append(py::str(type));
    for (const char* type : {"ordinal", "ordinal", "cardinal"}) maxScaleTypesList.append(py::str(type));
    const int digits = gen::decimal_width(m);
    t.criteria = tq::new_ordered_dict();
    for (int32_t k = 0; k < m; ++k) {
        py::object direction = k == 0   ? py::object(py::str("min"))
                               : k == 1 ? py::object(py::str("max"))
                                        : gen::Random::call(t.rnd.choice, {criterionTypesList.ptr()});
        const bool cost = !gen::equals_text(direction, "max");
        py::object g = cost ? gen::text(gen::padded_key("c", ++t.n_min, digits))
                            : gen::text(gen::padded_key("b", ++t.n_max, digits));
        py::dict record;
        tq::set_item(t.criteria, g, record);
        tq::set_item(record, "preferenceDirection", direction);
        py::object scaleType = gen::Random::call(t.rnd.choice, {(cost ? minScaleTypesList : maxScaleTypesList).ptr()});
        tq::set_item(record, "scaleType", scaleType);
        const bool ordinal = gen::equals_text(scaleType, "ordinal");
        if (cost) {
            tq::set_item(record, "objective", py::str("C"));
            tq::set_item(record, "shortName", g);
            t.cost_criteria.append(g);
            tq::set_item(record, "name",
                         py::str(ordinal ? "random ordinal cost criterion" : "random cardinal cost criterion"));
        } else {
            tq::set_item(record, "objective", py::str("B"));
            t.benefit_criteria.append(g);
            tq::set_item(record, "shortName", g);
            tq::set_item(record, "name",
                         py::str(ordinal ? "random ordinal benefit criterion" : "random cardinal benefit criterion"));
        }
        if (t.Debug) tq::print_items({py::str("g, criteria[g]['scaleType'], criteria[g]['scale']"), g, scaleType}, " ");
        const bool cardinal = gen::equals_text(scaleType, "cardinal");
        py::object scale = cardinal ? tq::tuple_of({gen::real(0.0), gen::real(100.0)})
                                    : tq::tuple_of({tq::new_int(0), tq::new_int(10)});
        tq::set_item(record, "scale", scale);
        if (t.Debug) tq::print_object(scale);
        t.criteria_keys.push_back(g);
        t.records.push_back(record);
        t.is_cost.push_back(!gen::equals_text(direction, "max"));
        t.is_cardinal.push_back(cardinal);
    }
}

// The weight mode [mode, scale] (t.weightMode) and the weights it gives.
// In mode "equiobjectives" (the default) every cost criterion weighs the
// number of benefit criteria and every benefit criterion the number of cost
// criteria, so that both objectives weigh the same.
gen::Weights choose_cost_benefit_weights(CostBenefitTableau& t, py::handle weightDistribution,
                                         py::handle weightScaleArg, int32_t m) {
    py::object mode, weightScale;
    if (gen::equals_none(weightDistribution)) {
        mode = py::str("equiobjectives");
        weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(1)});
    } else {
        mode = tq::borrow(weightDistribution);
        weightScale = gen::equals_none(weightScaleArg) ? py::object(tq::tuple_of({tq::new_int(1), tq::new_int(m)}))
                                                  : tq::borrow(weightScaleArg);
    }
    py::list weightMode;
    weightMode.append(mode);
    weightMode.append(weightScale);
    gen::Weights weights;
    if (gen::equals_text(mode, "random")) {
        gen::random_weights(t.rnd, weightScale, m, weights);
    } else if (gen::equals_text(mode, "fixed")) {
        gen::fixed_weights(weightScale, m, weights);
    } else if (gen::equals_text(mode, "equisignificant")) {
        weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(1)});
        weightMode = py::list();
        weightMode.append(py::str("equisignificant"));
        weightMode.append(weightScale);
        gen::fixed_weights(weightScale, m, weights);
    } else if (gen::equals_text(mode, "equiobjectives")) {
        py::object c = tq::new_int(std::max(1, t.n_min));
        py::object b = tq::new_int(std::max(1, t.n_max));
        weightScale = tq::tuple_of({c, b});
        weightMode = py::list();
        weightMode.append(mode);
        weightMode.append(weightScale);
        weights.list.clear();
        for (int32_t k = 0; k < m; ++k) weights.list.push_back(t.is_cost[k] ? b : c);
        weights.built = true;
    } else {
        gen::print_weight_mode_error(weightDistribution);
    }
    t.weightMode = std::move(weightMode);
    return weights;
}

// Each criterion's weight into its record, then each objective's weight:
// the sum of its criteria's weights, as read back from the records.
void store_weights(CostBenefitTableau& t, const gen::Weights& weights, int32_t m) {
    if (t.Debug) tq::print_object(weights.as_list());
    for (int32_t k = 0; k < m; ++k) {
        tq::set_item(t.records[k], "weight", weights.at(static_cast<size_t>(k)));
        if (t.Debug) tq::print_object(t.records[k]);
    }
    py::object cw = tq::new_int(0), bw = tq::new_int(0);
    for (int32_t k = 0; k < m; ++k) {
        py::object w = tq::get_item(t.records[k], "weight");
        py::object& total = t.is_cost[k] ? cw : bw;
        total = tq::steal(PyNumber_Add(total.ptr(), w.ptr()));
    }
    tq::set_item(tq::get_item(t.objectives, "C"), py::str("weight"), cw);
    tq::set_item(tq::get_item(t.objectives, "B"), py::str("weight"), bw);
}

// A criterion's scale as its record holds it, and the points at 30%, 50%
// and 70% of it where the laws are centred for the three action types.
struct CriterionScale {
    py::object scale, low_obj, high_obj;
    double low, high, amplitude, x30, x50, x70;
};

CriterionScale scale_of(py::handle record) {
    CriterionScale s;
    s.scale = tq::get_item(record, "scale");
    std::tie(s.low_obj, s.high_obj) = tq::pair_items(s.scale);
    s.low = tq::to_double(s.low_obj);
    s.high = tq::to_double(s.high_obj);
    s.amplitude = gen::single(s.high - s.low);
    s.x30 = s.low + s.amplitude * 0.3;
    s.x50 = s.low + s.amplitude * 0.5;
    s.x70 = s.low + s.amplitude * 0.7;
    return s;
}

// The criterion's randomMode [law, p1, p2]: the triangular law on the middle
// of the scale when commonMode (or its first item) is None, else a copy of
// commonMode as a list, a uniform law taking the criterion's scale bounds.
py::object random_mode_of(py::handle commonMode, const CriterionScale& s) {
    bool default_law = gen::equals_none(commonMode);
    if (!default_law) {
        py::object zero = tq::new_int(0);
        py::object first = tq::steal(PyObject_GetItem(commonMode.ptr(), zero.ptr()));
        default_law = gen::equals_none(first);
    }
    if (default_law) {
        py::list l;
        l.append(py::str("triangular"));
        l.append(gen::real(s.x50));
        l.append(gen::real(0.50));
        return std::move(l);
    }
    py::object lawList = tq::steal(PySequence_List(commonMode.ptr()));
    py::object first = tq::steal(PySequence_GetItem(lawList.ptr(), 0));
    if (gen::equals_text(first, "uniform")) {
        if (PySequence_SetItem(lawList.ptr(), 1, s.low_obj.ptr()) < 0) tq::throw_error();
        if (PySequence_SetItem(lawList.ptr(), 2, s.high_obj.ptr()) < 0) tq::throw_error();
    }
    return lawList;
}

// One criterion's performances by its law, the centre of the law moved by
// each action's type (a uniform law ignores the type).  An unknown law
// draws nothing: its comment was already refused.
void draw_row(const CostBenefitTableau& t, Law law, size_t gi, const CriterionScale& s, double* row) {
    const gen::Random& rnd = t.rnd;
    const size_t nn = t.nn;
    const uint8_t* types = t.types.data();
    switch (law) {
        case kUniform:
            for (size_t x = 0; x < nn; ++x)
                row[x] = gen::single(gen::Random::draw2(rnd.uniform, s.low_obj.ptr(), s.high_obj.ptr()));
            break;
        case kTriangular: {
            const float tm = static_cast<float>(s.low), tM = static_cast<float>(s.high);
            const float modes[3] = {static_cast<float>(s.x30), static_cast<float>(s.x50), static_cast<float>(s.x70)};
            for (size_t x = 0; x < nn; ++x) {
                const float xm = modes[types[x]];
                const float u = static_cast<float>(rnd.draw());
                double r;
                if (u < 0.5f) r = static_cast<double>(tm) + gen::ieee_sqrt(static_cast<double>(2.0f * u)) * static_cast<double>(xm - tm);
                else r = static_cast<double>(tM) - gen::ieee_sqrt(static_cast<double>(2.0f * (1.0f - u))) * static_cast<double>(tM - xm);
                row[x] = gen::single(r);
            }
            break;
        }
        case kNormal: {
            py::object mu[3] = {gen::real(gen::single(s.x30)), gen::real(gen::single(s.x50)),
                                gen::real(gen::single(s.x70))};
            py::object narrow = gen::real(gen::single(0.2 * s.amplitude));
            py::object wide = gen::real(gen::single(0.25 * s.amplitude));
            const gen::Range range(s.low_obj, s.high_obj);
            for (size_t x = 0; x < nn; ++x) {
                const uint8_t type = types[x];
                row[x] = gen::truncated_normal(rnd, mu[type].ptr(), (type == kNeutral ? wide : narrow).ptr(), range,
                                               t.criteria_keys[gi], s.scale);
            }
            break;
        }
        case kBeta: {
            const float bm = static_cast<float>(s.low), bM = static_cast<float>(s.high);
            py::object shapes[3][2];
            for (int type = 0; type < 3; ++type)
                for (int j = 0; j < 2; ++j) shapes[type][j] = gen::real(kTypeBetaShapes[type][j]);
            for (size_t x = 0; x < nn; ++x) {
                const uint8_t type = types[x];
                const float u = static_cast<float>(
                    gen::Random::draw2(rnd.betavariate, shapes[type][0].ptr(), shapes[type][1].ptr()));
                const float span = bM - bm;
                const float scaled = u * span;
                row[x] = static_cast<double>(bm + scaled);
            }
            break;
        }
        case kUnknown:
            break;
    }
}

// The performances, criteria outer and actions inner: each criterion's
// randomMode and comment into its record, its row drawn, rounded to
// valueDigits and negated on a cost criterion.
void draw_cost_benefit_performances(CostBenefitTableau& t, py::handle commonMode, int32_t valueDigits) {
    t.values.resize(t.nn * t.criteria_keys.size());
    for (size_t gi = 0; gi < t.criteria_keys.size(); ++gi) {
        py::dict& record = t.records[gi];
        const CriterionScale s = scale_of(record);
        if (t.Debug)
            tq::print_items({py::str("g, criterionx30,x50,x70"), t.criteria_keys[gi], record, gen::real(s.x30),
                             gen::real(s.x50), gen::real(s.x70)});

        py::object lawList = random_mode_of(commonMode, s);
        tq::set_item(record, "randomMode", lawList);
        if (t.Debug) {
            tq::print_items({py::str("commonMode = "), commonMode});
            tq::print_items({py::str("randomMode = "), lawList});
        }
        const Law law = law_of(tq::text_of(tq::steal(PySequence_GetItem(lawList.ptr(), 0))));
        const char* description = law == kTriangular ? kTriangularText
                                  : law == kNormal   ? kNormalText
                                  : law == kBeta     ? kBetaText
                                  : law == kUniform  ? kUniformText
                                                     : nullptr;
        if (!description) tq::raise_unbound("commentString");
        tq::set_item(record, "comment", py::str(std::string("Evaluation generator: ") + description));

        double* row = t.values.data() + gi * t.nn;
        draw_row(t, law, gi, s, row);
        const bool benefit = !t.is_cost[gi];
        for (size_t x = 0; x < t.nn; ++x) {
            const double v = gen::round_digits(row[x], valueDigits);
            row[x] = benefit ? v : -v;
        }
    }
}

// Ordinal criteria hold whole numbers.
void round_ordinal_criteria(CostBenefitTableau& t) {
    for (size_t gi = 0; gi < t.criteria_keys.size(); ++gi) {
        if (!gen::equals_text(tq::get_item(t.records[gi], "scaleType"), "ordinal")) continue;
        double* row = t.values.data() + gi * t.nn;
        for (size_t x = 0; x < t.nn; ++x) {
            if (t.Debug) tq::print_items({py::str("-- >>"), gen::real(row[x])}, " ");
            row[x] = gen::round_digits(row[x], 0);
            if (t.Debug) tq::print_object(gen::real(row[x]));
        }
    }
}

// zumbrel's IncrementalQuantilesEstimator(nbuf=max(n, 1000)), one for all
// criteria.
py::object quantiles_estimator(size_t nn) {
    const int64_t nbuf = std::max<int64_t>(static_cast<int64_t>(nn), 1000);
    py::object Estimator = tq::import_from("zumbrel", "IncrementalQuantilesEstimator");
    py::object nbuf_obj = tq::new_int(nbuf);
    return tq::call_with(Estimator, {}, {{"nbuf", nbuf_obj}});
}

// The percentiles of the thresholds: commonPercentiles, or ind 5%, pref 10%
// and veto 95%.
py::object threshold_percentiles(py::handle commonPercentilesArg, bool Debug) {
    if (Debug) tq::print_items({py::str("commonPercentiles="), commonPercentilesArg});
    py::object commonPercentiles = tq::borrow(commonPercentilesArg);
    if (gen::equals_none(commonPercentiles)) {
        commonPercentiles = tq::new_ordered_dict();
        tq::set_item(commonPercentiles, py::str("ind"), gen::real(0.05));
        tq::set_item(commonPercentiles, py::str("pref"), gen::real(0.10));
        tq::set_item(commonPercentiles, py::str("veto"), gen::real(0.95));
    }
    return commonPercentiles;
}

// The estimator's add fed with |ev(x) - ev(y)| over the ordered pairs of different
// actions whose performances are present, row by row; a row stops as soon
// as more than `limit` differences have been fed in all.
void feed_differences(py::handle add, const double* row, const uint8_t* present, size_t nn, int64_t limit) {
    int64_t sample = 0;
    for (size_t x = 0; x < nn; ++x) {
        if (!present[x]) continue;
        const double evx = row[x];
        for (size_t y = 0; y < nn; ++y) {
            if (y == x || !present[y]) continue;
            PyObject* d = PyFloat_FromDouble(std::fabs(evx - row[y]));
            if (!d) tq::throw_error();
            PyObject* r = PyObject_Vectorcall(add.ptr(), &d, 1, nullptr);
            Py_DECREF(d);
            if (!r) tq::throw_error();
            Py_DECREF(r);
            if (++sample > limit) break;
        }
    }
}

// The thresholds of every criterion: on a cardinal criterion of at least two
// actions, (the estimated percentile of its performance differences, 0.0)
// for each kind of commonPercentiles; ordinal criteria have none.
void percentile_thresholds(CostBenefitTableau& t, py::handle commonPercentilesArg, int32_t samplingSize, int32_t NA) {
    const size_t nn = t.nn;
    const int64_t pairs = static_cast<int64_t>(nn) * (static_cast<int64_t>(nn) - 1);
    const int64_t limit = std::min<int64_t>(samplingSize, nn ? pairs : 0);
    t.estimator = quantiles_estimator(nn);
    t.commonPercentiles = threshold_percentiles(commonPercentilesArg, t.Debug);
    const py::object& estimator = t.estimator;
    const py::object& commonPercentiles = t.commonPercentiles;
    const double na_value = static_cast<double>(NA);
    t.present.resize(nn);
    uint8_t* present = t.present.data();
    py::object slope = gen::real(0.0);
    for (size_t gi = 0; gi < t.criteria_keys.size(); ++gi) {
        py::object thresholds = tq::new_ordered_dict();
        tq::set_item(t.records[gi], "thresholds", thresholds);
        if (t.is_cardinal[gi] && nn >= 2) {
            const double* row = t.values.data() + gi * nn;
            for (size_t x = 0; x < nn; ++x) present[x] = !t.missing[gi * nn + x] && row[x] != na_value;
            tq::steal(PyObject_CallMethod(estimator.ptr(), "reset", nullptr));
            py::object add = tq::get_attr(estimator, "add");
            feed_differences(add, row, present, nn, limit);
            tq::steal(PyObject_CallMethod(estimator.ptr(), "_update", nullptr));
            py::object report = tq::get_attr(estimator, "report");
            py::object iterator = tq::steal(PyObject_GetIter(commonPercentiles.ptr()));
            while (PyObject* q = PyIter_Next(iterator.ptr())) {
                py::object kind = tq::steal(q);
                py::object percentile = tq::steal(PyObject_GetItem(commonPercentiles.ptr(), kind.ptr()));
                if (t.Comments) tq::print_items({py::str("-->"), kind, percentile}, " ");
                py::object intercept = gen::Random::call(report, {percentile.ptr()});
                tq::set_item(thresholds, kind, tq::tuple_of({intercept, slope}));
            }
            if (PyErr_Occurred()) tq::throw_error();
        }
        if (t.Comments) {
            tq::print_items({py::str("criteria"), t.criteria_keys[gi], py::str(" default thresholds:")});
            tq::print_object(thresholds);
        }
    }
}

}  // namespace

TQ_METHOD(random_cb_tableau_init, (numberOfActions, 13), (numberOfCriteria, 7),
          (weightDistribution, "equiobjectives"), (weightScale, None), (commonScale, None),
          (commonThresholds, None), (commonPercentiles, None), (samplingSize, 100000), (commonMode, None),
          (valueDigits, 2), (missingDataProbability, 0.05), (NA, -999), (seed, None), (Threading, False),
          (nbrCores, 1), (Debug, False), (Comments, False)) {
    py::handle self = a[P::self];
    const int32_t n = tq::to_int32(a[P::numberOfActions]);
    const int32_t m = tq::to_int32(a[P::numberOfCriteria]);
    py::handle weightDistribution = a[P::weightDistribution];
    py::handle weightScaleArg = a[P::weightScale];
    // commonScale and commonThresholds: accepted and never read.
    py::handle commonPercentilesArg = a[P::commonPercentiles];
    const int32_t samplingSize = tq::to_int32(a[P::samplingSize]);
    py::handle commonMode = a[P::commonMode];
    const int32_t valueDigits = tq::to_int32(a[P::valueDigits]);
    const float missingDataProbability = tq::to_float(a[P::missingDataProbability]);
    const int32_t NA = tq::to_int32(a[P::NA]);
    py::handle seed = a[P::seed];
    (void)tq::to_bool(a[P::Threading]);   // Threading: converted and never used
    (void)tq::to_int32(a[P::nbrCores]);  // nbrCores: converted and never used
    const bool Debug = tq::to_bool(a[P::Debug]);
    const bool Comments = tq::to_bool(a[P::Comments]);

    tq::import("math");
    tq::set_attr(self, "name", py::str("randomCBperftab"));
    const gen::Random rnd = gen::Random::seeded(self, seed);
    CostBenefitTableau t(rnd, Debug, Comments);

    draw_typed_actions(t, n);
    make_cost_benefit_objectives(t);
    draw_criteria(t, m);
    const gen::Weights weights = choose_cost_benefit_weights(t, weightDistribution, weightScaleArg, m);
    store_weights(t, weights, m);

    draw_cost_benefit_performances(t, commonMode, valueDigits);
    t.na = tq::new_int(NA);
    if (Debug) tq::print_object(gen::build_evaluation(t.criteria_keys, t.keys, t.values, nullptr, t.na));
    round_ordinal_criteria(t);
    gen::missing_pass(rnd, missingDataProbability, t.values.size(), t.missing);
    percentile_thresholds(t, commonPercentilesArg, samplingSize, NA);

    py::object evaluation = gen::build_evaluation(t.criteria_keys, t.keys, t.values, &t.missing, t.na);
    tq::set_attr(self, "actions", t.actions);
    tq::set_attr(self, "objectives", t.objectives);
    tq::set_attr(self, "criteriaWeightMode", t.weightMode);
    tq::set_attr(self, "criteria", t.criteria);
    tq::set_attr(self, "NA", t.na);
    tq::set_attr(self, "evaluation", evaluation);
    gen::store_weight_preorder(self);
    return py::none();
}

}  // namespace quillet
