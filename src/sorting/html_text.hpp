// Texts placed in the module's HTML pages.
#pragma once

#include "html_escape.hpp"
#include "page_file.hpp"

namespace morvane {

using tq::html_escaped;

}  // namespace morvane
