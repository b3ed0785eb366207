// Overlays as a user meets them, in zelta on a private X server with a
// temporary HOME: the theme picker recolours the window under its dimmed
// backdrop, Enter writes only the preset into config.toml, and Escape, a
// click outside the panel or a focus key bring the old theme back; Ctrl+W O
// with four panes asks first. The screenshots are kept in the build tree
// (e2e-theme-picker-*.png) for people to look at.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/theme/presets.hpp"
#include "config/theme/theme.hpp"
#include "support/poll.hpp"
#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/shot.hpp"
#include "support/xvfb.hpp"
#include "support/zelta_launch.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::test::have_window_tools;
using zelta::test::poll_until;
using zelta::test::write_file;
using zelta::test::slurp;
using zelta::test::find_window;
using zelta::test::have_program;
using zelta::test::run_on;
using zelta::test::start_zelta;
using zelta::test::TempDir;
using zelta::test::XServer;
using zelta::test::Rgb;
using zelta::test::rgb_of;

Rgb background_of(std::string_view preset, float dim = 0) {
  return rgb_of(config::Theme::resolve(config::ColorsConfig{}, preset).background, dim);
}

bool near(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 3) return false;
  return true;
}

class Screen {
 public:
  Screen(std::string display, std::string window, fs::path scratch)
      : display_(std::move(display)), window_(std::move(window)), xwd_(scratch / "window.xwd") {}

  // One xdotool for all the keys: a chord's second key must come within
  // the window's one-second wait for it, and starting a program per key
  // can take longer than that on a loaded machine.
  void keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"xdotool", "key", "--window", window_, "--delay", "100"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    ASSERT_EQ(run_on(display_, argv), 0);
  }
  void type_line(const std::string& text) {
    ASSERT_EQ(run_on(display_, {"xdotool", "type", "--window", window_, text}), 0);
    keys({"Return"});
  }
  void click(int x, int y) {
    ASSERT_EQ(run_on(display_, {"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y),
                                "click", "1"}),
              0);
  }
  std::optional<Rgb> pixel(int x, int y) {
    if (run_on(display_, {"sh", "-c", "xwd -silent -id " + window_ + " > " + xwd_.string()}) != 0)
      return std::nullopt;
    std::string out;
    const std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
    if (run_on(display_, {"convert", "xwd:" + xwd_.string(), "-crop", crop, "-depth", "8", "txt:-"}, &out) != 0)
      return std::nullopt;
    // After the "# ImageMagick pixel enumeration" header: "0,0: (...)  #RRGGBB".
    const std::size_t hash = out.find('#', out.find("0,0:"));
    if (hash == std::string::npos || hash + 7 > out.size()) return std::nullopt;
    const long v = std::strtol(out.substr(hash + 1, 6).c_str(), nullptr, 16);
    return Rgb{static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
  }
  // Until the pixel shows `want`; the last screenshot is kept as `name`.
  bool shows(int x, int y, const Rgb& want, const std::string& name) {
    const bool ok = poll_until([&] {
      const auto got = pixel(x, y);
      return got && near(*got, want);
    }, std::chrono::seconds(30));
    run_on(display_, {"convert", "xwd:" + xwd_.string(), (fs::path(ZELTA_BINARY_DIR) / name).string()});
    return ok;
  }

 private:
  std::string display_, window_;
  fs::path xwd_;
};

