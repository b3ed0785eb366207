// The window chrome as a user meets it: bash in zelta on a private X server
// with a temporary HOME and the drawer closed; the tab bar seen in a
// screenshot and clicked, and a split's divider found by its colour and
// dragged, judged by what `tput cols` reports in both panes. Screenshots
// are kept in the build tree (e2e-chrome-*.png).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/theme/theme.hpp"
#include "support/default_theme.hpp"
#include "support/poll.hpp"
#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/shot.hpp"
#include "support/window_shot.hpp"
#include "support/xvfb.hpp"
#include "support/zelta_launch.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::test::default_theme;
using zelta::test::have_program;
using zelta::test::poll_until;
using zelta::test::Rgb;
using zelta::test::rgb_of;
using zelta::test::run_on;
using zelta::test::Shot;
using zelta::test::slurp;
using zelta::test::TempDir;
using zelta::test::XServer;
using zelta::test::zelta_spawn_options;

// X moved p of the way toward Y, as the chrome mixes its colours.
ui::Hsla toward(ui::Hsla x, ui::Hsla y, float p) {
  const ui::Rgba a = ui::to_rgba(x), b = ui::to_rgba(y);
  return ui::to_hsla({a.r + (b.r - a.r) * p, a.g + (b.g - a.g) * p, a.b + (b.b - a.b) * p, 1});
}

// The first column between x0 and x1 whose pixels, from 60 px below the top
// to 60 px above the bottom, are all near `colour`: a divider, even when it
// straddles two pixel columns and shows half-blended in each.
int column_of(const Shot& s, const Rgb& colour, int x0, int x1) {
  auto near = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * s.width + x) * 3;
    for (int c = 0; c < 3; ++c)
      if (std::abs(s.rgb[i + c] - colour[c]) > 40) return false;
    return true;
  };
  for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x) {
    bool whole = true;
    for (int y = 60; y < s.height - 60 && whole; y += 7) whole = near(x, y);
    if (whole) return x;
  }
  return -1;
}

std::string trimmed(const fs::path& path) {
  std::string text = slurp(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class ChromeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert", "bash", "tput"})
      if (!have_program(tool)) GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick, bash and tput";
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    const fs::path config = home_.path() / ".config" / "zelta" / "config.toml";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "[tree]\nopen_on_startup = false\n";
    fs::create_directories(alpha());
    fs::create_directories(beta());
    zelta_.emplace(zelta_spawn_options(
        {.args = {alpha().string()}, .display = server_.display(), .home = home_.path(), .scratch = scratch_.path()}));
    ASSERT_TRUE(poll_until([&] {
      std::string out;
      run_on(display(), {"xdotool", "search", "--name", "^zelta$"}, &out);
      std::istringstream lines(out);
      std::getline(lines, window_);
      return !window_.empty();
    }, std::chrono::seconds(60))) << err();
    run_on(display(), {"xdotool", "windowfocus", "--sync", window_});
  }

  const std::string& display() const { return server_.display(); }
  std::string err() const { return slurp(scratch_.path() / "zelta.err"); }
  fs::path alpha() const { return work_.path() / "alpha"; }
  fs::path beta() const { return work_.path() / "beta"; }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_on(display(), args), 0);
  }
  // A chord's keys from one xdotool: the window waits one second for the
  // second key, and starting a program per key can take longer than that
  // on a loaded machine.
  void key(const std::string& chord, const std::string& then = {}) {
    std::vector<std::string> args{"key", "--window", window_, chord};
    if (!then.empty()) args.push_back(then);
    xdotool(args);
  }
  void type_line(const std::string& text) {
    xdotool({"type", "--window", window_, text});
    key("Return");
  }
  // Runs `tput cols` in the focused pane into `name` and gives the number.
  int columns(const std::string& name) {
    const fs::path out = work_.path() / name;
    type_line("tput cols > " + out.string());
    EXPECT_TRUE(poll_until([&] { return slurp(out).ends_with("\n"); })) << err();
    return std::atoi(trimmed(out).c_str());
  }

  // Screenshots until `test` holds for one; the last is kept as `name`.
  bool shows(const std::string& name, const std::function<bool(const Shot&)>& test) {
    const fs::path xwd = scratch_.path() / "shot.xwd", ppm = scratch_.path() / "shot.ppm";
    const bool seen = poll_until([&] {
      last_ = zelta::test::shoot_window(display(), window_, xwd, ppm);
      return last_ && test(*last_);
    });
    run_on(display(), {"convert", "xwd:" + xwd.string(),
                       (fs::path(ZELTA_BINARY_DIR) / ("e2e-chrome-" + name + ".png")).string()});
    return seen;
  }

  XServer server_;
  TempDir home_, work_, scratch_;
  std::optional<zelta::test::ChildProcess> zelta_;
  std::string window_;
  std::optional<Shot> last_;
};

