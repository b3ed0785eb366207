#pragma once
// The 25 built-in colour themes, as text. Resolving parses them on every
// call; the table stays plain data that a test checks whole.

#include <array>
#include <optional>
#include <string_view>

namespace config {

// The theme picker's order, also the order validation messages list them in.
inline constexpr std::array<std::string_view, 25> PRESET_NAMES{
    "catppuccin-mocha", "catppuccin-latte", "dracula",        "ethereal",   "everforest",
    "flexoki-light",    "gruvbox-dark",     "hackerman",      "kanagawa",   "last-horizon",
    "lumon",            "lupine",           "matte-black",    "miasma",     "nord",
    "osaka-jade",       "zelta",            "retro-82",       "ristretto",  "rose-pine-dawn",
    "solarized-dark",   "solitude",         "tokyonight",     "vantablack", "white"};

inline constexpr std::string_view fallback_preset_name = "catppuccin-mocha";

// "#rrggbb" texts, lower case.
struct ThemePreset {
  std::string_view name;
  std::string_view background;
  std::string_view foreground;
  std::string_view cursor;
  std::string_view selection_bg;
  std::array<std::string_view, 16> ansi;  // black, red, ..., bright_white
};

// In PRESET_NAMES order.
extern const std::array<ThemePreset, 25> THEME_PRESETS;

// Exact, case-sensitive lookup; nullptr for anything else.
const ThemePreset* find_preset(std::string_view name);

}  // namespace config
