// The set table arithmetic: table sizes and layouts worked out by hand (the
// layouts are those behind the iteration order of the interpreter's sets,
// e.g. list(set(dict.fromkeys([8, 0, 16]))) == [8, 0, 16]), the probe
// sequence against a reference written from its description, every slot
// reached, and whole tables filled alike.
#include "check.hpp"
#include "kernel/set_layout.hpp"

#include <cstdint>
#include <random>
#include <vector>

using namespace tq::kernel;

namespace {

struct Slot {
    const int64_t* key;
    int64_t hash;
};

// A table filled with the keys in order, each key's hash its value (as for
// the interpreter's small ints; -1 hashes as -2).  The slots point into
// `keys`.
std::vector<Slot> table_of(const std::vector<int64_t>& keys) {
    const size_t size = set_table_size(keys.size());
    std::vector<Slot> table(size, Slot{nullptr, 0});
    for (const int64_t& k : keys) place_in_table(table.data(), size - 1, &k, k == -1 ? int64_t{-2} : k);
    return table;
}

// The keys in slot order: the order in which the set iterates.
std::vector<int64_t> iteration(const std::vector<Slot>& table) {
    std::vector<int64_t> out;
    for (const Slot& s : table)
        if (s.key) out.push_back(*s.key);
    return out;
}

// The slots a hash visits, one by one, written from the description: a
// start slot, the nine slots after it when they all exist, the next start.
class ReferenceProbes {
public:
    ReferenceProbes(uint64_t hash, size_t mask) : perturb_(hash), mask_(mask), start_(hash & mask) {}
    size_t next() {
        const size_t run = start_ + 9 <= mask_ ? 10 : 1;
        if (offset_ == run) {
            perturb_ >>= 5;
            start_ = (5 * start_ + 1 + perturb_) & mask_;
            offset_ = 0;
        }
        return start_ + offset_++;
    }

private:
    uint64_t perturb_;
    size_t mask_, start_, offset_ = 0;
};

const uint64_t kHashes[] = {0, 1, 7, 31, 1023, 0x9e3779b97f4a7c15u, ~uint64_t{0}, ~uint64_t{1}, uint64_t{1} << 63,
                            (uint64_t{1} << 61) - 1};

}  // namespace

TEST(set_table_sizes) {
    struct Case {
        size_t keys, slots;
    };
    // The small table up to four keys, then the first power of two above 2k.
    const Case cases[] = {{0, 8}, {1, 8}, {4, 8}, {5, 16}, {7, 16}, {8, 32}, {15, 32}, {16, 64}, {100, 256},
                          {size_t{1} << 20, size_t{1} << 22}};
    for (const Case& c : cases) CHECK_EQ(set_table_size(c.keys), c.slots);
}

TEST(set_tables_by_hand) {
    // 8 takes slot 0; 0 finds it taken, and with no room for a linear run
    // (0 + 9 > 7) goes on to 5 * 0 + 1 = 1; 16 to 1 and then 5 * 1 + 1 = 6.
    CHECK(iteration(table_of({8, 0, 16})) == (std::vector<int64_t>{8, 0, 16}));
    // 32 slots: 31 at 31; 63 at 31 has no run and goes to (5 * 31 + 1 + (63
    // >> 5)) & 31 = 29; 0 at 0 and 32, 64 in the linear run after it; 1 to 5
    // go on along the run.
    const std::vector<int64_t> keys = {31, 63, 0, 32, 64, 1, 2, 3, 4, 5};
    const std::vector<Slot> t = table_of(keys);
    CHECK_EQ(t.size(), size_t{32});
    CHECK(t[29].key && *t[29].key == 63);
    CHECK(iteration(t) == (std::vector<int64_t>{0, 32, 64, 1, 2, 3, 4, 5, 63, 31}));
    // A negative hash: -2 & 7 = 6 for both -1 and -2; the perturbed starts of
    // -2 stay at 6 while perturb = 2^k - 1 (k = 59, 54, ..., 4), then 31 & 7 =
    // 7; 6 goes from 6 to 7 and then (5 * 7 + 1) & 7 = 4.
    CHECK(iteration(table_of({-1, -2, 6})) == (std::vector<int64_t>{6, -1, -2}));
}

TEST(set_probe_sequence_matches_the_reference) {
    for (size_t mask : {size_t{7}, size_t{15}, size_t{63}, size_t{1023}})
        for (uint64_t h : kHashes) {
            // The reference's visits until every slot has been visited; the
            // slot visited last for the first time is the only free one.
            std::vector<size_t> ref;
            std::vector<char> seen(mask + 1, 0);
            size_t unseen = mask + 1;
            for (ReferenceProbes p(h, mask); unseen > 0;) {
                ref.push_back(p.next());
                if (!seen[ref.back()]) seen[ref.back()] = 1, --unseen;
            }
            const size_t target = ref.back();
            std::vector<size_t> asked;
            const size_t got = first_free_slot(h, mask, [&](size_t s) {
                asked.push_back(s);
                return s != target;
            });
            CHECK_EQ(got, target);
            CHECK(asked == ref);
        }
}

TEST(set_probe_sequence_reaches_every_slot) {
    for (size_t mask : {size_t{7}, size_t{31}, size_t{255}, size_t{1023}})
        for (uint64_t h : kHashes)
            for (size_t target = 0; target <= mask; ++target) {
                size_t asked = 0;
                const size_t got = first_free_slot(h, mask, [&](size_t s) {
                    ++asked;
                    return s != target;
                });
                CHECK_EQ(got, target);
                // Perturb is 0 after 13 starts; then the starts cycle
                // through all the slots.
                CHECK(asked <= 10 * (13 + mask + 1));
            }
}

TEST(set_tables_fill_like_the_reference) {
    std::mt19937_64 rng(3);
    for (size_t k : {size_t{3}, size_t{5}, size_t{40}, size_t{1000}, size_t{30000}}) {
        const size_t size = set_table_size(k), mask = size - 1;
        std::vector<int64_t> keys(k);
        std::vector<Slot> table(size, Slot{nullptr, 0});
        std::vector<const int64_t*> reference(size, nullptr);
        for (size_t i = 0; i < k; ++i) {
            // Many hashes sharing their low bits, the others at random.
            const uint64_t h = i % 3 == 0 ? (rng() << 12) : rng();
            keys[i] = static_cast<int64_t>(h);
            place_in_table(table.data(), mask, &keys[i], keys[i]);
            ReferenceProbes p(h, mask);
            size_t s = p.next();
            while (reference[s]) s = p.next();
            reference[s] = &keys[i];
        }
        size_t used = 0;
        for (size_t s = 0; s < size; ++s) {
            CHECK(table[s].key == reference[s]);
            if (table[s].key) {
                ++used;
                CHECK_EQ(table[s].hash, *table[s].key);
            }
        }
        CHECK_EQ(used, k);
    }
}
