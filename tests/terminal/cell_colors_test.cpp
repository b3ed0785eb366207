/*
 * Checks how a terminal cell's stored colour becomes the colour that is drawn. A named, indexed or
 * true colour is looked up in a theme or converted to HSLA; cell_colors then applies the cell's
 * attribute flags and yields a fill and a glyph colour, each as HSLA and as packed bytes. The last
 * tests cover the arithmetic underneath: mixing, RGB to HSLA, and the two ways back to bytes.
 */
#include "terminal/element/cell_colors.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace vt {
// Failing comparisons print channels, not raw bytes.
void PrintTo(Rgb c, std::ostream* os) { *os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")"; }
}  // namespace vt

namespace zelta::terminal {
namespace {

// Returned by value, so a test can repaint its own copy without touching the others.
config::Theme theme() { return config::Theme::resolve({}, std::nullopt); }

// From 16 on, an index is 16 + 36r + 6g + b with each digit 0 to 5: 67 - 16 = 51 = 36 + 2*6 + 3,
// so levels 1, 2, 3 give 95, 135, 175. From 232 the greys are 8 + 10n: 244 is n = 12, so 128.
TEST(IndexedColor, CubeAndGreyRampCorners) {
  struct Case {
    int index;
    vt::Rgb rgb;
  };
  constexpr Case cases[] = {
      {16, {0, 0, 0}},       {231, {255, 255, 255}}, {196, {255, 0, 0}}, {46, {0, 255, 0}},
      {21, {0, 0, 255}},     {67, {95, 135, 175}},   {232, {8, 8, 8}},    {255, {238, 238, 238}},
      {244, {128, 128, 128}},
  };
  const config::Theme t = theme();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(to_rgb8_rounded(indexed_color(static_cast<std::uint8_t>(c.index), t)), c.rgb);
  }
  EXPECT_EQ(indexed_color(3, t), t.ansi[3]) << "the first 16 come from the theme";
}

TEST(IndexedColor, EveryCubeColourSurvivesTheRoundTripThroughHsla) {
  constexpr std::uint8_t levels[] = {0, 95, 135, 175, 215, 255};
  const config::Theme t = theme();
  for (int i = 16; i <= 231; ++i) {
    const int c = i - 16;
    // The red digit needs no modulo because c stops at 215, and 215 / 36 is 5.
    const vt::Rgb want{levels[c / 36], levels[(c / 6) % 6], levels[c % 6]};
    ASSERT_EQ(to_rgb8_rounded(indexed_color(static_cast<std::uint8_t>(i), t)), want) << i;
  }
}

TEST(ResolveCellColor, NamedColoursFollowTheTheme) {
  const config::Theme t = theme();
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(vt::named::bright_foreground), t), t.foreground);
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(vt::named::background), t), t.background);
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(vt::named::cursor), t), t.cursor);
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(9), t), t.ansi[9]);
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(vt::named::dim_black), t),
            mix(t.ansi[0], t.background, 0.4f));
  // The dim names run in the same order as the first eight theme colours, so an offset of 7 must
  // reach ansi[7].
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(vt::named::dim_black + 7), t),
            mix(t.ansi[7], t.background, 0.4f));
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(vt::named::dim_foreground), t),
            mix(t.foreground, t.background, 0.4f));
  // The extra parentheses around the braces keep the macro from splitting its argument at the
  // commas.
  EXPECT_EQ(to_rgb8_rounded(resolve_cell_color(vt::Color::make_rgb({12, 200, 99}), t)),
            (vt::Rgb{12, 200, 99}));
  EXPECT_EQ(resolve_cell_color(vt::Color::make_indexed(196), t), indexed_color(196, t));
}

