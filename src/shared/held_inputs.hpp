// What a construction holds to of its input while the program's own code
// (its signal handlers, its other threads, its collector callbacks) may change
// that input under it, and how it writes into the caller's records.
//
// ActionSet: a construction reads the set of its actions once; each later
// phase reads `actions` (or the evaluations) again, and a set that lost an
// action or gained one there would give a result that is the build neither
// of the input before nor of the input after.  The construction takes the set
// at its first read and checks it after each phase: a changed set of keys
// raises RuntimeError naming the change.  A change that keeps the keys (a
// record replaced, a value rebound) passes.  With the dicts' version tags
// (object_layouts.hpp) a check of an unchanged dict is one comparison; after
// a change, or without tags, it is a size and key check.
//
// RecordWrites: the stores of a construction into the caller's records.
// Every record is checked to take an item before the first store
// (require_item_store), and what the stores wrote is put back when a store
// fails part way or the construction fails after them: the entries added
// removed, the ones replaced restored.
#pragma once

#include "binding.hpp"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tq {

class ActionSet {
public:
    ActionSet() = default;
    ActionSet(const ActionSet&) = delete;
    ActionSet& operator=(const ActionSet&) = delete;

    // The set of keys of `actions` (a mapping or any iterable of keys) as it
    // is now; `what` names it in the error ("the tableau's actions").
    void take(py::handle actions, const char* what = "the tableau's actions");
    bool taken() const { return static_cast<bool>(mapping_); }

    // Raises RuntimeError when `actions` (the mapping taken, or the one that
    // stands in its place now) no longer holds one of the keys taken, or
    // holds others.  Nothing is checked before take().
    void check(py::handle actions);
    void check() { check(mapping_); }

    // The version tags of the evaluation rows (criterion -> {action:
    // value}), so that an error of a later read can be told from one of the
    // input as it was given: see evaluation_changed.
    void take_rows(py::handle evaluation);
    // When the rows of `evaluation` changed since take_rows and one of them
    // no longer holds an action taken: RuntimeError naming it.  Otherwise
    // nothing (without version tags nothing is known: nothing).
    void check_rows(py::handle evaluation);

    // Runs a phase that reads the actions or the evaluations again: a
    // LookupError, TypeError or OSError (a forked worker's) that it raises
    // while the set or the rows have changed becomes the RuntimeError of the
    // change, with that error as its context; then the set is checked.
    template <class F>
    auto phase(F&& f, py::handle evaluation = py::handle()) -> decltype(f()) {
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                check();
            } else {
                auto r = f();
                check();
                return r;
            }
        } catch (py::error_already_set& e) {
            explain(e, evaluation);
            throw;
        }
    }

private:
    [[noreturn]] void changed(const std::string& how);
    void explain(py::error_already_set& e, py::handle evaluation);

    py::object mapping_;            // the object taken
    std::vector<py::object> keys_;  // its keys then, held
    Py_ssize_t size_ = 0;
    uint64_t version_ = 0;          // its version tag when last found holding the keys taken (dicts)
    const char* what_ = "";
    py::object rows_;               // the evaluation whose row tags were taken
    uint64_t rowsVersion_ = 0;
    std::vector<std::pair<py::object, uint64_t>> rowTags_;  // per criterion: the row and its tag
};

// The TypeError that `record[key] = value` would raise before its store
// because the record's type takes no item ("'tuple' object does not support
// item assignment"); nothing when its type has an item store.  Runs no code
// of the record.
void require_item_store(PyObject* record, PyObject* key);

class RecordWrites {
public:
    RecordWrites() = default;
    RecordWrites(const RecordWrites&) = delete;
    RecordWrites& operator=(const RecordWrites&) = delete;
    // Not kept: put back.
    ~RecordWrites();

    void reserve(size_t n) { done_.reserve(n); }
    // record[key] = value, with what it replaces noted (the record and the
    // key held).
    void store(PyObject* record, PyObject* key, PyObject* value);
    // The stores stay.
    void keep();
    // Puts back what the stores wrote, the last one first, for the failure
    // `failed` (which the caller raises again).  An error of a put-back other
    // than a KeyError (the entry already gone) is raised once all of them are
    // tried, with the failure as its context.
    void put_back(const py::error_already_set& failed);

private:
    struct Done {
        PyObject* record;  // owned
        PyObject* key;     // owned
        PyObject* old;     // owned; null: the entry was added
    };
    static int undo(Done& d);
    std::vector<Done> done_;
};

}  // namespace tq
