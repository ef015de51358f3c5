// _cRandomCoalitionsPerformanceTableau: criteria grouped into coalitions
// (three fixed ones, A, B and C, or a random partition lettered by
// decreasing size); with variable generators every action carries a sign
// "+", "~" or "-" per coalition, which moves the beta law of its
// performances on that coalition's criteria.
#include "random_common.hpp"

#include <algorithm>
#include <tuple>

namespace quillet {

namespace {



// a + b + ... with the interpreter's addition (text concatenation for texts).
py::object concat(std::initializer_list<py::handle> parts) {
    auto it = parts.begin();
    py::object r = tq::borrow(*it);
    for (++it; it != parts.end(); ++it) r = tq::steal(PyNumber_Add(r.ptr(), it->ptr()));
    return r;
}

// The criteria's coalitions: the list of pairs (letter, members) and, per
// criterion, its coalition's position in it (-1: none, or a letter that is
// not on the list).
struct CoalitionList {
    py::list list;                 // criterionCoalitionsList
    std::vector<py::object> letters;
    std::vector<int> of;           // per criterion
};

// The random partition: one randint(0, n - 1) per criterion puts it in a
// bin; the non-empty bins, largest first and equal sizes in bin order, are
// the coalitions "A", "B", ... (letters by character code, past "Z" too).
void random_partition(const gen::Random& rnd, const std::vector<py::object>& criteria_keys, CoalitionList& c) {
    const size_t n = criteria_keys.size();
    std::vector<size_t> bin(n);
    std::vector<size_t> size(n, 0);
    py::object zero = tq::new_int(0), top = tq::new_int(static_cast<long long>(n) - 1);
    for (size_t i = 0; i < n; ++i) {
        py::object p = gen::Random::call(rnd.randint, {zero.ptr(), top.ptr()});
        const int64_t b = tq::to_int64(p);
        if (b < 0 || b >= static_cast<int64_t>(n)) {
            PyErr_SetObject(PyExc_KeyError, p.ptr());
            tq::throw_error();
        }
        bin[i] = static_cast<size_t>(b);
        ++size[bin[i]];
    }
    std::vector<size_t> partition;
    for (size_t b = 0; b < n; ++b)
        if (size[b] > 0) partition.push_back(b);
    std::stable_sort(partition.begin(), partition.end(), [&](size_t x, size_t y) { return size[x] > size[y]; });
    std::vector<int> rank(n, -1);
    for (size_t k = 0; k < partition.size(); ++k) rank[partition[k]] = static_cast<int>(k);
    std::vector<py::object> members(partition.size());
    for (auto& s : members) s = tq::steal(PySet_New(nullptr));
    c.of.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
        c.of[i] = rank[bin[i]];
        if (PySet_Add(members[static_cast<size_t>(c.of[i])].ptr(), criteria_keys[i].ptr()) < 0) tq::throw_error();
    }
    for (size_t k = 0; k < partition.size(); ++k) {
        py::object letter = tq::steal(PyUnicode_FromOrdinal(65 + static_cast<int>(k)));
        c.letters.push_back(letter);
        c.list.append(tq::tuple_of({letter, members[k]}));
    }
}

int letter_position(const CoalitionList& c, py::handle letter) {
    for (size_t k = 0; k < c.letters.size(); ++k)
        if (tq::equals(c.letters[k], letter)) return static_cast<int>(k);
    return -1;
}

// The comment of a criterion's law.
py::object law_comment(py::handle randomMode, bool coalitions, bool variable) {
    py::object law = tq::get_index(randomMode, 0);
    if (coalitions)
        return concat({py::str("Variable "), law,
                       py::str(" performance generator with random low (-), medium (~) or high (+) parameters.")});
    if (gen::equals_text(law, "triangular"))
        return py::str(variable ? "triangular law with variable mode (m) and probability repartition (p)."
                                : "triangular law with constant mode (m) and probability repartition (p).");
    if (variable) return concat({py::str("Variable "), law, py::str(" law with randomly chosen low, medium or high parameters.")});
    py::object p1 = tq::steal(PyObject_Str(tq::get_index(randomMode, 1).ptr()));
    py::object p2 = tq::steal(PyObject_Str(tq::get_index(randomMode, 2).ptr()));
    return concat({py::str("Constant "), law, py::str(" law with parameters = "), p1, py::str(", "), p2});
}

// What one construction builds, handed from phase to phase.
struct CoalitionsTableau {
    CoalitionsTableau(const gen::Random& rnd_, bool coalitions, bool variable, bool random, bool debug)
        : rnd(rnd_), Coalitions(coalitions), VariableGenerators(variable), RandomCoalitions(random), Debug(debug) {}
    const gen::Random& rnd;
    bool Coalitions;  // also set when RandomCoalitions makes the coalitions
    const bool VariableGenerators, RandomCoalitions, Debug;
    py::object RNGTr;  // zumbrel's ExtendedTriangularRandomVariable
    // The actions.
    std::vector<py::object> keys;
    size_t nn = 0;
    py::object actions;
    // The criteria and their weights.
    std::vector<py::object> criteria_keys;
    size_t m = 0;
    py::object weightDistribution, weightScale, weightMode;
    gen::Weights weights;
    py::object commonScale;
    double span = 0.0;  // of commonScale, in single precision
    // The coalitions, and each criterion's record and coalition.
    CoalitionList coalitions;
    py::object criteria;
    std::vector<py::object> records;
    std::vector<py::object> coalition_of;  // the letter, or null without coalitions
    std::vector<int> coalition_index;
    // The actions' signs per coalition, when the coalitions move the laws.
    size_t nc = 0;
    bool signed_actions = false;
    std::vector<uint8_t> signs;
    std::vector<py::object> action_records;
    // The performances, criteria outer and actions inner.
    std::vector<double> values;
    std::vector<uint8_t> drawn;
    float xm = 0.0f;  // the last mode set, shown by the Debug line of the beta law
};

// The weight mode (equisignificant unless given) and its weights; mode
// "equicoalitions" starts from unit weights, set per coalition later.
void choose_coalition_weights(CoalitionsTableau& t, int32_t numberOfCriteria) {
    if (gen::equals_none(t.weightDistribution)) {
        t.weightMode = tq::tuple_of({py::str("equisignificant"), tq::tuple_of({tq::new_int(1), tq::new_int(1)})});
        t.weightDistribution = py::str("equisignificant");
        t.weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(1)});
    } else {
        py::list l;
        l.append(t.weightDistribution);
        l.append(t.weightScale);
        t.weightMode = std::move(l);
    }
    if (gen::equals_text(t.weightDistribution, "random")) {
        if (gen::equals_none(t.weightScale))
            t.weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(numberOfCriteria)});
        gen::random_weights(t.rnd, t.weightScale, numberOfCriteria, t.weights);
    } else if (gen::equals_text(t.weightDistribution, "fixed")) {
        if (gen::equals_none(t.weightScale))
            t.weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(numberOfCriteria)});
        gen::fixed_weights(t.weightScale, numberOfCriteria, t.weights);
    } else if (gen::equals_text(t.weightDistribution, "equisignificant") ||
               gen::equals_text(t.weightDistribution, "equiobjectives") ||
               gen::equals_text(t.weightDistribution, "equicoalitions")) {
        t.weightScale = tq::tuple_of({tq::new_int(1), tq::new_int(1)});
        gen::unit_weights(numberOfCriteria, t.weights);
    } else {
        gen::print_weight_mode_error(t.weightDistribution);
    }
}

