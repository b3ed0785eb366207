// The drawer's tree as a user meets it: bash in zelta on a private X server
// with a temporary HOME, rooted at a git repository with a modified a.txt
// and an ignored build/. Ctrl+Shift+E shows a.txt's name in yellow and
// build's muted; a right click on a file opens the menu at the pointer.
// The last screenshot of each step is kept in the build tree
// (e2e-tree-*.png).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
using namespace std::chrono_literals;
using zelta::test::default_theme;
using zelta::test::find_window;
using zelta::test::have_program;
using zelta::test::poll_until;
using zelta::test::write_file;
using zelta::test::Rgb;
using zelta::test::rgb_of;
using zelta::test::run_on;
using zelta::test::slurp;
using zelta::test::TempDir;
using zelta::test::XServer;

// Drawn sizes the test relies on: the header is one 13 px line with 8 px
// above and below, every row 24 px, directories listed first.
constexpr int header_px = 33;
constexpr int row_px = 24;
constexpr int drawer_px = 280;

class TreeWindow {
 public:
  TreeWindow(const XServer& server, const fs::path& home, const fs::path& repo, const fs::path& scratch)
      : display_(server.display()), xwd_(scratch / "window.xwd"), ppm_(scratch / "window.ppm"),
        err_(scratch / "zelta.err") {
    process_.emplace(zelta::test::zelta_spawn_options({.args = {repo.string()},
                                                       .display = display_,
                                                       .home = home,
                                                       .scratch = scratch}));
  }
  bool wait_for_window() {
    if (!process_->started()) return false;
    if (!poll_until([&] { return (window_ = find_window(display_)).has_value(); }, 60s)) return false;
    return run_on(display_, {"xdotool", "windowfocus", "--sync", *window_}) == 0;
  }
  std::string err() const { return slurp(err_); }
  void keys(const std::string& key) { ASSERT_EQ(run_on(display_, {"xdotool", "key", "--window", *window_, key}), 0); }
  void right_click(int x, int y) {
    ASSERT_EQ(run_on(display_, {"xdotool", "mousemove", "--window", *window_, std::to_string(x), std::to_string(y),
                                "click", "3"}),
              0);
  }
  bool shoot() {
    shot_ = zelta::test::shoot_window(display_, *window_, xwd_, ppm_);
    return shot_.has_value();
  }
  void keep(const std::string& name) {
    run_on(display_, {"convert", "xwd:" + xwd_.string(), (fs::path(ZELTA_BINARY_DIR) / name).string()});
  }
  // Pixels within `tolerance` of `colour` in the box (right, bottom excluded).
  int count(int left, int top, int right, int bottom, const Rgb& colour, int tolerance) const {
    int n = 0;
    for (int y = std::max(0, top); y < std::min(shot_->height, bottom); ++y)
      for (int x = std::max(0, left); x < std::min(shot_->width, right); ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * shot_->width + x) * 3;
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(shot_->rgb[i + c] - colour[c]) <= tolerance;
        n += near ? 1 : 0;
      }
    return n;
  }
  // The brightest channel sum in the box: how light the strongest stroke of
  // a text there is drawn.
  int brightest(int left, int top, int right, int bottom) const {
    int best = 0;
    for (int y = std::max(0, top); y < std::min(shot_->height, bottom); ++y)
      for (int x = std::max(0, left); x < std::min(shot_->width, right); ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * shot_->width + x) * 3;
        best = std::max(best, shot_->rgb[i] + shot_->rgb[i + 1] + shot_->rgb[i + 2]);
      }
    return best;
  }

 private:
  std::string display_;
  std::optional<std::string> window_;
  fs::path xwd_, ppm_, err_;
  std::optional<zelta::test::ChildProcess> process_;
  std::optional<zelta::test::Shot> shot_;
};

int sum(const Rgb& c) { return c[0] + c[1] + c[2]; }

TEST(TreeWindow, GitColoursMutedIgnoredEntriesAndTheMenuAtThePointer) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert", "bash", "git"})
    if (!have_program(tool)) GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick, bash and git";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, scratch;
  const fs::path repo = home.path() / "repo";
  write_file(home.path() / ".config/zelta/config.toml", "[tree]\nopen_on_startup = false\n");
  write_file(repo / ".gitignore", "build/\n");
  write_file(repo / "a.txt", "one\n");
  write_file(repo / "b.txt", "b\n");
  write_file(repo / "n.md", "# n\n");
  write_file(repo / "src/main.c", "int main;\n");
  write_file(repo / "build/out.o", "");
  const std::string git = "cd '" + repo.string() +
                          "' && git init -q -b main && git -c user.name=t -c user.email=t@example.com add . && "
                          "git -c user.name=t -c user.email=t@example.com commit -qm init";
  ASSERT_EQ(std::system(git.c_str()), 0);
  write_file(repo / "a.txt", "two\n");

  TreeWindow z(server, home.path(), repo, scratch.path());
  ASSERT_TRUE(z.wait_for_window()) << z.err();
  // Rows: build, src, a.txt, b.txt, n.md.
  auto row_top = [](int index) { return header_px + index * row_px; };
  const Rgb yellow = rgb_of(default_theme().ansi[3]);
  auto yellow_in = [&](int index) { return z.count(0, row_top(index), drawer_px, row_top(index + 1), yellow, 24); };

  // The drawer opens on Ctrl+Shift+E; the git read colours a.txt a moment
  // later.
  ASSERT_TRUE(z.shoot());
  EXPECT_EQ(z.count(0, 0, drawer_px, 400, yellow, 24), 0);
  z.keys("ctrl+shift+e");
  const bool coloured = poll_until([&] { return z.shoot() && yellow_in(2) > 10; }, 60s);
  z.keep("e2e-tree-drawer.png");
  ASSERT_TRUE(coloured) << z.err();
  EXPECT_EQ(yellow_in(3), 0);
  // build's name is drawn no lighter than the muted colour; src's, in the
  // full foreground, is.
  const int muted = sum(rgb_of(ui::blend(default_theme().foreground, default_theme().background, 0.45f)));
  const int name_left = 60;  // past the disclosure and the icon
  EXPECT_LE(z.brightest(name_left, row_top(0), drawer_px - 10, row_top(1)), muted + 24);
  EXPECT_GT(z.brightest(name_left, row_top(1), drawer_px - 10, row_top(2)), muted + 60);

  // A right click on n.md opens the menu with its top-left at the pointer:
  // its border runs down from there.
  const Rgb border = rgb_of(ui::blend(default_theme().foreground, default_theme().background, 0.8f));
  const int x = 120, y = row_top(4) + row_px / 2;
  auto border_below = [&] { return z.count(x - 1, y + 10, x + 2, y + 150, border, 10); };
  ASSERT_TRUE(z.shoot());
  EXPECT_LT(border_below(), 20);
  z.right_click(x, y);
  const bool menu = poll_until([&] { return z.shoot() && border_below() > 100; }, 30s);
  z.keep("e2e-tree-menu.png");
  EXPECT_TRUE(menu) << z.err();
}

}  // namespace
