// cRandom3ObjectivesPerformanceTableau: criteria serving an economical, a
// societal and an environmental objective; every action is qualified good
// ("+"), fair ("~") or weak ("-") on each objective, which moves the variable
// laws of its performances on that objective's criteria; random vetoes and
// missing data.  With its two printed views, showObjectives and showActions.
#include "access.hpp"
#include "items.hpp"
#include "random_common.hpp"

#include <algorithm>

namespace quillet {

using namespace gen;

namespace {

using tq::get_index;


// The position in these arrays is the objective number used throughout the constructor: the column
// of an action's profile, the value in objective_index and the slot in objective_records.
// Reordering one array alone would pair keys with the wrong names.
const char* const kObjectiveKeys[3] = {"Eco", "Soc", "Env"};
const char* const kObjectiveNames[3] = {"Economical aspect", "Societal aspect", "Environmental aspect"};

// Raises a Python KeyError carrying the key object itself, as a failed dict lookup would, and
// leaves through a C++ exception, so callers need no return path.
[[noreturn]] void raise_key_error(py::handle key) {
    PyErr_SetObject(PyExc_KeyError, key.ptr());
    tq::throw_error();
}

// The qualification s of an action on a criterion's objective.
Qualification sign_of(const std::vector<uint8_t>& profiles, size_t x, int objective, py::handle objective_key) {
    // A negative objective means that the criterion's objective matched none of the three keys. It
    // must be stopped before the index is computed; otherwise the cast to size_t would turn -1
    // into a huge offset. For a valid one, action 2 on objective 2 reads element 2 * 3 + 2 = 8.
    if (objective < 0) raise_key_error(objective_key);
    return static_cast<Qualification>(profiles[x * 3 + static_cast<size_t>(objective)]);
}

// A variable law needs one of the three signs.
void need_sign(Qualification q, py::handle profile, py::handle objective_key) {
    // Called before q is used as an index into the three-entry tables of a variable law. The key
    // reported is the sign found in the profile, not the objective. Laws with constant parameters
    // skip this check, as they don't use the sign.
    if (q == kOtherSign) raise_key_error(get_item(profile, objective_key));
}

}  // namespace

// Builds the whole tableau in one pass: weights, criteria with their objectives and vetoes, action
// profiles, performances, then missing cells. These steps share the generator rnd, so their order
// is part of the result: moving, adding or removing a draw changes what a given seed produces from
// there on.
TQ_METHOD(three_objectives_tableau_init, (numberOfActions, 20), (numberOfCriteria, 13),
          (weightDistribution, "equiobjectives"), (weightScale, None), (OrdinalScales, False), (commonScale, None),
          (commonThresholds, None), (commonMode, None), (valueDigits, 2), (vetoProbability, 0.5),
          (missingDataProbability, 0.05), (NA, -999), (seed, None), (Debug, False)) {
    py::handle self = a[P::self];
    const int32_t numberOfActions = tq::to_int32(a[P::numberOfActions]);
    const int32_t numberOfCriteria = tq::to_int32(a[P::numberOfCriteria]);
    py::handle weightDistribution = a[P::weightDistribution];
    py::object weightScale = borrowed(a[P::weightScale]);
    const bool OrdinalScales = tq::to_bool(a[P::OrdinalScales]);
    py::object commonScale = borrowed(a[P::commonScale]);
    py::handle commonThresholds = a[P::commonThresholds];
    py::handle commonMode = a[P::commonMode];
    const int32_t valueDigits = tq::to_int32(a[P::valueDigits]);
    const float vetoProbability = tq::to_float(a[P::vetoProbability]);
    const float missingDataProbability = tq::to_float(a[P::missingDataProbability]);
    const int32_t NA = tq::to_int32(a[P::NA]);
    py::handle seed = a[P::seed];
    const bool Debug = tq::to_bool(a[P::Debug]);

    // Name, seed, missing-value marker, actions and weights.
    set_attr(self, "name", py::str("random3ObjectivesPerfTab"));
    // Must come before the first draw, which the random weights below may already make.
    const Random rnd = Random::seeded(self, seed);
    py::object na = integer(NA);
    set_attr(self, "NA", na);
    py::object RNGTr = import_from("zumbrel", "ExtendedTriangularRandomVariable");

    const std::vector<py::object> keys = action_keys(numberOfActions);
    py::object actions = named_actions(keys, numberOfActions, {"name", "shortName"});
    // Row length of the criterion-by-action arrays below; it is taken from the keys made, not from
    // the requested number.
    const size_t nn = keys.size();

    py::object weightMode;
    Weights weights;
    bool equiobjectives = false;
    if (equals_text(weightDistribution, "equisignificant")) {
        weightMode = py::make_tuple(py::str("equisignificant"), py::make_tuple(1, 1));
        unit_weights(numberOfCriteria, weights);
    } else if (equals_text(weightDistribution, "random")) {
        weightMode = py::make_tuple(py::str("random"), py::make_tuple(1, numberOfCriteria));
        if (equals_none(weightScale)) weightScale = py::make_tuple(1, numberOfCriteria);
        random_weights(rnd, weightScale, numberOfCriteria, weights);
    } else {
        // Every other text ends here, not just "equiobjectives". The unit weights are provisional:
        // the final ones depend on how many criteria each objective receives, known only after the
        // criteria loop.
        weightMode = py::make_tuple(py::str("equiobjectives"), py::none());
        unit_weights(numberOfCriteria, weights);
        equiobjectives = true;
    }

    // Objectives.
    py::object objectives = new_ordered_dict();
    py::list objectivesKeys;
    // Holds the same dicts as objectives, in key order, so that criteria and weights can be added
    // later without another lookup.
    std::vector<py::object> objective_records;
    for (int k = 0; k < 3; ++k) {
        py::str key(kObjectiveKeys[k]);
        py::dict record;
        record["name"] = py::str(kObjectiveNames[k]);
        record["comment"] = py::str("Random3ObjectivesPerformanceTableau generated");
        set_item(objectives, key, record);
        objectivesKeys.append(key);
        objective_records.push_back(record);
    }

    // Scale and criteria.
    if (equals_none(commonScale))
        commonScale = OrdinalScales ? py::make_tuple(0.0, 10.0) : py::make_tuple(0.0, 100.0);
    // Width of the scale, high minus low, held in single precision: 100 for (0.0, 100.0). Together
    // with the factors below it is the input from which span_thresholds makes each criterion's
    // thresholds.
    const double span = [&] {
        py::object high = get_index(commonScale, 1), low = get_index(commonScale, 0);
        return single(tq::to_double(tq::steal(PyNumber_Subtract(high.ptr(), low.ptr()))));
    }();
    static const double kCardinalFactors[3] = {0.05001, 0.10001, 0.60001};
    static const double kOrdinalFactors[3] = {0.1001, 0.2001, 0.8001};
    // The choice follows OrdinalScales alone, even when the caller supplies a commonScale.
    const double (&factors)[3] = OrdinalScales ? kOrdinalFactors : kCardinalFactors;
    py::object criteria = new_ordered_dict();
    std::vector<py::object> criteria_keys, records, objective_of;
    std::vector<int> objective_index;
    const int ngd = decimal_width(numberOfCriteria);
    py::object veto_limit = real(vetoProbability);
    py::str max_text("max");
    for (int32_t i = 0; i < numberOfCriteria; ++i) {
        check_signals();
        py::object g = text(padded_key("g", i + 1, ngd));
        py::object record = tq::steal(PyDict_New());
        set_item(criteria, g, record);
        // The first three criteria take the objectives in turn without a draw, so from three
        // criteria on no objective stays empty. From the fourth on, the objective is drawn from
        // the key list.
        py::object objective = i < 3 ? borrowed(PyList_GET_ITEM(objectivesKeys.ptr(), i))
                                     : Random::call(rnd.choice, {objectivesKeys.ptr()});
        set_item(record, py::str("objective"), objective);
        set_item(record, py::str("preferenceDirection"), max_text);
        set_item(record, py::str("name"), tq::percent(py::str("criterion of objective %s"), objective));
        // The first two characters of the objective key are appended to the criterion key as a
        // short name; "Eco" contributes "Ec".
        py::object prefix = tq::steal(PySequence_GetSlice(objective.ptr(), 0, 2));
        set_item(record, py::str("shortName"), tq::steal(PyNumber_Add(g.ptr(), prefix.ptr())));
        const std::vector<py::object> pairs = span_thresholds(commonThresholds, span, factors);
        if (Debug) {
            py::list shown;
            for (const py::object& p : pairs) shown.append(p);
            print_items({g, shown});
        }
        // Decided once per criterion, after its objective is chosen, and even when Debug has just
        // printed the pairs: the printed list is thus the one before a veto is left out.
        const bool keep_veto = !veto_dropped(rnd, veto_limit);
        set_item(record, py::str("thresholds"), thresholds_mapping(pairs, keep_veto));
        set_item(record, py::str("scale"), commonScale);
        set_item(record, py::str("weight"), weights.at(static_cast<size_t>(i)));
        // Turns the objective key into its number, so that the evaluation loops can index profiles
        // without comparing text for each cell. It stays -1 when nothing matches, which sign_of
        // reports as a KeyError.
        int index = -1;
        for (int k = 0; k < 3; ++k)
            if (equals_text(objective, kObjectiveKeys[k])) index = k;
        criteria_keys.push_back(g);
        records.push_back(record);
        objective_of.push_back(objective);
        objective_index.push_back(index);
    }
    const size_t m = criteria_keys.size();

    // "equiobjectives": every objective with criteria weighs the product of
    // the objectives' criteria counts.
    if (equiobjectives) {
        // Criteria counts by objective. With counts 3, 2 and 2 the product is 12, the criteria
        // weigh 4, 6 and 6, and each objective totals 12 (3 * 4, 2 * 6, 2 * 6).
        py::object objectivesCardinality = group_sizes(objective_of);
        if (Debug) tq::print_object(objectivesCardinality);
        int64_t product = 1;
        Py_ssize_t pos = 0;
        PyObject *key, *count;
        // PyDict_Next hands out borrowed references, and the dict must not change size during the
        // walk; the loop only reads it.
        while (PyDict_Next(objectivesCardinality.ptr(), &pos, &key, &count)) {
            product *= tq::to_int64(count);
            // Checked after each factor, not once at the end: the product is then at most
            // INT32_MAX before the next multiplication, and a count is at most numberOfCriteria,
            // so the 64-bit product can't overflow.
            if (product > INT32_MAX) tq::raise(PyExc_OverflowError, "value too large to convert to int");
        }
        py::object weightsProduct = integer(product);
        if (Debug) tq::print_object(weightsProduct);
        for (size_t gi = 0; gi < m; ++gi) {
            check_signals();
            py::object size = get_item(objectivesCardinality, objective_of[gi]);
            // The floor division leaves no remainder, since the size is itself one of the factors
            // of the product. It also keeps the weight an integer, which a true division wouldn't.
            py::object weight = tq::steal(PyNumber_FloorDivide(weightsProduct.ptr(), size.ptr()));
            // Replaces the provisional unit weight in the record already stored in criteria.
            set_item(records[gi], py::str("weight"), weight);
            if (Debug) tq::print_object(weight);
        }
    }

    // Profiles: one qualification per action and objective.
    py::list objectiveSupportingType;
    objectiveSupportingType.append(py::make_tuple(py::str("good"), py::str("+")));
    objectiveSupportingType.append(py::make_tuple(py::str("fair"), py::str("~")));
    objectiveSupportingType.append(py::make_tuple(py::str("weak"), py::str("-")));
    // Compact copy of the signs, three bytes per action, for the evaluation loops. The Python
    // dicts are kept beside it in action_profiles, because need_sign reports the original sign
    // object.
    std::vector<uint8_t> profiles(nn * 3);
    std::vector<py::object> action_profiles(nn);
    for (size_t x = 0; x < nn; ++x) {
        check_signals();
        py::object profile = tq::steal(PyDict_New());
        for (int k = 0; k < 3; ++k) {
            py::handle obj = PyList_GET_ITEM(objectivesKeys.ptr(), k);
            if (Debug) print_items({objectives, obj});
            // One draw per action and objective, actions outer and objectives inner. The whole
            // pair is drawn, but only its second item, the sign, is kept.
            py::object pair = Random::call(rnd.choice, {objectiveSupportingType.ptr()});
            py::object sign = get_index(pair, 1);
            set_item(profile, obj, sign);
            profiles[x * 3 + static_cast<size_t>(k)] = qualification_of(sign);
        }
        py::object record = get_item(actions, keys[x]);
        // The action record, action_profiles and the later views share this one dict.
        set_item(record, py::str("profile"), profile);
        action_profiles[x] = profile;
        if (Debug) print_items({keys[x], record});
    }

    // Evaluations, criteria outer and actions inner.
    std::vector<double> values(nn * m);
    // One flag per criterion, cleared when its law is unknown; build_evaluation receives it, since
    // the zeros left in such a row of values are not performances.
    std::vector<uint8_t> drawn(m, 1);
    float xm = 0.0f;  // the last mode set, shown by the Debug line of the beta law
    py::object rdseed;  // the seed of the last triangular cell
    const bool drawn_seeds = equals_none(seed);
    py::object one = integer(1);
    for (size_t gi = 0; gi < m; ++gi) {
        py::handle record = records[gi];
        // Each criterion gets a list of its own, even when the caller passed a list:
        // PySequence_List copies it. Filling in bounds below therefore alters neither the caller's
        // argument nor another criterion's mode.
        py::object randomMode = equals_none(commonMode)
                                    ? new_list({py::str("triangular"), py::str("variable"), real(0.50)})
                                    : tq::steal(PySequence_List(commonMode.ptr()));
        // A uniform law given without bounds takes them from the scale. This precedes storing the
        // mode and reading the law's parameters, so the loop below finds real bounds at positions
        // 1 and 2.
        if (equals_text(get_index(randomMode, 0), "uniform") && equals_none(get_index(randomMode, 1)))
            set_scale_bounds(randomMode, commonScale);
        set_item(record, py::str("randomMode"), randomMode);

        const std::string law = text_of(get_index(randomMode, 0));
        const int objective = objective_index[gi];
        py::handle objective_key = objective_of[gi];
        // Start of this criterion's row: cell (gi, x) is element gi * nn + x, the layout that
        // missing_pass and build_evaluation are also given.
        double* row = values.data() + gi * nn;
        if (law == "uniform") {
            bool variable = false;
            py::object bounds[3][2];  // by qualification, or [0] for a constant range
            for (size_t x = 0; x < nn; ++x) {
                check_signals();
                const Qualification q = sign_of(profiles, x, objective, objective_key);
                // The parameters are read once per criterion, but inside the loop and after
                // sign_of: without actions they are never read, and an unmatched objective is
                // reported before a malformed mode.
                if (x == 0) {
                    variable = equals_text(get_index(randomMode, 1), "variable");
                    if (variable) {
                        // "-": [lo, lo + 0.7 w], "~": [lo + 0.3 w, lo + 0.7 w], "+": [lo + 0.3 w, hi].
                        py::object lo = get_index(commonScale, 0), hi = get_index(commonScale, 1);
                        py::object w = tq::steal(PyNumber_Subtract(hi.ptr(), lo.ptr()));
                        py::object p3 = tq::steal(PyNumber_Multiply(real(0.3).ptr(), w.ptr()));
                        py::object p7 = tq::steal(PyNumber_Multiply(real(0.7).ptr(), w.ptr()));
                        py::object b3 = tq::steal(PyNumber_Add(lo.ptr(), p3.ptr()));
                        py::object b7 = tq::steal(PyNumber_Add(lo.ptr(), p7.ptr()));
                        // On the scale (0.0, 100.0) a weak action draws from 0 to 70, a fair one
                        // from 30 to 70 and a good one from 30 to 100. The ranges overlap, so a
                        // weak action can still beat a good one on a criterion.
                        bounds[kLow][0] = lo, bounds[kLow][1] = b7;
                        bounds[kMedium][0] = b3, bounds[kMedium][1] = b7;
                        bounds[kHigh][0] = b3, bounds[kHigh][1] = hi;
                    } else {
                        bounds[0][0] = get_index(randomMode, 1);
                        bounds[0][1] = get_index(randomMode, 2);
                    }
                }
                // Slot 0 serves the constant range; a variable law replaces it with the
                // qualification, once need_sign has ruled out a fourth value.
                int b = 0;
                if (variable) {
                    need_sign(q, action_profiles[x], objective_key);
                    b = q;
                }
                // The draw is narrowed to single precision first and rounded to valueDigits
                // afterwards; swapping the two could change the stored digits.
                row[x] = round_digits(single(Random::draw2(rnd.uniform, bounds[b][0].ptr(), bounds[b][1].ptr())),
                                      valueDigits);
            }
        } else if (law == "beta") {
            float m_ = 0.0f, M_ = 0.0f, alpha = 0.0f, beta = 0.0f;
            bool variable = false;
            for (size_t x = 0; x < nn; ++x) {
                check_signals();
                const Qualification q = sign_of(profiles, x, objective, objective_key);
                if (x == 0) {
                    m_ = tq::to_float(get_index(commonScale, 0));
                    M_ = tq::to_float(get_index(commonScale, 1));
                    py::object p1 = get_index(randomMode, 1);
                    variable = equals_text(p1, "variable");
                    // A constant mode fixes both shapes for the whole criterion, so they are
                    // computed once. A variable law instead picks them per action from
                    // kBetaShapes, and xm keeps its earlier value.
                    if (!variable) {
                        xm = tq::to_float(p1);
                        beta_shapes_of_mode(xm, alpha, beta);
                    }
                }
                if (variable) {
                    need_sign(q, action_profiles[x], objective_key);
                    alpha = kBetaShapes[q][0];
                    beta = kBetaShapes[q][1];
                }
                row[x] = round_digits(beta_performance(rnd, alpha, beta, m_, M_, xm, Debug), valueDigits);
            }
        } else if (law == "triangular") {
            // Boxed once per criterion and reused for its cells; modes is indexed by
            // qualification, or at 0 for a constant mode.
            py::object m_obj, M_obj, r_obj, modes[3];
            bool variable = false;
            for (size_t x = 0; x < nn; ++x) {
                check_signals();
                const Qualification q = sign_of(profiles, x, objective, objective_key);
                if (x == 0) {
                    py::object lo = get_index(commonScale, 0), hi = get_index(commonScale, 1);
                    m_obj = real(single(tq::to_double(lo)));
                    M_obj = real(single(tq::to_double(hi)));
                    const double s = single(tq::to_double(tq::steal(PyNumber_Subtract(hi.ptr(), lo.ptr()))));
                    py::object p1 = get_index(randomMode, 1);
                    variable = equals_text(p1, "variable");
                    if (variable) {
                        // For the scale (0.0, 100.0) the modes are 70 for good, 50 for fair and 30
                        // for weak. The end points stay the same for all three, so only the peak
                        // of the law moves with the sign.
                        modes[kHigh] = real(single(s * 0.7));
                        modes[kMedium] = real(single(s * 0.5));
                        modes[kLow] = real(single(s * 0.3));
                    } else {
                        modes[0] = real(single(tq::to_double(p1)));
                    }
                    r_obj = real(single(tq::to_double(get_index(randomMode, 2))));
                }
                int k = 0;
                if (variable) {
                    need_sign(q, action_profiles[x], objective_key);
                    k = q;
                }
                // The cells' seeds: drawn without a seed, else counted on from it.
                if (drawn_seeds) {
                    // Takes one value from the shared generator per cell, which also shifts the
                    // draws that follow, such as those for missing data. With a given seed this
                    // branch is not used and the shared generator isn't asked for cell seeds.
                    rdseed = tq::steal(PyObject_Vectorcall(rnd.random.ptr(), nullptr, 0, nullptr));
                } else if (!rdseed) {
                    // Only the very first triangular cell starts at the seed itself. As rdseed
                    // outlives the criteria loop, counting continues across criteria: with seed 5
                    // and 20 actions, the first criterion uses 5 to 24 and the second starts at
                    // 25.
                    rdseed = borrowed(seed);
                } else {
                    // A seed to which 1 can't be added, such as a text, is no error here: the cell
                    // falls back to the seed itself, and so does each later one.
                    py::object next = tq::or_nothing([&] { return tq::steal(PyNumber_Add(rdseed.ptr(), one.ptr())); });
                    rdseed = next ? next : borrowed(seed);
                }
                const double randeval =
                    single(seeded_triangular(RNGTr, m_obj.ptr(), M_obj.ptr(), modes[k].ptr(), r_obj.ptr(), rdseed.ptr()));
                row[x] = round_digits(randeval, valueDigits);
                if (Debug) print_items({real(randeval), max_text, real(row[x])});
            }
        } else {
            // An unknown law stops neither the constructor nor the other criteria; the message is
            // printed and the row is marked as not drawn.
            tq::print("Error: invalid random number generator " + text_of(randomMode) + " !!!");
            drawn[gi] = 0;
        }
    }

    // The objectives' criteria and total weights.
    for (int k = 0; k < 3; ++k) {
        py::handle obj = PyList_GET_ITEM(objectivesKeys.ptr(), k);
        py::list objCriteria;
        int32_t objWeight = 0;
        for (size_t gi = 0; gi < m; ++gi) {
            check_signals();
            if (!equals(objective_of[gi], obj)) continue;
            objCriteria.append(criteria_keys[gi]);
            // Added as Python objects, because a weight may have come from Python arithmetic, then
            // brought back to 32 bits after each criterion. An objective without criteria ends
            // with an empty list and weight 0.
            py::object sum = tq::steal(PyNumber_Add(integer(objWeight).ptr(), get_item(records[gi], "weight").ptr()));
            objWeight = tq::to_int32(sum);
        }
        // Written into the dicts that objectives already holds; showObjectives later reads both
        // entries from there.
        set_item(objective_records[static_cast<size_t>(k)], py::str("criteria"), objCriteria);
        set_item(objective_records[static_cast<size_t>(k)], py::str("weight"), integer(objWeight));
    }

    std::vector<uint8_t> missing;
    // Runs after all performances are drawn and covers every cell, including rows whose law was
    // unknown, so the mask has the same indexing as values.
    missing_pass(rnd, missingDataProbability, nn * m, missing);
    // The null argument is the map of cells that aren't floats: the laws above write plain doubles
    // only, so there are none.
    py::object evaluation = build_evaluation(criteria_keys, keys, values, &missing, na, nullptr, &drawn);

    // The main results reach self only from here on. An exception earlier leaves the object with
    // its name, its NA marker and whatever seeding stored, but without these five attributes.
    set_attr(self, "actions", actions);
    set_attr(self, "objectives", objectives);
    set_attr(self, "criteriaWeightMode", weightMode);
    set_attr(self, "criteria", criteria);
    set_attr(self, "evaluation", evaluation);
    // Comes last because it is given only self and so has to find its input in the attributes just
    // set.
    store_weight_preorder(self);
    return py::none();
}

// ---------------------------------------------------------------------------
// Views

TQ_METHOD(showObjectives) {
    py::handle self = a[P::self];
    items::Output out;
    // The report body is a lambda run by run_report, which is given the same Output that the body
    // fills; the text is collected there, not printed line by line.
    items::run_report(out, [&] {
        out.text() += "*------ show objectives -------\"\n";
        py::object objectives = tq::get_attr(self, "objectives");
        for (const py::object& obj : key_list(objectives)) {
            py::object record = get_item(objectives, obj);
            std::string line;
            items::append_str(line, obj);
            line += ": ";
            items::append_str(line, get_item(record, "name"));
            out.text() += line + "\n";
            py::object members = get_item(record, "criteria");
            for (const py::object& g : key_list(members)) {
                // An objective lists only criterion keys; name and weight are looked up in the
                // tableau's criteria, so changes made there after construction show up here. The
                // total below comes from the objective's own record and doesn't follow them.
                py::object criterion = get_item(tq::get_attr(self, "criteria"), g);
                std::string c = "   ";
                items::append_str(c, g);
                c += ' ';
                items::append_str(c, get_item(criterion, "name"));
                c += ' ';
                items::append_str(c, get_item(criterion, "weight"));
                out.text() += c + "\n";
                out.maybe_flush();
            }
            py::object weight = get_item(record, "weight");
            std::string total = "  Total weight: ";
            // Formatted by Python's own rules, which accept integers too: a weight of 12 is shown
            // as 12.00.
            items::append_str(total, tq::steal(PyObject_Format(weight.ptr(), py::str(".2f").ptr())));
            total += " (";
            // PyObject_Size returns -1 with a Python error set when the object has no length, so
            // the sign is tested before the count is used.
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
            // PyDict_Keys needs a real dict; the test gives the caller a clear TypeError naming
            // the type received. The unsorted branch has no such demand and goes through key_list.
            if (!PyDict_Check(actions.ptr()))
                tq::raise(PyExc_TypeError, std::string("Expected dict, got ") + Py_TYPE(actions.ptr())->tp_name);
            py::object list = tq::steal(PyDict_Keys(actions.ptr()));
            // Sorts the new list of keys in place, so the actions mapping keeps its order. Keys
            // that can't be compared with each other make the sort fail, and that error is passed
            // on.
            if (PyList_Sort(list.ptr()) < 0) tq::throw_error();
            order = key_list(list);
        } else {
            order = key_list(actions);
        }
        // The sorted view pads its labels by one more space than the unsorted one, so the two
        // outputs differ in layout as well as in order.
        const char* const name_label = sorted ? "  name:        " : "  name:       ";
        const char* const profile_label = sorted ? "  profile:     " : "  profile:    ";
        for (const py::object& x : order) {
            py::object record = get_item(actions, x);
            std::string line = "key:  ";
            items::append_str(line, x);
            out.text() += line + "\n";
            std::string short_line = "  short name:  ";
            // The short name is optional: if the lookup or the conversion fails, the line is
            // skipped and the report goes on. The line is built aside for that reason, so no
            // half-written text reaches the output. Name and profile below are required, and their
            // absence raises.
            if (tq::succeeds([&] { items::append_str(short_line, get_item(record, "shortName")); }))
                out.text() += short_line + "\n";
            line = name_label;
            items::append_str(line, get_item(record, "name"));
            out.text() += line + "\n";
            line = profile_label;
            items::append_str(line, get_item(record, "profile"));
            out.text() += line + "\n";
            out.maybe_flush();
        }
    });
    return py::none();
}

}  // namespace quillet
