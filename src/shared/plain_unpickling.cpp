#include "plain_unpickling.hpp"

#include "collector_walks.hpp"
#include "int_values.hpp"
#include "objects.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tq {
namespace {

// The opcodes read (the names of the pickle module's own table).
enum Opcode : unsigned char {
    kMark = '(',
    kStop = '.',
    kBinInt = 'J',
    kBinInt1 = 'K',
    kBinInt2 = 'M',
    kNone = 'N',
    kBinUnicode = 'X',
    kEmptyDict = '}',
    kSetItem = 's',
    kSetItems = 'u',
    kBinGet = 'h',
    kLongBinGet = 'j',
    kProto = 0x80,
    kNewTrue = 0x88,
    kNewFalse = 0x89,
    kLong1 = 0x8a,
    kShortBinUnicode = 0x8c,
    kBinUnicode8 = 0x8d,
    kMemoize = 0x94,
    kFrame = 0x95,
};

constexpr unsigned kHighestProtocol = 5;
// The values whose int objects are shared, one per value within a file.
constexpr std::pair<int64_t, int64_t> kSharedInts{-(1 << 15), (1 << 15) - 1};

// The machine of the unpickler for those opcodes: the stack, the marks and
// the memo as pickle keeps them.  run() gives the object, or an empty object
// where pickle.loads must read the data.
class PlainUnpickler {
public:
    PlainUnpickler(const char* data, size_t size, FilledAfterSettling& fills)
        : p_(reinterpret_cast<const unsigned char*>(data)), e_(p_ + size), fills_(fills),
          ints_(kSharedInts.first, kSharedInts.second, size / 8) {}

    py::object run() {
        for (uint64_t ops = 1;; ++ops) {
            if ((ops & 0xFFFFF) == 0) check_signals();
            if (p_ == e_) return {};
            const unsigned char op = *p_++;
            uint64_t n = 0;
            switch (op) {
                case kProto:
                    if (!take(1, n) || n > kHighestProtocol) return {};
                    break;
                case kFrame:  // a frame only groups what follows
                    if (!take(8, n) || n > static_cast<uint64_t>(e_ - p_)) return {};
                    break;
                case kEmptyDict:
                    push(steal(PyDict_New()));
                    break;
                case kMemoize:
                    // A dict is never got back (see Slot): its memo entry
                    // stays empty, and the memo holds no reference to it.
                    if (stack_.size() <= fence()) return {};
                    memo_.push_back(PyDict_CheckExact(stack_.back().object.ptr()) ? py::object()
                                                                                  : stack_.back().object);
                    break;
                case kBinGet:
                case kLongBinGet:
                    if (!take(op == kBinGet ? 1 : 4, n) || n >= memo_.size() || !memo_[static_cast<size_t>(n)])
                        return {};
                    push(memo_[static_cast<size_t>(n)]);
                    break;
                case kMark:
                    marks_.push_back(stack_.size());
                    break;
                case kBinInt1:
                case kBinInt2:
                    if (!take(op == kBinInt1 ? 1 : 2, n)) return {};
                    push(steal(ints_.get(static_cast<int64_t>(n))));
                    break;
                case kBinInt:
                    if (!take(4, n)) return {};
                    push(steal(ints_.get(static_cast<int32_t>(static_cast<uint32_t>(n)))));
                    break;
                case kLong1:
                    if (!long1()) return {};
                    break;
                case kShortBinUnicode:
                case kBinUnicode:
                case kBinUnicode8:
                    if (!take(op == kShortBinUnicode ? 1 : op == kBinUnicode ? 4 : 8, n) ||
                        n > static_cast<uint64_t>(e_ - p_))
                        return {};
                    {
                        // Text that is no UTF-8 is refused by pickle.loads,
                        // which raises its error.
                        PyObject* text = PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(p_),
                                                              static_cast<Py_ssize_t>(n), "surrogatepass");
                        if (!text && drop_error_if(PyExc_UnicodeDecodeError)) return {};
                        push(steal(text));
                    }
                    p_ += n;
                    break;
                case kNone:
                    push(borrow(Py_None));
                    break;
                case kNewTrue:
                case kNewFalse:
                    push(borrow(op == kNewTrue ? Py_True : Py_False));
                    break;
                case kSetItem:
                    if (stack_.size() < fence() + 3 || !set_items(stack_.size() - 2)) return {};
                    break;
                case kSetItems: {
                    if (marks_.empty()) return {};
                    const size_t at = marks_.back();
                    marks_.pop_back();
                    if (at == 0 || at - 1 < fence() || !set_items(at)) return {};
                    break;
                }
                case kStop:
                    if (stack_.size() != 1 || !marks_.empty()) return {};
                    return std::move(stack_.back().object);
                default:
                    return {};
            }
        }
    }

private:
    const unsigned char* p_;
    const unsigned char* const e_;
    FilledAfterSettling& fills_;
    IntObjects ints_;  // one object for each value that recurs (the records' limits)
    // A value on the stack; for a dict, whether its stores are put off.  A
    // dict is on the stack once only (a pickle that gets one back from the
    // memo is left to pickle.loads), so the flag goes with the dict.
    struct Slot {
        py::object object;
        bool later = false;
    };
    std::vector<Slot> stack_;
    std::vector<size_t> marks_;
    std::vector<py::object> memo_;

