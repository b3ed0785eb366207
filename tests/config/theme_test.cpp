/*
 * Checks how colour texts are parsed and how a theme is built from a preset and the user's
 * overrides. A preset name is selected from the colour settings and the dark or light mode;
 * resolving then starts from that preset and lets each override that parses replace its colour.
 * Bad input is not fatal on this path: an unknown name gives catppuccin-mocha, and a refused
 * override leaves the colour beneath it.
 */
#include "config/theme/theme.hpp"

#include <gtest/gtest.h>

#include "config/theme/parse_color.hpp"
#include "config/theme/presets.hpp"

namespace config {
namespace {

// Returns a default ColorsConfig after the caller's function has changed it, so a case table can
// set a few fields inside an expression.
ColorsConfig colors_with(auto&& set) {
  ColorsConfig c;
  set(c);
  return c;
}

TEST(ThemePresets, TableIsCompleteAndEveryTextIsLowerCaseRrggbb) {
  // The loop below uses one index for both tables, so a size mismatch must stop the test here.
  ASSERT_EQ(THEME_PRESETS.size(), PRESET_NAMES.size());
  // Stricter than parse_color, which also takes upper case and the short and alpha forms: "#FFF"
  // parses but fails here.
  auto well_formed = [](std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (char c : text.substr(1)) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return parse_color(text).ok();
  };
  for (std::size_t i = 0; i < THEME_PRESETS.size(); ++i) {
    const ThemePreset& p = THEME_PRESETS[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.name, PRESET_NAMES[i]);
    // Compares addresses, so the lookup must return the table's own entry. Two entries sharing a
    // name would fail, since one name can yield only one of them.
    EXPECT_EQ(find_preset(p.name), &p);
    for (std::string_view text : {p.background, p.foreground, p.cursor, p.selection_bg})
      EXPECT_TRUE(well_formed(text)) << text;
    for (std::string_view text : p.ansi) EXPECT_TRUE(well_formed(text)) << text;
  }
}

// Surrounding white space is trimmed and case is ignored. In the short forms each digit is
// doubled, so #f80 is ff8800 and #F808 is ff880088. Hue is a fraction of a full turn: green is
// 1/3, and #ff00ff is 300/360 = 5/6.
TEST(ParseColor, AcceptedForms) {
  struct Case {
    std::string_view text;
    ui::Hsla color;
  };
  const Case cases[] = {
      {"#fff", ui::rgb(0xffffff)},
      {"  #FFF  ", ui::rgb(0xffffff)},
      {"\t#f80\n", ui::rgb(0xff8800)},
      {"#F808", ui::rgba(0xff880088)},
      {"#100d0c", ui::rgb(0x100d0c)},
      {"#11111180", ui::rgba(0x11111180)},
      {"#AbCdEf", ui::rgb(0xabcdef)},
      {"#ff0000", {0, 1, 0.5f, 1}},
      {"#00ff00", {1.0f / 3, 1, 0.5f, 1}},
      {"#0000ff", {2.0f / 3, 1, 0.5f, 1}},
      {"#ff00ff", {5.0f / 6, 1, 0.5f, 1}},  // hue from red with g < b wraps
      {"#000000", {0, 0, 0, 1}},
      {"#ffffff00", {0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto color = parse_color(c.text);
    ASSERT_TRUE(color.ok()) << color.error();
    EXPECT_NEAR(color->h, c.color.h, 1e-6);
    EXPECT_NEAR(color->s, c.color.s, 1e-6);
    EXPECT_NEAR(color->l, c.color.l, 1e-6);
    EXPECT_NEAR(color->a, c.color.a, 1e-6);
  }
  // Alpha 0x80 is 128/255, about 0.502, not one half.
  EXPECT_NEAR(parse_color("#11111180")->a, 128.0f / 255, 1e-7);
}

// Digit counts other than 3, 4, 6 and 8 are refused, as are spaces inside the text. The last case
// has four bytes after the #, the length of a valid short form, but none is a hex digit.
TEST(ParseColor, Refusals) {
  for (std::string_view text : {"", "   ", "#", "fff", "red", "#12", "#12345", "#1234567", "#123456789",
                                "#zzz", "# fff", "#ff f", "##fff", "0xffffff", "#ffg", "#\xC3\xA9\xC3\xA9"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_color(text).ok());
  }
}

// Names must match exactly: "Nord" is not lower-cased and " nord" is not trimmed.
TEST(ThemeResolve, UnknownNamesFallBackToCatppuccinMocha) {
  const Theme mocha = Theme::resolve({}, "catppuccin-mocha");
  EXPECT_EQ(mocha.name, "catppuccin-mocha");
  EXPECT_EQ(mocha.background, ui::rgb(0x11111b));
  for (std::optional<std::string_view> name :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{"Nord"},
        std::optional<std::string_view>{" nord"}, std::optional<std::string_view>{""}}) {
    SCOPED_TRACE(name.value_or("<none>"));
    EXPECT_EQ(Theme::resolve({}, name), mocha);
  }
}

TEST(ThemeResolve, PresetColoursAndOverrides) {
  const Theme zelta = Theme::resolve({}, "zelta");
  EXPECT_EQ(zelta.name, "zelta");
  EXPECT_EQ(zelta.background, ui::rgb(0x100d0c));
  EXPECT_EQ(zelta.cursor, ui::rgb(0xfab387));
  EXPECT_EQ(zelta.ansi[0], ui::rgb(0x3a2e28));
  EXPECT_EQ(zelta.ansi[15], ui::rgb(0xe8ddd5));
  EXPECT_EQ(zelta.selection_fg, std::nullopt);

  // Overrides are judged one by one, so a refused colour does not undo the accepted ones. red maps
  // to ansi[1] and bright_white to ansi[15].
  const Theme over = Theme::resolve(colors_with([](ColorsConfig& c) {
                                      c.background = "#zzz";            // refused: preset stays
                                      c.foreground = "  #FFF  ";        // accepted
                                      c.cursor = "#11111180";           // alpha kept
                                      c.bright_white = "#010203";
                                      c.red = "red";                    // refused
                                      c.selection_fg = "#12345";        // refused: stays none
                                    }),
                                    "zelta");
  EXPECT_EQ(over.background, zelta.background);
  EXPECT_EQ(over.foreground, ui::rgb(0xffffff));
  EXPECT_EQ(over.cursor, ui::rgba(0x11111180));
  EXPECT_EQ(over.ansi[15], ui::rgb(0x010203));
  EXPECT_EQ(over.ansi[1], zelta.ansi[1]);
  EXPECT_EQ(over.selection_fg, std::nullopt);

  // Overrides apply on top of the fallback preset too.
  const Theme unknown = Theme::resolve(colors_with([](ColorsConfig& c) {
                                         c.selection_fg = "#abc";
                                         c.selection_bg = "#000";
                                       }),
                                       "no-such-theme");
  EXPECT_EQ(unknown.name, "catppuccin-mocha");
  EXPECT_EQ(unknown.selection_fg, ui::rgb(0xaabbcc));
  EXPECT_EQ(unknown.selection_bg, ui::rgb(0x000000));
  EXPECT_EQ(unknown.foreground, ui::rgb(0xcdd6f4));
}

// Without follow_system, preset decides both modes. With it, the mode's own preset comes first,
// then preset, then the default, mocha for dark and latte for light.
TEST(SelectPresetName, FollowSystemMatrix) {
  struct Case {
    std::string_view what;
    ColorsConfig colors;
    std::string_view dark, light;
  };
  const Case cases[] = {
      {"nothing set", {}, "catppuccin-mocha", "catppuccin-mocha"},
      {"follow, nothing else", colors_with([](ColorsConfig& c) { c.follow_system = true; }),
       "catppuccin-mocha", "catppuccin-latte"},
      {"no follow: preset_dark alone plays no part",
       colors_with([](ColorsConfig& c) { c.preset_dark = "nord"; }), "catppuccin-mocha", "catppuccin-mocha"},
      {"no follow: preset decides", colors_with([](ColorsConfig& c) {
         c.preset = "dracula";
         c.preset_dark = "nord";
         c.preset_light = "white";
       }),
       "dracula", "dracula"},
      {"follow: preset fills the unset side", colors_with([](ColorsConfig& c) {
         c.follow_system = true;
         c.preset = "nord";
         c.preset_light = "white";
       }),
       "nord", "white"},
      {"follow: both sides", colors_with([](ColorsConfig& c) {
         c.follow_system = true;
         c.preset = "nord";
         c.preset_dark = "dracula";
         c.preset_light = "white";
       }),
       "dracula", "white"},
      {"follow: unknown side name falls back to mocha", colors_with([](ColorsConfig& c) {
         c.follow_system = true;
         // A name that is set but unknown gives mocha even in light mode; latte is the default for
         // an unset name.
         c.preset_light = "Latte";
       }),
       "catppuccin-mocha", "catppuccin-mocha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(select_preset_name(c.colors, true).name, c.dark);
    EXPECT_EQ(select_preset_name(c.colors, false).name, c.light);
  }
}

}  // namespace
}  // namespace config
