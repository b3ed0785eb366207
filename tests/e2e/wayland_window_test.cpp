// The program on a Wayland compositor as a user meets it: a private
// headless sway (or weston), no X server, zelta typed into with wtype, its
// window read back with grim and swaymsg.

#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/theme/theme.hpp"
#include "support/default_theme.hpp"
#include "support/poll.hpp"
#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/shot.hpp"
#include "support/wayland_compositor.hpp"
#include "support/zelta_launch.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::test::default_theme;
using zelta::test::near;
using zelta::test::poll_until;
using zelta::test::read_ppm;
using zelta::test::rgb_of;
using zelta::test::Shot;
using zelta::test::slurp;
using zelta::test::ChildProcess;
using zelta::test::TempDir;
using zelta::test::WaylandCompositor;
using namespace std::chrono_literals;

// zelta on the compositor only: no DISPLAY, a fresh HOME, bash.
std::unique_ptr<ChildProcess> start_zelta(const WaylandCompositor& compositor, const std::vector<std::string>& args,
                                          const fs::path& home, const fs::path& scratch) {
  return std::make_unique<ChildProcess>(zelta::test::zelta_spawn_options({.args = args,
                                                                         .wayland = compositor.env(),
                                                                         .home = home,
                                                                         .scratch = scratch,
                                                                         .set = {{"LP_NUM_THREADS", "1"}},
                                                                         .unset = {"SWAYSOCK"}}));
}

bool have_sway_tools() {
  for (const char* tool : {"sway", "swaymsg", "wtype", "grim"})
    if (!zelta::test::have_program(tool)) return false;
  return true;
}

// Types text and then presses Return. The compositor's lasting keyboard
// gave zelta a keyboard when it connected (support/wayland_compositor.hpp);
// a shift absorbs the key that can be lost right after a wtype's keymap
// upload.
void type_line(const WaylandCompositor& compositor, const std::string& text) {
  ASSERT_EQ(compositor.run({"wtype", "-M", "shift", "-m", "shift", text, "-k", "Return"}), 0);
}

TEST(WaylandProgram, TypedCommandRunsResizeReachesTheShellAndKillEndsCleanly) {
  if (!have_sway_tools()) GTEST_SKIP() << "needs sway, swaymsg, wtype and grim";
  WaylandCompositor sway;
  ASSERT_FALSE(sway.socket().empty()) << sway.log();
  TempDir home, work, scratch;
  auto zelta = start_zelta(sway, {"--app-id", "x.y", work.path().string()}, home.path(), scratch.path());
  ASSERT_TRUE(zelta->started());
  std::string tree;
  ASSERT_TRUE(poll_until([&] {
    sway.run({"swaymsg", "-t", "get_tree"}, &tree);
    return tree.find("\"app_id\": \"x.y\"") != std::string::npos || !zelta->running();
  }, 60s)) << slurp(scratch.path() / "zelta.err");
  ASSERT_TRUE(zelta->running()) << slurp(scratch.path() / "zelta.err");
  EXPECT_NE(tree.find("\"name\": \"zelta\""), std::string::npos);

  // The screen shows the theme: its background in an empty corner and its
  // foreground in the prompt row. Keys typed before the window has the
  // keyboard go nowhere, so the prompt is waited for first.
  const config::Theme& theme = default_theme();
  const fs::path shot = scratch.path() / "shot.ppm";
  std::optional<Shot> image;
  auto text_pixels = [&](int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom && y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        if (near(image->at(x, y), rgb_of(theme.foreground), 48)) ++count;
    return count;
  };
  // Below sway's title bar (about 25 px) and the default 12 px padding.
  const bool shown = poll_until([&] {
    if (sway.run({"grim", "-t", "ppm", shot.string()}) != 0) return false;
    image = read_ppm(shot);
    // The first frames may come before the window has its tile's size.
    return image && text_pixels(30, 75) > 20 &&
           near(image->at(image->width - 40, image->height - 40), rgb_of(theme.background), 2);
  }, 30s);
  ASSERT_TRUE(image.has_value()) << "no screenshot";
  EXPECT_TRUE(shown) << "no text in the prompt rows, or no background in the corner";

  type_line(sway, "echo $((6*7)) > out.txt");
  const fs::path out = work.path() / "out.txt";
  ASSERT_TRUE(poll_until([&] { return slurp(out) == "42\n"; }, 60s))
      << "out.txt holds \"" << slurp(out) << "\"; stderr: " << slurp(scratch.path() / "zelta.err");

  // A resize reaches the shell's terminal size. The new size comes with the
  // compositor's next configure and the frame after it, which a loaded
  // machine may hold back: ask again until the answer changes.
  const fs::path before = work.path() / "before.txt", after = work.path() / "after.txt";
  type_line(sway, "stty size > before.txt");
  ASSERT_TRUE(poll_until([&] { return slurp(before).ends_with("\n"); }, 30s));
  // swaymsg gives up waiting for sway's answer after 3 s, which a loaded
  // machine can pass though sway carries the command out: the shell's size
  // says what happened.
  sway.run({"swaymsg", "[app_id=x.y] floating enable"});
  sway.run({"swaymsg", "[app_id=x.y] resize set 700 500"});
  const bool resized = poll_until([&] {
    fs::remove(after);
    type_line(sway, "stty size > after.txt");
    return poll_until([&] { return slurp(after).ends_with("\n"); }, 30s) && slurp(after) != slurp(before);
  }, 60s);
  EXPECT_TRUE(resized) << "before " << slurp(before) << ", after " << slurp(after);

  // The compositor closing the window ends the program normally.
  sway.run({"swaymsg", "[app_id=x.y] kill"});
  EXPECT_EQ(zelta->wait_exit(30s), 0) << slurp(scratch.path() / "zelta.err");
}

TEST(WaylandProgram, RunsOnWestonWithoutASeatOrDecorations) {
  if (!WaylandCompositor::available(WaylandCompositor::Kind::Weston)) GTEST_SKIP() << "needs weston";
  WaylandCompositor weston(WaylandCompositor::Kind::Weston);
  ASSERT_FALSE(weston.socket().empty()) << weston.log();
  TempDir home, work, scratch;
  auto zelta = start_zelta(weston, {work.path().string(), "-e", "sh", "-c", "echo ok > f"}, home.path(), scratch.path());
  ASSERT_TRUE(zelta->started());
  const fs::path f = work.path() / "f";
  // A command that ends with status 0 closes its pane, and with it the
  // window and the program.
  EXPECT_EQ(zelta->wait_exit(60s), 0) << slurp(scratch.path() / "zelta.err");
  EXPECT_EQ(slurp(f), "ok\n") << slurp(scratch.path() / "zelta.err");
}

// The client library is opened at run time: the program starts where it is
// missing and uses X11.
TEST(WaylandProgram, ProgramDoesNotLinkTheWaylandClientLibrary) {
  if (!zelta::test::have_program("readelf")) GTEST_SKIP() << "needs readelf";
  TempDir scratch;
  zelta::test::SpawnOptions o;
  o.argv = {zelta::test::program_path("readelf"), "-d", ZELTA_BINARY};
  o.out = scratch.path() / "out";
  ChildProcess readelf(o);
  ASSERT_EQ(readelf.wait_exit(30s), 0);
  const std::string dynamic = slurp(scratch.path() / "out");
  EXPECT_NE(dynamic.find("NEEDED"), std::string::npos);
  EXPECT_EQ(dynamic.find("libwayland"), std::string::npos) << dynamic;
}

}  // namespace