// The coalitions: the fixed A, B and C, or a random partition of the
// criteria (which then counts as coalitions), or none.
void make_coalitions(CoalitionsTableau& t) {
    if (t.Coalitions) {
        for (const char* l : {"A", "B", "C"}) {
            t.coalitions.letters.push_back(py::str(l));
            t.coalitions.list.append(tq::tuple_of({t.coalitions.letters.back(), py::none()}));
        }
    } else if (t.RandomCoalitions) {
        random_partition(t.rnd, t.criteria_keys, t.coalitions);
        t.Coalitions = true;
        if (t.Debug) tq::print_object(t.coalitions.list);
    }
}

// The criterion records: coalition (its partition's, or one drawn among the
// fixed ones), direction, name, thresholds on the common scale (the veto
// dropped at random with vetoProbability), scale and weight.
void coalition_criterion_records(CoalitionsTableau& t, py::handle commonThresholds, py::handle vetoProbability) {
    t.criteria = tq::new_ordered_dict();
    t.records.resize(t.m);
    t.coalition_of.resize(t.m);
    t.coalition_index.assign(t.m, -1);
    static const double kDefaultFactors[3] = {0.05001, 0.10001, 0.60001};
    const std::vector<py::object> default_pairs = gen::span_thresholds(py::none(), t.span, kDefaultFactors);
    py::str max_text("max");
    for (size_t gi = 0; gi < t.m; ++gi) {
        tq::check_signals();
        py::handle g = t.criteria_keys[gi];
        py::object record = tq::steal(PyDict_New());
        tq::set_item(t.criteria, g, record);
        if (t.RandomCoalitions) {
            t.coalition_index[gi] = t.coalitions.of[gi];
            t.coalition_of[gi] = t.coalitions.letters[static_cast<size_t>(t.coalitions.of[gi])];
            tq::set_item(record, py::str("coalition"), t.coalition_of[gi]);
            if (t.Debug) tq::print_items({py::str("==>>>"), t.coalition_of[gi]});
        } else if (t.Coalitions) {
            py::object pair = gen::Random::call(t.rnd.choice, {t.coalitions.list.ptr()});
            t.coalition_of[gi] = tq::get_index(pair, 0);
            t.coalition_index[gi] = letter_position(t.coalitions, t.coalition_of[gi]);
            tq::set_item(record, py::str("coalition"), t.coalition_of[gi]);
        }
        tq::set_item(record, py::str("preferenceDirection"), max_text);
        tq::set_item(record, py::str("name"),
                     t.Coalitions
                         ? tq::percent(py::str("random criterion of coalition %s"), tq::get_item(record, "coalition"))
                         : py::object(py::str("random criterion")));
        const std::vector<py::object> pairs = commonThresholds.is_none()
                                                  ? default_pairs
                                                  : gen::span_thresholds(commonThresholds, t.span, kDefaultFactors);
        const bool keep_veto = vetoProbability.is_none() || !gen::veto_dropped(t.rnd, vetoProbability);
        tq::set_item(record, py::str("thresholds"), gen::thresholds_mapping(pairs, keep_veto));
        tq::set_item(record, py::str("scale"), t.commonScale);
        tq::set_item(record, py::str("weight"), t.weights.at(gi));
        t.records[gi] = record;
    }
}

