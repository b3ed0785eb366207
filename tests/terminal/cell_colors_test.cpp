#include "terminal/element/cell_colors.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace vt {
// Failing comparisons print channels, not raw bytes.
void PrintTo(Rgb c, std::ostream* os) { *os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")"; }
}  // namespace vt

namespace zelta::terminal {
namespace {

config::Theme theme() { return config::Theme::resolve({}, std::nullopt); }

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
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(vt::named::dim_black + 7), t),
            mix(t.ansi[7], t.background, 0.4f));
  EXPECT_EQ(resolve_cell_color(vt::Color::make_named(vt::named::dim_foreground), t),
            mix(t.foreground, t.background, 0.4f));
  EXPECT_EQ(to_rgb8_rounded(resolve_cell_color(vt::Color::make_rgb({12, 200, 99}), t)),
            (vt::Rgb{12, 200, 99}));
  EXPECT_EQ(resolve_cell_color(vt::Color::make_indexed(196), t), indexed_color(196, t));
}

TEST(Mix, IsSixtyFortyInRgbAndKeepsTheFirstAlpha) {
  const ui::Hsla white = rgb_to_hsla({1, 1, 1}, 0.25f);
  const ui::Hsla black = rgb_to_hsla({0, 0, 0}, 1.0f);
  const ui::Hsla m = mix(white, black, 0.4f);
  EXPECT_FLOAT_EQ(m.a, 0.25f);
  EXPECT_EQ(to_rgb8_rounded(m), (vt::Rgb{153, 153, 153}));
  EXPECT_EQ(mix(white, black, 0.0f), white);
}

TEST(RgbToHsla, GreysHaveNoHueOrSaturationAndExtremesNoSaturation) {
  for (float v : {0.0f, 0.3f, 0.5f, 1.0f}) {
    const ui::Hsla c = rgb_to_hsla({v, v, v});
    EXPECT_EQ(c.h, 0.0f);
    EXPECT_EQ(c.s, 0.0f);
    EXPECT_FLOAT_EQ(c.l, v);
  }
  // Red first when two channels tie for the maximum.
  EXPECT_FLOAT_EQ(rgb_to_hsla({1, 1, 0}).h, 1.0f / 6);
  EXPECT_FLOAT_EQ(rgb_to_hsla({1, 0, 1}).h, 5.0f / 6) << "negative hue wraps";
}

TEST(ToRgba8, TruncatesWhereColourRepliesRound) {
  const ui::Hsla c = rgb_to_hsla({0.5f, 0.5f, 0.5f}, 1.0f);  // 127.5 on every channel
  EXPECT_EQ(to_rgba8(c), 0x7f7f7fffu);
  EXPECT_EQ(to_rgb8_rounded(c), (vt::Rgb{128, 128, 128}));
}

}  // namespace
}  // namespace zelta::terminal
