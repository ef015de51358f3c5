// Steps shared by the random tableau generators: the process-wide generator
// of the `random` module, single precision and decimal rounding, action and
// criterion keys, the weight modes, the missing-data pass and the building of
// the evaluation mappings from flat arrays.
#pragma once

#include "objects.hpp"
#include "tableau.hpp"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet::gen {

// x held in single precision (nearest, ties to even) and widened back.
inline double single(double x) { return static_cast<double>(static_cast<float>(x)); }

// The correctly rounded square root (IEEE-754), computed by the SSE2
// instruction itself: no call of the maths library.
inline double ieee_sqrt(double x) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x))); }

// A Python float of x.
inline py::object real(double x) { return tq::steal(PyFloat_FromDouble(x)); }
// [items...], a new list.
inline py::object new_list(std::initializer_list<py::handle> items) {
    py::list l;
    for (py::handle h : items) l.append(h);
    return std::move(l);
}

// The real value of a call result (a float on the fast path, else its real
// conversion); consumes the reference.
inline double take_real(PyObject* r) {
    if (!r) tq::throw_error();
    if (PyFloat_CheckExact(r)) {
        double d = PyFloat_AS_DOUBLE(r);
        Py_DECREF(r);
        return d;
    }
    double d = PyFloat_AsDouble(r);
    Py_DECREF(r);
    if (d == -1.0 && PyErr_Occurred()) tq::throw_error();
    return d;
}

// The functions of the standard `random` module, all drawing from the one
// process-wide generator.  Looked up afresh at every construction, so that
// the draws are exactly those of the module as it stands at that moment.
struct Random {
    py::object module, seed, random, uniform, randint, choice, shuffle, betavariate, normalvariate;

    static Random load();
    // Stores `seed` as the instance's randomSeed, loads the functions and
    // seeds the generator with it: the opening steps of every generator.
    static Random seeded(py::handle self, py::handle seed);

    // random.random()
    double draw() const { return take_real(PyObject_Vectorcall(random.ptr(), nullptr, 0, nullptr)); }
    // f(a, b) as a real: uniform, normalvariate, betavariate.
    static double draw2(const py::object& f, PyObject* a, PyObject* b) {
        PyObject* args[2] = {a, b};
        return take_real(PyObject_Vectorcall(f.ptr(), args, 2, nullptr));
    }
    static py::object call(const py::object& f, std::initializer_list<PyObject*> args) {
        return tq::steal(PyObject_Vectorcall(f.ptr(), const_cast<PyObject* const*>(args.begin()), args.size(), nullptr));
    }
};

// The interpreter's built-in round(x, digits) on a float, computed exactly:
// the double nearest to x rounded to `digits` decimals, halfway cases of the
// exact binary value going to the even digit.
double round_digits(double x, int digits);
// round(v, digits) on any object (the built-in function itself).
py::object round_object(py::handle v, int digits);

// Truth of `a == None`, `a == text`.
inline bool equals_none(py::handle a) { return tq::equals(a, Py_None); }
bool equals_text(py::handle a, const char* text);

// Number of characters of the decimal text of n (str(n)).
int decimal_width(int64_t n);
// prefix followed by value in decimal, zero-padded on the left to `width` digits.
std::string padded_key(const char* prefix, int64_t value, int width);
py::object text(const std::string& s);

// The integer action keys 1..n (empty for n <= 0).
std::vector<py::object> action_keys(int64_t n);
// OrderedDict key -> {"name": "#<key zero-padded to the width of n>"}; with
// other fields, each of them holds that text, inserted in the order given.
py::object named_actions(const std::vector<py::object>& keys, int64_t n,
                         std::initializer_list<const char*> fields = {"name"});

// The weights list of the weight modes: built or not (an unknown mode).
struct Weights {
    bool built = false;
    std::vector<py::object> list;
    py::handle at(size_t i) const {
        if (!built) tq::raise_unbound("weightsList");
        return list[i];
    }
    py::object as_list() const;  // the list object (raises when not built)
};

// "random": m draws of randint(scale[0], scale[1]), the list then reversed.
void random_weights(const Random& rnd, py::handle scale, int32_t m, Weights& w);
// "fixed": scale[1] then m - 1 times scale[0], the list then reversed.
void fixed_weights(py::handle scale, int32_t m, Weights& w);
// Every weight the integer 1.
void unit_weights(int32_t m, Weights& w);
// The line printed for a weight mode that the generator does not know.
void print_weight_mode_error(py::handle mode);

// The criteria g1 .. gm of a generator whose criteria differ by their weight
// only (keys zero-padded to the width of m, appended to criteria_keys):
// criterion i is {"name": name, "comment": comment, "thresholds":
// thresholds(), "scale": scale(), "weight": weight i} and, when given,
// "preferenceDirection": direction; thresholds and scale are called afresh
// for each criterion, in this order.
py::object alike_criteria(int32_t m, const char* name, py::handle comment, const std::function<py::object()>& thresholds,
                          const std::function<py::object()>& scale, const Weights& weights, py::handle direction,
                          std::vector<py::object>& criteria_keys);