// Coalition sizes and, in mode "equicoalitions", weights that give every
// coalition the same total: the product of the sizes (an exact integer
// of any size), divided by the coalition's own size.
void equal_coalition_weights(CoalitionsTableau& t) {
    std::vector<py::object> members;
    for (size_t gi = 0; gi < t.m; ++gi)
        if (t.coalition_of[gi]) members.push_back(t.coalition_of[gi]);
    py::object coalitionsCardinality = gen::group_sizes(members);
    if (t.Debug) tq::print_object(coalitionsCardinality);
    if (!gen::equals_text(t.weightDistribution, "equicoalitions")) return;
    py::object weightsProduct = tq::new_int(1);
    Py_ssize_t pos = 0;
    PyObject *letter, *count;
    while (PyDict_Next(coalitionsCardinality.ptr(), &pos, &letter, &count))
        weightsProduct = tq::steal(PyNumber_Multiply(weightsProduct.ptr(), count));
    if (t.Debug) tq::print_object(weightsProduct);
    for (size_t gi = 0; gi < t.m; ++gi) {
        tq::check_signals();
        py::object size = tq::get_item(coalitionsCardinality, tq::get_item(t.records[gi], "coalition"));
        py::object weight = tq::steal(PyNumber_FloorDivide(weightsProduct.ptr(), size.ptr()));
        tq::set_item(t.records[gi], py::str("weight"), weight);
        if (t.Debug) tq::print_object(weight);
    }
}

