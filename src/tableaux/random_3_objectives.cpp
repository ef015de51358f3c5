// cRandom3ObjectivesPerformanceTableau: criteria serving an economical, a
// societal and an environmental objective; every action is qualified good
// ("+"), fair ("~") or weak ("-") on each objective, which moves the variable
// laws of its performances on that objective's criteria; random vetoes and
// missing data.  With its two printed views, showObjectives and showActions.
#include "objects.hpp"
#include "items.hpp"
#include "random_common.hpp"

#include <algorithm>

namespace quillet {

namespace {



const char* const kObjectiveKeys[3] = {"Eco", "Soc", "Env"};
const char* const kObjectiveNames[3] = {"Economical aspect", "Societal aspect", "Environmental aspect"};

[[noreturn]] void raise_key_error(py::handle key) {
    PyErr_SetObject(PyExc_KeyError, key.ptr());
    tq::throw_error();
}

// The qualification s of an action on a criterion's objective.
gen::Qualification sign_of(const std::vector<uint8_t>& profiles, size_t x, int objective, py::handle objective_key) {
    if (objective < 0) raise_key_error(objective_key);
    return static_cast<gen::Qualification>(profiles[x * 3 + static_cast<size_t>(objective)]);
}

// A variable law needs one of the three signs.
void need_sign(gen::Qualification q, py::handle profile, py::handle objective_key) {
    if (q == gen::kOtherSign) raise_key_error(tq::get_item(profile, objective_key));
}

// What one construction builds, handed from phase to phase.
struct ThreeObjectivesTableau {
    ThreeObjectivesTableau(const gen::Random& rnd_, py::handle seed_, bool debug)
        : rnd(rnd_), seed(seed_), Debug(debug) {}
    const gen::Random& rnd;
    py::handle seed;
    const bool Debug;
    py::object RNGTr;  // zumbrel's ExtendedTriangularRandomVariable
    // The actions.
    std::vector<py::object> keys;
    size_t nn = 0;
    py::object actions;
    // The weight mode and its weights.
    py::object weightMode;
    gen::Weights weights;
    bool equiobjectives = false;
    // The objectives Eco, Soc and Env.
    py::object objectives;
    py::list objectivesKeys;
    std::vector<py::object> objective_records;
    // The criteria, each with its objective.
    py::object commonScale;
    py::object criteria;
    std::vector<py::object> criteria_keys, records, objective_of;
    std::vector<int> objective_index;  // position of the objective's key, -1 for another one
    size_t m = 0;
    // The actions' qualifications per objective (kHigh, kMedium, kLow or kOtherSign).
    std::vector<uint8_t> profiles;
    std::vector<py::object> action_profiles;
    // The performances, criteria outer and actions inner.
    std::vector<double> values;
    std::vector<uint8_t> drawn;
    float xm = 0.0f;    // the last mode set, shown by the Debug line of the beta law
    py::object rdseed;  // the seed of the last triangular cell
    bool drawn_seeds = false;  // no seed given: each triangular cell's seed is a random() draw
    py::object one;
};

// The weight mode and its weights; the default "equiobjectives" starts from
// unit weights, set per objective once the criteria are known.
void choose_objectives_weights(ThreeObjectivesTableau& t, py::handle weightDistribution, py::object weightScale,
                    int32_t numberOfCriteria) {
    if (gen::equals_text(weightDistribution, "equisignificant")) {
        t.weightMode = tq::tuple_of({py::str("equisignificant"), tq::tuple_of({tq::new_int(1), tq::new_int(1)})});
        gen::unit_weights(numberOfCriteria, t.weights);
    } else if (gen::equals_text(weightDistribution, "random")) {
        t.weightMode = tq::tuple_of({py::str("random"), tq::tuple_of({tq::new_int(1), tq::new_int(numberOfCriteria)})});
        if (gen::equals_none(weightScale)) weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(numberOfCriteria)});
        gen::random_weights(t.rnd, weightScale, numberOfCriteria, t.weights);
    } else {
        t.weightMode = tq::tuple_of({py::str("equiobjectives"), py::none()});
        gen::unit_weights(numberOfCriteria, t.weights);
        t.equiobjectives = true;
    }
}

// The three objectives; their criteria and weights are filled in last.
void make_three_objectives(ThreeObjectivesTableau& t) {
    t.objectives = tq::new_ordered_dict();
    for (int k = 0; k < 3; ++k) {
        py::str key(kObjectiveKeys[k]);
        py::dict record;
        tq::set_item(record, "name", py::str(kObjectiveNames[k]));
        tq::set_item(record, "comment", py::str("Random3ObjectivesPerformanceTableau generated"));
        tq::set_item(t.objectives, key, record);
        t.objectivesKeys.append(key);
        t.objective_records.push_back(record);
    }
}

