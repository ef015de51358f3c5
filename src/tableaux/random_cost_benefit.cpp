// cRandomCBPerformanceTableau: cost criteria against benefit criteria over
// cheap, neutral and advantageous actions; the law of a performance is
// centred by the action's type, and the thresholds of a cardinal criterion
// are percentiles of the performance differences between actions.
#include "random_common.hpp"

namespace quillet {

using namespace gen;

namespace {

// The values index the per-type tables of the evaluation step (modes, mu, shapes), whose rows
// stand in the order cheap, neutral, advantageous. A reordered or added type needs the same change
// in each of those tables.
enum ActionType : uint8_t { kCheap = 0, kNeutral = 1, kAdvantageous = 2 };
// kUnknown stands for a name that law_of does not recognise; it has no description text, and that
// is what stops the constructor before it draws an evaluation.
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

// The match is exact and case-sensitive, so "Normal" gives kUnknown.
Law law_of(const std::string& name) {
    if (name == "triangular") return kTriangular;
    if (name == "normal") return kNormal;
    if (name == "beta") return kBeta;
    if (name == "uniform") return kUniform;
    return kUnknown;
}

}  // namespace

// Builds the whole tableau in local objects and sets most attributes at the end. The random draws
// follow a fixed order: action types, then direction and scale type of each criterion, then
// weights, evaluations and missing data. Moving or adding a draw changes every later one, and so
// the tableau that a given seed yields.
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
    set_attr(self, "name", py::str("randomCBperftab"));
    // Has to come before the first draw, since every random step below goes through rnd.
    const Random rnd = Random::seeded(self, seed);

    // Actions with their drawn types.
    py::list actionsTypesList;
    for (const char* t : {"cheap", "neutral", "advantageous"}) actionsTypesList.append(py::str(t));
    const std::vector<py::object> keys = action_keys(n);
    const size_t nn = keys.size();
    py::object actions = new_ordered_dict();
    std::vector<uint8_t> types(nn);
    {
        const int nd = decimal_width(n);
        py::str shortName_key("shortName"), name_key("name"), type_key("type");
        for (size_t i = 0; i < nn; ++i) {
            py::object t = Random::call(rnd.choice, {actionsTypesList.ptr()});
            // Neutral is the fallback of the two comparisons. The type is kept twice: as text in
            // the action's record and as a small index in types, which the evaluation loops read
            // without touching Python objects.
            types[i] = equals_text(t, "advantageous") ? kAdvantageous : equals_text(t, "cheap") ? kCheap : kNeutral;
            py::object letter = tq::steal(PySequence_GetItem(t.ptr(), 0));
            // The name joins the padded number, counted from 1, with the first letter of the type:
            // c, n or a.
            py::object label = text(padded_key("#", static_cast<int64_t>(i + 1), nd));
            py::object name = tq::steal(PyNumber_Add(label.ptr(), letter.ptr()));
            py::dict record;
            record[shortName_key] = name;
            record[name_key] = name;
            record[type_key] = t;
            set_item(actions, keys[i], record);
        }
    }

    // Objectives.
    py::object objectives = new_ordered_dict();
    // The objectives hold these same list objects, so the keys appended in the criteria loop show
    // up under "criteria" without a second store.
    py::list cost_criteria, benefit_criteria;
    {
        py::dict costs, benefits;
        costs["name"] = py::str("Costs");
        costs["criteria"] = cost_criteria;
        benefits["name"] = py::str("Benefits");
        benefits["criteria"] = benefit_criteria;
        set_item(objectives, py::str("C"), costs);
        set_item(objectives, py::str("B"), benefits);
    }