TEST_F(ChromeWindow, TabBarShowsAndSelectsTabsAndADraggedDividerResizesBothPanes) {
  const config::Theme& theme = default_theme();
  const Rgb background = rgb_of(theme.background);
  const Rgb bar = rgb_of(toward(theme.background, {0, 0, 0, 1}, 0.25f));
  const Rgb rule = rgb_of(toward(theme.foreground, theme.background, 0.85f));
  const Rgb divider = rgb_of(toward(theme.foreground, theme.background, 0.72f));

  // A second tab in beta: the bar is 29 px of its colour and a 1-px rule;
  // the active (second) tab shows the window background.
  key("ctrl+shift+t");
  type_line("cd " + beta().string());
  ASSERT_TRUE(shows("tab-bar", [&](const Shot& s) {
    const int x = s.width - 20;
    int run = 0;
    while (run < s.height && s.is(x, run, bar)) ++run;
    bool active_tab = false;
    for (int tx = 40; tx < s.width / 2 && !active_tab; ++tx) active_tab = s.is(tx, 15, background);
    return run == 29 && s.is(x, 29, rule) && active_tab;
  })) << err();

  // Just right of the 34-px corner lies the first tab, in alpha.
  xdotool({"mousemove", "--window", window_, "40", "15", "click", "1"});
  type_line("pwd > t.txt");
  const fs::path t = alpha() / "t.txt";
  ASSERT_TRUE(poll_until([&] { return slurp(t).ends_with("\n"); })) << err();
  EXPECT_EQ(fs::canonical(trimmed(t)), fs::canonical(alpha()));

  // Split, find the divider: the column of its colour below the bar.
  key("ctrl+w", "v");
  int line_x = -1;
  ASSERT_TRUE(shows("split", [&](const Shot& s) {
    line_x = column_of(s, divider, s.width / 4, s.width * 3 / 4);
    return line_x >= 0;
  })) << err();
  const int right_before = columns("r1.txt");
  key("ctrl+w", "h");
  const int left_before = columns("l1.txt");
  ASSERT_GT(left_before, 0);
  ASSERT_GT(right_before, 0);
  // The left pane's cells fill its width less the border and padding.
  const double cell = (line_x - 2 - 24) / (left_before + 0.5);
  const int expected = static_cast<int>(std::lround(200 / cell));

  const int y = last_->height / 2;
  auto drag = [&](int from, int to) {
    std::vector<std::string> args{"mousemove", "--window", window_, std::to_string(from), std::to_string(y),
                                  "mousedown", "1"};
    for (int step = 1; step <= 4; ++step)
      for (const std::string& a : {std::string("mousemove"), std::string("--window"), window_,
                                   std::to_string(from + (to - from) * step / 4), std::to_string(y)})
        args.push_back(a);
    args.insert(args.end(), {"mouseup", "1"});
    xdotool(args);
  };
  drag(line_x, line_x + 200);
  ASSERT_TRUE(shows("dragged", [&](const Shot& s) {
    return std::abs(column_of(s, divider, line_x + 100, s.width) - (line_x + 200)) <= 2;
  })) << err();
  const int left_after = columns("l2.txt");
  key("ctrl+w", "l");
  const int right_after = columns("r2.txt");
  EXPECT_NEAR(left_after - left_before, expected, 1);
  EXPECT_NEAR(right_before - right_after, expected, 1);

  drag(line_x + 200, line_x);
  ASSERT_TRUE(shows("back", [&](const Shot& s) { return column_of(s, divider, 0, s.width) == line_x; })) << err();
  EXPECT_EQ(columns("r3.txt"), right_before);
  key("ctrl+w", "h");
  EXPECT_EQ(columns("l3.txt"), left_before);
}

}  // namespace
