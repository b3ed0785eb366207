/*
 * Checks the path a theme choice takes from the picker's row to the running window and to the
 * config file. rewrite_colors_entry is tested on text alone, against golden files and a syntax
 * error. apply_theme_to_config and preview_preset run against a FakeHost, which holds the
 * configuration and theme in use and records calls and toasts. A test sets picker_row to stand for
 * an open picker; left unset, both functions must do nothing. Window and file are checked
 * separately, since the window takes the choice even when the file can't be edited.
 */
#include "app/theme_picker_rewrite.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/schema/config.hpp"
#include "config/schema/first_run.hpp"
#include "config/theme/presets.hpp"
#include "fake_host.hpp"

namespace app {
namespace {

using test::FakeHost;
using test::parsed;
using test::Toast;
using Calls = std::vector<std::string>;

const test::fs::path data = test::fs::path(ZELTA_TEST_DATA_DIR) / "theme_picker";

// Turns a preset name into its index in PRESET_NAMES, the number the host holds as picker_row. An
// unknown name fails the test but doesn't stop it: the caller goes on with row 0.
std::size_t row_of(std::string_view name) {
  for (std::size_t i = 0; i < config::PRESET_NAMES.size(); ++i) {
    if (config::PRESET_NAMES[i] == name) return i;
  }
  ADD_FAILURE() << name;
  return 0;
}

TEST(RewriteColorsEntry, GoldenFiles) {
  struct Case {
    const char* input;  // "" for the first-run text
    const char* key;
    const char* name;
    const char* output;
  };
  // The same input edited through different keys shows that the key decides how much changes:
  // "preset" on follow_system.in.toml switches following off, "preset_light" keeps it.
  const Case cases[] = {
      {"", "preset", "nord", "first_run_nord.out.toml"},
      {"follow_system.in.toml", "preset", "nord", "follow_system_off.out.toml"},
      {"follow_system.in.toml", "preset_light", "white", "follow_system_light.out.toml"},
      // Forms other than a [colors] section keep follow_system, the other
      // presets and the overrides.
      {"inline_table.in.toml", "preset_dark", "zelta", "inline_table_dark.out.toml"},
      {"array.in.toml", "preset_dark", "zelta", "array_dark.out.toml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string input =
        *c.input ? test::slurp(data / c.input) : std::string(config::first_run_text());
    // The window's new [colors], as the picker builds it.
    config::Config expected = parsed(input);
    // Choosing "preset" starts from a default ColorsConfig, so follow_system, the light and dark
    // presets and the overrides all go. The other two keys change one field and leave the rest as
    // parsed.
    if (std::string_view(c.key) == "preset") {
      expected.colors = config::ColorsConfig{};
      expected.colors.preset = c.name;
    } else {
      (std::string_view(c.key) == "preset_dark" ? expected.colors.preset_dark
                                                : expected.colors.preset_light) = c.name;
    }
    auto edited = rewrite_colors_entry(input, expected.colors, c.key, c.name);
    // Must be fatal: the lines below dereference the result, which holds no text after an error.
    ASSERT_TRUE(edited.ok()) << edited.error();
    EXPECT_EQ(*edited, test::slurp(data / c.output));
    // The reload that follows the write finds the configuration in use.
    EXPECT_EQ(parsed(*edited), expected);
  }
}

TEST(RewriteColorsEntry, SyntaxErrorGivesTheEditorsWholeMessage) {
  const std::string broken = "[font]\nsize = 13.0\n[colors\npreset = \"nord\"\n";
  auto edited = rewrite_colors_entry(broken, config::ColorsConfig{}, "preset", "nord");
  ASSERT_FALSE(edited.ok());
  // rfind with position 0 can match only at the start, which makes this a prefix test. The excerpt
  // that follows is checked on its own below.
  EXPECT_EQ(edited.error().rfind("couldn't edit config: TOML parse error at line 3, column 8\n", 0), 0u)
      << edited.error();
  EXPECT_NE(edited.error().find("[colors"), std::string::npos) << "the excerpt is kept";
}

class ApplyTheme : public ::testing::Test {
 protected:
  // Gives the file and the host the same configuration, as after a normal load. A new host each
  // time means a loop that calls this again starts with no calls or toasts left over.
  void start(const std::string& text, bool dark = true) {
    zelta::test::write_file(path_, text);
    host_ = std::make_unique<FakeHost>(parsed(text));
    host_->dark = dark;
  }

  test::TempDir dir_;
  // Built from dir_, so it has to stay declared after it: members are initialized in declaration
  // order.
  test::fs::path path_ = dir_.path() / "config.toml";
  std::unique_ptr<FakeHost> host_;
};

TEST_F(ApplyTheme, WithoutFollowSystemThePresetReplacesColors) {
  start("[window]\nblur = true\n[colors]\npreset = \"dracula\"\nred = \"#ff0000\"\n[cursor]\nstyle = \"bar\"\n");
  host_->picker_row = row_of("nord");
  apply_theme_to_config(*host_, path_);

  config::Config expected = parsed("[window]\nblur = true\n[cursor]\nstyle = \"bar\"\n");
  expected.colors.preset = "nord";
  EXPECT_EQ(*host_->config(), expected) << "overrides are dropped from the running configuration";
  EXPECT_EQ(parsed(test::slurp(path_)), expected) << "and from the file";
  // The order matters too: the configuration is set before it is applied, and the overlay is
  // dismissed last.
  EXPECT_EQ(host_->calls, (Calls{"set_config", "apply_config nord", "dismiss_overlay"}));
  EXPECT_TRUE(host_->toasts.empty());
}

TEST_F(ApplyTheme, FollowSystemWritesTheKeyOfTheAppearance) {
  // The input has nord, dracula (dark) and catppuccin-latte (light). A dark window turns only
  // dracula into zelta, a light one only catppuccin-latte; `preset` stays nord in both.
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark);
    start(test::slurp(data / "follow_system.in.toml"), dark);
    host_->picker_row = row_of("zelta");
    apply_theme_to_config(*host_, path_);
    const config::ColorsConfig& colors = host_->config()->colors;
    EXPECT_EQ(colors.preset, "nord");
    EXPECT_EQ(colors.preset_dark, dark ? "zelta" : "dracula");
    EXPECT_EQ(colors.preset_light, dark ? "catppuccin-latte" : "zelta");
    EXPECT_EQ(colors.red, "#ff5555");
    EXPECT_EQ(parsed(test::slurp(path_)), *host_->config());
    // The window shows the preset as built in, without the overrides.
    ASSERT_NE(host_->theme, nullptr);
    EXPECT_EQ(*host_->theme, config::Theme::resolve(config::ColorsConfig{}, "zelta"));
  }
}

// With an error elsewhere in the file the window runs on the defaults, and
// the edit took its shape from them: the file's follow_system, both presets
// and an override were replaced by one `preset` line.
TEST_F(ApplyTheme, TheFileDecidesItsEditWhenTheWindowRunsOnTheDefaults) {
  const std::string text =
      "[font]\nsizee = 13.0   # typo\n\n[colors]\nfollow_system = true\npreset_dark = \"nord\"      # my dark\n"
      "preset_light = \"dawnfox\"  # my light\nbackground = \"#101010\"\n";
  // start() won't do here, because it would give the host the file's own configuration. This test
  // needs the two to differ.
  zelta::test::write_file(path_, text);
  host_ = std::make_unique<FakeHost>(config::Config{});
  host_->dark = true;
  host_->picker_row = row_of("zelta");
  apply_theme_to_config(*host_, path_);
  std::string expected = text;
  // Six characters are "nord" with its quotes. Comparing the whole text then proves that the
  // comments, the misspelled key and the other color lines survive byte for byte.
  expected.replace(expected.find("\"nord\""), 6, "\"zelta\"");
  EXPECT_EQ(test::slurp(path_), expected);
  EXPECT_EQ(host_->config()->colors.preset, "zelta") << "the window shows the choice";
}

TEST_F(ApplyTheme, FileProblems) {
  struct Case {
    const char* name;
    std::function<void(const test::fs::path& dir, const test::fs::path& path)> arrange;
    // Without a value, the case expects no toast at all.
    std::optional<std::string> toast_prefix;
    bool file_untouched;
    bool as_user = false;  // permissions count, even when the tests run as root
  };
  const std::string original = "[colors]\npreset = \"dracula\"\n[colors\n";
  const Case cases[] = {
      {"Missing",
       [](const test::fs::path&, const test::fs::path& path) { test::fs::remove(path); },
       std::nullopt, false},
      {"SyntaxError",
       [&](const test::fs::path&, const test::fs::path& path) { zelta::test::write_file(path, original); },
       "couldn't edit config: TOML parse error at line 3, column 8\n", true},
      {"NotUtf8",
       [](const test::fs::path&, const test::fs::path& path) {
         // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it, so the text
         // is invalid.
         zelta::test::write_file(path, "[colors]\npreset = \"caf\xe9\"\n");
       },
       "couldn't edit config: not valid UTF-8 text", true},
      {"DirectoryGone",
       [](const test::fs::path& dir, const test::fs::path&) { test::fs::remove_all(dir); },
       "couldn't write config: No such file or directory", false},
      // Replacing the file needs only the folder's permission; the file's
      // own protection is kept as an editor keeps it.
      {"WriteProtected",
       [](const test::fs::path&, const test::fs::path& path) {
         test::fs::permissions(path, test::fs::perms::owner_read | test::fs::perms::group_read |
                                         test::fs::perms::others_read);
       },
       "couldn't write config: Permission denied", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    // A folder inside the temporary one, so that DirectoryGone can delete it while tmp itself
    // remains.
    const test::fs::path dir = tmp.path() / "zelta";
    const test::fs::path path = dir / "config.toml";
    test::fs::create_directory(dir);
    zelta::test::write_file(path, "[colors]\npreset = \"dracula\"\n");
    FakeHost host(parsed("[colors]\npreset = \"dracula\"\n"));
    host.picker_row = row_of("white");
    c.arrange(dir, path);
    // Read after arrange, which may have removed or rewritten the file; "untouched" means
    // unchanged from this point.
    const bool existed = test::fs::exists(path);
    const std::string before = existed ? test::slurp(path) : "";

    std::optional<zelta::test::ScopedNotRoot> not_root;
    if (c.as_user) {
      ASSERT_TRUE(not_root.emplace(tmp.path()).ok());
    }
    apply_theme_to_config(host, path);
    // Ends the unprivileged scope before the checks and before tmp is cleaned up.
    not_root.reset();

    // The choice applies to the window and the picker closes in any case.
    EXPECT_EQ(host.config()->colors.preset, "white");
    EXPECT_EQ(host.theme->name, "white");
    EXPECT_EQ(host.calls.back(), "dismiss_overlay");
    if (c.toast_prefix) {
      // Fatal, so that toasts[0] below is never read from an empty list.
      ASSERT_EQ(host.toasts.size(), 1u);
      EXPECT_TRUE(host.toasts[0].sticky);
      EXPECT_EQ(host.toasts[0].text.rfind(*c.toast_prefix, 0), 0u) << host.toasts[0].text;
    } else {
      EXPECT_TRUE(host.toasts.empty());
    }
    if (c.file_untouched) {
      EXPECT_EQ(test::slurp(path), before);
    } else if (test::fs::exists(dir)) {
      // Reached by Missing, where the file is created anew with just the chosen preset.
      // DirectoryGone has no folder left and so gets no file check.
      EXPECT_EQ(test::slurp(path), "[colors]\npreset = \"white\"\n");
    }
  }
}

TEST_F(ApplyTheme, SymlinkedConfigStaysALink) {
  const test::fs::path target = dir_.path() / "dotfiles.toml";
  zelta::test::write_file(target, "[colors]\npreset = \"dracula\"\n");
  test::fs::create_symlink(target, path_);
  host_ = std::make_unique<FakeHost>(parsed("[colors]\npreset = \"dracula\"\n"));
  host_->picker_row = row_of("nord");
  apply_theme_to_config(*host_, path_);
  // Renaming a new file over path_ would replace the link itself with a regular file and leave the
  // target on dracula. Both this and the target's text are needed to rule that out.
  EXPECT_TRUE(test::fs::is_symlink(path_));
  EXPECT_EQ(test::slurp(target), "[colors]\npreset = \"nord\"\n");
}

TEST_F(ApplyTheme, NothingUnlessThePickerIsOpen) {
  start("[colors]\npreset = \"dracula\"\n");
  apply_theme_to_config(*host_, path_);
  preview_preset(*host_);
  // One check covers both functions: neither may reach the host, not even to dismiss an overlay.
  EXPECT_EQ(host_->calls, Calls{});
  EXPECT_EQ(test::slurp(path_), "[colors]\npreset = \"dracula\"\n");
}

TEST(PreviewPreset, ShowsThePresetAsBuiltInAndLeavesTheConfig) {
  FakeHost host(parsed("[colors]\npreset = \"nord\"\nbackground = \"#123456\"\n"));
  const config::ConfigRef before = host.config();
  // The first and last rows cover both ends of the preset list. The background override in the
  // configuration must show in neither preview.
  for (std::size_t row : {std::size_t{0}, config::PRESET_NAMES.size() - 1}) {
    host.picker_row = row;
    preview_preset(host);
    ASSERT_NE(host.theme, nullptr);
    EXPECT_EQ(*host.theme, config::Theme::resolve(config::ColorsConfig{}, config::PRESET_NAMES[row]));
  }
  EXPECT_EQ(host.config(), before);
}

}  // namespace
}  // namespace app
