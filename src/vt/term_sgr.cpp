// Select Graphic Rendition: attributes and colours of the cursor template,
// with colon sub-parameters (ITU T.416 form) and the older semicolon form.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "vt/detail/ops.hpp"
#include "vt/detail/rendition.hpp"

namespace vt::detail {
namespace {

enum class Target { Fg, Bg, Underline };

// Parses an extended colour starting at params[i] (the 38/48/58 itself).
// Returns the index of the last parameter consumed.
std::size_t extended_color(const Params& p, std::size_t i, std::optional<Color>& out) {
  const bool colon = i + 1 < p.count && p.sub[i + 1];
  std::size_t j = i + 1;
  if (j >= p.count) return i;
  const int kind = p.values[j];
  if (colon) {
    // Sub-parameters belong to this attribute only.
    std::size_t end = j;
    while (end + 1 < p.count && p.sub[end + 1]) ++end;
    const std::size_t n = end - j;  // values after the kind
    if (kind == 5 && n >= 1) {
      out = Color::make_indexed(static_cast<std::uint8_t>(std::min<int>(p.values[j + 1], 255)));
    } else if (kind == 2 && n >= 3) {
      // 38:2:<colour space>:r:g:b or the common 38:2:r:g:b.
      const std::size_t first = n >= 4 ? j + 2 : j + 1;
      out = Color::make_rgb({static_cast<std::uint8_t>(std::min<int>(p.values[first], 255)),
                             static_cast<std::uint8_t>(std::min<int>(p.values[first + 1], 255)),
                             static_cast<std::uint8_t>(std::min<int>(p.values[first + 2], 255))});
    }
    return end;
  }
  if (kind == 5) {
    if (j + 1 >= p.count) return j;
    out = Color::make_indexed(static_cast<std::uint8_t>(std::min<int>(p.values[j + 1], 255)));
    return j + 1;
  }
  if (kind == 2) {
    if (j + 3 >= p.count) return p.count - 1;
    out = Color::make_rgb({static_cast<std::uint8_t>(std::min<int>(p.values[j + 1], 255)),
                           static_cast<std::uint8_t>(std::min<int>(p.values[j + 2], 255)),
                           static_cast<std::uint8_t>(std::min<int>(p.values[j + 3], 255))});
    return j + 3;
  }
  return j;
}

}  // namespace

void select_graphic_rendition(TermState& st, const Params& p) {
  CellTemplate& t = st.cursor.tmpl;
  if (plain_rendition(t, p)) return;
  Cell& c = t.cell;
  if (p.count == 0) {
    c = Cell{};
    t.underline_color.reset();
    return;
  }
  for (std::size_t i = 0; i < p.count; ++i) {
    if (p.sub[i]) continue;  // stray sub-parameter of an attribute that takes none
    const int v = p.values[i];
    const bool has_sub = i + 1 < p.count && p.sub[i + 1];
    switch (v) {
      case 0:
        c = Cell{};
        t.underline_color.reset();
        break;
      case 4:
        if (has_sub) {
          const int style = p.values[i + 1];
          c.set_underline(style <= 5 ? static_cast<Underline>(style) : Underline::Single);
          while (i + 1 < p.count && p.sub[i + 1]) ++i;
        } else {
          c.set_underline(Underline::Single);
        }
        break;
      case 38:
      case 48:
      case 58: {
        std::optional<Color> color;
        i = extended_color(p, i, color);
        if (color) {
          if (v == 38) c.set_fg(*color);
          if (v == 48) c.set_bg(*color);
          if (v == 58) t.underline_color = *color;
        }
        break;
      }
      case 59: t.underline_color.reset(); break;
      default: plain_attribute(c, v); break;
    }
  }
}

std::string current_sgr(const TermState& st) {
  const CellTemplate& t = st.cursor.tmpl;
  const Cell& c = t.cell;
  std::string s = "0";
  auto add = [&](const std::string& part) { s += ";" + part; };
  if (c.has(Bold)) add("1");
  if (c.has(Dim)) add("2");
  if (c.has(Italic)) add("3");
  switch (c.underline()) {
    case Underline::None: break;
    case Underline::Single: add("4"); break;
    case Underline::Double: add("21"); break;
    default: add("4:" + std::to_string(static_cast<int>(c.underline()))); break;
  }
  if (c.has(Blink)) add("5");
  if (c.has(Inverse)) add("7");
  if (c.has(Hidden)) add("8");
  if (c.has(Strikeout)) add("9");
  auto color = [&](Color col, int base, int bright_base, int ext) {
    switch (col.kind) {
      case Color::Kind::Named:
        if (col.value < 8) add(std::to_string(base + static_cast<int>(col.value)));
        else if (col.value < 16) add(std::to_string(bright_base + static_cast<int>(col.value) - 8));
        break;
      case Color::Kind::Indexed:
        add(std::to_string(ext) + ":5:" + std::to_string(col.value));
        break;
      case Color::Kind::Rgb: {
        const Rgb rgb = col.rgb();
        add(std::to_string(ext) + ":2::" + std::to_string(rgb.r) + ":" + std::to_string(rgb.g) +
            ":" + std::to_string(rgb.b));
        break;
      }
    }
  };
  color(c.fg(), 30, 90, 38);
  color(c.bg(), 40, 100, 48);
  if (t.underline_color) color(*t.underline_color, -1000, -1000, 58);
  return s;
}

}  // namespace vt::detail