    void push(py::object o) { stack_.push_back({std::move(o)}); }

    // The bottom of the stack above the last mark.
    size_t fence() const { return marks_.empty() ? 0 : marks_.back(); }

    // An unsigned little-endian argument of `bytes` bytes.
    bool take(size_t bytes, uint64_t& v) {
        if (static_cast<size_t>(e_ - p_) < bytes) return false;
        v = 0;
        for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p_[i]) << (8 * i);
        p_ += bytes;
        return true;
    }

    // LONG1: a two's complement little-endian integer of up to 8 bytes.
    bool long1() {
        uint64_t bytes = 0, v = 0;
        if (!take(1, bytes) || bytes > 8 || !take(static_cast<size_t>(bytes), v)) return false;
        if (bytes > 0 && bytes < 8 && (v >> (8 * bytes - 1)) & 1) v |= ~uint64_t{0} << (8 * bytes);
        push(steal(PyLong_FromLongLong(static_cast<long long>(v))));
        return true;
    }

    // The pairs from stack_[from] up stored into the dict stack_[from - 1],
    // in their order, as pickle stores them; false where that is no dict or
    // a key is a dict (pickle raises for those).  The stores into a dict
    // that is to hold a dict are put off, from that pair's batch on.
    bool set_items(size_t from) {
        if ((stack_.size() - from) % 2 != 0) return false;
        Slot& target = stack_[from - 1];
        PyObject* d = target.object.ptr();
        if (!PyDict_CheckExact(d)) return false;
        for (size_t i = from; i < stack_.size(); i += 2) {
            if (PyDict_Check(stack_[i].object.ptr())) return false;
            target.later = target.later || PyDict_Check(stack_[i + 1].object.ptr());
        }
        for (size_t i = from; i < stack_.size(); i += 2) {
            if (target.later)
                fills_.put_off(d, std::move(stack_[i].object), std::move(stack_[i + 1].object));
            else if (PyDict_SetItem(d, stack_[i].object.ptr(), stack_[i + 1].object.ptr()) < 0)
                throw_error();
        }
        stack_.resize(from);
        return true;
    }
};

}  // namespace

py::object unpickle_plain(const char* data, size_t size, FilledAfterSettling& fills) {
    const size_t mark = fills.mark();
    py::object result = PlainUnpickler(data, size, fills).run();
    if (!result) fills.drop(mark);
    return result;
}

}  // namespace tq