// The criterion records: the first three serve one objective each, the
// others a drawn one; thresholds on the common scale (ordinal or cardinal
// defaults), the veto dropped at random with vetoProbability.
void objectives_criterion_records(ThreeObjectivesTableau& t, int32_t numberOfCriteria, bool OrdinalScales,
                       py::handle commonThresholds, float vetoProbability) {
    const double span = [&] {
        py::object high = tq::get_index(t.commonScale, 1), low = tq::get_index(t.commonScale, 0);
        return gen::single(tq::to_double(tq::steal(PyNumber_Subtract(high.ptr(), low.ptr()))));
    }();
    static const double kCardinalFactors[3] = {0.05001, 0.10001, 0.60001};
    static const double kOrdinalFactors[3] = {0.1001, 0.2001, 0.8001};
    const double (&factors)[3] = OrdinalScales ? kOrdinalFactors : kCardinalFactors;
    t.criteria = tq::new_ordered_dict();
    const int ngd = gen::decimal_width(numberOfCriteria);
    py::object veto_limit = gen::real(vetoProbability);
    py::str max_text("max");
    for (int32_t i = 0; i < numberOfCriteria; ++i) {
        tq::check_signals();
        py::object g = gen::text(gen::padded_key("g", i + 1, ngd));
        py::object record = tq::steal(PyDict_New());
        tq::set_item(t.criteria, g, record);
        // objectivesKeys[i]: the list goes to random.choice, which may be a
        // program's own function that changes it.
        py::object objective = i < 3 ? tq::get_index(t.objectivesKeys, i)
                                     : gen::Random::call(t.rnd.choice, {t.objectivesKeys.ptr()});
        tq::set_item(record, py::str("objective"), objective);
        tq::set_item(record, py::str("preferenceDirection"), max_text);
        tq::set_item(record, py::str("name"), tq::percent(py::str("criterion of objective %s"), objective));
        py::object prefix = tq::steal(PySequence_GetSlice(objective.ptr(), 0, 2));
        tq::set_item(record, py::str("shortName"), tq::steal(PyNumber_Add(g.ptr(), prefix.ptr())));
        const std::vector<py::object> pairs = gen::span_thresholds(commonThresholds, span, factors);
        if (t.Debug) {
            py::list shown;
            for (const py::object& p : pairs) shown.append(p);
            tq::print_items({g, shown});
        }
        const bool keep_veto = !gen::veto_dropped(t.rnd, veto_limit);
        tq::set_item(record, py::str("thresholds"), gen::thresholds_mapping(pairs, keep_veto));
        tq::set_item(record, py::str("scale"), t.commonScale);
        tq::set_item(record, py::str("weight"), t.weights.at(static_cast<size_t>(i)));
        int index = -1;
        for (int k = 0; k < 3; ++k)
            if (gen::equals_text(objective, kObjectiveKeys[k])) index = k;
        t.criteria_keys.push_back(g);
        t.records.push_back(record);
        t.objective_of.push_back(objective);
        t.objective_index.push_back(index);
    }
    t.m = t.criteria_keys.size();
}

// "equiobjectives": every objective with criteria weighs the product of
// the objectives' criteria counts.
void equal_objective_weights(ThreeObjectivesTableau& t) {
    py::object objectivesCardinality = gen::group_sizes(t.objective_of);
    if (t.Debug) tq::print_object(objectivesCardinality);
    int64_t product = 1;
    Py_ssize_t pos = 0;
    PyObject *key, *count;
    while (PyDict_Next(objectivesCardinality.ptr(), &pos, &key, &count)) {
        product *= tq::to_int64(count);
        if (product > INT32_MAX) tq::raise(PyExc_OverflowError, "value too large to convert to int");
    }
    py::object weightsProduct = tq::new_int(product);
    if (t.Debug) tq::print_object(weightsProduct);
    for (size_t gi = 0; gi < t.m; ++gi) {
        tq::check_signals();
        py::object size = tq::get_item(objectivesCardinality, t.objective_of[gi]);
        py::object weight = tq::steal(PyNumber_FloorDivide(weightsProduct.ptr(), size.ptr()));
        tq::set_item(t.records[gi], py::str("weight"), weight);
        if (t.Debug) tq::print_object(weight);
    }
}

