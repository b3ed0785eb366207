// The section records of font, window, cursor, shell, drawer, editor,
// markdown, images, status bar, tabs, notifications, command log,
// workspaces and ssh hosts.

#include "config/schema/sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/schema/font.hpp"
#include "support.hpp"

namespace config {
namespace {

using test::read_message;
using test::read_ok;

const std::vector<std::string> builtin_family{"JetBrainsMono Nerd Font Mono"};

// A lone string reads as a one-name list. Names that are empty or all white space are dropped, and
// U+3000 and U+00A0 count as white space, so ["", "Iosevka"] leaves one name while a list of
// blanks leaves none and brings in the built-in family. A name that stays is not trimmed: "
// Iosevka " keeps both spaces.
TEST(FontFamily, Forms) {
  struct Case {
    std::string_view font;  // the [font] section's text
    std::vector<std::string> family;
  };
  const Case cases[] = {
      {"family = \"Fira Code\"", {"Fira Code"}},
      {"family = [\"Fira Code\", \"Noto Color Emoji\"]", {"Fira Code", "Noto Color Emoji"}},
      {"family = []", builtin_family},
      {"family = \"\"", builtin_family},
      {"family = \"   \"", builtin_family},
      {"family = [\"\", \" \"]", builtin_family},
      {"family = [\"\\u3000\", \"\\t\\u00a0\"]", builtin_family},
      {"family = [\"\", \"Iosevka\"]", {"Iosevka"}},
      {"family = [\" Iosevka \"]", {" Iosevka "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    EXPECT_EQ(read_ok("[font]\n" + std::string(c.font)).font.family, c.family);
  }
  // One wrong element refuses the whole list: the 1 after "Iosevka" is not skipped the way a blank
  // name is.
  for (std::string_view bad : {"family = 12", "family = [\"Iosevka\", 1]", "family = { name = \"Iosevka\" }",
                               "family = 1979-05-27", "[[font.family]]"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(read_message("[font]\n" + std::string(bad)), "data did not match any variant of untagged enum Raw");
  }
}

// Array elements fill the section by position, family first and size second; fields past the end
// of the array keep their defaults.
TEST(FontConfig, ArrayFormReadsFamilyLikeTheTableForm) {
  const FontConfig font = read_ok("font = [\"Iosevka\", 13]").font;
  EXPECT_EQ(font.family, std::vector<std::string>{"Iosevka"});
  EXPECT_EQ(font.size, 13.0f);
  EXPECT_EQ(font.line_height, 1.25f);
  EXPECT_EQ(font.weight, FontWeight::Normal);
  EXPECT_FALSE(font.ligatures);
  EXPECT_EQ(read_ok("font = [[\"\", \" \"]]").font.family, builtin_family);
}

// The first family becomes the font's own name and the rest become fallbacks in their written
// order. With ligatures off, calt is set to 0 explicitly; with them on, the feature list stays
// empty.
TEST(BuildTerminalFont, WeightFeaturesAndFallbacks) {
  FontConfig font;
  font.family = {"Fira Code", "Noto Color Emoji", "Symbols"};
  font.weight = FontWeight::Medium;
  const ui::Font plain = build_terminal_font(font, false, ui::FontStyle::Normal);
  EXPECT_EQ(plain.family, "Fira Code");
  EXPECT_EQ(plain.fallbacks, (std::vector<std::string>{"Noto Color Emoji", "Symbols"}));
  EXPECT_EQ(plain.weight, 500);
  EXPECT_EQ(plain.features, std::vector<ui::FontFeature>{ui::feature("calt", 0)});
  EXPECT_EQ(plain.style, ui::FontStyle::Normal);

  // The bold flag replaces the configured weight: Medium alone gives 500, but the result here is
  // 700.
  const ui::Font bold = build_terminal_font(font, true, ui::FontStyle::Italic);
  EXPECT_EQ(bold.weight, 700);
  EXPECT_EQ(bold.style, ui::FontStyle::Italic);

  font.ligatures = true;
  font.family = {"Iosevka"};
  font.weight = FontWeight::Normal;
  const ui::Font lig = build_terminal_font(font, false, ui::FontStyle::Normal);
  EXPECT_TRUE(lig.features.empty());
  EXPECT_TRUE(lig.fallbacks.empty());
  EXPECT_EQ(lig.weight, 400);
  font.weight = FontWeight::Bold;
  EXPECT_EQ(build_terminal_font(font, false, ui::FontStyle::Normal).weight, 700);
}

// Each axis has its own default, x 12 and y 8, so a form that gives one axis keeps the other: [20]
// and { x = 20 } both read as 20 and 8. A bare number is refused, not spread over both axes.
TEST(WindowConfig, Padding) {
  EXPECT_EQ(read_ok("[window]\npadding = [10, 6]").window.padding, (Padding{10, 6}));
  EXPECT_EQ(read_ok("[window]\npadding = { x = 20 }").window.padding, (Padding{20, 8}));
  EXPECT_EQ(read_ok("[window]\npadding = [20]").window.padding, (Padding{20, 8}));
  EXPECT_EQ(read_ok("[window.padding]\ny = 1.5").window.padding, (Padding{12, 1.5}));
  EXPECT_EQ(read_message("[window]\npadding = 10"), "invalid type: integer `10`, expected struct Padding");
}

// Reading stores such values unclamped and without an error; the accessors tested under
// SafeAccessors apply the bounds. A blink_interval of 0 is stored as 0, while blink_interval_ms()
// gives 100.
TEST(Sections, OutOfRangeValuesReadAsWritten) {
  const Config c = read_ok(
      "[cursor]\nthickness = 1.5\nblink_interval = 0\n"
      "[window]\ninactive_pane_opacity = 0.01\nopacity = 0.0\n"
      "[tree]\nwidth = -inf\nindent = nan\n"
      "[shell]\nscrollback = 0\nprogram = \"\"\nargs = []\n"
      "[images]\nmemory_limit = 0\n[commands]\nmax_entries = 0\n");
  EXPECT_EQ(c.cursor.thickness, 1.5f);
  EXPECT_EQ(c.cursor.blink_interval, 0u);
  EXPECT_EQ(c.window.inactive_pane_opacity, 0.01f);
  EXPECT_EQ(c.window.opacity, 0.0f);
  EXPECT_TRUE(std::isinf(c.tree.width) && c.tree.width < 0);
  EXPECT_TRUE(std::isnan(c.tree.indent));
  EXPECT_EQ(c.shell.scrollback, 0u);
  EXPECT_EQ(c.shell.program, std::optional<std::string>(""));
  EXPECT_TRUE(c.shell.args.empty());
  EXPECT_EQ(c.images.memory_limit, 0u);
  EXPECT_EQ(c.commands.max_entries, 0u);
}

// A TOML float can be far larger than these float fields hold, which is about 3.4e38. So 1e300 and
// -3.5e38 become infinities of their own sign, with no reading error.
TEST(Sections, FloatsBeyondTheF32RangeBecomeInfinities) {
  const TreeConfig tree = read_ok("[tree]\nwidth = 1e300\nindent = -3.5e38\n").tree;
  EXPECT_EQ(tree.width, std::numeric_limits<float>::infinity());
  EXPECT_EQ(tree.indent, -std::numeric_limits<float>::infinity());
  // The largest float itself stays finite; an integer converts to the nearest float.
  EXPECT_EQ(read_ok("[tree]\nwidth = 3.4028234663852886e38").tree.width, std::numeric_limits<float>::max());
  EXPECT_EQ(read_ok("[tree]\nwidth = 300").tree.width, 300.0f);
  EXPECT_EQ(read_ok("[tree]\nwidth = 300.5").tree.width, 300.5f);
}

TEST(Sections, ShellArrayAndPartialForms) {
  const ShellConfig shell = read_ok("shell = [\"/bin/fish\", [\"--login\"]]").shell;
  EXPECT_EQ(shell.program, "/bin/fish");
  EXPECT_EQ(shell.args, std::vector<std::string>{"--login"});
  EXPECT_EQ(shell.scrollback, 10000u);
  EXPECT_EQ(shell.option_as_meta, OptionAsMeta::None);
  EXPECT_TRUE(shell.integration);

  // Comparing whole structs shows that giving one key leaves the other fields at their defaults.
  ShellConfig only_scrollback;
  only_scrollback.scrollback = 500;
  EXPECT_EQ(read_ok("[shell]\nscrollback = 500").shell, only_scrollback);

  // Extra array elements are ignored whatever their type, so 1 and "anything" cause no error.
  EXPECT_EQ(read_ok("markdown = [\"split\", 1, \"anything\"]").markdown.preview_in, OpenIn::Split);
  EXPECT_EQ(read_ok("markdown = []").markdown.preview_in, OpenIn::Tab);
  EXPECT_EQ(read_ok("[editor]\nopen_at_line = \"myeditor --line {line} {path}\"").editor.open_at_line,
            "myeditor --line {line} {path}");
}

// The array form gives the flag, the position and the tab setting in that order. A shorter array
// leaves the rest at true, Bottom and Number, and the surplus 5 is ignored.
TEST(Sections, StatusBarTabsNotificationsWorkspaces) {
  const auto status = [](std::string_view text) { return read_ok(text).status_bar; };
  EXPECT_EQ(status("[status_bar]\nposition = \"top\""),
            (StatusBarConfig{true, StatusBarPosition::Top, StatusBarTab::Number}));
  EXPECT_EQ(status("status_bar = { tab = \"name\" }"),
            (StatusBarConfig{true, StatusBarPosition::Bottom, StatusBarTab::Name}));
  EXPECT_EQ(status("status_bar = [false]"),
            (StatusBarConfig{false, StatusBarPosition::Bottom, StatusBarTab::Number}));
  EXPECT_EQ(status("status_bar = [true, \"top\", \"name\", 5]"),
            (StatusBarConfig{true, StatusBarPosition::Top, StatusBarTab::Name}));
  EXPECT_EQ(status("status_bar = []"), StatusBarConfig{});
  EXPECT_EQ(read_ok("[tabs]\nclose_last = \"new_tab\"").tabs.close_last, CloseLast::NewTab);

  // A duration may be text with a unit, so "2m" is 120 seconds; a plain 0 is accepted too, as the
  // last check shows.
  const NotificationsConfig n = read_ok("notifications = [true, \"2m\"]").notifications;
  EXPECT_EQ(n.min_duration, Duration::from_secs(120));
  EXPECT_TRUE(n.only_when_unfocused);
  EXPECT_FALSE(n.on_failure_always);
  EXPECT_TRUE(n.passthrough_osc9);

  const WorkspacesConfig w = read_ok("workspaces = [false]").workspaces;
  EXPECT_FALSE(w.run_startup_commands);
  EXPECT_EQ(w.startup_timeout, Duration::from_secs(5));
  EXPECT_TRUE(read_ok("[workspaces]\nstartup_timeout = 0").workspaces.startup_timeout.is_zero());
}

// Hosts may be tables or [match, accent] arrays, even mixed in one list. Surplus array elements
// are ignored both in a host and in the section. Texts are kept as written and unchecked: " #F38"
// keeps its space, and "red" and an empty match are accepted.
TEST(SshHosts, Forms) {
  const std::vector<SshHost> one{{"prod-web", "#f38ba8"}};
  struct Case {
    std::string_view text;
    std::vector<SshHost> hosts;
  };
  const Case cases[] = {
      {"", {}},
      {"[ssh]", {}},
      {"ssh = []", {}},
      {"[ssh]\nhosts = []", {}},
      {"ssh = { hosts = [ { match = \"prod-web\", accent = \"#f38ba8\" } ] }", one},
      {"[ssh]\nhosts = [ [\"prod-web\", \"#f38ba8\"] ]", one},
      {"[ssh]\nhosts = [ [\"prod-web\", \"#f38ba8\", \"#f38ba8\"] ]", one},
      {"ssh = [[[\"prod-web\", \"#f38ba8\"]], \"ignored\"]", one},
      {"[[ssh.hosts]]\nmatch = \"*.prod\"\naccent = \" #F38\"\n[[ssh.hosts]]\naccent = \"red\"\nmatch = \"\"",
       {{"*.prod", " #F38"}, {"", "red"}}},
      {"[ssh]\nhosts = [ [\"a\", \"#111\"], { match = \"b\", accent = \"#222\" } ]", {{"a", "#111"}, {"b", "#222"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_ok(c.text).ssh.hosts, c.hosts);
  }
  // Order is part of the value.
  EXPECT_NE((SshConfig{{{"a", "#111"}, {"b", "#222"}}}), (SshConfig{{{"b", "#222"}, {"a", "#111"}}}));
}

// Both host fields are required, so a one-element array is refused although a three-element one
// reads. When both are missing from a table, match is the one reported. An unexpected key is an
// error, unlike a surplus array element.
TEST(SshHosts, Refusals) {
  struct Case {
    std::string_view text, message;
  };
  // A date is reported as if it were a map with one private key, so that case gives an unknown
  // field instead of a wrong type.
  const Case cases[] = {
      {"[ssh]\nhosts = [ [\"prod-web\"] ]", "invalid length 1, expected struct SshHost with 2 elements"},
      {"[ssh]\nhosts = [ [] ]", "invalid length 0, expected struct SshHost with 2 elements"},
      {"[[ssh.hosts]]\nmatch = \"a\"", "missing field `accent`"},
      {"[[ssh.hosts]]\naccent = \"#fff\"", "missing field `match`"},
      {"ssh = { hosts = [{}] }", "missing field `match`"},
      {"[ssh.hosts]\nmatch = \"a\"\naccent = \"#fff\"", "invalid type: map, expected a sequence"},
      {"[ssh]\nhosts = \"prod\"", "invalid type: string \"prod\", expected a sequence"},
      {"[ssh]\nhosts = [ \"prod-web\" ]", "invalid type: string \"prod-web\", expected struct SshHost"},
      {"[ssh]\nhosts = [ 1979-05-27 ]", "unknown field `$__toml_private_datetime`, expected `match` or `accent`"},
      {"[[ssh.hosts]]\nmatch = \"a\"\naccent = 16711680", "invalid type: integer `16711680`, expected a string"},
      {"[ssh]\nport = 22", "unknown field `port`, expected `hosts`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

// The input is the largest signed 64-bit integer. The field keeps it, while the accessors cap it:
// the blink interval stops at 5000 ms, and the memory limit saturates when multiplied by 1048576.
// A NaN font size becomes 14, and an infinite line height becomes the upper bound 16.
TEST(SafeAccessors, ExtremeValuesNeverOverflow) {
  const Config c = read_ok(
      "[shell]\nscrollback = 9223372036854775807\n"
      "[images]\nmemory_limit = 9223372036854775807\n"
      "[cursor]\nblink_interval = 9223372036854775807\n"
      "[font]\nsize = nan\nline_height = inf\n");
  EXPECT_EQ(c.shell.scrollback, 9223372036854775807u);
  EXPECT_EQ(c.shell.scrollback_lines(), max_scrollback_lines);
  EXPECT_EQ(c.images.memory_limit_bytes(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(c.cursor.blink_interval_ms(), 5000u);
  EXPECT_EQ(c.font.size_px(), 14.0f);
  EXPECT_EQ(c.font.line_height_factor(), 16.0f);

  // The last limit whose byte count fits 64 bits: (2^44 - 1) * 2^20 is 2^64 - 2^20. One more gives
  // exactly 2^64, which would wrap to 0 in unsigned arithmetic, so the next check expects the
  // maximum.
  const ImagesConfig images = read_ok("[images]\nmemory_limit = 17592186044415").images;  // 2^44 - 1
  EXPECT_EQ(images.memory_limit_bytes(), 17592186044415u * 1048576u);
  EXPECT_EQ(read_ok("[images]\nmemory_limit = 17592186044416").images.memory_limit_bytes(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(ImagesConfig{}.memory_limit_bytes(), 128u * 1048576u);
  EXPECT_EQ(CursorConfig{}.blink_interval_ms(), 530u);
  // Values below the range are raised to its lower bound. Unlike NaN, -inf is ordered, so it
  // clamps like any small number.
  EXPECT_EQ(read_ok("[cursor]\nblink_interval = 0").cursor.blink_interval_ms(), 100u);
  EXPECT_EQ(read_ok("[font]\nsize = 2").font.size_px(), 6.0f);
  EXPECT_EQ(read_ok("[font]\nsize = -inf").font.size_px(), 6.0f);
}

TEST(SafeAccessors, FloatsAreFiniteAndBounded) {
  struct Case {
    std::string_view value;  // written for every float key below
    float padding_x, padding_y, width, indent, chrome, dim, thickness;
  };
  const Case cases[] = {
      {"nan", 12, 8, 280, 16, 1, 1, 0.15f},
      {"inf", 4096, 4096, 16384, 1024, 1, 1, 1},
      {"-inf", 0, 0, 0, 0, 0.1f, 0.05f, 0},
      {"-3", 0, 0, 0, 0, 0.1f, 0.05f, 0},
      {"0.5", 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string v(c.value);
    // The text goes in unquoted, so nan and inf are read as TOML floats and -3 as an integer.
    const Config config = read_ok("[window]\npadding = [" + v + ", " + v + "]\nopacity = " + v +
                                  "\ninactive_pane_opacity = " + v + "\ninactive_window_opacity = " + v +
                                  "\n[tree]\nwidth = " + v + "\nindent = " + v + "\n[cursor]\nthickness = " + v);
    EXPECT_EQ(config.window.padding.x_px(), c.padding_x);
    EXPECT_EQ(config.window.padding.y_px(), c.padding_y);
    EXPECT_EQ(config.tree.width_px(), c.width);
    EXPECT_EQ(config.tree.indent_px(), c.indent);
    EXPECT_EQ(config.window.chrome_opacity(), c.chrome);
    EXPECT_EQ(config.window.inactive_pane_alpha(), c.dim);
    EXPECT_EQ(config.window.inactive_window_alpha(), c.dim);
    EXPECT_EQ(config.cursor.thickness_fraction(), c.thickness);
  }
}

// Range has to be settled before the cast, since converting an out-of-range double to an integer
// is undefined behaviour in C++.
TEST(SafeAccessors, SaturatingRound) {
  EXPECT_EQ(saturating_round<int>(std::nan("")), 0);
  EXPECT_EQ(saturating_round<int>(std::numeric_limits<double>::infinity()), std::numeric_limits<int>::max());
  EXPECT_EQ(saturating_round<int>(-1e300), std::numeric_limits<int>::min());
  // As a double this literal rounds up to 2^63, one past the largest int64_t. A test for "greater
  // than the limit", with the limit converted to double, would let it through. The 2^64 case below
  // is the same edge for uint64_t.
  EXPECT_EQ(saturating_round<std::int64_t>(9223372036854775807.0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_round<std::uint32_t>(-5.0), 0u);
  EXPECT_EQ(saturating_round<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_round<int>(279.6), 280);
  // NaN yields 1 although it is ordered against neither bound, while 0.01 is raised to the lower
  // bound 0.05.
  EXPECT_EQ(clamp_finite(std::nanf(""), 0.05f, 1.0f, 1.0f), 1.0f);
  EXPECT_EQ(clamp_finite(0.01f, 0.05f, 1.0f, 1.0f), 0.05f);
}

}  // namespace
}  // namespace config
