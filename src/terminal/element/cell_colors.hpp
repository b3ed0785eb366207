#pragma once
// Cell colours: the core's named, indexed and RGB colours resolved against
// the pane's theme, the 256-colour table, and the RGB <-> HSLA conversions
// every comparison and colour reply uses.

#include <cstdint>

#include "config/theme/theme.hpp"
#include "ui/color.hpp"
#include "vt/cell.hpp"

namespace zelta::terminal {

// Channels in 0..1.
struct RgbF {
  float r = 0, g = 0, b = 0;
};

ui::Hsla rgb_to_hsla(RgbF c, float alpha = 1.0f);
RgbF hsla_to_rgb(ui::Hsla c);

// The colour as 8-bit channels: clamped to 0..1, times 255, rounded to the
// nearest integer with halves away from zero (the form colour replies use).
vt::Rgb to_rgb8_rounded(ui::Hsla c);
// Packed 0xRRGGBBAA, channels truncated (the form the grid compares).
std::uint32_t to_rgba8(ui::Hsla c);

// a moved towards b by t in RGB, keeping a's alpha.
ui::Hsla mix(ui::Hsla a, ui::Hsla b, float t);

// Dim colours are this far on their way to the background.
inline constexpr float dim_mix = 0.4f;

ui::Hsla indexed_color(std::uint8_t index, const config::Theme& theme);
ui::Hsla resolve_cell_color(vt::Color color, const config::Theme& theme);

}  // namespace zelta::terminal
