#pragma once
// The terminal font: reading `font.family` and turning [font] into the
// description the text system is asked for.

#include <string>
#include <vector>

#include "config/schema/result.hpp"
#include "config/schema/sections.hpp"
#include "ui/font.hpp"

namespace config {

// Drops blank entries (empty or only Unicode white space), keeps the rest
// exactly as written; an empty result becomes the built-in family.
std::vector<std::string> normalize_font_families(std::vector<std::string> families);

// Reads `family`: one string or a list of strings, then normalised.
Result<std::vector<std::string>> deserialize_font_families(const toml::Value& value);

// Weight 700 when `bold`, else by `weight`; "calt" off unless ligatures are
// on; the first family as the family, the rest as fallbacks.
ui::Font build_terminal_font(const FontConfig& font, bool bold, ui::FontStyle style);

}  // namespace config
