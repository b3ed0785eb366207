/*
 * Reads the font family setting and translates a FontConfig into a ui::Font. Both accepted forms
 * of the setting, string and list, end in normalize_font_families, so a successful read holds at
 * least one family. build_terminal_font relies on the list order: the first entry is the main
 * family, the rest are fallbacks.
 */
#include "config/schema/font.hpp"

#include <algorithm>

#include "unicode/white_space.hpp"
#include "config/schema/detail/readers.hpp"

namespace config {

std::vector<std::string> normalize_font_families(std::vector<std::string> families) {
  std::erase_if(families, [](const std::string& f) { return unicode::is_blank(f); });
  // Tested after the blanks are gone, so {"", "Menlo"} becomes {"Menlo"}, while {" "} becomes the
  // default family.
  if (families.empty()) families.emplace_back(default_font_family);
  return families;
}

Result<std::vector<std::string>> deserialize_font_families(const toml::Value& value) {
  // Shared by both failures below, so a wrong item is reported at the position of the whole value.
  const ReadError shape{"data did not match any variant of untagged enum Raw", value.pos};
  if (value.kind == toml::Kind::String) return normalize_font_families({value.text});
  if (value.kind != toml::Kind::Array) return Failure{shape};
  std::vector<std::string> families;
  families.reserve(value.items.size());
  for (const auto& item : value.items) {
    if (item.kind != toml::Kind::String) return Failure{shape};
    families.push_back(item.text);
  }
  return normalize_font_families(std::move(families));
}

ui::Font build_terminal_font(const FontConfig& font, bool bold, ui::FontStyle style) {
  ui::Font out;
  // Bold text takes 700 whatever the configured weight is.
  if (bold) {
    out.weight = 700;
  } else {
    switch (font.weight) {
      case FontWeight::Normal: out.weight = 400; break;
      case FontWeight::Medium: out.weight = 500; break;
      case FontWeight::Bold: out.weight = 700; break;
    }
  }
  // The reader and the default never leave the list empty; guard anyway so a
  // hand-built record cannot index past the end.
  const auto& families = font.family;
  out.family = families.empty() ? std::string(default_font_family) : families.front();
  if (families.size() > 1) out.fallbacks.assign(families.begin() + 1, families.end());
  if (!font.ligatures) out.features.push_back(ui::feature("calt", 0));
  out.style = style;
  return out;
}

}  // namespace config
