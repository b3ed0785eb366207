// The reading rules every record follows: table, inline-table and array
// forms, unknown keys, wrong kinds, and where errors point.

#include <gtest/gtest.h>

#include "support.hpp"

namespace config {
namespace {

using test::read_error;
using test::read_message;
using test::read_ok;

// The order matters twice: the messages list the keys this way, and the array form fills the
// fields in this same order.
constexpr std::string_view cursor_keys =
    "one of `style`, `blink`, `blink_interval`, `unfocused`, `thickness`";

// An unknown key is an error and is not skipped, so a misspelt setting cannot go unnoticed.
TEST(ReadingRules, UnknownKeys) {
  struct Case {
    std::string text, message;
  };
  // Keys match by case, so "Style" is unknown although `style` exists.
  const std::string cursor_style = "unknown field `Style`, expected " + std::string(cursor_keys);
  // The wording follows the number of known keys: one is named alone, two are joined with "or",
  // and more are listed after "one of". The lists follow the order of the record's fields, so
  // adding or moving a field changes these texts. A datetime acts as a table with one private key,
  // which a record then refuses as unknown.
  const Case cases[] = {
      {"[cursor]\nStyle = \"bar\"", cursor_style},
      // The first unknown key in file order, though "zzz" sorts after "Style".
      {"[cursor]\nzzz = 1\nStyle = \"bar\"", "unknown field `zzz`, expected " + std::string(cursor_keys)},
      {"fonts = {}",
       "unknown field `fonts`, expected one of `font`, `window`, `shell`, `tree`, `colors`, `prompt`, "
       "`status_bar`, `tabs`, `bell`, `copy_on_select`, `keymap`, `notifications`, `commands`, "
       "`editor`, `cursor`, `ssh`, `workspaces`, `markdown`, `images`"},
      {"[[ssh.hosts]]\nmatch = \"a\"\naccent = \"#fff\"\ncolour = \"#f38ba8\"",
       "unknown field `colour`, expected `match` or `accent`"},
      {"[markdown]\nopen_in = \"tab\"", "unknown field `open_in`, expected `preview_in`"},
      {"[editor]\nopen = \"tab\"", "unknown field `open`, expected `open_at_line` or `open_in`"},
      {"[status_bar]\nvisible = false",
       "unknown field `visible`, expected one of `enabled`, `position`, `tab`"},
      {"[window]\npadding = { x = 1, z = 2 }", "unknown field `z`, expected `x` or `y`"},
      {"cursor = 1979-05-27",
       "unknown field `$__toml_private_datetime`, expected " + std::string(cursor_keys)},
      {"[colors]\nBackground = \"#000\"",
       "unknown field `Background`, expected one of `preset`, `preset_dark`, `preset_light`, "
       "`follow_system`, `background`, `foreground`, `cursor`, `selection_bg`, `selection_fg`, "
       "`black`, `red`, `green`, `yellow`, `blue`, `magenta`, `cyan`, `white`, `bright_black`, "
       "`bright_red`, `bright_green`, `bright_yellow`, `bright_blue`, `bright_magenta`, "
       "`bright_cyan`, `bright_white`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // read_message gives the text without its position; positions have their own test below.
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

TEST(ReadingRules, ErrorPositions) {
  struct Case {
    std::string_view text;
    toml::Position pos;
  };
  // Lines and columns count from 1, and leading spaces count too, so the indented "Style" is at
  // column 3. An unknown key is reported at the key, a bad value at the value: in "scrollback =
  // -1" that is column 14. The datetime's private key appears nowhere in the text, so its error
  // falls back to the value at column 10.
  const Case cases[] = {
      {"[cursor]\nblink = true\n  Style = \"bar\"\n", {3, 3}},   // the key
      {"cursor = \"bar\"\n", {1, 10}},                           // the value
      {"\n\ncursor = 1979-05-27\n", {3, 10}},                   // the datetime value
      {"[shell]\nscrollback = -1\n", {2, 14}},                  // the value
      {"cursor = { blink = 1 }\n", {1, 20}},                    // innermost value
      {"[[prompt.segments]]\n[[prompt.segments]]\nkind = 5\n", {3, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(c.text).pos, c.pos);
  }
}

TEST(ReadingRules, TableInlineAndArrayFormsReadAlike) {
  const Config table = read_ok("[cursor]\nstyle = \"bar\"\n");
  EXPECT_EQ(read_ok("cursor = { style = \"bar\" }").cursor, table.cursor);
  // In the array form values are matched by position, so a lone "bar" fills the first field and
  // the others keep their defaults.
  EXPECT_EQ(read_ok("cursor = [\"bar\"]").cursor, table.cursor);
  EXPECT_EQ(read_ok("\"cursor\" = { \"style\" = \"bar\" }").cursor, table.cursor);  // quoted keys
  EXPECT_EQ(read_ok("cursor.style = \"bar\"").cursor, table.cursor);                // dotted keys

  // An empty array, like an empty table, leaves each field at its default.
  EXPECT_EQ(read_ok("cursor = []").cursor, CursorConfig{});
  EXPECT_EQ(read_ok("[cursor]").cursor, CursorConfig{});

  // Six values for five fields: the first five are taken in field order and the sixth is dropped
  // without an error. An array therefore does not refuse surplus content the way a table refuses
  // an unknown key.
  const CursorConfig six = read_ok("cursor = [\"bar\", false, 400, \"solid\", 0.25, \"ignored\"]").cursor;
  EXPECT_EQ(six.style, CursorStyle::Bar);
  EXPECT_FALSE(six.blink);
  EXPECT_EQ(six.blink_interval, 400u);
  EXPECT_EQ(six.unfocused, UnfocusedCursor::Solid);
  EXPECT_FLOAT_EQ(six.thickness, 0.25f);
}

TEST(ReadingRules, WrongKinds) {
  struct Case {
    std::string_view text, message;
  };
  // A wrong kind is an "invalid type", while an integer outside the field's range, such as -1 for
  // an unsigned field, is an "invalid value". Integer fields take no floats, not even whole ones
  // such as 530.0. Floats are printed in full without an exponent and keep a ".0" when whole, so
  // 2.5e-7 appears as 0.00000025. A datetime is described as a map. [[shell.args]] passes as a
  // sequence, and then its first element, a table, is refused.
  const Case cases[] = {
      {"cursor = \"bar\"", "invalid type: string \"bar\", expected struct CursorConfig"},
      {"cursor = 5", "invalid type: integer `5`, expected struct CursorConfig"},
      {"cursor = 1.0", "invalid type: floating point `1.0`, expected struct CursorConfig"},
      {"cursor = true", "invalid type: boolean `true`, expected struct CursorConfig"},
      {"window = { padding = 10 }", "invalid type: integer `10`, expected struct Padding"},
      {"font = { size = \"14\" }", "invalid type: string \"14\", expected f32"},
      {"font = { size = [14] }", "invalid type: sequence, expected f32"},
      {"font = { ligatures = { x = 1 } }", "invalid type: map, expected a boolean"},
      {"font = { ligatures = 1979-05-27 }", "invalid type: map, expected a boolean"},
      {"font = { ligatures = \"true\" }", "invalid type: string \"true\", expected a boolean"},
      {"copy_on_select = \"yes\"", "invalid type: string \"yes\", expected a boolean"},
      {"cursor = { blink_interval = -1 }", "invalid value: integer `-1`, expected u64"},
      {"cursor = { blink_interval = 530.5 }", "invalid type: floating point `530.5`, expected u64"},
      {"cursor = { blink_interval = 530.0 }", "invalid type: floating point `530.0`, expected u64"},
      {"cursor = { blink_interval = 1e20 }",
       "invalid type: floating point `100000000000000000000.0`, expected u64"},
      {"cursor = { blink_interval = 2.5e-7 }", "invalid type: floating point `0.00000025`, expected u64"},
      {"cursor = { blink_interval = -inf }", "invalid type: floating point `-inf`, expected u64"},
      {"shell = { program = 1 }", "invalid type: integer `1`, expected a string"},
      {"shell = { args = \"-l\" }", "invalid type: string \"-l\", expected a sequence"},
      {"shell = { args = [\"-l\", 1] }", "invalid type: integer `1`, expected a string"},
      {"[[shell.args]]", "invalid type: map, expected a string"},
      {"shell = { scrollback = -1 }", "invalid value: integer `-1`, expected usize"},
      {"shell = { scrollback = 1000.0 }", "invalid type: floating point `1000.0`, expected usize"},
      {"shell = { scrollback = \"1000\" }", "invalid type: string \"1000\", expected usize"},
      {"images = { memory_limit = -5 }", "invalid value: integer `-5`, expected usize"},
      {"commands = { max_entries = 500.0 }", "invalid type: floating point `500.0`, expected usize"},
      {"commands = { track = \"true\" }", "invalid type: string \"true\", expected a boolean"},
      {"tree = { width = \"wide\" }", "invalid type: string \"wide\", expected f32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

TEST(ReadingRules, StringsInMessagesAreEscaped) {
  // There are two layers of escapes. The C++ literal gives TOML escapes, which the parser turns
  // into a quote, a backslash and a real newline. The message must escape them again, so that it
  // stays on one line and the quoted string has a clear end.
  EXPECT_EQ(read_message("cursor = \"a\\\"b\\\\c\\n\""),
            "invalid type: string \"a\\\"b\\\\c\\n\", expected struct CursorConfig");
}

}  // namespace
}  // namespace config
