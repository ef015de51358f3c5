// Sets of action keys built without a call per member.
//
// The digraph classes make each gamma set in one step, set(dict.fromkeys(
// members)), from its members in the order of the actions: the interpreter
// then sizes the table once for the number of members and adds them in order.
// SetTables reproduces that (the rules of CPython 3.10 and 3.11, whose
// arithmetic is in kernel/set_layout.hpp: a table of the smallest power of
// two above twice the members, the small table below five; linear probes of
// nine slots, then perturbed probing), lays out every
// table on helper threads without the interpreter lock, and then installs
// each table in a new, empty set object.  The sets are equal to, and iterate exactly
// like, those the Python road makes.  The references that the sets hold to
// their members are taken per key, all at once.
//
// Those rules are the interpreter's, not its API: the module checks them once,
// when it is loaded, on sample sets (tables_agree), and makes its sets by
// calls (set_by_calls: set() of a dict of the members, as the Python road
// does) when they do not hold, or on an interpreter whose rules it does not
// know.  Made by calls, a large result costs several times as much: every
// member is inserted twice (dict, then set) by the calling thread alone.
//
// SetTables writes the set objects' own fields: it is compiled only where
// the interpreter's set layout is the one it was written for (see
// object_layouts.hpp), and the sets are made by calls everywhere else.
#pragma once

#include "object_layouts.hpp"
#include "relation_rows.hpp"

#define DIGRAPH_SCORES_SET_TABLES TQ_KNOWN_OBJECT_LAYOUTS

#include <cstdint>
#include <functional>
#include <vector>

namespace digraph_scores {

// A new set of the keys at the positions y with row[y] set, made as the
// Python road makes it, by calls.
py::object set_by_calls(const ActionKeys& keys, const uint8_t* row);
// The same keys added to `set`, a new empty set, by the same calls (the
// interpreter fills an empty set from a dict as it fills a new one).
void fill_by_calls(PyObject* set, const ActionKeys& keys, const uint8_t* row);

// True when sets laid out by SetTables equal, iterate like and find their
// members like those the interpreter makes (always false where the rules
// are not known).
bool tables_agree();

#if DIGRAPH_SCORES_SET_TABLES
// Set s holds the action keys at the positions y with row(s)[y] set, added
// in ascending order of y (the order of the actions).
class SetTables {
public:
    using Rows = std::function<const uint8_t*(size_t)>;
    SetTables(const ActionKeys& keys, size_t nsets, Rows row) : keys_(keys), nsets_(nsets), row_(std::move(row)) {}
    ~SetTables();

    // Counts the members and lays the tables out on helper threads with the
    // lock released (the helpers clear the fresh tables too, taking their
    // page faults in parallel); allocates the tables in between, with the
    // lock held.
    void lay_out();
    // Members of all the sets (after lay_out).
    size_t members() const { return members_; }
    // Takes the references that the sets will hold to their members, for
    // every set at once (after lay_out, before the fills).
    void hold_members();
    // Fills `set`, a new empty set, with the members of set s (with the lock
    // held, after hold_members); each set is filled once.
    void fill(PyObject* set, size_t s);

private:
    const ActionKeys& keys_;
    size_t nsets_;
    Rows row_;
    std::vector<size_t> used_;           // members of each set
    std::vector<size_t> size_;           // table slots of each set
    std::vector<setentry*> table_;       // allocated tables (null: the set's small table)
    std::vector<setentry> small_;        // PySet_MINSIZE entries per set with a small table
    std::vector<Py_ssize_t> refs_;       // sets holding each key
    std::vector<char> done_;             // the sets filled
    size_t members_ = 0;
    bool held_ = false;                  // the members' references are taken
};
#endif

}  // namespace digraph_scores