// One random() draw per cell, criteria outer and actions inner (the cells are
// numbered criterion-major), marking a cell missing when its draw is below p.
// With stop_at_missing the pass returns at the first missing cell (its
// index); otherwise it returns cells.
size_t missing_pass(const Random& rnd, float p, size_t cells, std::vector<uint8_t>& missing,
                    bool stop_at_missing = false);

// evaluation = {criterion key: {action key: value}}: the float of the cell,
// the integer NA for a missing cell, or the object given for that cell.
// With `drawn`, a criterion whose entry is 0 has no drawn performances: its
// mapping holds only its missing cells.
py::object build_evaluation(const std::vector<py::object>& criteria_keys, const std::vector<py::object>& action_keys,
                            const std::vector<double>& values, const std::vector<uint8_t>* missing, py::handle na,
                            const std::unordered_map<size_t, py::object>* objects = nullptr,
                            const std::vector<uint8_t>* drawn = nullptr);

// The test low <= x <= high of a real against two bounds as the caller gave
// them, exact as the interpreter compares a float with them.
class Range {
public:
    Range(py::handle low, py::handle high);
    bool contains(double x) const;

private:
    py::handle low_, high_;
    bool fast_ = false;
    double l_ = 0.0, h_ = 0.0;
};

// The truncated normal law: x = f(normalvariate(mu, sigma)) drawn again until
// it lies in the range.  After kMaxRejectedDraws rejected draws in a row it
// raises ValueError naming the criterion and its scale, instead of hanging.
constexpr long kMaxRejectedDraws = 1000000;
double truncated_normal(const Random& rnd, PyObject* mu, PyObject* sigma, const Range& range, py::handle criterion,
                        py::handle scale);

// ---- Steps of the coalitions and three-objectives generators -------------

// The three threshold pairs (ind, pref, veto) of a criterion on a scale of
// the given span: with no setting (None), (factor * span, 0.0) for each of
// the default factors; otherwise (given[k][0] / 100.0 * span, given[k][1])
// for k = 0, 1, 2, computed by the interpreter on the caller's objects.
std::vector<py::object> span_thresholds(py::handle given, double span, const double (&defaults)[3]);
// The thresholds mapping {ind, pref[, veto]}: a new pair of the two items of
// each threshold pair, the veto pair left out unless keep_veto.
py::object thresholds_mapping(const std::vector<py::object>& pairs, bool keep_veto);

// The veto test of a criterion: single(random.uniform(0.0, 1.0)) > probability,
// the probability compared as the interpreter compares a float with it.
bool veto_dropped(const Random& rnd, py::handle probability);

// {group: number of members}, the groups in the order of their first occurrence.
py::object group_sizes(const std::vector<py::object>& groups);

// Beta shape parameters (alpha, beta) in single precision by the action's
// qualification on the criterion's group: kHigh ("+"), kMedium ("~"), kLow ("-").
enum Qualification : uint8_t { kHigh = 0, kMedium = 1, kLow = 2, kOtherSign = 3 };
extern const float kBetaShapes[3][2];
// The qualification of a sign text "+", "~" or "-"; kOtherSign for anything else.
Qualification qualification_of(py::handle sign);
// Beta shape parameters of a constant mode xm, in single precision:
// (1 / (1 - xm), 2) above 0.5, else (2, 1 / xm); ZeroDivisionError on a zero divisor.
void beta_shapes_of_mode(float xm, float& alpha, float& beta);

// One performance of the beta law on [m, M]: u = single(betavariate(alpha,
// beta)), then (M - m) * u + m in single precision.  Under Debug it prints
// the "alpha,beta" line before the draw and the
// "xm,alpha,beta,u,m,M,randeval" line after it.
double beta_performance(const Random& rnd, float alpha, float beta, float m, float M, float xm, bool Debug);

// law[1] = scale[0] and law[2] = scale[1]: a uniform law over the whole scale.
void set_scale_bounds(py::handle law, py::handle scale);

// One performance of the triangular law: RNGTr(m, M, xm, r, seed=seed).random().
double seeded_triangular(py::handle RNGTr, PyObject* m, PyObject* M, PyObject* xm, PyObject* r, PyObject* seed);

// Sets `weightPreorder` to the result of the instance's computeWeightPreorder().
void store_weight_preorder(py::handle self);

// Sets actions, criteria, evaluation and NA of the instance, in that order,
// then its weightPreorder.
void store_tableau(py::handle self, py::handle actions, py::handle criteria, py::handle evaluation, py::handle na);

}  // namespace quillet::gen
