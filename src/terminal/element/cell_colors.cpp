/*
 * Turns a cell's stored colours into the fill and glyph colours the grid draws. cell_colors picks
 * which colours and attributes apply and asks a ColorResolver for each; the resolver falls through
 * to resolve_cell_color and remembers named and indexed results. Each result carries its HSLA form
 * for drawing and a packed form, which row building compares to join runs and to skip fills equal
 * to the pane's colour.
 */
#include "terminal/element/cell_colors.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelta::terminal {
namespace {

constexpr std::array<std::uint8_t, 6> cube_levels{0, 95, 135, 175, 215, 255};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

std::uint8_t channel_rounded(float v) {
  return static_cast<std::uint8_t>(std::round(clamp01(v) * 255.0f));
}

// Returns 32 bits so that the shift by 24 in to_rgba8 stays unsigned. A channel of 0.5 gives 127
// here but 128 in channel_rounded, so packed values compare only with other packed values.
std::uint32_t channel_truncated(float v) { return static_cast<std::uint32_t>(clamp01(v) * 255.0f); }

ui::Hsla from_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return rgb_to_hsla({r / 255.0f, g / 255.0f, b / 255.0f});
}

// Bold text in one of the eight base colours is drawn in its bright form.
bool brightens(vt::Color color) { return color.kind != vt::Color::Kind::Rgb && color.value < 8; }

}  // namespace

ui::Hsla rgb_to_hsla(RgbF c, float alpha) {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  const float d = max - min;
  const float l = (max + min) * 0.5f;
  float s = 0;
  // Black and white would divide by zero here, so they keep saturation 0.
  if (l != 0.0f && l != 1.0f) s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
  float h = 0;
  if (d != 0.0f) {
    if (max == c.r) {
      h = std::fmod((c.g - c.b) / d, 6.0f);
      // fmod keeps the sign: red 1, green 0, blue 0.5 gives -0.5, wrapped to 5.5 and then a hue of
      // about 0.917.
      if (h < 0) h += 6;
      h /= 6;
    } else if (max == c.g) {
      h = ((c.b - c.r) / d + 2) / 6;
    } else {
      h = ((c.r - c.g) / d + 4) / 6;
    }
  }
  return {h, s, l, alpha};
}

RgbF hsla_to_rgb(ui::Hsla c) {
  const float chroma = (1 - std::fabs(2 * c.l - 1)) * c.s;
  const float x = chroma * (1 - std::fabs(std::fmod(6 * c.h, 2.0f) - 1));
  const float m = c.l - chroma / 2;
  int sector = static_cast<int>(std::floor(6 * c.h));
  // A hue of exactly 1 is red again, the same as hue 0.
  if (sector == 6) sector = 0;
  RgbF out;
  switch (sector) {
    case 0: out = {chroma, x, 0}; break;
    case 1: out = {x, chroma, 0}; break;
    case 2: out = {0, chroma, x}; break;
    case 3: out = {0, x, chroma}; break;
    case 4: out = {x, 0, chroma}; break;
    default: out = {chroma, 0, x}; break;
  }
  return {out.r + m, out.g + m, out.b + m};
}

vt::Rgb to_rgb8_rounded(ui::Hsla c) {
  const RgbF rgb = hsla_to_rgb(c);
  return {channel_rounded(rgb.r), channel_rounded(rgb.g), channel_rounded(rgb.b)};
}

std::uint32_t to_rgba8(ui::Hsla c) {
  const RgbF rgb = hsla_to_rgb(c);
  return channel_truncated(rgb.r) << 24 | channel_truncated(rgb.g) << 16 |
         channel_truncated(rgb.b) << 8 | channel_truncated(c.a);
}

ui::Hsla mix(ui::Hsla a, ui::Hsla b, float t) { return ui::blend(a, b, t); }

ui::Hsla indexed_color(std::uint8_t index, const config::Theme& theme) {
  if (index < 16) return theme.ansi[index];
  if (index <= 231) {
    // Index 110 gives c = 94, so levels 2, 3 and 4: the bytes 135, 175, 215.
    const int c = index - 16;
    return from_bytes(cube_levels[c / 36], cube_levels[(c / 6) % 6], cube_levels[c % 6]);
  }
  // The grey ramp runs from 8 at index 232 to 238 at index 255.
  const float v = static_cast<float>(8 + 10 * (index - 232)) / 255.0f;
  return {0, 0, v, 1};
}

ui::Hsla resolve_cell_color(vt::Color color, const config::Theme& theme) {
  switch (color.kind) {
    case vt::Color::Kind::Rgb: {
      const vt::Rgb c = color.rgb();
      return from_bytes(c.r, c.g, c.b);
    }
    case vt::Color::Kind::Indexed:
      // Keeps the low byte, as the slot choice in ColorResolver::get does; the two must agree.
      return indexed_color(static_cast<std::uint8_t>(color.value), theme);
    case vt::Color::Kind::Named:
      break;
  }
  const std::uint32_t n = color.value;
  if (n < 16) return theme.ansi[n];
  switch (n) {
    case vt::named::foreground: return theme.foreground;
    case vt::named::background: return theme.background;
    case vt::named::cursor: return theme.cursor;
    case vt::named::bright_foreground: return theme.foreground;
    case vt::named::dim_foreground: return mix(theme.foreground, theme.background, dim_mix);
    default: break;
  }
  if (n >= vt::named::dim_black && n < vt::named::dim_black + 8)
    return mix(theme.ansi[n - vt::named::dim_black], theme.background, dim_mix);
  // The core never stores another number; the foreground is the safe answer.
  return theme.foreground;
}

ResolvedColor ColorResolver::get(vt::Color c) {
  // Stays null for RGB colours and for named values past the table, which are resolved on each
  // call.
  std::optional<ResolvedColor>* slot = nullptr;
  if (c.kind == vt::Color::Kind::Indexed)
    slot = &indexed_[c.value & 0xff];
  else if (c.kind == vt::Color::Kind::Named && c.value < named_.size())
    slot = &named_[c.value];
  // Slots are never dropped, so the theme must not change during the resolver's life; build_rows
  // makes a new one per call.
  if (slot && *slot) return **slot;
  const ui::Hsla color = resolve_cell_color(c, theme_);
  const ResolvedColor r{color, to_rgba8(color)};
  if (slot) *slot = r;
  return r;
}

CellColors cell_colors(const vt::Cell& cell, ColorResolver& colors) {
  CellColors out;
  if (cell.has(vt::Inverse)) {
    out.fill = colors.get(cell.fg());
    out.glyph = colors.get(cell.bg());
  } else {
    const vt::Color fg = cell.fg();
    const bool bright = cell.has(vt::Bold) && brightens(fg);
    out.fill = colors.get(cell.bg());
    // Bold colour 1 becomes named 9, read from theme.ansi[9].
    out.glyph = colors.get(bright ? vt::Color::make_named(static_cast<std::uint16_t>(8 + fg.value)) : fg);
  }
  // Tested before Dim, so a cell with both has a glyph exactly equal to its fill.
  if (cell.has(vt::Hidden)) {
    out.glyph = out.fill;
  } else if (cell.has(vt::Dim)) {
    // The mix goes towards the fill chosen above, so a dim inverse cell fades into its swapped
    // colour. It changes the copy in out, not the resolver's slot, and the packed form has to be
    // made again to match.
    out.glyph.color = mix(out.glyph.color, out.fill.color, dim_mix);
    out.glyph.rgba = to_rgba8(out.glyph.color);
  }
  return out;
}

}  // namespace zelta::terminal
