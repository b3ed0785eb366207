/*
 * Reads TOML text into a Config and compares it whole, either with the built-in default or with a
 * second reading of equal content. Successful readings go through read_ok and expected refusals
 * through read_message, while one test calls parse_config itself to look at the error it returns.
 * The comparisons lean on Config equality covering each section, so the last test checks that
 * equality, including its floating-point corners.
 */
#include "config/schema/config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "config/toml/error_text.hpp"
#include "support.hpp"

namespace config {
namespace {

using test::read_message;
using test::read_ok;

// A file that cannot be opened gives an empty string and no error, so a caller has to check for
// that.
std::string data_file(const char* name) {
  std::ifstream in(std::string(ZELTA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Config, EmptyFileIsTheDefault) {
  EXPECT_EQ(read_ok(""), default_config());
  EXPECT_EQ(read_ok("# only a comment\n\n"), default_config());
}

TEST(Config, DefaultValues) {
  const Config c = default_config();
  EXPECT_EQ(c.font.family, std::vector<std::string>{"JetBrainsMono Nerd Font Mono"});
  EXPECT_EQ(c.font.size, 14.0f);
  EXPECT_EQ(c.window.padding, (Padding{12, 8}));
  EXPECT_EQ(c.window.titlebar, Titlebar::Hidden);
  EXPECT_EQ(c.cursor.thickness, 0.15f);
  EXPECT_EQ(c.shell.program, std::nullopt);
  EXPECT_EQ(c.shell.args, std::vector<std::string>{"-l"});
  EXPECT_EQ(c.tree.width, 280.0f);
  EXPECT_EQ(c.colors, ColorsConfig{});
  EXPECT_EQ(c.prompt, default_prompt_config());
  // Unset is a state of its own, apart from BellMode::None, which a file can ask for by name.
  EXPECT_EQ(c.bell, std::nullopt);
  EXPECT_FALSE(c.copy_on_select);
  EXPECT_EQ(c.keymap, KeymapConfig{});
  EXPECT_EQ(c.notifications.min_duration, Duration::from_secs(30));
  EXPECT_EQ(c.workspaces.startup_timeout, Duration::from_secs(5));
  EXPECT_TRUE(c.ssh.hosts.empty());
  EXPECT_EQ(c.images.memory_limit, 128u);
}

TEST(Config, EveryKeyWrittenAtItsDefaultReadsBackAsTheDefault) {
  const std::string text = data_file("every_key_at_default.toml");
  // An empty text would read as the plain default, so a missing data file has to stop the test
  // here.
  ASSERT_FALSE(text.empty());
  const Config read = read_ok(text);
  // The file names a preset; the built-in configuration leaves it unset.
  EXPECT_NE(read, default_config());
  EXPECT_EQ(read.colors.preset, "catppuccin-mocha");
  Config expected = default_config();
  expected.colors.preset = "catppuccin-mocha";
  // Comparing whole values proves that the preset is the only difference.
  EXPECT_EQ(read, expected);
}

TEST(Config, TopLevelRefusals) {
  struct Case {
    std::string_view text, message;
  };
  const Case cases[] = {
      {"copy_on_select = \"yes\"", "invalid type: string \"yes\", expected a boolean"},
      {"keymap = 5", "invalid type: integer `5`, expected a map"},
      {"keymap = [\"ctrl-a\"]", "invalid type: sequence, expected a map"},
      {"[keymap]\n\"ctrl-a\" = 1", "keymap.\"ctrl-a\" must be an action id string (use \"\" to unbind)"},
      {"bell = \"loud\"", "unknown variant `loud`, expected one of `none`, `sound`, `visual`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

TEST(Config, AFailureAnywhereFailsTheWholeRead) {
  // Good sections before and after do not survive a bad keymap entry.
  auto config = parse_config("[font]\nsize = 20\n[keymap]\n\"ctrl-a\" = 1\n[cursor]\nstyle = \"bar\"\n");
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(toml::first_error_line(config.error()), "TOML parse error at line 3, column 1");
}

TEST(Config, KeymapDatetimeBindsItsText) {
  const Config c = read_ok("keymap = 1979-05-27T07:32:00Z");
  // A datetime reaches the section as a map with one private key, and that pair lands in root like
  // a direct binding.
  EXPECT_EQ(c.keymap.root, (KeymapConfig::Bindings{{"$__toml_private_datetime", "1979-05-27T07:32:00Z"}}));
}

TEST(Config, EqualityIsFieldByField) {
  const Config base = read_ok("[cursor]\nstyle = \"bar\"\n");
  EXPECT_EQ(base, read_ok("cursor = { style = \"bar\" }"));
  Config copy = base;
  EXPECT_EQ(copy, base);
  // A key bound to "" is still an entry, so it differs from a key that is absent.
  copy.keymap.terminal["ctrl-a"] = "";
  EXPECT_NE(copy, base);

  // A NaN never equals anything, not even the same Config.
  const Config nan = read_ok("[tree]\nwidth = nan\n");
  EXPECT_NE(nan, nan);
  // Negative zero equals zero.
  EXPECT_EQ(read_ok("[window]\nopacity = -0.0"), read_ok("[window]\nopacity = 0.0"));
}

}  // namespace
}  // namespace config
