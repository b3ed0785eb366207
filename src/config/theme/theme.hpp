#pragma once
// The resolved colours every view paints with: a preset, with the single
// colours of [colors] laid over it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "config/schema/colors.hpp"
#include "ui/color.hpp"

namespace config {

struct Theme {
  std::string name;  // always one of PRESET_NAMES
  ui::Hsla background;
  ui::Hsla foreground;
  ui::Hsla cursor;
  ui::Hsla selection_bg;
  std::array<ui::Hsla, 16> ansi;       // black, red, ..., bright_white
  std::optional<ui::Hsla> selection_fg;  // none: selected cells keep their colour

  // The preset `name` (catppuccin-mocha when absent or unknown; exact match,
  // no trimming) with every override of `colors` that parses laid over it.
  // Overrides that do not parse are skipped silently.
  static Theme resolve(const ColorsConfig& colors, std::optional<std::string_view> name);

  friend bool operator==(const Theme&, const Theme&) = default;
};

// The chrome's surfaces: the tab bar, the status bar and the drawer are
// the background a quarter of the way to black, the menus and the
// overlays' panel a fifth. Text is measured against these (ui::legible).
ui::Hsla bar_surface(const Theme& theme);
ui::Hsla menu_surface(const Theme& theme);

// The least contrast (ui::contrast_ratio) the chrome and the drawer give
// their text against the surface it is drawn on: names, questions and the
// status bar's text, and the faint labels (headers, hints, untracked
// names). The colours blended from a theme already reach these on every
// dark preset; on a light one the blends darken the surfaces and lighten
// the text, and ui::legible makes up the difference.
inline constexpr float text_contrast = 3.0f;
inline constexpr float faint_text_contrast = 2.3f;
// What the user typed and reads back letter by letter (the search bar's
// query, where one wrong character is a different pattern): the ratio
// asked of body text, above the chrome's labels.
inline constexpr float typed_text_contrast = 4.5f;

// The preset name [colors] asks for under the given system appearance, or
// none (which resolves to catppuccin-mocha). A light appearance with nothing
// set asks for catppuccin-latte.
std::optional<std::string_view> preset_name_for(const ColorsConfig& colors, bool dark);

// Resolves the name preset_name_for chooses, with `colors` as overrides.
Theme select_preset_name(const ColorsConfig& colors, bool dark);

}  // namespace config