    // Criteria: direction, scale type, names and scale.
    py::list criterionTypesList, minScaleTypesList, maxScaleTypesList;
    // The repeated entries are the odds of the draw: two of three make a criterion a benefit. In
    // the same way a cost criterion is cardinal three times in four, while a benefit criterion is
    // ordinal twice in three.
    for (const char* t : {"max", "max", "min"}) criterionTypesList.append(py::str(t));
    for (const char* t : {"cardinal", "cardinal", "cardinal", "ordinal"}) minScaleTypesList.append(py::str(t));
    for (const char* t : {"ordinal", "ordinal", "cardinal"}) maxScaleTypesList.append(py::str(t));
    int32_t n_min = 0, n_max = 0;
    const int digits = decimal_width(m);
    py::object criteria = new_ordered_dict();
    // These four vectors run in parallel: position k is the same criterion in each, and also the
    // row number of its evaluations. They must be filled together, once per turn of the loop.
    std::vector<py::object> criteria_keys;
    std::vector<py::dict> records;
    std::vector<bool> is_cost, is_cardinal;
    for (int32_t k = 0; k < m; ++k) {
        // The first criterion is a cost and the second a benefit without any draw, so two or more
        // criteria give both objectives at least one member. With a single criterion there is only
        // a cost.
        py::object direction = k == 0   ? py::object(py::str("min"))
                               : k == 1 ? py::object(py::str("max"))
                                        : Random::call(rnd.choice, {criterionTypesList.ptr()});
        const bool cost = !equals_text(direction, "max");
        // Costs and benefits are numbered apart: the directions min, max, max, min take the
        // numbers 1, 1, 2, 2, the first and last after "c", the others after "b".
        py::object g = cost ? text(padded_key("c", ++n_min, digits)) : text(padded_key("b", ++n_max, digits));
        py::dict record;
        // The record enters criteria while still empty. That works because record, criteria and
        // the records vector refer to one dict, so the weight, law, comment and thresholds written
        // later through records are seen in criteria too.
        set_item(criteria, g, record);
        record["preferenceDirection"] = direction;
        py::object scaleType = Random::call(rnd.choice, {(cost ? minScaleTypesList : maxScaleTypesList).ptr()});
        record["scaleType"] = scaleType;
        const bool ordinal = equals_text(scaleType, "ordinal");
        if (cost) {
            record["objective"] = py::str("C");
            record["shortName"] = g;
            cost_criteria.append(g);
            record["name"] = py::str(ordinal ? "random ordinal cost criterion" : "random cardinal cost criterion");
        } else {
            record["objective"] = py::str("B");
            benefit_criteria.append(g);
            record["shortName"] = g;
            record["name"] = py::str(ordinal ? "random ordinal benefit criterion" : "random cardinal benefit criterion");
        }
        if (Debug) print_items({py::str("g, criteria[g]['scaleType'], criteria[g]['scale']"), g, scaleType}, " ");
        const bool cardinal = equals_text(scaleType, "cardinal");
        // Cardinal scales have float bounds and ordinal ones integer bounds; the uniform and
        // normal laws get these bounds as the Python objects they are.
        py::object scale = cardinal ? py::object(py::make_tuple(0.0, 100.0)) : py::object(py::make_tuple(0, 10));
        record["scale"] = scale;
        if (Debug) tq::print_object(scale);
        criteria_keys.push_back(g);
        records.push_back(record);
        is_cost.push_back(!equals_text(direction, "max"));
        is_cardinal.push_back(cardinal);
    }

