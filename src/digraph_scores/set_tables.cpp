#include "set_tables.hpp"

#include "parallel.hpp"

#include <cstring>

namespace digraph_scores {

namespace {

constexpr size_t kLinearProbes = 9;
constexpr size_t kPerturbShift = 5;

// Table size after growing a set of `used` members.
size_t grown_size(size_t used) {
    const size_t minused = used > 50000 ? used * 2 : used * 4;
    size_t size = PySet_MINSIZE;
    while (size <= minused) size <<= 1;
    return size;
}

// Table size of a new set after `k` additions of distinct keys.
size_t final_size(size_t k) {
    size_t mask = PySet_MINSIZE - 1;
    for (size_t fill = 1; fill <= k; ++fill)
        if (fill * 5 >= mask * 3) mask = grown_size(fill) - 1;
    return mask + 1;
}

// Puts member t (hash h) in the first free slot of its probe sequence, as the
// interpreter does for a key not yet in a table without deleted entries.
inline void place(int32_t* slots, size_t mask, int32_t t, Py_hash_t h) {
    size_t perturb = static_cast<size_t>(h);
    size_t i = static_cast<size_t>(h) & mask;
    for (;;) {
        if (slots[i] < 0) {
            slots[i] = t;
            return;
        }
        if (i + kLinearProbes <= mask) {
            for (size_t j = 1; j <= kLinearProbes; ++j) {
                if (slots[i + j] < 0) {
                    slots[i + j] = t;
                    return;
                }
            }
        }
        perturb >>= kPerturbShift;
        i = (i * 5 + 1 + perturb) & mask;
    }
}

// The slots of the final table (member index in order of addition, or -1).
void simulate(const std::vector<int32_t>& members, const ActionKeys& keys, std::vector<int32_t>& slots,
              std::vector<int32_t>& next) {
    size_t mask = PySet_MINSIZE - 1;
    slots.assign(mask + 1, -1);
    for (size_t t = 0; t < members.size(); ++t) {
        place(slots.data(), mask, static_cast<int32_t>(t), keys.hash(static_cast<size_t>(members[t])));
        const size_t fill = t + 1;
        if (fill * 5 < mask * 3) continue;
        // Growth: the members move to the new table in the order of the old one.
        const size_t newMask = grown_size(fill) - 1;
        next.assign(newMask + 1, -1);
        for (size_t s = 0; s <= mask; ++s)
            if (slots[s] >= 0) place(next.data(), newMask, slots[s], keys.hash(static_cast<size_t>(members[slots[s]])));
        slots.swap(next);
        mask = newMask;
    }
}

}  // namespace

SetTables::~SetTables() {
    for (setentry* t : table_)
        if (t) PyMem_Free(t);
}

void SetTables::lay_out() {
    const size_t n = keys_.size();
    used_.assign(nsets_, 0);
    chunks_without_gil(nsets_, n, [&](size_t b, size_t e) {
        for (size_t s = b; s < e; ++s) {
            const uint8_t* row = row_(s);
            size_t k = 0;
            for (size_t y = 0; y < n; ++y) k += row[y] != 0;
            used_[s] = k;
        }
    });
    size_.resize(nsets_);
    table_.assign(nsets_, nullptr);
    small_.assign(nsets_ * PySet_MINSIZE, setentry{nullptr, 0});
    size_t cells = 0;
    for (size_t s = 0; s < nsets_; ++s) {
        size_[s] = final_size(used_[s]);
        cells += size_[s];
        if (size_[s] > PySet_MINSIZE) {
            table_[s] = PyMem_New(setentry, size_[s]);
            if (!table_[s]) throw std::bad_alloc();
        }
    }
    chunks_without_gil(nsets_, nsets_ ? n + cells / nsets_ : 1, [&](size_t b, size_t e) {
        std::vector<int32_t> members, slots, next;
        for (size_t s = b; s < e; ++s) {
            const uint8_t* row = row_(s);
            const size_t mask = size_[s] - 1;
            setentry* out = table_[s] ? table_[s] : small_.data() + s * PySet_MINSIZE;
            std::memset(out, 0, sizeof(setentry) * (mask + 1));
            // When no two members share a slot of the final table, no member
            // was ever moved by a collision: each sits at its hash's slot.
            bool direct = true;
            for (size_t y = 0; y < n && direct; ++y) {
                if (!row[y]) continue;
                setentry& slot = out[static_cast<size_t>(keys_.hash(y)) & mask];
                if (slot.key) direct = false;
                else slot = setentry{keys_[y], keys_.hash(y)};
            }
            if (direct) continue;
            members.clear();
            for (size_t y = 0; y < n; ++y)
                if (row[y]) members.push_back(static_cast<int32_t>(y));
            simulate(members, keys_, slots, next);
            for (size_t i = 0; i < slots.size(); ++i) {
                if (slots[i] < 0) {
                    out[i] = setentry{nullptr, 0};
                } else {
                    const size_t k = static_cast<size_t>(members[static_cast<size_t>(slots[i])]);
                    out[i] = setentry{keys_[k], keys_.hash(k)};
                }
            }
        }
    });
}

py::object SetTables::make(size_t s) {
    py::object set = tq::steal(PySet_New(nullptr));
    PySetObject* so = reinterpret_cast<PySetObject*>(set.ptr());
    if (table_[s]) {
        so->table = table_[s];  // the set owns the table from now on
        so->mask = static_cast<Py_ssize_t>(size_[s]) - 1;
        table_[s] = nullptr;
    } else {
        std::memcpy(so->smalltable, small_.data() + s * PySet_MINSIZE, sizeof(setentry) * PySet_MINSIZE);
    }
    so->fill = static_cast<Py_ssize_t>(used_[s]);
    so->used = static_cast<Py_ssize_t>(used_[s]);
    const uint8_t* row = row_(s);
    for (size_t y = 0; y < keys_.size(); ++y)
        if (row[y]) Py_INCREF(keys_[y]);
    return set;
}

}  // namespace digraph_scores
