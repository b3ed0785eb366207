// The [colors] and [prompt] sections.

#include <gtest/gtest.h>

#include "config/schema/colors.hpp"
#include "config/schema/prompt.hpp"
#include "support.hpp"

namespace config {
namespace {

using test::read_message;
using test::read_ok;

// Colour texts are neither trimmed nor checked when read: the spaces around #11111B survive, and a
// colour name is as acceptable as a hex value.
TEST(ColorsConfig, TextsAreKeptAsWritten) {
  const ColorsConfig c = read_ok(
                             "[colors]\npreset = \"\"\nbackground = \" #11111B \"\nselection_fg = \"red\"\n")
                             .colors;
  EXPECT_EQ(c.preset, std::optional<std::string>(""));  // present and empty, not absent
  EXPECT_EQ(c.background, " #11111B ");
  EXPECT_EQ(c.selection_fg, "red");
  EXPECT_EQ(c.foreground, std::nullopt);
  EXPECT_FALSE(c.follow_system);
  // A section whose only key is commented out reads as the default ColorsConfig.
  EXPECT_EQ(read_ok("[colors]\n# preset = \"nord\"\n").colors, ColorsConfig{});

  // Byte-for-byte equality: case matters, and absent differs from empty.
  EXPECT_NE(read_ok("colors = { background = \"#ABCDEF\" }").colors,
            read_ok("colors = { background = \"#abcdef\" }").colors);
  EXPECT_NE(read_ok("colors = { preset = \"\" }").colors, ColorsConfig{});
}

// An array fills the fields by position: the three presets, follow_system, then the colours from
// the fifth element on. Elements left out at the end are allowed.
TEST(ColorsConfig, ArrayForm) {
  EXPECT_EQ(read_ok("colors = [\"dracula\"]").colors.preset, "dracula");
  const ColorsConfig c = read_ok("colors = [\"nord\", \"nord\", \"white\", true]").colors;
  EXPECT_EQ(c.preset, "nord");
  EXPECT_EQ(c.preset_dark, "nord");
  EXPECT_EQ(c.preset_light, "white");
  EXPECT_TRUE(c.follow_system);

  std::string long_form = "colors = [\"a\", \"b\", \"c\", false";
  // Element i holds the text of 100 + i, so a value shows which position it came from: the fifth,
  // #105, lands in background. There are 25 fields, so bright_white gets #125 and #126 has no
  // place to go.
  for (int i = 5; i <= 26; ++i) long_form += ", \"#" + std::to_string(100 + i) + "\"";
  long_form += "]";
  const ColorsConfig all = read_ok(long_form).colors;
  EXPECT_EQ(all.background, "#105");
  EXPECT_EQ(all.bright_white, "#125");  // the 26th element is ignored
}

TEST(ColorsConfig, Refusals) {
  struct Case {
    std::string_view text, message;
  };
  // Messages show the parsed value and not the source text, so 0x11111b is reported as 1118491.
  // The [[colors]] row reads as an array whose first element is a table, which lands in the
  // position of preset and is refused there as not being a string.
  const Case cases[] = {
      {"[colors]\nbackground = 0x11111b", "invalid type: integer `1118491`, expected a string"},
      {"[colors]\nfollow_system = \"true\"", "invalid type: string \"true\", expected a boolean"},
      {"[colors]\nfollow_system = 1", "invalid type: integer `1`, expected a boolean"},
      {"colors = [\"nord\", \"nord\", \"white\", \"true\"]", "invalid type: string \"true\", expected a boolean"},
      {"[[colors]]\npreset = \"nord\"", "invalid type: map, expected a string"},
      {"[colors]\nselection = \"#fff\"",
       "unknown field `selection`, expected one of `preset`, `preset_dark`, `preset_light`, "
       "`follow_system`, `background`, `foreground`, `cursor`, `selection_bg`, `selection_fg`, "
       "`black`, `red`, `green`, `yellow`, `blue`, `magenta`, `cyan`, `white`, `bright_black`, "
       "`bright_red`, `bright_green`, `bright_yellow`, `bright_blue`, `bright_magenta`, "
       "`bright_cyan`, `bright_white`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole message is compared, so adding, renaming or reordering a field changes the
    // expected list of names too.
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

TEST(PromptConfig, DefaultPrompt) {
  const PromptConfig p = default_prompt_config();
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.separator, "\xEE\x82\xB0");
  EXPECT_EQ(p.end, "\xEE\x82\xB0");
  EXPECT_FALSE(p.newline_before_input);
  // ASSERT ends the test here on a wrong count, before the lines below index into the vector.
  ASSERT_EQ(p.segments.size(), 3u);
  EXPECT_EQ(p.segments[0].kind, SegmentKind::Cwd);
  EXPECT_EQ(p.segments[0].bg, "#89b4fa");
  EXPECT_TRUE(p.segments[0].bold);
  EXPECT_EQ(p.segments[0].options.style, CwdStyle::TruncateToRepo);
  EXPECT_EQ(p.segments[0].options.max_len, 40u);
  EXPECT_EQ(p.segments[1].kind, SegmentKind::Git);
  EXPECT_EQ(p.segments[1].options.dirty_bg, "#f9e2af");
  EXPECT_EQ(p.segments[1].options.show_dirty, true);
  EXPECT_EQ(p.segments[1].options.ahead_behind, true);
  EXPECT_EQ(p.segments[2].kind, SegmentKind::ExitStatus);
  EXPECT_EQ(p.segments[2].bg, "#f38ba8");
  EXPECT_EQ(p.segments[2].options.hide_on_success, true);
  for (const auto& s : p.segments) EXPECT_EQ(s.fg, "#11111b");
  // An empty file must give the same prompt as default_prompt_config, so the reader's defaults and
  // that function have to change together.
  EXPECT_EQ(read_ok("").prompt, p);
}

TEST(PromptConfig, AbsentKeysComeFromTheDefaultPrompt) {
  const PromptConfig off = read_ok("[prompt]\nenabled = false").prompt;
  EXPECT_FALSE(off.enabled);
  // Turning the prompt off leaves the segment list alone, while an explicit empty list below
  // really clears it.
  EXPECT_EQ(off.segments, default_prompt_config().segments);

  EXPECT_TRUE(read_ok("[prompt]\nsegments = []").prompt.segments.empty());
  EXPECT_EQ(read_ok("prompt = [true, \">\"]").prompt.separator, ">");
  // The array form falls back in the same way: the two elements given set enabled and separator,
  // and the missing ones, segments among them, come from the default prompt.
  EXPECT_EQ(read_ok("prompt = [true, \">\"]").prompt.segments.size(), 3u);

  // [[prompt.segments]] replaces the default list.
  const PromptConfig time = read_ok("[[prompt.segments]]\nkind = \"time\"").prompt;
  ASSERT_EQ(time.segments.size(), 1u);
  // Within a listed segment, absent keys take the plain SegmentConfig defaults and not those of
  // the default prompt, so both colours stay unset.
  EXPECT_EQ(time.segments[0], (SegmentConfig{SegmentKind::Time, std::nullopt, std::nullopt, false, {}}));

  // The bare header still adds one segment, with each field at its default and the kind Text.
  const PromptConfig empty = read_ok("[[prompt.segments]]").prompt;
  ASSERT_EQ(empty.segments.size(), 1u);
  EXPECT_EQ(empty.segments[0], SegmentConfig{});
  EXPECT_EQ(empty.segments[0].kind, SegmentKind::Text);
}

// Tables and positional arrays can be mixed in one list, and options accepts both as well:
// [\"full\", 7] sets style and then max_len.
TEST(PromptConfig, SegmentsInEveryForm) {
  const PromptConfig p = read_ok(
                             "[prompt]\nsegments = [\n"
                             "  { kind = \"cwd\", options = { style = \"basename\", max_len = 0 } },\n"
                             "  [\"env\", \"#fff\", \"#000\", true, { var = \"MY-VAR\" }],\n"
                             "  { kind = \"git\", options = [\"full\", 7] },\n"
                             "]\n")
                             .prompt;
  ASSERT_EQ(p.segments.size(), 3u);
  EXPECT_EQ(p.segments[0].options.style, CwdStyle::Basename);
  // Zero is stored as a given value and is not treated as a missing key.
  EXPECT_EQ(p.segments[0].options.max_len, 0u);
  EXPECT_EQ(p.segments[1].kind, SegmentKind::Env);
  EXPECT_EQ(p.segments[1].fg, "#fff");
  EXPECT_TRUE(p.segments[1].bold);
  EXPECT_EQ(p.segments[1].options.var, "MY-VAR");
  // Options of another kind are kept (and compared) though nothing reads them.
  EXPECT_EQ(p.segments[2].options.max_len, 7u);
}

// Equality compares what was written and not what it would look like: colours that differ only in
// case are unequal, and so are an unset option and one set explicitly.
TEST(PromptConfig, Equality) {
  SegmentConfig a{SegmentKind::Cwd, "#ABC", std::nullopt, false, {}};
  SegmentConfig b = a;
  b.fg = "#abc";
  EXPECT_NE(a, b);
  SegmentConfig c = a;
  c.options.max_len = 40;  // set to what the compiler would use still differs
  EXPECT_NE(a, c);
}

TEST(PromptConfig, Refusals) {
  struct Case {
    std::string_view text, message;
  };
  // The wording separates two failures: -1 is an integer outside the range of usize and gives
  // \"invalid value\", while 5 in place of a table gives \"invalid type\". A bare \"cwd\" is no
  // shorthand for a segment, and a single table is not taken as a list of one.
  const Case cases[] = {
      {"[[prompt.segments]]\noptions = { max_len = -1 }", "invalid value: integer `-1`, expected usize"},
      {"[[prompt.segments]]\noptions = { style = \"short\" }",
       "unknown variant `short`, expected one of `full`, `truncate_to_repo`, `basename`"},
      {"[[prompt.segments]]\noptions = 5", "invalid type: integer `5`, expected struct SegmentOptions"},
      {"[[prompt.segments]]\ncolor = \"#fff\"",
       "unknown field `color`, expected one of `kind`, `fg`, `bg`, `bold`, `options`"},
      {"[prompt]\nsegments = { kind = \"cwd\" }", "invalid type: map, expected a sequence"},
      {"[prompt]\nsegments = [\"cwd\"]", "invalid type: string \"cwd\", expected struct SegmentConfig"},
      {"prompt = \"on\"", "invalid type: string \"on\", expected struct PromptConfig"},
  };
  for (const auto& c : cases) {
    // Adds the config text to a failure's output, since all rows share the one EXPECT_EQ below.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

}  // namespace
}  // namespace config