    // Weight mode and weights.
    py::object mode, weightScale;
    if (equals_none(weightDistribution)) {
        mode = py::str("equiobjectives");
        weightScale = py::make_tuple(1, 1);
    } else {
        mode = py::reinterpret_borrow<py::object>(weightDistribution);
        weightScale = equals_none(weightScaleArg) ? py::object(py::make_tuple(1, m))
                                                  : py::reinterpret_borrow<py::object>(weightScaleArg);
    }
    // Becomes criteriaWeightMode. It holds the scale as given, so the two branches below that
    // replace the scale must also build this list anew.
    py::list weightMode;
    weightMode.append(mode);
    weightMode.append(weightScale);
    Weights weights;
    if (equals_text(mode, "random")) {
        random_weights(rnd, weightScale, m, weights);
    } else if (equals_text(mode, "fixed")) {
        fixed_weights(weightScale, m, weights);
    } else if (equals_text(mode, "equisignificant")) {
        weightScale = py::make_tuple(1, 1);
        weightMode = py::list();
        weightMode.append(py::str("equisignificant"));
        weightMode.append(weightScale);
        fixed_weights(weightScale, m, weights);
    } else if (equals_text(mode, "equiobjectives")) {
        // Each cost weighs the number of benefits and each benefit the number of costs, which
        // makes both totals equal: with 3 costs and 4 benefits, 3 x 4 = 4 x 3 = 12. The floor of 1
        // matters when one side is empty: a lone cost criterion would otherwise weigh 0.
        py::object c = tq::steal(PyLong_FromLong(std::max(1, n_min)));
        py::object b = tq::steal(PyLong_FromLong(std::max(1, n_max)));
        weightScale = py::make_tuple(c, b);
        weightMode = py::list();
        weightMode.append(mode);
        weightMode.append(weightScale);
        weights.list.clear();
        for (int32_t k = 0; k < m; ++k) weights.list.push_back(is_cost[k] ? b : c);
        weights.built = true;
    } else {
        print_weight_mode_error(weightDistribution);
    }
    if (Debug) tq::print_object(weights.as_list());
    for (int32_t k = 0; k < m; ++k) {
        records[k]["weight"] = weights.at(static_cast<size_t>(k));
        if (Debug) tq::print_object(records[k]);
    }
    {
        // The sums use Python addition on the stored weights, starting from the integer 0, so
        // integer weights give integer totals and an objective without criteria weighs 0.
        py::object cw = tq::steal(PyLong_FromLong(0)), bw = tq::steal(PyLong_FromLong(0));
        for (int32_t k = 0; k < m; ++k) {
            py::object w = get_item(records[k], "weight");
            py::object& total = is_cost[k] ? cw : bw;
            total = tq::steal(PyNumber_Add(total.ptr(), w.ptr()));
        }
        set_item(get_item(objectives, "C"), py::str("weight"), cw);
        set_item(get_item(objectives, "B"), py::str("weight"), bw);
    }

