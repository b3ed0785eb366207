// Splits, focus moves, swap, zoom, text size, tabs, reopening a tab and
// closing a pane, as a user meets them: bash in zelta on a private X server
// with a temporary HOME, typed into with xdotool, judged by the files the
// shells write and by where a full-width red line shows on screen. The
// screenshot of each step is kept in the build tree (e2e-pane-actions-*.png).

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/theme/theme.hpp"
#include "support/default_theme.hpp"
#include "support/pane_sync.hpp"
#include "support/poll.hpp"
#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/shot.hpp"
#include "support/window_shot.hpp"
#include "support/xvfb.hpp"
#include "support/zelta_launch.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::test::have_window_tools;
using zelta::test::default_theme;
using zelta::test::poll_until;
using zelta::test::slurp;
using zelta::test::have_program;
using zelta::test::run_on;
using zelta::test::TempDir;
using zelta::test::XServer;

using zelta::test::Rgb;
using zelta::test::rgb_of;
using zelta::test::Shot;

// Where a colour shows: its leftmost and rightmost pixel, and the height of
// its first run down one column.
struct Extent {
  int left = 0, right = 0;
  bool found = false;
};

Extent extent_of(const Shot& shot, const Rgb& colour) {
  Extent e{shot.width, -1, false};
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.is(x, y, colour)) {
        e.left = std::min(e.left, x);
        e.right = std::max(e.right, x);
        e.found = true;
      }
  return e;
}

int first_run_height(const Shot& shot, int x, const Rgb& colour) {
  int y = 0;
  while (y < shot.height && !shot.is(x, y, colour)) ++y;
  int height = 0;
  while (y < shot.height && shot.is(x, y, colour)) ++y, ++height;
  return height;
}

class PaneActionsWindow {
 public:
  PaneActionsWindow(const XServer& server, const fs::path& home, const fs::path& start, const fs::path& scratch)
      : display_(server.display()), scratch_(scratch) {
    process_.emplace(zelta::test::zelta_spawn_options(
        {.args = {start.string()}, .display = display_, .home = home, .scratch = scratch}));
  }

  std::string err() const { return slurp(scratch_ / "zelta.err"); }
  bool wait_for_window() {
    return poll_until([&] {
      std::string out;
      run_on(display_, {"xdotool", "search", "--name", "^zelta$"}, &out);
      std::istringstream lines(out);
      std::getline(lines, window_);
      return !window_.empty();
    }, std::chrono::seconds(60));
  }

  void type_line(const std::string& text) {
    ASSERT_EQ(run_on(display_, {"xdotool", "type", "--window", window_, text}), 0);
    key("Return");
  }
  void key(const std::string& chord) { ASSERT_EQ(run_on(display_, {"xdotool", "key", "--window", window_, chord}), 0); }
  // "ctrl-w" and then a key, from one xdotool: a chord's second key must
  // come within a second, which two programs started in turn on a loaded
  // machine did not always manage (the key then went to the shell).
  void pane_key(const std::string& chord) {
    ASSERT_EQ(run_on(display_, {"xdotool", "key", "--window", window_, "ctrl+w", chord}), 0);
  }

  // Screenshots until `shows` holds for one; the last is kept as `name`.
  bool shows(const std::string& name, const std::function<bool(const Shot&)>& test) {
    const fs::path xwd = scratch_ / "shot.xwd", ppm = scratch_ / "shot.ppm";
    const bool seen = poll_until([&] {
      last_ = zelta::test::shoot_window(display_, window_, xwd, ppm);
      return last_ && test(*last_);
    }, std::chrono::seconds(30));
    run_on(display_, {"convert", "xwd:" + xwd.string(),
                      (fs::path(ZELTA_BINARY_DIR) / ("e2e-pane-actions-" + name + ".png")).string()});
    return seen;
  }
  const std::optional<Shot>& last() const { return last_; }

 private:
  std::string display_;
  fs::path scratch_;
  std::string window_;
  std::optional<zelta::test::ChildProcess> process_;
  std::optional<Shot> last_;
};

std::string first_line(const fs::path& path) {
  const std::string text = slurp(path);
  return text.substr(0, text.find('\n'));
}

