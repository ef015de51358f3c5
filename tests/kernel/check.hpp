// A small test runner for the C++ layers: TEST(name) { CHECK(...); }.
// A failed check prints its place and makes the runner exit with status 1.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace check {

// Tests enlist themselves before main starts: each TEST defines a static Register whose
// constructor appends a Case to the shared list. The runner then walks that list and calls each
// selected case. Failed checks go through fail, which raises the shared count and returns, so a
// case carries on after a failure.
struct Case {
    const char* name;
    void (*run)();
};
// The list is a static local of this function, so it exists on first use, whichever source file's
// Register objects are constructed first.
std::vector<Case>& cases();
// A plain int without a lock: checks must not fail on two threads at once.
extern int failures;

struct Register {
    Register(const char* name, void (*run)()) { cases().push_back(Case{name, run}); }
};

inline void fail(const char* file, int line, const std::string& what) {
    // Failures past the 20th are counted but not printed, so the exit status still reflects them.
    if (++failures <= 20) std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
}

}  // namespace check

// The function is declared first so that Register can take its address; the braces after the macro
// become its body.
#define TEST(name)                                             \
    static void name();                                        \
    static const ::check::Register register_##name(#name, name); \
    static void name()

// A condition with commas inside braces needs its own parentheses, or the preprocessor splits it
// into several arguments.
#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) ::check::fail(__FILE__, __LINE__, #cond);           \
    } while (0)

// Checks a == b, printing both values.
#define CHECK_EQ(a, b)                                                                                   \
    do {                                                                                                 \
        const auto va = (a);                                                                             \
        const auto vb = (b);                                                                             \
        if (!(va == vb))                                                                                 \
            ::check::fail(__FILE__, __LINE__,                                                            \
                          std::string(#a " == " #b " (") + std::to_string(va) + " vs " + std::to_string(vb) + ")"); \
    } while (0)

// Checks that `expr` throws an exception of type T.
#define CHECK_THROWS(T, expr)                                             \
    do {                                                                  \
        bool thrown = false;                                              \
        try {                                                             \
            expr;                                                         \
        } catch (const T&) {                                              \
            thrown = true;                                                \
        }                                                                 \
        if (!thrown) ::check::fail(__FILE__, __LINE__, "throws " #T ": " #expr); \
    } while (0)