// With coalitions and variable generators, every action draws a sign "+",
// "~" or "-" per coalition, kept in its record under the coalition's letter
// and appended to its name.
void draw_action_signs(CoalitionsTableau& t) {
    t.nc = static_cast<size_t>(PyList_GET_SIZE(t.coalitions.list.ptr()));
    t.signed_actions = t.Coalitions && t.VariableGenerators;
    t.action_records.resize(t.nn);
    for (size_t x = 0; x < t.nn; ++x) t.action_records[x] = tq::get_item(t.actions, t.keys[x]);
    if (!t.signed_actions) return;
    t.signs.assign(t.nn * t.nc, gen::kOtherSign);
    py::list signsList;
    for (const char* s : {"+", "~", "-"}) signsList.append(py::str(s));
    py::str blank(" "), name_key("name");
    for (size_t x = 0; x < t.nn; ++x) {
        tq::check_signals();
        py::handle record = t.action_records[x];
        for (size_t c = 0; c < t.nc; ++c) {
            // Read as coalitions[c]: the list has been handed to random.choice.
            if (t.Debug) tq::print_items({t.coalitions.list, tq::get_index(t.coalitions.list, static_cast<Py_ssize_t>(c))});
            py::object sign = gen::Random::call(t.rnd.choice, {signsList.ptr()});
            py::handle letter = t.coalitions.letters[c];
            tq::set_item(record, letter, sign);
            tq::set_item(record, name_key, concat({tq::get_item(record, name_key), blank, letter, sign}));
            t.signs[x * t.nc + c] = gen::qualification_of(sign);
        }
    }
}

// A uniform law: with variable generators over one of the whole scale, its
// lower 30% or its lower 70%, drawn per action; else over the law's bounds.
void coalition_uniform_row(CoalitionsTableau& t, py::handle randomMode, int32_t valueDigits, double* row) {
    // The bounds, read at the first action in the order of the draws.
    const gen::Random& rnd = t.rnd;
    const bool VariableGenerators = t.VariableGenerators;
    const size_t nn = t.nn;
    py::list ranges;
    py::object low, high;
    for (size_t x = 0; x < nn; ++x) {
        tq::check_signals();
        py::object a0, a1;  // the bounds of this draw
        if (VariableGenerators) {
            if (x == 0) {
                // (lo, hi), (lo, lo + 0.3 (hi - lo)), (lo, lo + 0.7 (hi - lo)).
                py::object lo = tq::get_index(t.commonScale, 0), hi = tq::get_index(t.commonScale, 1);
                ranges.append(tq::tuple_of({lo, hi}));
                for (double share : {0.3, 0.7}) {
                    py::object width = tq::steal(PyNumber_Subtract(hi.ptr(), lo.ptr()));
                    py::object part = tq::steal(PyNumber_Multiply(gen::real(share).ptr(), width.ptr()));
                    ranges.append(tq::tuple_of({lo, tq::steal(PyNumber_Add(lo.ptr(), part.ptr()))}));
                }
            }
            std::tie(a0, a1) = tq::pair_items(gen::Random::call(rnd.choice, {ranges.ptr()}));
        } else {
            if (x == 0) {
                low = tq::get_index(randomMode, 1);
                high = tq::get_index(randomMode, 2);
            }
            a0 = low;
            a1 = high;
        }
        row[x] = gen::round_digits(gen::single(gen::Random::draw2(rnd.uniform, a0.ptr(), a1.ptr())), valueDigits);
    }
}

// A beta law on the common scale: its shape by the action's sign on the
// criterion's coalition (signed actions), by a mode drawn per action among
// 30%, 50% and 70% (variable generators without coalitions), else by the
// law's constant mode.
void coalition_beta_row(CoalitionsTableau& t, size_t gi, py::handle randomMode, int32_t valueDigits, double* row) {
    float m_ = 0.0f, M_ = 0.0f, alpha = 0.0f, beta = 0.0f;
    py::list modesList;  // randomModesList
    for (double mode : {0.3, 0.5, 0.7}) modesList.append(gen::real(mode));
    for (size_t x = 0; x < t.nn; ++x) {
        tq::check_signals();
        if (x == 0) {
            m_ = tq::to_float(tq::get_index(t.commonScale, 0));
            M_ = tq::to_float(tq::get_index(t.commonScale, 1));
        }
        if (t.Coalitions && t.signed_actions) {
            const int c = t.coalition_index[gi];
            if (c < 0) {
                PyErr_SetObject(PyExc_KeyError, t.coalition_of[gi].ptr());
                tq::throw_error();
            }
            const uint8_t q = t.signs[x * t.nc + static_cast<size_t>(c)];
            if (q == gen::kOtherSign) {
                PyErr_SetObject(PyExc_KeyError, tq::get_item(t.action_records[x], t.coalition_of[gi]).ptr());
                tq::throw_error();
            }
            alpha = gen::kBetaShapes[q][0];
            beta = gen::kBetaShapes[q][1];
        } else if (!t.Coalitions && t.VariableGenerators) {
            t.xm = tq::to_float(gen::Random::call(t.rnd.choice, {modesList.ptr()}));
            gen::beta_shapes_of_mode(t.xm, alpha, beta);
        } else if (x == 0) {
            // A constant mode; also with coalitions whose actions carry no signs.
            t.xm = tq::to_float(tq::get_index(randomMode, 1));
            gen::beta_shapes_of_mode(t.xm, alpha, beta);
        }
        row[x] = gen::round_digits(gen::beta_performance(t.rnd, alpha, beta, m_, M_, t.xm, t.Debug), valueDigits);
    }
}

