// Best and worst choice recommendations of a sparse digraph object.
//
// The best choice is looked for in the first component (the best-ranked
// actions), the worst in the last one; a component of one action is named
// directly.  A larger component is handed to the Rovaz recommendation, which
// works on that component's digraph only (so its cost follows the size of a
// component, not the number of actions): the codual -g then ~ of nodara,
// with its chordless odd circuits broken (or covered, with _OldCoca), its
// prekernels, good and bad choices; the choices are classified and printed
// with the time they took, and the first selected one is stored on the
// sparse digraph object as bestChoice or worstChoice.
#include "choice_recommendation.hpp"

#include "construction.hpp"

namespace lentivo {

namespace {

const char* const kAsterisks23 = "***********************";

py::object truth(bool v) { return py::bool_(v); }

// The subGraph of the first (or last) component: list(components)[0] (or
// [-1]), so an empty mapping fails with the list's index error.
py::object component_digraph(py::handle self, bool last) {
    py::object components = tq::get_attr(self, "components");
    py::object key = tq::get_index(tq::list_of(components), last ? -1 : 0);
    return tq::get_item(tq::get_item(components, key), "subGraph");
}

// t[i], by subscription.
py::object item(py::handle t, Py_ssize_t i) { return tq::get_index(t, i); }

// What tells the two recommendations apart.
struct Side {
    bool best;
    const char* title;       // the second header line
    const char* heading;     // the first line of the recommendation
    const char* stored;      // the attribute of the sparse digraph object
};

const Side kBest{true, "Best Choice Recommendation", "* --- Best choice recommendation(s) ---*", "bestChoice"};
const Side kWorst{false, "Worst Choice Recommendation", "* --- Worst choice recommendation(s) ---*", "worstChoice"};

// One run: the transformed digraph, the choices and their classification.
class Rovaz {
public:
    Rovaz(py::handle self, py::handle module, const Side& side, bool comments, bool choiceVector)
        : self_(self), module_(module), side_(side), comments_(comments), choiceVector_(truth(choiceVector)) {}