    // Evaluations, criteria outer and actions inner.
    const size_t cells = nn * criteria_keys.size();
    // One flat table, criterion by criterion: action x on criterion gi is at gi * nn + x. The
    // missing flags use the same layout.
    std::vector<double> values(cells);
    // Shape parameters by action type. Equal parameters make the neutral law symmetric about the
    // middle of the scale; the cheap and advantageous rows swap the same two numbers, so their
    // laws mirror each other.
    const float beta_shapes[3][2] = {{static_cast<float>(2.62203), static_cast<float>(5.8661)},
                                     {static_cast<float>(5.05556), static_cast<float>(5.05556)},
                                     {static_cast<float>(5.8661), static_cast<float>(2.62203)}};
    for (size_t gi = 0; gi < criteria_keys.size(); ++gi) {
        py::dict& record = records[gi];
        py::object scale = get_item(record, "scale");
        auto [low_obj, high_obj] = tq::pair_items(scale);
        const double low = tq::to_double(low_obj), high = tq::to_double(high_obj);
        const double amplitude = single(high - low);
        // The centres for cheap, neutral and advantageous actions: 30, 50 and 70 on the scale
        // (0.0, 100.0), and 3, 5 and 7 on (0, 10).
        const double x30 = low + amplitude * 0.3, x50 = low + amplitude * 0.5, x70 = low + amplitude * 0.7;
        if (Debug)
            print_items({py::str("g, criterionx30,x50,x70"), criteria_keys[gi], record, real(x30), real(x50), real(x70)});

        py::object lawList;
        // The default law applies when commonMode is None and also when its first item is None;
        // the item is only fetched in the second case, as None cannot be indexed.
        bool default_law = equals_none(commonMode);
        if (!default_law) {
            py::object zero = tq::steal(PyLong_FromLong(0));
            py::object first = tq::steal(PyObject_GetItem(commonMode.ptr(), zero.ptr()));
            default_law = equals_none(first);
        }
        if (default_law) {
            // This list is what randomMode records. The draws take only the law's name from it:
            // the triangular mode comes from the action's type, not from the x50 stored here.
            py::list l;
            l.append(py::str("triangular"));
            l.append(real(x50));
            l.append(real(0.50));
            lawList = std::move(l);
        } else {
            // Works on a new list, so writing the scale bounds does not alter the caller's
            // commonMode and each criterion gets its own bounds. Items 1 and 2 must already exist
            // for the uniform law: a list of one item raises an IndexError here.
            lawList = tq::steal(PySequence_List(commonMode.ptr()));
            py::object first = tq::steal(PySequence_GetItem(lawList.ptr(), 0));
            if (equals_text(first, "uniform")) {
                if (PySequence_SetItem(lawList.ptr(), 1, low_obj.ptr()) < 0) tq::throw_error();
                if (PySequence_SetItem(lawList.ptr(), 2, high_obj.ptr()) < 0) tq::throw_error();
            }
        }
        record["randomMode"] = lawList;
        if (Debug) {
            print_items({py::str("commonMode = "), commonMode});
            print_items({py::str("randomMode = "), lawList});
        }
        const Law law = law_of(text_of(tq::steal(PySequence_GetItem(lawList.ptr(), 0))));
        const char* description = law == kTriangular ? kTriangularText
                                  : law == kNormal   ? kNormalText
                                  : law == kBeta     ? kBetaText
                                  : law == kUniform  ? kUniformText
                                                     : nullptr;
        // An unknown law ends the constructor at the first criterion, as commonMode is the same
        // for all of them. Without this check the string below would be built from a null pointer.
        if (!description) raise_unbound("commentString");
        record["comment"] = py::str(std::string("Evaluation generator: ") + description);

        const bool benefit = !is_cost[gi];
        double* row = values.data() + gi * nn;
        switch (law) {
            case kUniform:
                for (size_t x = 0; x < nn; ++x)
                    row[x] = single(Random::draw2(rnd.uniform, low_obj.ptr(), high_obj.ptr()));
                break;
            // Inverts the distribution function, with half of the probability on each side of the
            // mode xm. For a cheap action on 0 to 100, xm = 30: u = 0.125 gives 0 + 0.5 * 30 = 15,
            // and u = 0.875 gives 100 - 0.5 * 70 = 65. At u = 0.5 both branches meet at 30.
            case kTriangular: {
                // The bounds, the modes and u are single precision while the root and the final
                // sum are double. Changing either width can change the last digits of a seeded
                // tableau.
                const float tm = static_cast<float>(low), tM = static_cast<float>(high);
                const float modes[3] = {static_cast<float>(x30), static_cast<float>(x50), static_cast<float>(x70)};
                for (size_t x = 0; x < nn; ++x) {
                    const float xm = modes[types[x]];
                    const float u = static_cast<float>(rnd.draw());
                    double r;
                    if (u < 0.5f) r = static_cast<double>(tm) + ieee_sqrt(static_cast<double>(2.0f * u)) * static_cast<double>(xm - tm);
                    else r = static_cast<double>(tM) - ieee_sqrt(static_cast<double>(2.0f * (1.0f - u))) * static_cast<double>(tM - xm);
                    row[x] = single(r);
                }
                break;
            }
            case kNormal: {
                py::object mu[3] = {real(single(x30)), real(single(x50)), real(single(x70))};
                // The spread depends on the type too: neutral actions take a quarter of the
                // amplitude, the others a fifth, thus 25 and 20 on a scale of 0 to 100.
                py::object narrow = real(single(0.2 * amplitude)), wide = real(single(0.25 * amplitude));
                const Range range(low_obj, high_obj);
                for (size_t x = 0; x < nn; ++x) {
                    const uint8_t t = types[x];
                    row[x] = truncated_normal(rnd, mu[t].ptr(), (t == kNeutral ? wide : narrow).ptr(), range,
                                              criteria_keys[gi], scale);
                }
                break;
            }
            case kBeta: {
                const float bm = static_cast<float>(low), bM = static_cast<float>(high);
                py::object shapes[3][2];
                for (int t = 0; t < 3; ++t)
                    for (int j = 0; j < 2; ++j) shapes[t][j] = real(beta_shapes[t][j]);
                for (size_t x = 0; x < nn; ++x) {
                    const uint8_t t = types[x];
                    const float u = static_cast<float>(Random::draw2(rnd.betavariate, shapes[t][0].ptr(), shapes[t][1].ptr()));
                    const float span = bM - bm;
                    // The beta draw lies between 0 and 1 and is stretched to the scale: 0.4 on (0,
                    // 10) becomes 4.
                    const float scaled = u * span;
                    row[x] = static_cast<double>(bm + scaled);
                }
                break;
            }
            // Not reached, as the missing description has already raised; the case keeps the
            // switch complete over the enum.
            case kUnknown:
                break;
        }
        for (size_t x = 0; x < nn; ++x) {
            // Rounding comes before the sign. Costs are stored negated, 37.5 as -37.5, so that a
            // greater value is better on every criterion.
            const double v = round_digits(row[x], valueDigits);
            row[x] = benefit ? v : -v;
        }
    }

