// What the reader and the writer of the stored tableau file share.
#pragma once

namespace quillet {

// The one import statement of a stored tableau file: the writer puts it
// first, the reader accepts no other.
inline constexpr const char* kImportLine = "from collections import OrderedDict";

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace quillet