// The profiles: every action drawn good ("+"), fair ("~") or weak ("-") on
// each objective, kept in its record as "profile".
void draw_profiles(ThreeObjectivesTableau& t) {
    py::list objectiveSupportingType;
    objectiveSupportingType.append(tq::tuple_of({py::str("good"), py::str("+")}));
    objectiveSupportingType.append(tq::tuple_of({py::str("fair"), py::str("~")}));
    objectiveSupportingType.append(tq::tuple_of({py::str("weak"), py::str("-")}));
    t.profiles.resize(t.nn * 3);
    t.action_profiles.resize(t.nn);
    for (size_t x = 0; x < t.nn; ++x) {
        tq::check_signals();
        py::object profile = tq::steal(PyDict_New());
        for (int k = 0; k < 3; ++k) {
            const py::object obj = tq::get_index(t.objectivesKeys, k);
            if (t.Debug) tq::print_items({t.objectives, obj});
            py::object pair = gen::Random::call(t.rnd.choice, {objectiveSupportingType.ptr()});
            py::object sign = tq::get_index(pair, 1);
            tq::set_item(profile, obj, sign);
            t.profiles[x * 3 + static_cast<size_t>(k)] = gen::qualification_of(sign);
        }
        py::object record = tq::get_item(t.actions, t.keys[x]);
        tq::set_item(record, py::str("profile"), profile);
        t.action_profiles[x] = profile;
        if (t.Debug) tq::print_items({t.keys[x], record});
    }
}

// What a criterion's row reads at every action, copied into the row's own
// frame: the generator, the actions' qualifications and number, and the
// position and key of the criterion's objective (-1 for another key).
struct RowReads {
    const gen::Random& rnd;
    const std::vector<uint8_t>& profiles;
    size_t nn;
    int objective;
    py::handle objective_key;
};

// A uniform law: with "variable" over [lo, lo + 0.7 w] for a weak, [lo + 0.3 w,
// lo + 0.7 w] for a fair and [lo + 0.3 w, hi] for a good action on the
// criterion's objective; else over the law's bounds.
void objectives_uniform_row(ThreeObjectivesTableau& t, const RowReads r, py::handle randomMode, int32_t valueDigits,
                 double* row) {
    bool variable = false;
    py::object bounds[3][2];  // by qualification, or [0] for a constant range
    for (size_t x = 0; x < r.nn; ++x) {
        tq::check_signals();
        const gen::Qualification q = sign_of(r.profiles, x, r.objective, r.objective_key);
        if (x == 0) {
            variable = gen::equals_text(tq::get_index(randomMode, 1), "variable");
            if (variable) {
                // "-": [lo, lo + 0.7 w], "~": [lo + 0.3 w, lo + 0.7 w], "+": [lo + 0.3 w, hi].
                py::object lo = tq::get_index(t.commonScale, 0), hi = tq::get_index(t.commonScale, 1);
                py::object w = tq::steal(PyNumber_Subtract(hi.ptr(), lo.ptr()));
                py::object p3 = tq::steal(PyNumber_Multiply(gen::real(0.3).ptr(), w.ptr()));
                py::object p7 = tq::steal(PyNumber_Multiply(gen::real(0.7).ptr(), w.ptr()));
                py::object b3 = tq::steal(PyNumber_Add(lo.ptr(), p3.ptr()));
                py::object b7 = tq::steal(PyNumber_Add(lo.ptr(), p7.ptr()));
                bounds[gen::kLow][0] = lo, bounds[gen::kLow][1] = b7;
                bounds[gen::kMedium][0] = b3, bounds[gen::kMedium][1] = b7;
                bounds[gen::kHigh][0] = b3, bounds[gen::kHigh][1] = hi;
            } else {
                bounds[0][0] = tq::get_index(randomMode, 1);
                bounds[0][1] = tq::get_index(randomMode, 2);
            }
        }
        int b = 0;
        if (variable) {
            need_sign(q, t.action_profiles[x], r.objective_key);
            b = q;
        }
        const double drawn = gen::Random::draw2(r.rnd.uniform, bounds[b][0].ptr(), bounds[b][1].ptr());
        row[x] = gen::round_digits(gen::single(drawn), valueDigits);
    }
}

