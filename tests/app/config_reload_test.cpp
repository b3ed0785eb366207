/*
 * Writes TOML to a temporary file, runs reload_config against a FakeHost and compares the ordered
 * list of host calls, the config and the toasts. An equal file must cause no calls and a broken
 * one just an error toast and notify. A changed file brings set_config, the theme, any keymap work
 * and the toasts, with notify last. Whole lists are compared, so an added or reordered host call
 * fails a test.
 */
#include "app/config_reload.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/schema/config.hpp"
#include "config/schema/load.hpp"
#include "config/theme/parse_color.hpp"
#include "fake_host.hpp"

namespace app {
namespace {

using test::FakeHost;
using test::parsed;
using test::Toast;
using Calls = std::vector<std::string>;

// With "a." and 50,000 this gives 100,000 bytes, well under 1 MiB, so the nesting case fails by
// depth and not by size.
std::string repeat(std::string_view part, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += part;
  return out;
}

// Starting state of both the file and the host's config. It ends inside [colors], so appended text
// must open a table of its own.
const std::string base_text =
    "[cursor]\n"
    "style = \"block\"   # the usual\n"
    "[colors]\n"
    "preset = \"nord\"\n";

class Reload : public ::testing::Test {
 protected:
  // Loops call this again by hand: it restores the file, even after a case deleted it, and swaps
  // in a new host with an empty call list.
  void SetUp() override {
    zelta::test::write_file(path_, base_text);
    host_ = std::make_unique<FakeHost>(parsed(base_text));
    // A sticky error left by an earlier failed reload.
    host_->toasts.push_back({"config error: earlier", true, {}});
  }
  // Writes `text` and reloads it.
  void reload(const std::string& text) {
    zelta::test::write_file(path_, text);
    reload_config(*host_, path_);
  }

  test::TempDir dir_;
  test::fs::path path_ = dir_.path() / "config.toml";
  std::unique_ptr<FakeHost> host_;
};

TEST_F(Reload, EqualConfigTouchesNothing) {
  const config::ConfigRef before = host_->config();
  // Comments, spacing and a key written with its default value.
  reload("# edited\n[cursor]\nstyle=\"block\"\nblink = true\n[colors]\npreset = \"nord\"  # cold\n");
  EXPECT_EQ(host_->calls, Calls{});
  EXPECT_EQ(host_->config(), before);
  EXPECT_EQ(host_->toasts, (std::vector<Toast>{{"config error: earlier", true, {}}}))
      << "an equal file leaves the error toast of a broken one";
}

TEST_F(Reload, FailuresApplyNothingAndLeaveOneStickyToast) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: the file is deleted
    std::string toast;
  };
  // Columns count from 1. In the bell case column 8 is the value's opening quote; in [colors it is
  // the line end where the bracket is missing. Level k of the dotted key starts at column 2k - 1,
  // so 259 is level 130. The oversized file is the limit plus 3 bytes.
  const Case cases[] = {
      {"Deleted", std::nullopt, "config unreadable: No such file or directory"},
      {"NotUtf8", "[colors]\npreset = \"nord\xff\"\n", "config unreadable: not valid UTF-8 text"},
      {"ReadingError", "bell = \"loud\"\n", "config error: TOML parse error at line 1, column 8"},
      {"Malformed", "[colors\n", "config error: TOML parse error at line 1, column 8"},
      // Issue 17: a dotted key this deep ran the reader out of stack, and a
      // file of many megabytes held the window for seconds.
      {"NestedTooDeep", repeat("a.", 50'000) + "a = 1\n",
       "config error: TOML parse error at line 1, column 259"},
      {"TooLarge", "# " + std::string(config::max_config_bytes, '-') + "\n",
       "config error: file is larger than 1 MiB"},
      {"Validation", "[colors]\npreset = \"nope\"\n",
       "unknown color preset \"nope\" — available: catppuccin-mocha, catppuccin-latte, dracula, "
       "ethereal, everforest, flexoki-light, gruvbox-dark, hackerman, kanagawa, last-horizon, "
       "lumon, lupine, matte-black, miasma, nord, osaka-jade, zelta, retro-82, ristretto, "
       "rose-pine-dawn, solarized-dark, solitude, tokyonight, vantablack, white"},
      // Keeps the bad value at start-up, never on reload.
      {"ValidationOfAnotherwiseChangedFile", "[cursor]\nthickness = 1.5\nstyle = \"bar\"\n",
       "cursor.thickness must be between 0 and 1 (a fraction of a cell)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const config::ConfigRef before = host_->config();
    if (c.text) {
      reload(*c.text);
    } else {
      test::fs::remove(path_);
      reload_config(*host_, path_);
    }
    EXPECT_EQ(host_->calls, (Calls{"push_error_toast", "notify"}));
    EXPECT_EQ(host_->config(), before);
    // The earlier sticky toast must be replaced, not joined by a second one.
    EXPECT_EQ(host_->toasts, (std::vector<Toast>{{c.toast, true, {}}}));
  }
}

TEST_F(Reload, AppliedChangeRemovesStickyToastsAndResolvesTheTheme) {
  reload("[cursor]\nstyle = \"bar\"\n[colors]\npreset = \"nord\"\n");
  EXPECT_EQ(host_->calls, (Calls{"set_config", "set_run_startup_commands true", "apply_config nord",
                                 "remove_sticky_toasts", "notify"}));
  EXPECT_EQ(host_->config()->cursor.style, config::CursorStyle::Bar);
  EXPECT_TRUE(host_->toasts.empty());

  // Follow-system picks by the appearance the window last saw.
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark);
    host_->dark = dark;
    // The host is kept between passes, so the second text must differ in a setting. The d or l
    // comment would not do, as comments do not affect equality; blink does.
    reload(std::string("[colors]\nfollow_system = true\npreset_dark = \"dracula\"\n") +
           "preset_light = \"white\"\nbackground = \"#000000\"\n# " + (dark ? "d" : "l") +
           "\n[cursor]\nblink = " + (dark ? "true" : "false") + "\n");
    ASSERT_NE(host_->theme, nullptr);
    EXPECT_EQ(host_->theme->name, dark ? "dracula" : "white");
    EXPECT_EQ(host_->theme->background, *config::parse_color("#000000")) << "overrides apply";
  }
}

