#include "component_view.hpp"
#include "correlation_reading.hpp"

#include <algorithm>
#include <numeric>

namespace lentivo {

namespace {

// Cells of all component matrices together beyond which the view is not
// built (a quarter of a billion int32 values, 1 GiB).
constexpr size_t kMaxCells = size_t{1} << 28;

}  // namespace

int32_t ComponentView::index_of(int64_t v) const {
    if (v < INT32_MIN || v > INT32_MAX) return -1;
    auto it = index_.find(static_cast<int32_t>(v));
    return it == index_.end() ? -1 : it->second;
}

bool ComponentView::build(py::handle self) {
    // Valuation bounds.  A missing attribute leaves the object to the road
    // through `relation`; any other error of a read is the call's.
    py::object vdHold = tq::attr_if_present(self, "valuationdomain");
    if (!vdHold) return false;
    PyObject* vd = vdHold.ptr();
    if (!tq::exact_int32(plain_item(vd, "min"), min_) || !tq::exact_int32(plain_item(vd, "med"), med_) ||
        !tq::exact_int32(plain_item(vd, "max"), max_))
        return false;
    maxMagnitude_ = std::max(tq::corr::magnitude(min_), std::max(tq::corr::magnitude(med_), tq::corr::magnitude(max_)));

    // Actions and their component records.
    actions_ = tq::attr_if_present(self, "actions");
    if (!actions_) return false;
    py::object componentsHold = tq::attr_if_present(self, "components");
    if (!componentsHold) return false;
    PyObject* actions = actions_.ptr();
    PyObject* components = componentsHold.ptr();
    if (!tq::has_dict_lookup(actions) || !tq::has_dict_lookup(components)) return false;
    keyList_ = tq::steal(PySequence_List(actions));  // iteration order of the mapping
    PyObject* list = keyList_.ptr();
    const size_t n = static_cast<size_t>(PyList_GET_SIZE(list));
    keys_.resize(n);
    values_.resize(n);
    group_.resize(n);
    pos_.resize(n);
    // A fresh table with buckets for 2n keys, as clear() and reserve(2n)
    // would give: reserve computes its bucket count with ceil, which the
    // compiler leaves to the maths library in some builds of this function,
    // and the modules link the C library alone.
    index_ = std::unordered_map<int32_t, int32_t>(n * 2);
    rank_.clear();
    size_.clear();
    members_.clear();
    std::vector<py::object> groupRecord;  // held: attribute reads below may run Python code
    std::unordered_map<int32_t, int32_t> groupOfRank;
    py::str componentKey("component"), rankKey("rank");
    for (size_t i = 0; i < n; ++i) {
        PyObject* k = PyList_GET_ITEM(list, static_cast<Py_ssize_t>(i));
        keys_[i] = k;
        if (!tq::exact_int32(k, values_[i])) return false;
        if (!index_.emplace(values_[i], static_cast<int32_t>(i)).second) return false;
        // Each step's result held while the next look-up runs a key's __eq__.
        py::object actionRecord = tq::held_item_if_dict_lookup(actions, k);
        py::object comp = tq::held_item_if_dict_lookup(actionRecord.ptr(), componentKey.ptr());
        if (!comp || !(PyUnicode_CheckExact(comp.ptr()) || PyLong_CheckExact(comp.ptr()))) return false;
        py::object record = tq::held_item_if_dict_lookup(components, comp.ptr());
        int32_t rank;
        if (!tq::exact_int32(plain_item(record.ptr(), rankKey.ptr()), rank)) return false;
        auto ins = groupOfRank.emplace(rank, static_cast<int32_t>(rank_.size()));
        if (ins.second) {
            rank_.push_back(rank);
            size_.push_back(0);
            members_.emplace_back();
            groupRecord.push_back(record);
        } else if (groupRecord[ins.first->second].ptr() != record.ptr()) {
            return false;  // two component records of one rank
        }
        const int32_t g = ins.first->second;
        group_[i] = g;
        pos_[i] = size_[g]++;
        members_[g].push_back(static_cast<int32_t>(i));
    }

    // Each component's relation table as a matrix over its members.
    const size_t ng = size_.size();
    offset_.resize(ng);
    size_t cells = 0;
    for (size_t g = 0; g < ng; ++g) {
        offset_[g] = cells;
        cells += static_cast<size_t>(size_[g]) * static_cast<size_t>(size_[g]);
        if (cells > kMaxCells) return false;
    }
    cells_.assign(cells, med_);
    py::str subGraphKey("subGraph");
    for (size_t g = 0; g < ng; ++g) {
        const auto& mem = members_[g];
        if (mem.size() < 2) continue;  // a single action never meets itself here
        PyObject* found = plain_item(groupRecord[g].ptr(), subGraphKey.ptr());
        if (!found) return false;
        py::object sub = tq::borrow(found);
        py::object relHold = tq::attr_if_present(sub, "relation");
        if (!relHold) return false;
        PyObject* rel = relHold.ptr();
        if (!tq::has_dict_lookup(rel)) return false;
        const size_t s = mem.size();
        for (size_t a = 0; a < s; ++a) {
            py::object rowHold = tq::held_item_if_dict_lookup(rel, keys_[mem[a]]);
            PyObject* row = rowHold.ptr();
            if (!row || !tq::has_dict_lookup(row)) return false;
            int32_t* dst = cells_.data() + offset_[g] + a * s;
            for (size_t b = 0; b < s; ++b) {
                if (b == a) continue;
                if (!tq::exact_int32(plain_item(row, keys_[mem[b]]), dst[b])) return false;
                maxMagnitude_ = std::max(maxMagnitude_, tq::corr::magnitude(dst[b]));
            }
            if ((a & 63) == 63) tq::check_signals();
        }
    }
    return true;
}

void ComponentView::better_and_worse(std::vector<int64_t>& better, std::vector<int64_t>& worse) const {
    const size_t ng = size_.size(), n = keys_.size();
    std::vector<size_t> order(ng);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank_[a] < rank_[b]; });
    std::vector<int64_t> before(ng);
    int64_t acc = 0;
    for (size_t g : order) {
        before[g] = acc;  // ranks are distinct across groups
        acc += size_[g];
    }
    better.resize(n);
    worse.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t g = group_[i];
        better[i] = before[g];
        worse[i] = static_cast<int64_t>(n) - before[g] - size_[g];
    }
}

}  // namespace lentivo