// A beta law on the common scale: with "variable" its shape by the action's
// qualification on the criterion's objective, else by the law's constant mode.
void objectives_beta_row(ThreeObjectivesTableau& t, const RowReads r, py::handle randomMode, int32_t valueDigits, double* row) {
    const bool Debug = t.Debug;
    float m_ = 0.0f, M_ = 0.0f, alpha = 0.0f, beta = 0.0f;
    bool variable = false;
    for (size_t x = 0; x < r.nn; ++x) {
        tq::check_signals();
        const gen::Qualification q = sign_of(r.profiles, x, r.objective, r.objective_key);
        if (x == 0) {
            m_ = tq::to_float(tq::get_index(t.commonScale, 0));
            M_ = tq::to_float(tq::get_index(t.commonScale, 1));
            py::object p1 = tq::get_index(randomMode, 1);
            variable = gen::equals_text(p1, "variable");
            if (!variable) {
                t.xm = tq::to_float(p1);
                gen::beta_shapes_of_mode(t.xm, alpha, beta);
            }
        }
        if (variable) {
            need_sign(q, t.action_profiles[x], r.objective_key);
            alpha = gen::kBetaShapes[q][0];
            beta = gen::kBetaShapes[q][1];
        }
        row[x] = gen::round_digits(gen::beta_performance(r.rnd, alpha, beta, m_, M_, t.xm, Debug), valueDigits);
    }
}

// A triangular law on the common scale, one seeded variable per cell: with
// "variable" its mode at 70%, 50% or 30% of the span for a good, fair or weak
// action on the criterion's objective, else the law's own mode.
void objectives_triangular_row(ThreeObjectivesTableau& t, const RowReads r, py::handle randomMode, int32_t valueDigits,
                    double* row, py::handle max_text) {
    const bool Debug = t.Debug, drawn_seeds = t.drawn_seeds;
    py::object m_obj, M_obj, r_obj, modes[3];
    bool variable = false;
    for (size_t x = 0; x < r.nn; ++x) {
        tq::check_signals();
        const gen::Qualification q = sign_of(r.profiles, x, r.objective, r.objective_key);
        if (x == 0) {
            py::object lo = tq::get_index(t.commonScale, 0), hi = tq::get_index(t.commonScale, 1);
            m_obj = gen::real(gen::single(tq::to_double(lo)));
            M_obj = gen::real(gen::single(tq::to_double(hi)));
            const double s = gen::single(tq::to_double(tq::steal(PyNumber_Subtract(hi.ptr(), lo.ptr()))));
            py::object p1 = tq::get_index(randomMode, 1);
            variable = gen::equals_text(p1, "variable");
            if (variable) {
                modes[gen::kHigh] = gen::real(gen::single(s * 0.7));
                modes[gen::kMedium] = gen::real(gen::single(s * 0.5));
                modes[gen::kLow] = gen::real(gen::single(s * 0.3));
            } else {
                modes[0] = gen::real(gen::single(tq::to_double(p1)));
            }
            r_obj = gen::real(gen::single(tq::to_double(tq::get_index(randomMode, 2))));
        }
        int k = 0;
        if (variable) {
            need_sign(q, t.action_profiles[x], r.objective_key);
            k = q;
        }
        // The cells' seeds: drawn without a seed, else counted on from it.
        if (drawn_seeds) {
            t.rdseed = tq::steal(PyObject_Vectorcall(r.rnd.random.ptr(), nullptr, 0, nullptr));
        } else if (!t.rdseed) {
            t.rdseed = tq::borrow(t.seed);
        } else {
            py::object next = tq::or_nothing([&] { return tq::steal(PyNumber_Add(t.rdseed.ptr(), t.one.ptr())); });
            t.rdseed = next ? next : tq::borrow(t.seed);
        }
        const double randeval = gen::single(
            gen::seeded_triangular(t.RNGTr, m_obj.ptr(), M_obj.ptr(), modes[k].ptr(), r_obj.ptr(), t.rdseed.ptr()));
        row[x] = gen::round_digits(randeval, valueDigits);
        if (Debug) tq::print_items({gen::real(randeval), max_text, gen::real(row[x])});
    }
}