TEST(PaneActionsWindow, SplitsMovesSwapZoomTextSizeTabsReopenAndClose) {
  if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick and bash";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, work, scratch;
  const fs::path a_dir = work.path() / "a", b_dir = work.path() / "b", tab_dir = work.path() / "tab2";
  for (const fs::path& dir : {a_dir, b_dir, tab_dir}) fs::create_directories(dir);
  // The drawer closed: the panes span the window's width.
  fs::create_directories(home.path() / ".config" / "zelta");
  std::ofstream(home.path() / ".config" / "zelta" / "config.toml") << "[tree]\nopen_on_startup = false\n";
  PaneActionsWindow z(server, home.path(), a_dir, scratch.path());
  ASSERT_TRUE(z.wait_for_window()) << z.err();

  const config::Theme& theme = default_theme();
  const Rgb red = rgb_of(theme.ansi[1]), green = rgb_of(theme.ansi[2]);
  auto full_line = [](const char* sgr) {
    return std::string("printf '\\e[") + sgr + "m%*s\\e[0m\\n' \"$COLUMNS\" ''";
  };
  auto across = [&](const Shot& s) {
    const Extent e = extent_of(s, red);
    return e.found && e.left < s.width / 10 && e.right > s.width * 9 / 10;
  };
  auto left_half = [&](const Shot& s) {
    const Extent e = extent_of(s, red);
    return e.found && e.left < s.width / 10 && e.right < s.width / 2;
  };
  auto right_half = [&](const Shot& s) {
    const Extent e = extent_of(s, red);
    return e.found && e.left > s.width / 2 && e.right > s.width * 9 / 10;
  };
  auto only = [&](const Rgb& shown, const Rgb& hidden) {
    return [shown, hidden](const Shot& s) { return extent_of(s, shown).found && !extent_of(s, hidden).found; };
  };

  // Pane A prints a red line as wide as the window.
  z.type_line(full_line("41"));
  ASSERT_TRUE(z.shows("1-red", across)) << z.err();

  // A split to the right: red in the left half only; the new shell starts
  // in A's directory.
  z.pane_key("v");
  EXPECT_TRUE(z.shows("2-split", left_half));
  const fs::path where = work.path() / "where.txt";
  z.type_line("pwd > " + where.string());
  ASSERT_TRUE(poll_until([&] { return slurp(where).ends_with("\n"); }, std::chrono::seconds(30))) << z.err();
  EXPECT_EQ(fs::canonical(first_line(where)), fs::canonical(a_dir));

  // With the two shells in different directories, the focus moves decide
  // where "touch" lands.
  z.type_line("cd " + b_dir.string());
  z.pane_key("h");
  z.type_line("touch here");
  ASSERT_TRUE(poll_until([&] { return fs::exists(a_dir / "here"); }, std::chrono::seconds(30))) << z.err();
  z.pane_key("l");
  z.type_line("touch there");
  ASSERT_TRUE(poll_until([&] { return fs::exists(b_dir / "there"); }, std::chrono::seconds(30))) << z.err();
  EXPECT_FALSE(fs::exists(b_dir / "here"));
  EXPECT_FALSE(fs::exists(a_dir / "there"));

  // Swap from A: the red line moves to the right half.
  z.pane_key("h");
  z.pane_key("x");
  EXPECT_TRUE(z.shows("3-swap", right_half));
  // Zoom A: red across the window; again: half.
  z.pane_key("z");
  EXPECT_TRUE(z.shows("4-zoom", across));
  z.pane_key("z");
  EXPECT_TRUE(z.shows("5-unzoom", right_half));

  // The text grows three steps: the red row is taller; reset: as before.
  // Measured near the right edge, where only the line's first row reaches.
  const int column = z.last()->width - 30;
  const int row_height = first_run_height(*z.last(), column, red);
  ASSERT_GT(row_height, 0);
  for (int i = 0; i < 3; ++i) z.key("ctrl+equal");
  EXPECT_TRUE(z.shows("6-larger", [&](const Shot& s) { return first_run_height(s, column, red) > row_height; }));
  z.key("ctrl+0");
  EXPECT_TRUE(z.shows("7-reset", [&](const Shot& s) { return first_run_height(s, column, red) == row_height; }));

  // A second tab with a green line; alt-1 and alt-2 switch between them.
  z.key("ctrl+shift+t");
  z.type_line("cd " + tab_dir.string());
  z.type_line(full_line("42"));
  EXPECT_TRUE(z.shows("8-new-tab", only(green, red)));
  z.key("alt+1");
  EXPECT_TRUE(z.shows("9-tab-1", only(red, green)));
  z.key("alt+2");
  EXPECT_TRUE(z.shows("10-tab-2", only(green, red)));

  // The prompt after cd reports the directory to the pane; once the shell
  // has the answer to a colour query typed after it, the pane has that
  // report, and a closed tab is reopened where it was.
  const fs::path answer = work.path() / "answer.txt";
  z.type_line(zelta::test::colour_query_line(answer));
  ASSERT_TRUE(poll_until([&] { return zelta::test::colour_answered(answer); }, std::chrono::seconds(60))) << z.err();
  // exit closes tab 2; reopening brings a shell back in its directory.
  z.type_line("exit");
  EXPECT_TRUE(z.shows("11-exited", only(red, green)));
  z.key("ctrl+shift+alt+t");
  EXPECT_TRUE(z.shows("12-reopened", [&](const Shot& s) { return !extent_of(s, red).found; }));
  const fs::path reopened = work.path() / "reopened.txt";
  z.type_line("pwd > " + reopened.string());
  ASSERT_TRUE(poll_until([&] { return slurp(reopened).ends_with("\n"); }, std::chrono::seconds(30))) << z.err();
  EXPECT_EQ(fs::canonical(first_line(reopened)), fs::canonical(tab_dir));

  // Back in tab 1, closing the left pane leaves A filling the window.
  z.key("alt+1");
  EXPECT_TRUE(z.shows("13-tab-1-again", right_half));
  z.pane_key("h");
  z.pane_key("q");
  EXPECT_TRUE(z.shows("14-closed", across)) << z.err();
}

}  // namespace
