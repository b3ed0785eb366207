/*
 * Builds the colours to paint with in two steps: preset_name_for chooses a preset name from the
 * settings and the system appearance, then Theme::resolve looks it up and lays the single colour
 * overrides over it. A bad user value falls back to the preset, while a bad built-in value trips a
 * check. Nothing is cached, so each call parses the texts again.
 */
#include "config/theme/theme.hpp"

#include "base/check.hpp"
#include "config/theme/parse_color.hpp"
#include "config/theme/presets.hpp"

namespace config {
namespace {

ui::Hsla preset_color(std::string_view text) {
  auto color = parse_color(text);
  base::check(color.ok(), "a built-in theme preset holds a colour that does not parse");
  return color.ok() ? *color : ui::Hsla{};
}

// Absent and unparsable overrides end the same way, with the preset's colour, so one mistyped
// colour leaves the rest of the theme intact.
ui::Hsla pick(const std::optional<std::string>& override_text, std::string_view preset_text) {
  if (override_text) {
    if (auto color = parse_color(*override_text)) return *color;
  }
  return preset_color(preset_text);
}

}  // namespace

Theme Theme::resolve(const ColorsConfig& colors, std::optional<std::string_view> name) {
  const ThemePreset* preset = name ? find_preset(*name) : nullptr;
  if (preset == nullptr) preset = find_preset(fallback_preset_name);
  base::check(preset != nullptr, "the fallback theme preset is missing");

  // The order must match the ansi array of the preset, since the loop below pairs the two by
  // index: entry 8 is bright_black in both.
  const std::array<const std::optional<std::string>*, 16> ansi_overrides{
      &colors.black,        &colors.red,         &colors.green,        &colors.yellow,
      &colors.blue,         &colors.magenta,     &colors.cyan,         &colors.white,
      &colors.bright_black, &colors.bright_red,  &colors.bright_green, &colors.bright_yellow,
      &colors.bright_blue,  &colors.bright_magenta, &colors.bright_cyan, &colors.bright_white};

  Theme out;
  out.name = std::string(preset->name);
  out.background = pick(colors.background, preset->background);
  out.foreground = pick(colors.foreground, preset->foreground);
  out.cursor = pick(colors.cursor, preset->cursor);
  out.selection_bg = pick(colors.selection_bg, preset->selection_bg);
  for (std::size_t i = 0; i < out.ansi.size(); ++i) out.ansi[i] = pick(*ansi_overrides[i], preset->ansi[i]);
  // Presets carry no selection_fg, so there is nothing to fall back to and a text that does not
  // parse leaves it unset.
  if (colors.selection_fg) {
    if (auto color = parse_color(*colors.selection_fg)) out.selection_fg = *color;
  }
  return out;
}

std::optional<std::string_view> preset_name_for(const ColorsConfig& colors, bool dark) {
  if (!colors.follow_system) {
    if (colors.preset) return *colors.preset;
    return std::nullopt;
  }
  // Only reached when following the system: the key for the current appearance wins, then the
  // general preset, then the built-in choice. The returned view points into colors, which must
  // outlive it.
  const auto& side = dark ? colors.preset_dark : colors.preset_light;
  if (side) return *side;
  if (colors.preset) return *colors.preset;
  if (dark) return std::nullopt;
  return "catppuccin-latte";
}

Theme select_preset_name(const ColorsConfig& colors, bool dark) {
  return Theme::resolve(colors, preset_name_for(colors, dark));
}

ui::Hsla bar_surface(const Theme& theme) { return ui::blend(theme.background, ui::Hsla{0, 0, 0, 1}, 0.25f); }
ui::Hsla menu_surface(const Theme& theme) { return ui::blend(theme.background, ui::Hsla{0, 0, 0, 1}, 0.2f); }

}  // namespace config
