#pragma once
// Colour texts of config.toml: "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa",
// either case, surrounding white space ignored.

#include <string>
#include <string_view>

#include "config/schema/result.hpp"
#include "ui/color.hpp"

namespace config {

// The colour as HSLA, or why the text is not one (the text is for logs and
// tests; callers decide whether anyone sees it).
Result<ui::Hsla, std::string> parse_color(std::string_view text);

}  // namespace config