// The performances, criteria outer and actions inner: each criterion's
// randomMode (a copy of commonMode, or the variable triangular law; a
// uniform law without bounds takes the scale's) into its record, then its
// row by the law; an unknown law leaves the criterion without performances.
void draw_objectives_performances(ThreeObjectivesTableau& t, py::handle commonMode, int32_t valueDigits) {
    t.values.resize(t.nn * t.m);
    t.drawn.assign(t.m, 1);
    t.drawn_seeds = gen::equals_none(t.seed);
    t.one = tq::new_int(1);
    py::str max_text("max");
    for (size_t gi = 0; gi < t.m; ++gi) {
        py::handle record = t.records[gi];
        py::object randomMode = gen::equals_none(commonMode)
                                    ? gen::new_list({py::str("triangular"), py::str("variable"), gen::real(0.50)})
                                    : tq::steal(PySequence_List(commonMode.ptr()));
        if (gen::equals_text(tq::get_index(randomMode, 0), "uniform") && gen::equals_none(tq::get_index(randomMode, 1)))
            gen::set_scale_bounds(randomMode, t.commonScale);
        tq::set_item(record, py::str("randomMode"), randomMode);

        const std::string law = tq::text_of(tq::get_index(randomMode, 0));
        double* row = t.values.data() + gi * t.nn;
        const RowReads reads{t.rnd, t.profiles, t.nn, t.objective_index[gi], t.objective_of[gi]};
        if (law == "uniform") {
            objectives_uniform_row(t, reads, randomMode, valueDigits, row);
        } else if (law == "beta") {
            objectives_beta_row(t, reads, randomMode, valueDigits, row);
        } else if (law == "triangular") {
            objectives_triangular_row(t, reads, randomMode, valueDigits, row, max_text);
        } else {
            tq::print("Error: invalid random number generator " + tq::text_of(randomMode) + " !!!");
            t.drawn[gi] = 0;
        }
    }
}

// Each objective's criteria and total weight.
void objective_totals(ThreeObjectivesTableau& t) {
    for (int k = 0; k < 3; ++k) {
        const py::object obj = tq::get_index(t.objectivesKeys, k);
        py::list objCriteria;
        int32_t objWeight = 0;
        for (size_t gi = 0; gi < t.m; ++gi) {
            tq::check_signals();
            if (!tq::equals(t.objective_of[gi], obj)) continue;
            objCriteria.append(t.criteria_keys[gi]);
            py::object weight = tq::get_item(t.records[gi], "weight");
            py::object sum = tq::steal(PyNumber_Add(tq::new_int(objWeight).ptr(), weight.ptr()));
            objWeight = tq::to_int32(sum);
        }
        tq::set_item(t.objective_records[static_cast<size_t>(k)], py::str("criteria"), objCriteria);
        tq::set_item(t.objective_records[static_cast<size_t>(k)], py::str("weight"), tq::new_int(objWeight));
    }
}

}  // namespace

TQ_METHOD(random_3_objectives_tableau_init, (numberOfActions, 20), (numberOfCriteria, 13),
          (weightDistribution, "equiobjectives"), (weightScale, None), (OrdinalScales, False), (commonScale, None),
          (commonThresholds, None), (commonMode, None), (valueDigits, 2), (vetoProbability, 0.5),
          (missingDataProbability, 0.05), (NA, -999), (seed, None), (Debug, False)) {
    py::handle self = a[P::self];
    const int32_t numberOfActions = tq::to_int32(a[P::numberOfActions]);
    const int32_t numberOfCriteria = tq::to_int32(a[P::numberOfCriteria]);
    py::handle weightDistribution = a[P::weightDistribution];
    py::object weightScale = tq::borrow(a[P::weightScale]);
    const bool OrdinalScales = tq::to_bool(a[P::OrdinalScales]);
    py::object commonScale = tq::borrow(a[P::commonScale]);
    py::handle commonThresholds = a[P::commonThresholds];
    py::handle commonMode = a[P::commonMode];
    const int32_t valueDigits = tq::to_int32(a[P::valueDigits]);
    const float vetoProbability = tq::to_float(a[P::vetoProbability]);
    const float missingDataProbability = tq::to_float(a[P::missingDataProbability]);
    const int32_t NA = tq::to_int32(a[P::NA]);
    py::handle seed = a[P::seed];
    const bool Debug = tq::to_bool(a[P::Debug]);

    // Name, seed, missing-value marker and actions.
    tq::set_attr(self, "name", py::str("random3ObjectivesPerfTab"));
    const gen::Random rnd = gen::Random::seeded(self, seed);
    py::object na = tq::new_int(NA);
    tq::set_attr(self, "NA", na);
    ThreeObjectivesTableau t(rnd, seed, Debug);
    t.RNGTr = tq::import_from("zumbrel", "ExtendedTriangularRandomVariable");
    t.keys = gen::action_keys(numberOfActions);
    t.actions = gen::named_actions(t.keys, numberOfActions, {"name", "shortName"});
    t.nn = t.keys.size();

    choose_objectives_weights(t, weightDistribution, std::move(weightScale), numberOfCriteria);
    make_three_objectives(t);
    if (gen::equals_none(commonScale))
        commonScale = OrdinalScales ? tq::tuple_of({gen::real(0.0), gen::real(10.0)})
                                    : tq::tuple_of({gen::real(0.0), gen::real(100.0)});
    t.commonScale = commonScale;
    objectives_criterion_records(t, numberOfCriteria, OrdinalScales, commonThresholds, vetoProbability);
    if (t.equiobjectives) equal_objective_weights(t);
    draw_profiles(t);
    draw_objectives_performances(t, commonMode, valueDigits);
    objective_totals(t);

    std::vector<uint8_t> missing;
    gen::missing_pass(rnd, missingDataProbability, t.nn * t.m, missing);
    py::object evaluation = gen::build_evaluation(t.criteria_keys, t.keys, t.values, &missing, na, nullptr, &t.drawn);

    tq::set_attr(self, "actions", t.actions);
    tq::set_attr(self, "objectives", t.objectives);
    tq::set_attr(self, "criteriaWeightMode", t.weightMode);
    tq::set_attr(self, "criteria", t.criteria);
    tq::set_attr(self, "evaluation", evaluation);
    gen::store_weight_preorder(self);
    return py::none();
}