TEST(OverlayWindow, ThemePickerPreviewsWritesOnlyThePresetAndEveryCancelRestores) {
  if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick and bash";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, scratch;
  const fs::path config = home.path() / ".config/zelta/config.toml";
  const std::string before = "# my own settings, keep this comment\n[colors]\npreset = \"dracula\"\n\n[window]\nopacity = 1.0\n";
  write_file(config, before);
  auto zelta = start_zelta(
      {.args = {home.path().string()}, .display = server.display(), .home = home.path(), .scratch = scratch.path()});
  ASSERT_TRUE(zelta.started());
  std::optional<std::string> window;
  ASSERT_TRUE(poll_until([&] { return (window = find_window(server.display())).has_value(); },
                         std::chrono::seconds(60)))
      << slurp(scratch.path() / "zelta.err");
  ASSERT_EQ(run_on(server.display(), {"xdotool", "windowfocus", "--sync", *window}), 0);
  Screen screen(server.display(), *window, scratch.path());

  // A point in the left pane, far below the panel and the prompt.
  const int x = 100, y = 700;
  ASSERT_TRUE(screen.shows(x, y, background_of("dracula"), "e2e-theme-picker-start.png"));
  screen.keys({"ctrl+w", "v"});
  screen.keys({"ctrl+w", "shift+t", "Down", "Down", "Down"});
  // Three rows below dracula, under the backdrop's 35 % black.
  const std::string_view third = config::PRESET_NAMES[2 + 3];
  EXPECT_TRUE(screen.shows(x, y, background_of(third, 0.35f), "e2e-theme-picker-preview.png"));
  screen.keys({"Return"});
  EXPECT_TRUE(screen.shows(x, y, background_of(third), "e2e-theme-picker-applied.png"));
  std::string after = before;
  after.replace(after.find("dracula"), 7, third);
  EXPECT_TRUE(poll_until([&] { return slurp(config) == after; }, std::chrono::seconds(10))) << slurp(config);

  const std::string_view next = config::PRESET_NAMES[2 + 4];
  struct Leave {
    const char* name;
    std::function<void()> act;
  };
  const Leave leaves[] = {
      {"escape", [&] { screen.keys({"Escape"}); }},
      {"click", [&] { screen.click(x, y); }},
      {"focus", [&] { screen.keys({"ctrl+w", "h"}); }},
  };
  for (const auto& leave : leaves) {
    SCOPED_TRACE(leave.name);
    screen.keys({"ctrl+w", "shift+t", "Down"});
    EXPECT_TRUE(screen.shows(x, y, background_of(next, 0.35f), std::string("e2e-theme-picker-") + leave.name + "-preview.png"));
    leave.act();
    EXPECT_TRUE(screen.shows(x, y, background_of(third), std::string("e2e-theme-picker-") + leave.name + ".png"));
    // The focus is back on a pane: the next picker opens from there.
    screen.keys({"ctrl+w", "l"});
  }
  EXPECT_EQ(slurp(config), after);
}

TEST(OverlayWindow, CloseOtherPanesAsksWithFourPanes) {
  if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick and bash";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, scratch;
  auto zelta = start_zelta(
      {.args = {home.path().string()}, .display = server.display(), .home = home.path(), .scratch = scratch.path()});
  ASSERT_TRUE(zelta.started());
  std::optional<std::string> window;
  ASSERT_TRUE(poll_until([&] { return (window = find_window(server.display())).has_value(); },
                         std::chrono::seconds(60)));
  ASSERT_EQ(run_on(server.display(), {"xdotool", "windowfocus", "--sync", *window}), 0);
  Screen screen(server.display(), *window, scratch.path());
  auto columns = [&](const std::string& file, const std::function<bool(int)>& wanted) {
    // The width reaches the shell with the next resize signal, so ask again
    // until the answer is the one expected (or the time is up).
    std::optional<int> cols;
    poll_until([&] {
      fs::remove(home.path() / file);
      screen.type_line("tput cols > " + file);
      poll_until([&] { return slurp(home.path() / file).ends_with("\n"); }, std::chrono::seconds(10));
      const std::string text = slurp(home.path() / file);
      if (text.empty()) return false;
      cols = std::atoi(text.c_str());
      return wanted(*cols);
    }, std::chrono::seconds(40));
    return cols;
  };

  const auto lone = columns("lone.txt", [](int c) { return c > 0; });
  ASSERT_TRUE(lone.has_value());
  screen.keys({"ctrl+w", "v", "ctrl+w", "s", "ctrl+w", "v"});
  screen.keys({"ctrl+w", "o", "n"});
  const auto four = columns("four.txt", [&](int c) { return c < *lone / 2; });
  EXPECT_TRUE(four && *four < *lone / 2) << "four panes still: " << (four ? *four : -1);
  screen.keys({"ctrl+w", "o", "y"});
  const auto one = columns("one.txt", [&](int c) { return c == *lone; });
  EXPECT_EQ(one, lone);
}

}  // namespace