// A triangular law on the common scale, one seeded variable per action: its
// mode drawn per action among 30%, 50% and 70% of the scale's span with
// variable generators, else the law's own; the seed one random() draw.
void coalition_triangular_row(CoalitionsTableau& t, py::handle randomMode, int32_t valueDigits, double* row) {
    const gen::Random& rnd = t.rnd;
    const bool VariableGenerators = t.VariableGenerators;
    const size_t nn = t.nn;
    py::object m_obj, M_obj, r_obj, fixed_mode;
    py::list modesList;
    // The modes as made (the list goes to random.choice, which a program may
    // have replaced by code that changes it) and in single precision.
    py::object modes[3], single_modes[3];
    for (size_t x = 0; x < nn; ++x) {
        tq::check_signals();
        if (x == 0) {
            m_obj = gen::real(gen::single(tq::to_double(tq::get_index(t.commonScale, 0))));
            M_obj = gen::real(gen::single(tq::to_double(tq::get_index(t.commonScale, 1))));
        }
        py::object mode_obj;
        if (VariableGenerators) {
            if (x == 0) {
                py::object hi = tq::get_index(t.commonScale, 1), lo = tq::get_index(t.commonScale, 0);
                const double s = gen::single(tq::to_double(tq::steal(PyNumber_Subtract(hi.ptr(), lo.ptr()))));
                const double shares[3] = {0.3, 0.5, 0.7};
                for (int k = 0; k < 3; ++k) {
                    modes[k] = gen::real(shares[k] * s);
                    modesList.append(modes[k]);
                    single_modes[k] = gen::real(gen::single(shares[k] * s));
                }
            }
            py::object drawn_mode = gen::Random::call(rnd.choice, {modesList.ptr()});
            mode_obj = py::object();
            for (int k = 0; k < 3; ++k)
                if (drawn_mode.ptr() == modes[k].ptr()) mode_obj = single_modes[k];
            if (!mode_obj) mode_obj = gen::real(gen::single(tq::to_double(drawn_mode)));
        } else {
            if (x == 0) fixed_mode = gen::real(gen::single(tq::to_double(tq::get_index(randomMode, 1))));
            mode_obj = fixed_mode;
        }
        if (x == 0) r_obj = gen::real(gen::single(tq::to_double(tq::get_index(randomMode, 2))));
        py::object rdseed = tq::steal(PyObject_Vectorcall(rnd.random.ptr(), nullptr, 0, nullptr));
        const double randeval = gen::single(
            gen::seeded_triangular(t.RNGTr, m_obj.ptr(), M_obj.ptr(), mode_obj.ptr(), r_obj.ptr(), rdseed.ptr()));
        row[x] = gen::round_digits(randeval, valueDigits);
    }
}

// The performances, criteria outer and actions inner: each criterion's
// randomMode (commonMode, or a triangular law on the middle of the scale)
// and comment into its record, then its row by the law; an unknown law
// draws nothing and leaves the criterion without performances.
void draw_coalition_performances(CoalitionsTableau& t, py::handle commonMode, int32_t valueDigits) {
    t.values.resize(t.nn * t.m);
    t.drawn.assign(t.m, 1);
    for (size_t gi = 0; gi < t.m; ++gi) {
        py::handle record = t.records[gi];
        py::object randomMode = gen::equals_none(commonMode)
                                    ? gen::new_list({py::str("triangular"), gen::real(50.0), gen::real(0.5)})
                                    : tq::borrow(commonMode);
        if (gen::equals_text(tq::get_index(randomMode, 0), "uniform")) gen::set_scale_bounds(randomMode, t.commonScale);
        tq::set_item(record, py::str("randomMode"), randomMode);
        tq::set_item(record, py::str("comment"), law_comment(randomMode, t.Coalitions, t.VariableGenerators));

        const std::string law = tq::text_of(tq::get_index(randomMode, 0));
        double* row = t.values.data() + gi * t.nn;
        if (law == "uniform") {
            coalition_uniform_row(t, randomMode, valueDigits, row);
        } else if (law == "beta") {
            coalition_beta_row(t, gi, randomMode, valueDigits, row);
        } else if (law == "triangular") {
            coalition_triangular_row(t, randomMode, valueDigits, row);
        } else {
            tq::print("Error: invalid random number generator " + tq::text_of(randomMode) + " !!!");
            t.drawn[gi] = 0;
        }
    }
}

}  // namespace