// ---------------------------------------------------------------------------
// Views

TQ_METHOD(showObjectives) {
    py::handle self = a[P::self];
    items::Output out;
    items::run_report(out, [&] {
        out.text() += "*------ show objectives -------\"\n";
        py::object objectives = tq::get_attr(self, "objectives");
        for (const py::object& obj : tq::key_list(objectives)) {
            py::object record = tq::get_item(objectives, obj);
            std::string line;
            items::append_str(line, obj);
            line += ": ";
            items::append_str(line, tq::get_item(record, "name"));
            out.text() += line + "\n";
            py::object members = tq::get_item(record, "criteria");
            for (const py::object& g : tq::key_list(members)) {
                py::object criterion = tq::get_item(tq::get_attr(self, "criteria"), g);
                std::string c = "   ";
                items::append_str(c, g);
                c += ' ';
                items::append_str(c, tq::get_item(criterion, "name"));
                c += ' ';
                items::append_str(c, tq::get_item(criterion, "weight"));
                out.text() += c + "\n";
                out.maybe_flush();
            }
            py::object weight = tq::get_item(record, "weight");
            std::string total = "  Total weight: ";
            items::append_str(total, tq::steal(PyObject_Format(weight.ptr(), py::str(".2f").ptr())));
            total += " (";
            const Py_ssize_t count = PyObject_Size(members.ptr());
            if (count < 0) tq::throw_error();
            total += std::to_string(count) + " criteria)\n\n";
            out.text() += total;
        }
    });
    return py::none();
}

TQ_METHOD(showActions, (Alphabetic, False)) {
    py::handle self = a[P::self], Alphabetic = a[P::Alphabetic];
    items::Output out;
    items::run_report(out, [&] {
        out.text() += "*----- show decision action --------------*\n";
        py::object actions = tq::get_attr(self, "actions");
        const bool sorted = tq::to_bool(Alphabetic);
        std::vector<py::object> order;
        if (sorted) {
            if (!PyDict_Check(actions.ptr()))
                tq::raise(PyExc_TypeError, std::string("Expected dict, got ") + Py_TYPE(actions.ptr())->tp_name);
            py::object list = tq::steal(PyDict_Keys(actions.ptr()));
            if (PyList_Sort(list.ptr()) < 0) tq::throw_error();
            order = tq::key_list(list);
        } else {
            order = tq::key_list(actions);
        }
        const char* const name_label = sorted ? "  name:        " : "  name:       ";
        const char* const profile_label = sorted ? "  profile:     " : "  profile:    ";
        for (const py::object& x : order) {
            py::object record = tq::get_item(actions, x);
            std::string line = "key:  ";
            items::append_str(line, x);
            out.text() += line + "\n";
            std::string short_line = "  short name:  ";
            if (tq::succeeds([&] { items::append_str(short_line, tq::get_item(record, "shortName")); }))
                out.text() += short_line + "\n";
            line = name_label;
            items::append_str(line, tq::get_item(record, "name"));
            out.text() += line + "\n";
            line = profile_label;
            items::append_str(line, tq::get_item(record, "profile"));
            out.text() += line + "\n";
            out.maybe_flush();
        }
    });
    return py::none();
}

}  // namespace quillet
