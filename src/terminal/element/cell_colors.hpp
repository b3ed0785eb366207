#pragma once
// Cell colours: the core's named, indexed and RGB colours resolved against
// the pane's theme, the 256-colour table, and the RGB <-> HSLA conversions
// every comparison and colour reply uses.

#include <array>
#include <cstdint>
#include <optional>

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

// A colour resolved against the theme, with the packed form the grid
// compares.
struct ResolvedColor {
  ui::Hsla color;
  std::uint32_t rgba = 0;
  friend bool operator==(const ResolvedColor&, const ResolvedColor&) = default;
};

// resolve_cell_color once per frame and colour: most cells name one of a
// few colours, and each resolution also packs to RGBA. Named and indexed
// colours are remembered; RGB ones are resolved each time.
class ColorResolver {
 public:
  explicit ColorResolver(const config::Theme& theme) : theme_(theme) {}

  const config::Theme& theme() const { return theme_; }
  ResolvedColor get(vt::Color c);

 private:
  const config::Theme& theme_;
  std::array<std::optional<ResolvedColor>, vt::named::dim_foreground + 1> named_{};
  std::array<std::optional<ResolvedColor>, 256> indexed_{};
};

// The colours one cell is drawn in.
struct CellColors {
  ResolvedColor fill;   // the cell's background
  ResolvedColor glyph;  // its text and the lines under and through it
  friend bool operator==(const CellColors&, const CellColors&) = default;
};

// What the attributes make of a cell's colours. Inverse swaps foreground and
// background. Bold draws a foreground in one of the eight base colours in
// its bright form; a fill is drawn as stored, also the foreground an inverse
// cell fills with. Hidden glyphs take the fill's colour, and dim ones move
// dim_mix of the way towards it. The selection is not a cell attribute and
// is left to the caller.
CellColors cell_colors(const vt::Cell& cell, ColorResolver& colors);

}  // namespace zelta::terminal