TQ_METHOD(coalitions_tableau_init, (numberOfActions, 13), (numberOfCriteria, 7), (weightDistribution, None),
          (weightScale, None), (commonScale, None), (commonThresholds, None), (commonMode, None), (valueDigits, 2),
          (Coalitions, True), (VariableGenerators, True), (Debug, False), (RandomCoalitions, False),
          (vetoProbability, None), (seed, None)) {
    py::handle self = a[P::self];
    const int32_t numberOfActions = tq::to_int32(a[P::numberOfActions]);
    const int32_t numberOfCriteria = tq::to_int32(a[P::numberOfCriteria]);
    py::object weightDistribution = tq::borrow(a[P::weightDistribution]);
    py::object weightScale = tq::borrow(a[P::weightScale]);
    py::object commonScale = tq::borrow(a[P::commonScale]);
    py::handle commonThresholds = a[P::commonThresholds];
    py::handle commonMode = a[P::commonMode];
    const int32_t valueDigits = tq::to_int32(a[P::valueDigits]);
    bool Coalitions = tq::to_bool(a[P::Coalitions]);
    const bool VariableGenerators = tq::to_bool(a[P::VariableGenerators]);
    const bool Debug = tq::to_bool(a[P::Debug]);
    const bool RandomCoalitions = tq::to_bool(a[P::RandomCoalitions]);
    py::handle vetoProbability = a[P::vetoProbability];
    py::handle seed = a[P::seed];

    // Name, seed, actions and criterion keys.
    tq::set_attr(self, "name", py::str("cRandCoalitionsPerfTab"));
    const gen::Random rnd = gen::Random::seeded(self, seed);
    if (RandomCoalitions) Coalitions = false;
    CoalitionsTableau t(rnd, Coalitions, VariableGenerators, RandomCoalitions, Debug);
    t.RNGTr = tq::import_from("zumbrel", "ExtendedTriangularRandomVariable");
    t.keys = gen::action_keys(numberOfActions);
    t.actions = gen::named_actions(t.keys, numberOfActions, {"shortName", "name"});
    tq::set_attr(self, "actions", t.actions);
    t.nn = t.keys.size();
    const int ngd = gen::decimal_width(numberOfCriteria);
    for (int32_t k = 1; k <= numberOfCriteria; ++k) {
        if ((k & 0xFFFF) == 0) tq::check_signals();
        t.criteria_keys.push_back(gen::text(gen::padded_key("g", k, ngd)));
    }
    t.m = t.criteria_keys.size();

    t.weightDistribution = std::move(weightDistribution);
    t.weightScale = std::move(weightScale);
    choose_coalition_weights(t, numberOfCriteria);
    if (gen::equals_none(commonScale)) commonScale = tq::tuple_of({gen::real(0.0), gen::real(100.0)});
    t.commonScale = commonScale;
    t.span = [&] {
        py::object high = tq::get_index(commonScale, 1), low = tq::get_index(commonScale, 0);
        return gen::single(tq::to_double(tq::steal(PyNumber_Subtract(high.ptr(), low.ptr()))));
    }();

    make_coalitions(t);
    coalition_criterion_records(t, commonThresholds, vetoProbability);
    equal_coalition_weights(t);
    draw_action_signs(t);
    draw_coalition_performances(t, commonMode, valueDigits);

    py::object na = tq::new_int(-999);
    py::object evaluation = gen::build_evaluation(t.criteria_keys, t.keys, t.values, nullptr, na, nullptr, &t.drawn);
    tq::set_attr(self, "criteriaWeightMode", t.weightMode);
    tq::set_attr(self, "criteria", t.criteria);
    tq::set_attr(self, "evaluation", evaluation);
    tq::set_attr(self, "NA", na);
    gen::store_weight_preorder(self);
    return py::none();
}

}  // namespace quillet
