// The window's status bar and toasts as a user meets them: bash in zelta on
// a private X server with a temporary HOME, judged by screenshots. A failed
// command turns part of the bottom bar red until a command succeeds; a
// refused action shows a toast in the bottom-right corner that fades by
// itself; a broken config.toml shows a red toast that a click removes. The
// last screenshot of each step is kept in the build tree
// (e2e-chrome-*.png).

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
using zelta::test::have_window_tools;
using zelta::test::default_theme;
using zelta::test::find_window;
using zelta::test::have_program;
using zelta::test::poll_until;
using zelta::test::write_file;
using zelta::test::run_on;
using zelta::test::slurp;
using zelta::test::TempDir;
using zelta::test::XServer;
using zelta::test::Rgb;
using zelta::test::rgb_of;

// `from` moved `p` of the way toward `to`.
Rgb toward(const Rgb& from, const Rgb& to, float p) {
  Rgb out;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(from[i] + (to[i] - from[i]) * p + 0.5f);
  return out;
}

struct Box {
  int left, top, right, bottom;  // right and bottom excluded
};

class StatusToastWindow {
 public:
  StatusToastWindow(const XServer& server, const fs::path& home, const fs::path& scratch)
      : display_(server.display()), xwd_(scratch / "window.xwd"), ppm_(scratch / "window.ppm"),
        err_(scratch / "zelta.err") {
    process_.emplace(zelta::test::zelta_spawn_options(
        {.args = {home.string()}, .display = display_, .home = home, .scratch = scratch}));
  }
  bool wait_for_window() {
    if (!process_->started()) return false;
    if (!poll_until([&] { return (window_ = find_window(display_)).has_value(); }, std::chrono::seconds(60)))
      return false;
    return run_on(display_, {"xdotool", "windowfocus", "--sync", *window_}) == 0;
  }
  std::string err() const { return slurp(err_); }
  void keys(const std::string& key) { ASSERT_EQ(run_on(display_, {"xdotool", "key", "--window", *window_, key}), 0); }
  void type_line(const std::string& text) {
    ASSERT_EQ(run_on(display_, {"xdotool", "type", "--window", *window_, text}), 0);
    keys("Return");
  }
  void click(int x, int y) {
    ASSERT_EQ(run_on(display_, {"xdotool", "mousemove", "--window", *window_, std::to_string(x), std::to_string(y),
                                "click", "1"}),
              0);
  }
  // Takes a screenshot; false when none could be taken.
  bool shoot() {
    std::optional<zelta::test::Shot> shot = zelta::test::shoot_window(display_, *window_, xwd_, ppm_);
    if (!shot) return false;
    width_ = shot->width;
    height_ = shot->height;
    rgb_ = std::move(shot->rgb);
    return true;
  }
  void keep(const std::string& name) {
    run_on(display_, {"convert", "xwd:" + xwd_.string(), (fs::path(ZELTA_BINARY_DIR) / name).string()});
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // Pixels within `tolerance` of `colour` in `box`, and the first of them.
  int count(const Box& box, const Rgb& colour, int tolerance, std::optional<std::array<int, 2>>* first = nullptr) const {
    int n = 0;
    for (int y = std::max(0, box.top); y < std::min(height_, box.bottom); ++y)
      for (int x = std::max(0, box.left); x < std::min(width_, box.right); ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(rgb_[i + c] - colour[c]) <= tolerance;
        if (!near) continue;
        if (first != nullptr && n == 0) *first = std::array<int, 2>{x, y};
        ++n;
      }
    return n;
  }

 private:
  std::string display_;
  std::optional<std::string> window_;
  fs::path xwd_, ppm_, err_;
  std::optional<zelta::test::ChildProcess> process_;
  int width_ = 0, height_ = 0;
  std::vector<unsigned char> rgb_;
};

TEST(StatusToastWindow, AFailedCommandShowsRedInTheStatusBarUntilOneSucceeds) {
  if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick and bash";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, scratch;
  write_file(home.path() / ".config/zelta/config.toml", "[tree]\nopen_on_startup = false\n");
  StatusToastWindow z(server, home.path(), scratch.path());
  ASSERT_TRUE(z.wait_for_window()) << z.err();
  const Rgb red = rgb_of(default_theme().ansi[1]);
  auto red_in_bar = [&] { return z.count({0, z.height() - 26, z.width(), z.height()}, red, 40); };

  z.type_line("false");
  const bool shown = poll_until([&] { return z.shoot() && red_in_bar() > 10; }, std::chrono::seconds(60));
  z.keep("e2e-chrome-failed.png");
  EXPECT_TRUE(shown) << z.err();
  z.type_line("true");
  const bool cleared = poll_until([&] { return z.shoot() && red_in_bar() == 0; }, std::chrono::seconds(60));
  z.keep("e2e-chrome-succeeded.png");
  EXPECT_TRUE(cleared) << z.err();
}

TEST(StatusToastWindow, ToastsFadeOrGoWithAClickInTheBottomRightCorner) {
  if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick and bash";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, scratch;
  write_file(home.path() / ".config/zelta/config.toml", "[tree]\nopen_on_startup = false\n[window\n");
  StatusToastWindow z(server, home.path(), scratch.path());
  ASSERT_TRUE(z.wait_for_window()) << z.err();
  // The stack's corner: 8 px from the right, 34 px from the bottom, above
  // the status bar; a toast is at most 480 px wide.
  auto corner = [&] { return Box{z.width() - 8 - 480, z.height() - 34 - 60, z.width() - 8, z.height() - 34}; };
  const Rgb red = rgb_of(default_theme().ansi[1]);

  std::optional<std::array<int, 2>> at;
  const bool error_shown = poll_until([&] { return z.shoot() && z.count(corner(), red, 3, &at) > 200; },
                                      std::chrono::seconds(60));
  z.keep("e2e-chrome-config-error.png");
  ASSERT_TRUE(error_shown) << z.err();
  ASSERT_TRUE(at.has_value());
  z.click((*at)[0] + 2, (*at)[1] + 2);
  const bool error_gone = poll_until([&] { return z.shoot() && z.count(corner(), red, 3) == 0; },
                                     std::chrono::seconds(30));
  z.keep("e2e-chrome-config-error-clicked.png");
  EXPECT_TRUE(error_gone);

  // Nothing was closed, so reopening is refused with a notice that fades.
  // It shows for a few seconds, and a loaded machine can take as long to
  // take and read a screenshot: ask again (another notice, as refused)
  // until one is caught.
  const Rgb notice = toward(rgb_of(default_theme().background), rgb_of(default_theme().foreground), 0.12f);
  const bool notice_shown = poll_until([&] {
    z.keys("ctrl+shift+alt+t");
    return poll_until([&] { return z.shoot() && z.count(corner(), notice, 3) > 200; }, std::chrono::seconds(3));
  }, std::chrono::seconds(60));
  z.keep("e2e-chrome-notice.png");
  EXPECT_TRUE(notice_shown);
  const bool notice_gone = poll_until([&] { return z.shoot() && z.count(corner(), notice, 3) == 0; },
                                      std::chrono::seconds(30));
  z.keep("e2e-chrome-notice-faded.png");
  EXPECT_TRUE(notice_gone);
}

}  // namespace