    py::object na = tq::steal(PyLong_FromLong(NA));
    if (Debug) tq::print_object(build_evaluation(criteria_keys, keys, values, nullptr, na));

    // Ordinal criteria hold whole numbers.
    for (size_t gi = 0; gi < criteria_keys.size(); ++gi) {
        // The earlier rounding to valueDigits may have left decimals, so ordinal rows are rounded
        // again: 6.8 becomes 7. This has to precede the evaluation built at the end.
        if (!equals_text(get_item(records[gi], "scaleType"), "ordinal")) continue;
        double* row = values.data() + gi * nn;
        for (size_t x = 0; x < nn; ++x) {
            if (Debug) print_items({py::str("-- >>"), real(row[x])}, " ");
            row[x] = round_digits(row[x], 0);
            if (Debug) tq::print_object(real(row[x]));
        }
    }

    std::vector<uint8_t> missing;
    // The flags are kept apart from the values, which stay in the table; readers of values below
    // have to consult missing as well.
    missing_pass(rnd, missingDataProbability, cells, missing);

    // Thresholds from the percentiles of the performance differences.
    const int64_t pairs = static_cast<int64_t>(nn) * (static_cast<int64_t>(nn) - 1);
    // nn * (nn - 1) counts the ordered pairs of distinct actions: 156 for 13 actions, far below
    // the default samplingSize.
    const int64_t limit = std::min<int64_t>(samplingSize, nn ? pairs : 0);
    const int64_t nbuf = std::max<int64_t>(static_cast<int64_t>(nn), 1000);
    py::object Estimator = import_from("zumbrel", "IncrementalQuantilesEstimator");
    py::object estimator;
    {
        py::object nbuf_obj = tq::steal(PyLong_FromLongLong(nbuf));
        py::object kwnames = py::make_tuple(py::str("nbuf"));
        PyObject* args[1] = {nbuf_obj.ptr()};
        // The call passes no positional argument: the count is 0, and the one entry of args
        // belongs to the keyword nbuf named in kwnames.
        estimator = tq::steal(PyObject_Vectorcall(Estimator.ptr(), args, 0, kwnames.ptr()));
    }
    if (Debug) print_items({py::str("commonPercentiles="), commonPercentilesArg});
    py::object commonPercentiles = py::reinterpret_borrow<py::object>(commonPercentilesArg);
    // A caller's mapping replaces the defaults as a whole. Its keys become the threshold names, so
    // a kind left out gets no threshold.
    if (equals_none(commonPercentiles)) {
        commonPercentiles = new_ordered_dict();
        set_item(commonPercentiles, py::str("ind"), real(0.05));
        set_item(commonPercentiles, py::str("pref"), real(0.10));
        set_item(commonPercentiles, py::str("veto"), real(0.95));
    }
    const double na_value = static_cast<double>(NA);
    std::vector<uint8_t> present(nn);
    // Every threshold shares this zero slope: it is a constant, not a share of the performance.
    py::object slope = real(0.0);
    for (size_t gi = 0; gi < criteria_keys.size(); ++gi) {
        py::object thresholds = new_ordered_dict();
        records[gi]["thresholds"] = thresholds;
        // Ordinal criteria, and tableaux with fewer than two actions, keep an empty thresholds
        // mapping: without a pair there is no difference to take percentiles of.
        if (is_cardinal[gi] && nn >= 2) {
            const double* row = values.data() + gi * nn;
            // A drawn value that happens to equal the NA marker is left out like a flagged one,
            // since in the evaluation the two could not be told apart.
            for (size_t x = 0; x < nn; ++x) present[x] = !missing[gi * nn + x] && row[x] != na_value;
            // One estimator serves every criterion, so the differences of the previous one must be
            // cleared first.
            tq::steal(PyObject_CallMethod(estimator.ptr(), "reset", nullptr));
            py::object add = estimator.attr("add");
            int64_t sample = 0;
            for (size_t x = 0; x < nn; ++x) {
                if (!present[x]) continue;
                const double evx = row[x];
                for (size_t y = 0; y < nn; ++y) {
                    if (y == x || !present[y]) continue;
                    // Pairs are ordered, so when the limit equals their number each absolute
                    // difference enters twice, from x to y and from y to x, which leaves the
                    // percentiles' proportions as they are.
                    PyObject* d = PyFloat_FromDouble(std::fabs(evx - row[y]));
                    if (!d) tq::throw_error();
                    PyObject* r = PyObject_Vectorcall(add.ptr(), &d, 1, nullptr);
                    // d is released before r is tested, so a failing add leaks nothing.
                    Py_DECREF(d);
                    if (!r) tq::throw_error();
                    Py_DECREF(r);
                    if (++sample > limit) break;
                }
            }
            tq::steal(PyObject_CallMethod(estimator.ptr(), "_update", nullptr));
            py::object report = estimator.attr("report");
            py::object iterator = tq::steal(PyObject_GetIter(commonPercentiles.ptr()));
            while (PyObject* q = PyIter_Next(iterator.ptr())) {
                py::object kind = py::reinterpret_steal<py::object>(q);
                py::object percentile = tq::steal(PyObject_GetItem(commonPercentiles.ptr(), kind.ptr()));
                if (Comments) print_items({py::str("-->"), kind, percentile}, " ");
                py::object intercept = Random::call(report, {percentile.ptr()});
                set_item(thresholds, kind, py::make_tuple(intercept, slope));
            }
            // PyIter_Next returns null both at the end and on an error; only this check tells a
            // failed iteration from a finished one.
            if (PyErr_Occurred()) tq::throw_error();
        }
        if (Comments) {
            print_items({py::str("criteria"), criteria_keys[gi], py::str(" default thresholds:")});
            tq::print_object(thresholds);
        }
    }

    py::object evaluation = build_evaluation(criteria_keys, keys, values, &missing, na);
    // Set this late, these attributes are absent from self if a step above raised; only what was
    // set at the start, such as name, is there.
    set_attr(self, "actions", actions);
    set_attr(self, "objectives", objectives);
    set_attr(self, "criteriaWeightMode", weightMode);
    set_attr(self, "criteria", criteria);
    set_attr(self, "NA", na);
    set_attr(self, "evaluation", evaluation);
    // Receives nothing but self, so it has to follow the attributes set above.
    store_weight_preorder(self);
    return py::none();
}

}  // namespace quillet