// What a cell's attributes make of its colours, as fill and glyph colour.
// The theme's colours are all distinct, so a wrong pick cannot pass.
TEST(CellColors, AttributesPickFillAndGlyphColours) {
  config::Theme t = theme();
  t.background = ui::rgb(0x101820);
  t.foreground = ui::rgb(0xd0d8e0);
  // The steps are small enough that no channel carries into the next: entry 1 is 0x2a0c08, entry 9
  // is 0xba6c48 and entry 15 is 0xf6b478.
  for (std::uint32_t i = 0; i < 16; ++i) t.ansi[i] = ui::rgb(0x200000 + i * 0x0a0c08 + (i >= 8 ? 0x400000 : 0));
  const vt::Color red = vt::Color::make_named(1);
  const vt::Color yellow = vt::Color::make_named(3);
  const vt::Color bright_red = vt::Color::make_named(9);
  const vt::Color rgb = vt::Color::make_rgb({200, 10, 10});
  const ui::Hsla rgb_color = resolve_cell_color(rgb, t);
  struct Case {
    const char* name;
    std::uint16_t flags;
    vt::Color fg, bg;
    ui::Hsla fill, glyph;
  };
  // The expected colours fix an order of steps. Bold brightens a foreground from the first eight
  // colours when it is the glyph; Inverse swaps fill and glyph and leaves both plain; Dim then
  // mixes the glyph towards the final fill; Hidden makes it equal to that fill.
  const Case cases[] = {
      {"Plain", 0, vt::default_fg, vt::default_bg, t.background, t.foreground},
      {"RedOnYellow", 0, red, yellow, t.ansi[3], t.ansi[1]},
      {"BoldRedIsBrightRed", vt::Bold, red, vt::default_bg, t.background, t.ansi[9]},
      {"BoldIndexedRedIsBrightRed", vt::Bold, vt::Color::make_indexed(1), vt::default_bg, t.background, t.ansi[9]},
      {"BoldBrightRedStays", vt::Bold, bright_red, vt::default_bg, t.background, t.ansi[9]},
      {"BoldTrueColourKeepsIt", vt::Bold, rgb, vt::default_bg, t.background, rgb_color},
      {"BoldDefaultKeepsTheForeground", vt::Bold, vt::default_fg, vt::default_bg, t.background, t.foreground},
      {"BoldNeverBrightensTheFill", vt::Bold, vt::default_fg, red, t.ansi[1], t.foreground},
      {"DimMovesTowardsTheFill", vt::Dim, yellow, red, t.ansi[1], mix(t.ansi[3], t.ansi[1], dim_mix)},
      {"HiddenTakesTheFill", vt::Hidden, red, yellow, t.ansi[3], t.ansi[3]},
      {"HiddenDimStaysTheFill", vt::Hidden | vt::Dim, red, yellow, t.ansi[3], t.ansi[3]},
      {"InverseSwaps", vt::Inverse, red, yellow, t.ansi[1], t.ansi[3]},
      {"InverseBoldRedFillsWithPlainRed", vt::Inverse | vt::Bold, red, vt::default_bg, t.ansi[1], t.background},
      {"InverseBoldKeepsTheStoredBackground", vt::Inverse | vt::Bold, red, yellow, t.ansi[1], t.ansi[3]},
      {"DimInverseMixesTowardsTheForeground", vt::Inverse | vt::Dim, vt::default_fg, vt::default_bg, t.foreground,
       mix(t.background, t.foreground, dim_mix)},
      // Issue 18: the glyph loop brightened the foreground before the swap,
      // so these cells' text took bright red while the cell was filled with
      // plain red: hidden text showed, and dim text faded towards a colour
      // that was not there.
      {"HiddenInverseBoldRedIsInvisible", vt::Inverse | vt::Bold | vt::Hidden, red, vt::default_bg, t.ansi[1],
       t.ansi[1]},
      {"DimInverseBoldRedMixesTowardsThePlainFill", vt::Inverse | vt::Bold | vt::Dim, red, vt::default_bg, t.ansi[1],
       mix(t.background, t.ansi[1], dim_mix)},
  };
  // Built after the theme is repainted and shared by all cases, so one cell's result must not
  // depend on the cells before it.
  ColorResolver colors(t);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::Cell cell;
    cell.set_ch(U'x');
    cell.set_fg(c.fg);
    cell.set_bg(c.bg);
    cell.set_flags(c.flags);
    const CellColors got = cell_colors(cell, colors);
    // Both forms are compared: the packed value must be the truncated conversion of the same
    // colour.
    EXPECT_EQ(got.fill, (ResolvedColor{c.fill, to_rgba8(c.fill)}));
    EXPECT_EQ(got.glyph, (ResolvedColor{c.glyph, to_rgba8(c.glyph)}));
  }
}

// White at 60% over black gives 0.6 * 255 = 153. The two alphas differ so that a blended alpha,
// 0.55 here, would fail.
TEST(Mix, IsSixtyFortyInRgbAndKeepsTheFirstAlpha) {
  const ui::Hsla white = rgb_to_hsla({1, 1, 1}, 0.25f);
  const ui::Hsla black = rgb_to_hsla({0, 0, 0}, 1.0f);
  const ui::Hsla m = mix(white, black, 0.4f);
  EXPECT_FLOAT_EQ(m.a, 0.25f);
  EXPECT_EQ(to_rgb8_rounded(m), (vt::Rgb{153, 153, 153}));
  EXPECT_EQ(mix(white, black, 0.0f), white);
}

// At lightness 0 and 1 the usual saturation formula divides by zero; a NaN from it would fail
// these comparisons.
TEST(RgbToHsla, GreysHaveNoHueOrSaturationAndExtremesNoSaturation) {
  for (float v : {0.0f, 0.3f, 0.5f, 1.0f}) {
    const ui::Hsla c = rgb_to_hsla({v, v, v});
    EXPECT_EQ(c.h, 0.0f);
    EXPECT_EQ(c.s, 0.0f);
    EXPECT_FLOAT_EQ(c.l, v);
  }
  // Red first when two channels tie for the maximum.
  EXPECT_FLOAT_EQ(rgb_to_hsla({1, 1, 0}).h, 1.0f / 6);
  // Red is the maximum, so the hue is (0 - 1) / 6 = -1/6, and adding a full turn gives 5/6.
  EXPECT_FLOAT_EQ(rgb_to_hsla({1, 0, 1}).h, 5.0f / 6) << "negative hue wraps";
}

TEST(ToRgba8, TruncatesWhereColourRepliesRound) {
  const ui::Hsla c = rgb_to_hsla({0.5f, 0.5f, 0.5f}, 1.0f);  // 127.5 on every channel
  // 127.5 is cut to 127, or 0x7f; the alpha sits in the lowest byte.
  EXPECT_EQ(to_rgba8(c), 0x7f7f7fffu);
  EXPECT_EQ(to_rgb8_rounded(c), (vt::Rgb{128, 128, 128}));
}

}  // namespace
}  // namespace zelta::terminal
