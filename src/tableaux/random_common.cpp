// Steps shared by the random tableau generators.
#include "random_common.hpp"

#include "private_functions.hpp"

#include <algorithm>
#include <cstdio>

namespace quillet::gen {

// Supplies the building blocks that a generator strings together: seed the Python random module,
// make action keys and records, fill a Weights, build the criteria, draw performances into a flat
// criterion-major array, mark missing cells, turn the arrays into nested dicts and store them on
// the instance. The draws made through Random share one process-wide generator, so adding,
// dropping or reordering a single draw changes the rest of the tableau that a given seed produces.
// Weights carries a built flag from the weight functions to their readers, which raise if no mode
// filled it. Failures of Python calls surface as C++ exceptions.
Random Random::load() {
    Random r;
    r.module = tq::import("random");
    r.seed = tq::get_attr(r.module, "seed");
    r.random = tq::get_attr(r.module, "random");
    r.uniform = tq::get_attr(r.module, "uniform");
    r.randint = tq::get_attr(r.module, "randint");
    r.choice = tq::get_attr(r.module, "choice");
    r.shuffle = tq::get_attr(r.module, "shuffle");
    r.betavariate = tq::get_attr(r.module, "betavariate");
    r.normalvariate = tq::get_attr(r.module, "normalvariate");
    return r;
}

// randomSeed is stored before seeding, so it is already set if the seed call raises. A seed of
// None is passed on as it is: the module then seeds itself from the system, and randomSeed stays
// None.
Random Random::seeded(py::handle self, py::handle seed) {
    tq::set_attr(self, "randomSeed", seed);
    Random r = load();
    call(r.seed, {seed.ptr()});
    return r;
}

// ---------------------------------------------------------------------------
// Rounding

namespace {

// The table stops at 1e22 because 5**22 is below 2**53 while 5**23 is above it, so 1e23 has no
// exact double. The index is the number of digits, which the caller must keep within 0 to 22.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The name is looked up at each call, so a replaced built-in takes effect at once. The dictionary
// and its entry are borrowed, hence the new reference taken on return.
py::object builtin(const char* name) {
    PyObject* b = PyEval_GetBuiltins();  // borrowed
    PyObject* f = b ? tq::dict_entry(b, name) : nullptr;
    if (!f) tq::raise(PyExc_NameError, std::string("name '") + name + "' is not defined");
    return tq::borrow(f);
}

}  // namespace

// Passing digits even when it is 0 matters: round(2.5, 0) is the float 2.0, whereas round(2.5)
// would be the integer 2.
py::object round_object(py::handle v, int digits) {
    py::object round = builtin("round");
    py::object d = tq::new_int(digits);
    PyObject* args[2] = {v.ptr(), d.ptr()};
    return tq::steal(PyObject_Vectorcall(round.ptr(), args, 2, nullptr));
}

double round_digits(double x, int digits) {
    // Fast path: y = x * 10**digits is a single rounding of the exact product
    // (10**digits is exact up to 22), so its error is below |y| * 2**-53.
    // Unless y lies that close to a half-integer, the nearest integer of y is
    // the correctly rounded one of the exact product, and dividing it, exact,
    // by the exact power of ten gives the double nearest to the decimal result.
    if (digits >= 0 && digits <= 22) {
        // The product may overflow to infinity for a huge x; the magnitude test below then fails
        // and the built-in takes over.
        const double y = x * kPow10[digits];
        const double a = std::fabs(y);
        if (a < 0x1p52) {  // also false for infinities and NaN
            // Nearest integer of a, ties to even: adding and removing 2**52
            // leaves no fraction bits under the default rounding.
            const double r = (a + 0x1p52) - 0x1p52;
            // signbit is used instead of y < 0 so that the sign of zero survives: -0.0 stays -0.0,
            // and -0.3 at 0 digits gives -0.0, as the built-in does.
            const double rounded = std::signbit(y) ? -r : r;
            if (digits == 0) return rounded;  // y == x exactly: ties go to even
            // The cast truncates and cannot overflow, since a is below 2**52 here.
            const double frac = a - static_cast<double>(static_cast<int64_t>(a));
            // The margin is eight times the error bound of the product. For x = 2.675 and 2
            // digits, y comes out as exactly 267.5 although the double x lies slightly below
            // 2.675; frac - 0.5 is 0, so the built-in decides and gives 2.67. For 3.14159, frac is
            // about 0.159 and 314 / 100 is returned at once. From a = 2**49 on the margin reaches
            // 0.5 and the built-in does all the work.
            if (std::fabs(frac - 0.5) > a * 0x1p-50 + 0x1p-1000) return rounded / kPow10[digits];
        } else if (digits == 0 && std::isfinite(x)) {
            return x;  // already a whole number
        }
    }
    // Near a halfway case, out of range or not finite: the built-in itself.
    py::object r = round_object(real(x), digits);
    // Digits outside 0 to 22 end up here too, negative ones included: 1234.0 at -2 digits gives
    // 1200.0.
    return tq::to_double(r);
}

// ---------------------------------------------------------------------------
// Small helpers

bool equals_text(py::handle a, const char* t) {
    // Only exact str objects take this path, because a subclass may define its own equality. The
    // text t must be ASCII: this comparison reads it as Latin-1, while the general one below
    // decodes it as UTF-8.
    if (PyUnicode_CheckExact(a.ptr())) {
        int r = PyUnicode_CompareWithASCIIString(a.ptr(), t);
        return r == 0;
    }
    return tq::equals(a, py::str(t));
}

// A minus sign counts as a character, so -5 has width 2.
int decimal_width(int64_t n) { return static_cast<int>(std::to_string(n).size()); }

// The width is a minimum: ("g", 3, 2) gives "g03", and ("g", 120, 2) gives "g120". A result longer
// than 63 characters is cut to fit the buffer.
std::string padded_key(const char* prefix, int64_t value, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%0*lld", prefix, width, static_cast<long long>(value));
    return buf;
}

py::object text(const std::string& s) { return tq::from_utf8_lossless(s); }

std::vector<py::object> action_keys(int64_t n) {
    std::vector<py::object> keys;
    // Without this test a negative n would turn into an enormous size_t and the reservation would
    // fail instead of giving an empty list.
    if (n > 0) keys.reserve(static_cast<size_t>(n));
    for (int64_t i = 1; i <= n; ++i) {
        if ((i & 0xFFFF) == 0) tq::check_signals();  // Ctrl-C stops a huge count
        keys.push_back(tq::new_int(i));
    }
    return keys;
}

py::object named_actions(const std::vector<py::object>& keys, int64_t n, std::initializer_list<const char*> fields) {
    py::object actions = tq::new_ordered_dict();
    const int nd = decimal_width(n);
    std::vector<py::object> field_keys;
    for (const char* f : fields) field_keys.push_back(tq::steal(tq::interned(f)));
    for (size_t i = 0; i < keys.size(); ++i) {
        if ((i & 0xFFFF) == 0xFFFF) tq::check_signals();
        py::object record = tq::steal(PyDict_New());
        // The number comes from the position, not from the key itself, and the width from n: with
        // n = 13 the first record holds "#01". All the fields of a record share this one string
        // object.
        py::object name = text(padded_key("#", static_cast<int64_t>(i + 1), nd));
        for (const py::object& f : field_keys)
            if (PyDict_SetItem(record.ptr(), f.ptr(), name.ptr()) < 0) tq::throw_error();
        if (PyObject_SetItem(actions.ptr(), keys[i].ptr(), record.ptr()) < 0) tq::throw_error();
    }
    return actions;
}

// ---------------------------------------------------------------------------
// Weights

py::object Weights::as_list() const {
    // An unknown weight mode shows up here or in at(), when the weights are first read, not when
    // the mode is chosen.
    if (!built) tq::raise_unbound("weightsList");
    py::object l = tq::steal(PyList_New(static_cast<Py_ssize_t>(list.size())));
    for (size_t i = 0; i < list.size(); ++i) {
        PyObject* o = list[i].ptr();
        // PyList_SET_ITEM takes over a reference, so one is added first to let the vector keep its
        // own.
        Py_INCREF(o);
        PyList_SET_ITEM(l.ptr(), static_cast<Py_ssize_t>(i), o);
    }
    return l;
}

// The scale is unpacked inside the loop, so it is not looked at when m is 0. Draws of 4, 7 and 2
// give the weights 2, 7 and 4: the last draw goes to the first criterion. The built flag is set
// last, so a failing draw leaves a new Weights unbuilt.
void random_weights(const Random& rnd, py::handle scale, int32_t m, Weights& w) {
    w.list.clear();
    for (int32_t i = 0; i < m; ++i) {
        auto [lo, hi] = tq::pair_items(scale);
        w.list.push_back(Random::call(rnd.randint, {lo.ptr(), hi.ptr()}));
    }
    std::reverse(w.list.begin(), w.list.end());
    w.built = true;
}

// With scale (1, 3) and m = 4 the list 3, 1, 1, 1 is reversed to 1, 1, 1, 3, which puts the second
// weight of the scale on the last criterion. One weight is pushed even when m is 0.
void fixed_weights(py::handle scale, int32_t m, Weights& w) {
    w.list.clear();
    w.list.push_back(tq::get_index(scale, 1));
    for (int32_t i = 1; i < m; ++i) w.list.push_back(tq::get_index(scale, 0));
    std::reverse(w.list.begin(), w.list.end());
    w.built = true;
}

// The entries all refer to one integer object, which is harmless because integers are immutable. A
// negative m gives an empty list.
void unit_weights(int32_t m, Weights& w) {
    w.list.assign(m > 0 ? static_cast<size_t>(m) : 0, tq::new_int(1));
    w.built = true;
}

// This prints and returns without raising; the caller's Weights is not touched, so it stays
// unbuilt if no mode has filled it.
void print_weight_mode_error(py::handle mode) {
    py::str fmt("!!! Error: wrong criteria weight distribution mode: %s !!!!");
    py::object line = tq::steal(PyUnicode_Format(fmt.ptr(), mode.ptr()));
    tq::print_object(line);
}

py::object alike_criteria(int32_t m, const char* name, py::handle comment, const std::function<py::object()>& thresholds,
                          const std::function<py::object()>& scale, const Weights& weights, py::handle direction,
                          std::vector<py::object>& criteria_keys) {
    py::object criteria = tq::new_ordered_dict();
    const int ngd = decimal_width(m);
    py::str criterion_name(name);
    for (int32_t i = 0; i < m; ++i) {
        py::object g = text(padded_key("g", i + 1, ngd));
        py::dict record;
        tq::set_item(record, "name", criterion_name);
        tq::set_item(record, "comment", comment);
        tq::set_item(record, "thresholds", thresholds());
        tq::set_item(record, "scale", scale());
        // The list is read without a bounds check, so a built Weights must hold at least m
        // entries. Since thresholds() and scale() run first, any draws they make are already spent
        // when an unbuilt Weights raises here.
        tq::set_item(record, "weight", weights.at(static_cast<size_t>(i)));
        if (direction) tq::set_item(record, "preferenceDirection", direction);
        if (PyObject_SetItem(criteria.ptr(), g.ptr(), record.ptr()) < 0) tq::throw_error();
        criteria_keys.push_back(g);
    }
    return criteria;
}

// ---------------------------------------------------------------------------
// Missing data and evaluation

size_t missing_pass(const Random& rnd, float p, size_t cells, std::vector<uint8_t>& missing, bool stop_at_missing) {
    // Each visited cell costs one draw even when p is 0, so the pass advances the generator in
    // every case where there are cells. The comparison is strict and random() is below 1: p = 0
    // marks nothing and p = 1 marks everything.
    missing.assign(cells, 0);
    const double limit = static_cast<double>(p);
    PyObject* f = rnd.random.ptr();
    for (size_t c = 0; c < cells; ++c) {
        if ((c & 0xFFFF) == 0xFFFF) tq::check_signals();
        if (take_real(PyObject_Vectorcall(f, nullptr, 0, nullptr)) < limit) {
            missing[c] = 1;
            // The cells after this one stay 0 and take no draw. A result below cells therefore
            // means that the pass stopped early.
            if (stop_at_missing) return c;
        }
    }
    return cells;
}

py::object build_evaluation(const std::vector<py::object>& criteria_keys, const std::vector<py::object>& keys,
                            const std::vector<double>& values, const std::vector<uint8_t>* missing, py::handle na,
                            const std::unordered_map<size_t, py::object>* objects, const std::vector<uint8_t>* drawn) {
    py::object evaluation = tq::steal(PyDict_New());
    const size_t n = keys.size();
    for (size_t g = 0; g < criteria_keys.size(); ++g) {
        tq::check_signals();
        const bool drawn_row = !drawn || (*drawn)[g];
        py::object row = tq::steal(drawn_row ? tq::new_presized_dict(static_cast<Py_ssize_t>(n)) : PyDict_New());
        // Cells are numbered criterion by criterion: with 13 actions, criterion index 2 and action
        // index 4 give cell 30. The values, missing flags and object keys must all follow this
        // numbering.
        const size_t base = g * n;
        for (size_t x = 0; x < n; ++x) {
            const size_t c = base + x;
            int rc;
            // The missing mark comes first: it wins over a drawn value and over a given object,
            // and it applies even in a row without drawn performances. In such a row the other
            // actions get no entry at all.
            if (missing && (*missing)[c]) {
                rc = PyDict_SetItem(row.ptr(), keys[x].ptr(), na.ptr());
            } else if (!drawn_row) {
                continue;
            } else if (objects && !objects->empty() && objects->count(c)) {
                rc = PyDict_SetItem(row.ptr(), keys[x].ptr(), objects->at(c).ptr());
            } else {
                PyObject* v = PyFloat_FromDouble(values[c]);
                if (!v) tq::throw_error();
                rc = PyDict_SetItem(row.ptr(), keys[x].ptr(), v);
                // The dictionary holds its own reference to the float, so this one is released
                // whether or not the insertion succeeded.
                Py_DECREF(v);
            }
            if (rc < 0) tq::throw_error();
        }
        if (PyDict_SetItem(evaluation.ptr(), criteria_keys[g].ptr(), row.ptr()) < 0) tq::throw_error();
    }
    return evaluation;
}

// The bounds are kept as plain handles that own nothing, so the caller must keep both objects
// alive as long as the Range.
Range::Range(py::handle low, py::handle high) : low_(low), high_(high) {
    auto exact = [](py::handle o, double& d) {
        if (PyFloat_CheckExact(o.ptr())) {
            d = PyFloat_AS_DOUBLE(o.ptr());
            return true;
        }
        int64_t v;
        // Integers up to 2**53 in magnitude convert to double exactly. Larger ones, and other
        // number types, would risk a rounded bound, so they are left to the interpreter's
        // comparison.
        if (!tq::exact_int64(o.ptr(), v) || v > (1LL << 53) || v < -(1LL << 53)) return false;
        d = static_cast<double>(v);
        return true;
    };
    fast_ = exact(low, l_) && exact(high, h_);
}

// A NaN lies in no range on the fast path. On the slow path the upper bound is compared only after
// the lower one has passed, as in a chained Python comparison.
bool Range::contains(double x) const {
    if (fast_) return x >= l_ && x <= h_;
    py::object v = real(x);
    int a = PyObject_RichCompareBool(v.ptr(), low_.ptr(), Py_GE);
    if (a < 0) tq::throw_error();
    if (!a) return false;
    int b = PyObject_RichCompareBool(v.ptr(), high_.ptr(), Py_LE);
    if (b < 0) tq::throw_error();
    return b != 0;
}

double truncated_normal(const Random& rnd, PyObject* mu, PyObject* sigma, const Range& range, py::handle criterion,
                        py::handle scale) {
    for (long rejected = 0; rejected < kMaxRejectedDraws; ++rejected) {
        // Rounding to single precision comes before the test, so the value tested is the value
        // returned: on a scale up to 100 a draw of 100.0000001 becomes 100.0 and is accepted. Each
        // rejected draw still advances the generator, so the bounds influence the draws that
        // follow.
        const double x = single(Random::draw2(rnd.normalvariate, mu, sigma));
        if (range.contains(x)) return x;
    }
    py::object key = tq::steal(PyObject_Repr(criterion.ptr()));
    tq::raise(PyExc_ValueError, "truncated normal law of criterion " + tq::text_of(key) + ": " +
                                    std::to_string(kMaxRejectedDraws) + " draws in a row fell outside its scale " +
                                    tq::text_of(scale) + " (mean " + tq::text_of(mu) + ", standard deviation " +
                                    tq::text_of(sigma) + ")");
}

// ---------------------------------------------------------------------------
// Steps of the coalitions and three-objectives generators

std::vector<py::object> span_thresholds(py::handle given, double span, const double (&defaults)[3]) {
    std::vector<py::object> pairs;
    py::object s = real(span);
    if (given.is_none()) {
        py::object zero = real(0.0);
        for (double factor : defaults) pairs.push_back(tq::tuple_of({real(factor * span), zero}));
        return pairs;
    }
    py::object hundred = real(100.0);
    // All three entries are read, so a setting must include a veto pair even if that pair is
    // dropped later. The division comes before the multiplication, and swapping them could change
    // the last bit. An entry (2.5, 0.0) on a span of 200 gives 0.025 and then the pair (5.0, 0.0).
    for (Py_ssize_t k = 0; k < 3; ++k) {
        py::object entry = tq::get_index(given, k);
        py::object x = tq::get_index(entry, 0);
        py::object share = tq::steal(PyNumber_TrueDivide(x.ptr(), hundred.ptr()));
        py::object intercept = tq::steal(PyNumber_Multiply(share.ptr(), s.ptr()));
        pairs.push_back(tq::tuple_of({intercept, tq::get_index(entry, 1)}));
    }
    return pairs;
}

py::object thresholds_mapping(const std::vector<py::object>& pairs, bool keep_veto) {
    static const char* const kinds[3] = {"ind", "pref", "veto"};
    py::object t = tq::steal(PyDict_New());
    // The veto pair is the last one, so ending the loop at two leaves it out. New tuples are made
    // for each mapping.
    for (size_t k = 0; k < (keep_veto ? 3u : 2u); ++k) {
        py::object pair = tq::tuple_of({tq::get_index(pairs[k], 0), tq::get_index(pairs[k], 1)});
        if (PyDict_SetItemString(t.ptr(), kinds[k], pair.ptr()) < 0) tq::throw_error();
    }
    return t;
}

// Each call spends one draw. With a probability of 0.3 a draw of 0.75 drops the veto and one of
// 0.2 keeps it. The caller must deal with None beforehand, because comparing a float with None
// raises TypeError.
bool veto_dropped(const Random& rnd, py::handle probability) {
    py::object zero = real(0.0), one = real(1.0);
    py::object randVeto = real(single(Random::draw2(rnd.uniform, zero.ptr(), one.ptr())));
    int r = PyObject_RichCompareBool(randVeto.ptr(), probability.ptr(), Py_GT);
    if (r < 0) tq::throw_error();
    return r != 0;
}

py::object group_sizes(const std::vector<py::object>& groups) {
    py::object sizes = tq::steal(PyDict_New());
    py::object one = tq::new_int(1);
    for (const py::object& g : groups) {
        // The returned count is borrowed, and null means either a new group or a failed lookup;
        // the error check separates the two. The groups A, B, A give {A: 2, B: 1}.
        PyObject* count = PyDict_GetItemWithError(sizes.ptr(), g.ptr());
        if (!count && PyErr_Occurred()) tq::throw_error();
        py::object next = count ? tq::steal(PyNumber_Add(count, one.ptr())) : one;
        if (PyDict_SetItem(sizes.ptr(), g.ptr(), next.ptr()) < 0) tq::throw_error();
    }
    return sizes;
}

const float kBetaShapes[3][2] = {{static_cast<float>(5.8661), static_cast<float>(2.62203)},
                                 {static_cast<float>(5.05556), static_cast<float>(5.05556)},
                                 {static_cast<float>(2.62203), static_cast<float>(5.8661)}};

Qualification qualification_of(py::handle sign) {
    if (equals_text(sign, "+")) return kHigh;
    if (equals_text(sign, "~")) return kMedium;
    if (equals_text(sign, "-")) return kLow;
    return kOtherSign;
}

// A beta law has its mode at (alpha - 1) / (alpha + beta - 2), and both branches make that equal
// xm: 0.75 gives (4, 2) with mode 3/4, and 0.25 gives (2, 4) with mode 1/4. They meet at 0.5 with
// (2, 2). The zero tests are needed because float division in C++ would yield infinity instead of
// raising.
void beta_shapes_of_mode(float xm, float& alpha, float& beta) {
    if (xm > 0.5f) {
        const float d = 1.0f - xm;
        if (d == 0.0f) tq::raise(PyExc_ZeroDivisionError, "float division");
        alpha = 1.0f / d;
        beta = 2.0f;
    } else {
        if (xm == 0.0f) tq::raise(PyExc_ZeroDivisionError, "float division");
        alpha = 2.0f;
        beta = 1.0f / xm;
    }
}

double beta_performance(const Random& rnd, float alpha, float beta, float m, float M, float xm, bool Debug) {
    py::object alpha_obj = real(alpha), beta_obj = real(beta);
    if (Debug) tq::print_items({py::str("alpha,beta"), alpha_obj, beta_obj});
    // u is narrowed before it is scaled, so the later steps work on the single-precision value.
    // With m = 20, M = 80 and u = 0.25 the result is 60 * 0.25 + 20 = 35. The mode xm takes no
    // part in this and is only printed.
    const float u = static_cast<float>(Random::draw2(rnd.betavariate, alpha_obj.ptr(), beta_obj.ptr()));
    const float d = M - m;
    const float scaled = d * u;
    const float randeval = scaled + m;
    if (Debug)
        tq::print_items({py::str("xm,alpha,beta,u,m,M,randeval"), real(xm), alpha_obj, beta_obj, real(u), real(m),
                         real(M), real(randeval)});
    return randeval;
}

// The law is changed in place and its entry 0 is left as it was.
void set_scale_bounds(py::handle law, py::handle scale) {
    py::object one = tq::new_int(1), two = tq::new_int(2);
    if (PyObject_SetItem(law.ptr(), one.ptr(), tq::get_index(scale, 0).ptr()) < 0) tq::throw_error();
    if (PyObject_SetItem(law.ptr(), two.ptr(), tq::get_index(scale, 1).ptr()) < 0) tq::throw_error();
}

double seeded_triangular(py::handle RNGTr, PyObject* m, PyObject* M, PyObject* xm, PyObject* r, PyObject* seed) {
    // Created once and kept for the life of the process.
    static const tq::PerInterpreter random_name("random");
    py::object variable = tq::call_with(RNGTr, {m, M, xm, r}, {{"seed", seed}});
    // The RNGTr object serves for one number and is then dropped, so the caller's seed argument is
    // what sets each performance up. take_real releases the result and turns a failed call into an
    // exception.
    return take_real(PyObject_CallMethodNoArgs(variable.ptr(), random_name));
}

void store_weight_preorder(py::handle self) {
    // The method is called by name through the instance, so an override in a Python subclass is
    // used.
    py::object preorder = tq::steal(PyObject_CallMethod(self.ptr(), "computeWeightPreorder", nullptr));
    tq::set_attr(self, "weightPreorder", preorder);
}

// The preorder is computed last so that computeWeightPreorder finds the four attributes already
// set on the instance. If a step raises, the attributes stored before it remain.
void store_tableau(py::handle self, py::handle actions, py::handle criteria, py::handle evaluation, py::handle na) {
    tq::set_attr(self, "actions", actions);
    tq::set_attr(self, "criteria", criteria);
    tq::set_attr(self, "evaluation", evaluation);
    tq::set_attr(self, "NA", na);
    store_weight_preorder(self);
}

}  // namespace quillet::gen