TEST_F(Reload, AnOpenThemePickerClosesSoItsCancelCannotBringBackTheOldTheme) {
  host_->picker_row = 3;
  reload("[colors]\npreset = \"dracula\"\n# edited while the picker is open\n");
  // The picker closes before apply_config, so whatever closing does to the theme, dracula is set
  // after it.
  EXPECT_EQ(host_->calls, (Calls{"set_config", "set_run_startup_commands true", "dismiss_overlay",
                                 "apply_config dracula", "remove_sticky_toasts", "notify"}));
  EXPECT_FALSE(host_->picker_row);
}

TEST_F(Reload, ShellOrPromptChangesBringTheFadingNotice) {
  // Each entry changes one setting on top of the base text. An empty args list must count as a
  // change too, so it is not the same as leaving the key out.
  const char* changes[] = {
      "[shell]\nscrollback = 500\n",
      "[shell]\nprogram = \"/bin/sh\"\n",
      "[shell]\nargs = []\n",
      "[shell]\nintegration = false\n",
      "[prompt]\nnewline_before_input = true\n",
      "[[prompt.segments]]\nkind = \"time\"\n",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    SetUp();
    reload(base_text + change);
    EXPECT_EQ(host_->calls, (Calls{"set_config", "set_run_startup_commands true", "apply_config nord",
                                   "remove_sticky_toasts", "push_notice", "notify"}));
    EXPECT_EQ(host_->toasts, (std::vector<Toast>{{reload_notice, false, std::chrono::seconds(4)}}));
  }
}

TEST_F(Reload, KeymapErrorsStillApplyTheRestButShowNoNotice) {
  // The errors come from the fake, not from the file: "ctrl-" appears nowhere in the text below.
  host_->keymap_errors = {"unknown action \"app::nope\"", "bad keystroke \"ctrl-\""};
  reload(base_text + "[prompt]\nenabled = false\n[keymap]\n\"ctrl-x\" = \"app::nope\"\n");
  // The [prompt] change alone would bring the notice, but the keymap error takes its place.
  EXPECT_EQ(host_->calls, (Calls{"set_config", "set_run_startup_commands true", "apply_config nord",
                                 "install_keymap", "push_error_toast", "notify"}));
  EXPECT_FALSE(host_->config()->prompt.enabled);
  EXPECT_EQ(host_->toasts,
            (std::vector<Toast>{
                {"keymap: unknown action \"app::nope\"\nbad keystroke \"ctrl-\"", true, {}}}));

  // A clean keymap change rebuilds the bindings and clears the error.
  host_->keymap_errors.clear();
  host_->calls.clear();
  // prompt.enabled is already false by now, so the keymap is the one difference and no notice is
  // due.
  reload(base_text + "[prompt]\nenabled = false\n[keymap]\n\"ctrl-x\" = \"app::palette\"\n");
  EXPECT_EQ(host_->calls, (Calls{"set_config", "set_run_startup_commands true", "apply_config nord",
                                 "install_keymap", "remove_sticky_toasts", "notify"}));
  EXPECT_TRUE(host_->toasts.empty());
}

TEST_F(Reload, DrawerWidthAndStartupCommands) {
  // The flag is true only if skipped is false and the config allows it. Here skipped blocks the
  // default of true; in the second reload the file itself says false.
  host_->skipped = true;
  reload(base_text + "[tree]\nwidth = 300\n");
  EXPECT_EQ(host_->calls, (Calls{"reset_drawer_width", "set_config", "set_run_startup_commands false",
                                 "apply_config nord", "remove_sticky_toasts", "notify"}));

  host_->skipped = false;
  host_->calls.clear();
  // The width stays 300, so the drawer is not reset again: the reset follows a changed value, not
  // the presence of the key.
  reload(base_text + "[tree]\nwidth = 300\n[workspaces]\nrun_startup_commands = false\n");
  EXPECT_EQ(host_->calls, (Calls{"set_config", "set_run_startup_commands false", "apply_config nord",
                                 "remove_sticky_toasts", "notify"}));
}

}  // namespace
}  // namespace app