    void run(py::handle g0arg, bool debug, bool oldCoca, py::handle cpp) {
        tq::print(kAsterisks23);
        tq::print(side_.title);
        if (comments_) tq::print("All comments !!!");
        construction::Clock clock;
        const double start = clock.now();
        py::object g0 = tq::equals(g0arg, py::none()) ? component_digraph(self_, !side_.best)
                                                      : tq::borrow(g0arg);
        g1_ = tq::steal(PyNumber_Invert(tq::steal(PyNumber_Negative(g0.ptr())).ptr()));
        if (comments_) tq::print_object(g1_);
        py::object order0 = tq::get_attr(g1_, "order");
        py::object comments = truth(comments_);
        py::object selfwcoc, b1;
        if (oldCoca) {
            selfwcoc = tq::call_with(tq::lookup_global(module_, "CocaDigraph"), {g1_},
                                     {{"Cpp", cpp}, {"Comments", comments}});
            b1 = tq::new_int(0);
        } else {
            selfwcoc = tq::call_with(tq::lookup_global(module_, "BrokenCocsDigraph"), {g1_},
                                     {{"Cpp", cpp}, {"Comments", comments}});
            b1 = tq::get_attr(selfwcoc, "breakings");
        }
        py::object nc = tq::steal(PyNumber_Subtract(tq::get_attr(selfwcoc, "order").ptr(), order0.ptr()));
        py::object deepcopy = tq::get_attr(tq::import("copy"), "deepcopy");
        tq::set_attr(g1_, "relation_orig", tq::call_with(deepcopy, {tq::get_attr(g1_, "relation")}));
        py::object zero = tq::new_int(0);
        const bool substituted = tq::compare(nc, zero, Py_GT) || tq::compare(b1, zero, Py_GT);
        if (substituted) {
            tq::set_attr(g1_, "actions_orig", tq::call_with(deepcopy, {tq::get_attr(g1_, "actions")}));
            tq::set_attr(g1_, "actions", tq::call_with(deepcopy, {tq::get_attr(selfwcoc, "actions")}));
            set_order();
            tq::set_attr(g1_, "relation", tq::call_with(deepcopy, {tq::get_attr(selfwcoc, "relation")}));
        }
        if (comments_) {
            tq::print("List of pseudo-independent choices");
            tq::print_object(tq::get_attr(g1_, "actions"));
        }
        set_gamma_sets();
        if (debug) tq::call_method(g1_, "showRelationTable");
        tq::call_method(g1_, "computePreKernels");
        tq::call_method_with(g1_, "computeGoodChoices", {}, {{"Comments", comments}});
        tq::call_method_with(g1_, "computeBadChoices", {}, {{"Comments", comments}});
        if (debug)
            tq::print_items(
                {py::str("good and bad choices: "), tq::get_attr(g1_, "goodChoices"), tq::get_attr(g1_, "badChoices")});
        const double end = clock.now();

        tq::print(side_.heading);
        tq::print(" (in decreasing order of determinateness)   ");
        py::object vd = tq::get_attr(g1_, "valuationdomain");
        py::object bounds = tq::tuple_of({tq::get_item(vd, "min"), tq::get_item(vd, "max")});
        tq::print(tq::text_of(tq::percent(py::str(" Valuation domain: [%.2f;%.2f]"), bounds)));
        med_ = tq::get_item(vd, "med");
        selected_ = tq::steal(PySet_New(nullptr));
        classify();
        tq::print("");
        construction::print_formatted("Execution time: %.3f seconds", end - start);
        tq::print("*****************************");
        tq::set_attr(self_, side_.stored, selected_);

        if (substituted) {
            tq::set_attr(g1_, "actions", tq::call_with(deepcopy, {tq::get_attr(g1_, "actions_orig")}));
            tq::set_attr(g1_, "relation", tq::call_with(deepcopy, {tq::get_attr(g1_, "relation_orig")}));
            set_order();
            set_gamma_sets();
        }
    }

private:
    void set_order() {
        tq::set_attr(g1_, "order", tq::new_int(size_of(tq::get_attr(g1_, "actions"))));
    }
    static Py_ssize_t size_of(py::handle o) {
        const Py_ssize_t n = PyObject_Size(o.ptr());
        if (n < 0) tq::throw_error();
        return n;
    }
    void set_gamma_sets() {
        tq::set_attr(g1_, "gamma", tq::call_method(g1_, "gammaSets"));
        tq::set_attr(g1_, "notGamma", tq::call_method(g1_, "notGammaSets"));
    }

    // g1.showChoiceVector(t, ChoiceVector=...)
    void show(py::handle t) { tq::call_method_with(g1_, "showChoiceVector", {t}, {{"ChoiceVector", choiceVector_}}); }

    void note(const char* message, py::handle gch, py::handle bch) {
        if (!comments_) return;
        tq::print(message);
        show(gch);
        show(bch);
    }

    // The selected choice becomes t's choice while it is still empty.
    void select(py::handle t) {
        py::object empty = tq::steal(PySet_New(nullptr));
        if (tq::equals(selected_, empty)) selected_ = item(t, 5);
    }

    bool robust(py::handle t) { return tq::compare(item(t, 0), med_, Py_LE); }

    // Each tuple of the side's own list (goodChoices for the best choice,
    // badChoices for the worst) is classified against the tuples of the
    // other list that hold the same choice, by its own items 3 and 4.  A
    // robust good choice is a potential best choice unless such a bad choice
    // exists and its items 3 and 4 are equal (a null choice) or its item 4
    // exceeds item 3 (an outranked choice).  A robust bad choice is the
    // mirror (item 3 exceeding item 4 makes it an outranking choice), except
    // that a null bad choice is kept as an ambiguous choice.  A non robust
    // tuple only has its vector printed.
    void classify() {
        const bool best = side_.best;
        for (py::handle t : tq::get_attr(g1_, best ? "goodChoices" : "badChoices")) {
            if (!robust(t)) {
                if (comments_) tq::print(best ? "non robust best choice " : "non robust worst choice ");
                show(t);
                continue;
            }
            bool kept = true, null = false;
            for (py::handle u : tq::get_attr(g1_, best ? "badChoices" : "goodChoices")) {
                if (!tq::equals(item(u, 5), item(t, 5))) continue;
                py::handle gch = best ? t : u, bch = best ? u : t;
                py::object i3 = item(t, 3), i4 = item(t, 4);
                if (tq::equals(i3, i4)) {
                    note("null choice ", gch, bch);
                    null = true;
                    kept = false;
                } else if (best ? tq::compare(item(t, 4), item(t, 3), Py_GT)
                                : tq::compare(item(t, 3), item(t, 4), Py_GT)) {
                    note(best ? "outranked choice " : "outranking choice ", gch, bch);
                    kept = false;
                } else {
                    kept = true;
                }
            }
            if (kept || (null && !best)) {
                tq::print(kept ? (best ? " === >> potential BCR " : " === >> potential worst choice ")
                               : " === >> ambiguous choice ");
                show(t);
                select(t);
            }
        }
    }

