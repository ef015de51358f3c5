// Escaping of texts placed in HTML pages.
#pragma once

#include <string>
#include <string_view>

namespace tq {

// The UTF-8 text with "&", "<", ">", '"' and "'" written as character
// references, so that a label shows as itself and cannot open markup.
inline std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += ch;
        }
    }
    return out;
}

}  // namespace tq
