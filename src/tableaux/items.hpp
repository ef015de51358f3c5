// Helpers of the printed reports and the normalisations over the tableau's
// Python mappings and text pieces (the attribute and item access itself is
// in objects.hpp).
#pragma once

#include "objects.hpp"

#include <string>
#include <string_view>

namespace quillet::items {

namespace py = pybind11;

// Appends the UTF-8 text of str(o) (or of o itself when it is a str).
inline void append_str(std::string& out, py::handle o) {
    py::object s = PyUnicode_Check(o.ptr()) ? tq::borrow(o) : tq::steal(PyObject_Str(o.ptr()));
    out += tq::utf8_lossless(s);
}

inline void append_repr(std::string& out, py::handle o) { append_str(out, tq::repr_of(o)); }

// Text accumulated for sys.stdout: written in large pieces, and always
// written out, also when the report stops at an error, so that what was
// "printed" before the failure reaches the stream as print() would leave it.
class Output {
public:
    ~Output() = default;
    std::string& text() { return buf_; }
    void maybe_flush() {
        if (buf_.size() >= (1u << 16)) flush();
    }
    void flush() {
        if (buf_.empty()) return;
        std::string piece;
        piece.swap(buf_);
        tq::print(piece, "");
    }
    // Writes what is pending while an error is being propagated: the
    // report's own error wins over an ordinary failure of the write, by the
    // clean-up rule of tq::FirstError.
    void flush_keeping_error() {
        tq::FirstError first;
        try {
            flush();
        } catch (py::error_already_set& e) {
            e.restore();
            first.absorb();
        }
    }

private:
    std::string buf_;
};

// Runs a report body that writes into `out`; on any error the pending text is
// written out before the error propagates.
template <class F>
void run_report(Output& out, F&& body) {
    try {
        body();
    } catch (py::error_already_set& e) {
        e.restore();
        out.flush_keeping_error();
        throw py::error_already_set();
    }
    out.flush();
}

}  // namespace quillet::items