    py::handle self_, module_;
    const Side& side_;
    bool comments_;
    py::object choiceVector_;
    py::object g1_, med_, selected_;
};

// Each switch is reduced to its truth value once, before anything is printed.
py::object rovaz(py::handle self, py::handle module, const Side& side, py::handle g0, py::handle commentsArg,
                 py::handle choiceVectorArg, py::handle debugArg, py::handle oldCocaArg, py::handle cppArg) {
    bool comments = tq::to_bool(commentsArg);
    const bool choiceVector = tq::to_bool(choiceVectorArg);
    const bool debug = tq::to_bool(debugArg);
    const bool oldCoca = tq::to_bool(oldCocaArg);
    py::object cpp = truth(tq::to_bool(cppArg));
    if (debug) comments = true;
    Rovaz(self, module, side, comments, choiceVector).run(g0, debug, oldCoca, cpp);
    return py::none();
}

// The notice for a component of one action: its name (the first or the
// last of the list of names, which fails on a component without actions).
void single_action_notice(py::handle sub, const char* title, bool last) {
    py::object actions = tq::get_attr(sub, "actions");
    py::list names(0);
    for (py::handle x : actions) names.append(tq::get_item(tq::get_item(actions, x), "name"));
    tq::print(kAsterisks23);
    tq::print(title);
    py::object name = tq::get_index(names, last ? -1 : 0);
    tq::print(tq::text_of(tq::percent(py::str(" * choice : '%s'"), tq::tuple_of({name}))));
}

void recommend(py::handle self, bool last, const char* method, const char* title, py::handle debug,
               py::handle comments) {
    py::object sub = component_digraph(self, last);
    const Py_ssize_t n = PyObject_Size(tq::get_attr(sub, "actions").ptr());
    if (n < 0) tq::throw_error();
    if (n > 1)
        tq::call_method_with(self, method, {sub},
                             {{"Debug", debug}, {"ChoiceVector", py::bool_(false)}, {"Comments", comments}});
    else
        single_action_notice(sub, title, last);
}

}  // namespace

TQ_METHOD(showBestChoiceRecommendation, (Comments, False), (ChoiceVector, False), (Debug, False)) {
    py::handle self = a[P::self];
    py::object comments = truth(tq::to_bool(a[P::Comments]));
    tq::to_bool(a[P::ChoiceVector]);  // accepted; the Rovaz methods always get ChoiceVector=False
    py::object debug = truth(tq::to_bool(a[P::Debug]));
    // nodara's Digraph is looked up again here, as the constructors do.
    tq::get_attr(tq::import("nodara"), "Digraph");
    recommend(self, false, "_showRovazBestChoiceRecommendation", "Best choice recommendation:", debug, comments);
    recommend(self, true, "_showRovazWorstChoiceRecommendation", "Worst choice recommendation:", debug, comments);
    return py::none();
}

TQ_METHOD(showRovazBestChoiceRecommendation, (g0, None), (Comments, False), (ChoiceVector, True), (Debug, False),
          (_OldCoca, False), (Cpp, False)) {
    return rovaz(a[P::self], a.module(), kBest, a[P::g0], a[P::Comments], a[P::ChoiceVector], a[P::Debug],
                 a[P::_OldCoca], a[P::Cpp]);
}

TQ_METHOD(showRovazWorstChoiceRecommendation, (g0, None), (Comments, False), (ChoiceVector, True), (Debug, False),
          (_OldCoca, False), (Cpp, False)) {
    return rovaz(a[P::self], a.module(), kWorst, a[P::g0], a[P::Comments], a[P::ChoiceVector], a[P::Debug],
                 a[P::_OldCoca], a[P::Cpp]);
}

}  // namespace lentivo
