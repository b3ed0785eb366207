// The program as a user meets it: start zelta on an X server, type a
// command into the shell, and look at what the shell did and what the
// window shows. The screenshot of each run is kept in the build tree
// (e2e-terminal-window.png) for people to look at.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/theme/theme.hpp"
#include "support/default_theme.hpp"
#include "support/poll.hpp"
#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/shot.hpp"
#include "support/window_shot.hpp"
#include "support/zelta_launch.hpp"
#include "ui/x11/x_server.hpp"

namespace {

namespace fs = std::filesystem;
using ui::x11::test::have_program;
using ui::x11::test::run_on;
using ui::x11::test::XServer;
using zelta::test::window_size;
using zelta::test::have_window_tools;
using zelta::test::default_theme;
using zelta::test::near;
using zelta::test::poll_until;
using zelta::test::rgb_of;
using zelta::test::Shot;
using zelta::test::slurp;
using zelta::test::find_window;
using zelta::test::TempDir;
using zelta::test::zelta_spawn_options;
using zelta::test::ZeltaLaunch;

// A started zelta and its error output.
class Zelta {
 public:
  explicit Zelta(const ZeltaLaunch& launch)
      : err_path_(launch.scratch / "zelta.err"), process_(zelta_spawn_options(launch)) {}

  bool started() const { return process_.started(); }
  bool running() { return process_.running(); }
  pid_t pid() const { return process_.pid(); }
  // The exit status once it ended within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) { return process_.wait_exit(timeout); }
  std::string err() const { return slurp(err_path_); }

 private:
  fs::path err_path_;
  zelta::test::ChildProcess process_;
};

// The window of a started zelta once it shows; a failure when it ends or
// shows none within a minute.
std::optional<std::string> wait_for_window(const XServer& server, Zelta& zelta) {
  std::optional<std::string> window;
  const bool done = poll_until([&] { return (window = find_window(server.display())).has_value() ||
                                            zelta.wait_exit(std::chrono::milliseconds(0)).has_value(); },
                               std::chrono::seconds(60));
  if (!window) ADD_FAILURE() << (done ? "zelta ended" : "no window") << "; stderr: " << zelta.err();
  return window;
}

// The process id the pane's program wrote to `path` ("echo $$"), once it
// is there.
std::optional<pid_t> wait_for_pid_file(const fs::path& path) {
  std::optional<pid_t> pid;
  poll_until([&] {
    const std::string text = slurp(path);
    if (text.empty() || text.back() != '\n') return false;
    pid = static_cast<pid_t>(std::stol(text));
    return true;
  }, std::chrono::seconds(30));
  return pid;
}

// Whether the process still runs; a zombie has ended.
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// Ends what a failed test left running.
struct KillOnExit {
  pid_t pid;
  ~KillOnExit() {
    if (running(pid)) ::kill(pid, SIGKILL);
  }
};

TEST(TerminalWindow, TypedCommandRunsInTheShellAndTheWindowShowsIt) {
  if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool, xwd and ImageMagick";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, work, scratch;
  // Only the pane: the lower half must stay free of text.
  fs::create_directories(home.path() / ".config/zelta");
  std::ofstream(home.path() / ".config/zelta/config.toml")
      << "[tree]\nopen_on_startup = false\n[status_bar]\nenabled = false\n";
  Zelta zelta(
      {.args = {work.path().string()}, .display = server.display(), .home = home.path(), .scratch = scratch.path()});
  ASSERT_TRUE(zelta.started());
  const std::optional<std::string> window = wait_for_window(server, zelta);
  ASSERT_TRUE(window.has_value());

  // Keys typed before the shell reads them wait in the terminal's input
  // queue, so there is nothing to wait for first.
  ASSERT_EQ(run_on(server.display(), {"xdotool", "type", "--window", *window, "echo $((6*7)) > out.txt"}), 0);
  ASSERT_EQ(run_on(server.display(), {"xdotool", "key", "--window", *window, "Return"}), 0);
  const fs::path out = work.path() / "out.txt";
  ASSERT_TRUE(poll_until([&] { return slurp(out) == "42\n"; }, std::chrono::seconds(60)))
      << "out.txt holds \"" << slurp(out) << "\"; stderr: " << zelta.err();

  // The command's line is on screen once its echo came back; the screenshot
  // may still catch a frame before the last one, so take it until it shows
  // text in both rows.
  const config::Theme& theme = default_theme();
  const auto background = rgb_of(theme.background);
  const auto foreground = rgb_of(theme.foreground);
  const fs::path xwd = scratch.path() / "window.xwd";
  const fs::path ppm = scratch.path() / "window.ppm";
  std::optional<Shot> image;
  auto text_pixels_in_rows = [&](int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom && y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        if (near(image->at(x, y), foreground, 48)) ++count;
    return count;
  };
  // Rows 0 and 1 of the grid: the default padding is 12 px and a row is
  // about 17 px at the default size.
  const bool shown = poll_until([&] {
    image = zelta::test::shoot_window(server.display(), *window, xwd, ppm);
    return image && text_pixels_in_rows(8, 30) > 20 && text_pixels_in_rows(30, 50) > 20;
  }, std::chrono::seconds(30));
  const fs::path kept = fs::path(ZELTA_BINARY_DIR) / "e2e-terminal-window.png";
  run_on(server.display(), {"convert", "xwd:" + xwd.string(), kept.string()});
  ASSERT_TRUE(image.has_value()) << "no screenshot";
  EXPECT_TRUE(shown) << "no text in the prompt rows; see " << kept;
  // An empty area: the bottom right corner, far from any text.
  EXPECT_TRUE(near(image->at(image->width - 30, image->height - 30), background, 2))
      << "see " << kept;
  EXPECT_EQ(text_pixels_in_rows(image->height / 2, image->height), 0) << "see " << kept;

  // Quit on its default key; the last window closing ends the program.
  // (xdotool itself may fail: the window can be gone before it sends the
  // key releases.)
  run_on(server.display(), {"xdotool", "key", "--window", *window, "ctrl+shift+q"});
  EXPECT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << zelta.err();
}

// The window as the X server shows it, through xwd and ImageMagick; also
// written to `kept` (a PNG) for people to look at.
std::optional<Shot> screenshot(const std::string& display, const std::string& window, const fs::path& scratch,
                                const fs::path& kept) {
  const fs::path xwd = scratch / "shot.xwd";
  const fs::path ppm = scratch / "shot.ppm";
  std::optional<Shot> shot = zelta::test::shoot_window(display, window, xwd, ppm);
  if (shot) run_on(display, {"convert", "xwd:" + xwd.string(), kept.string()});
  return shot;
}

// Where pixels of one colour lie: how many, and their mean position.
struct ColourSpread {
  int count = 0;
  double x = 0, y = 0;
};
ColourSpread spread_of(const Shot& image, const std::array<int, 3>& colour) {
  ColourSpread s;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (near(image.at(x, y), colour, 24)) ++s.count, s.x += x, s.y += y;
  if (s.count > 0) s.x /= s.count, s.y /= s.count;
  return s;
}

// A picture of four coloured quadrants drawn by chafa through the kitty
// graphics protocol, by img2sixel and by a printf of an iTerm2 file: the
// window shows each quadrant in its place, red and blue unswapped; the
// pictures scroll away with the text and go with `clear`.
TEST(TerminalWindow, InlinePicturesShowScrollAwayAndClear) {
  if (!have_window_tools() || !have_program("chafa") || !have_program("img2sixel"))
    GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick, chafa and img2sixel";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, work, scratch;
  const std::array<int, 3> red{230, 30, 30}, green{30, 200, 40}, blue{40, 60, 230}, yellow{240, 220, 20};
  ASSERT_EQ(run_on(server.display(),
                   {"sh", "-c",
                    "cd '" + work.path().string() +
                        "' && convert -size 80x60 xc:'#e61e1e' xc:'#1ec828' +append "
                        "\\( -size 80x60 xc:'#283ce6' xc:'#f0dc14' +append \\) -append quad.png"}),
            0);
  Zelta zelta(
      {.args = {work.path().string()}, .display = server.display(), .home = home.path(), .scratch = scratch.path()});
  ASSERT_TRUE(zelta.started());
  const std::optional<std::string> window = wait_for_window(server, zelta);
  ASSERT_TRUE(window.has_value());
  auto run = [&](const std::string& line) {
    ASSERT_EQ(run_on(server.display(), {"xdotool", "type", "--window", *window, line}), 0);
    ASSERT_EQ(run_on(server.display(), {"xdotool", "key", "--window", *window, "Return"}), 0);
  };
  const fs::path kept_dir = fs::path(ZELTA_BINARY_DIR);
  std::optional<Shot> image;
  auto shows = [&](const fs::path& kept, const std::function<bool(const Shot&)>& want) {
    return poll_until([&] {
      image = screenshot(server.display(), *window, scratch.path(), kept);
      return image && want(*image);
    }, std::chrono::seconds(60));
  };
  auto pictures_drawn = [&](const Shot& shot) {
    const ColourSpread r = spread_of(shot, red), g = spread_of(shot, green), b = spread_of(shot, blue),
                       y = spread_of(shot, yellow);
    // Three pictures of at least 80 x 60 pixels: each quadrant at least 40 x 30 in each.
    const int least = 3 * 40 * 30;
    return r.count > least && g.count > least && b.count > least && y.count > least;
  };
  auto no_picture = [&](const Shot& shot) {
    for (const auto& colour : {red, green, blue, yellow})
      if (spread_of(shot, colour).count > 0) return false;
    return true;
  };

  run("clear; chafa -f kitty -s 20x6 quad.png; img2sixel quad.png; "
      "printf '\\033]1337;File=inline=1:%s\\a\\n' \"$(base64 -w0 quad.png)\"");
  const fs::path drawn = kept_dir / "e2e-inline-pictures.png";
  ASSERT_TRUE(shows(drawn, pictures_drawn)) << "see " << drawn << "; stderr: " << zelta.err();
  // Each quadrant where it belongs: red left of green and above blue, yellow
  // right of blue; the empty corner keeps the background.
  const ColourSpread r = spread_of(*image, red), g = spread_of(*image, green), b = spread_of(*image, blue),
                     y = spread_of(*image, yellow);
  EXPECT_LT(r.x, g.x);
  EXPECT_LT(r.y, b.y);
  EXPECT_LT(b.x, y.x);
  EXPECT_LT(g.y, y.y);
  const config::Theme& theme = default_theme();
  EXPECT_TRUE(near(image->at(image->width - 30, image->height - 30), rgb_of(theme.background), 2)) << "see " << drawn;

  run("seq 200");
  const fs::path scrolled = kept_dir / "e2e-inline-pictures-scrolled.png";
  EXPECT_TRUE(shows(scrolled, no_picture)) << "see " << scrolled;

  run("chafa -f kitty -s 20x6 quad.png");
  const fs::path again = kept_dir / "e2e-inline-pictures-again.png";
  EXPECT_TRUE(shows(again, [&](const Shot& shot) { return spread_of(shot, red).count > 0; })) << "see " << again;
  run("clear");
  const fs::path cleared = kept_dir / "e2e-inline-pictures-cleared.png";
  EXPECT_TRUE(shows(cleared, no_picture)) << "see " << cleared;

  run_on(server.display(), {"xdotool", "key", "--window", *window, "ctrl+shift+q"});
  EXPECT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << zelta.err();
}

// The window's size in pixels, as the X server has it.
// Issue 17: these saved frames ended the start with "failed to open window:
// ... VK_ERROR_OUT_OF_DEVICE_MEMORY", or opened a window of 1.7 GB that did
// not respond.
TEST(TerminalWindow, OversizedSavedFrameOpensAUsableWindow) {
  if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool, xwd and ImageMagick";
  constexpr int screen_width = 1280, screen_height = 800;
  for (const char* frame : {"0 0 99999 99999", "0 0 1e30 1e30", "0 0 20000 20000"}) {
    SCOPED_TRACE(frame);
    // A server each: the search must not find the window of the run before.
    XServer server(screen_width, screen_height);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempDir home, work, scratch;
    fs::create_directories(home.path() / ".cache/zelta");
    std::ofstream(home.path() / ".cache/zelta/window.txt") << frame;
    Zelta zelta(
        {.args = {work.path().string()}, .display = server.display(), .home = home.path(), .scratch = scratch.path()});
    ASSERT_TRUE(zelta.started());

    const std::optional<std::string> window = wait_for_window(server, zelta);
    ASSERT_TRUE(window.has_value()) << "stderr: " << zelta.err();
    const auto size = window_size(server.display(), *window);
    ASSERT_TRUE(size.has_value());
    EXPECT_LE(size->first, screen_width);
    EXPECT_LE(size->second, screen_height);

    ASSERT_EQ(run_on(server.display(), {"xdotool", "type", "--window", *window, "echo ok > out.txt"}), 0);
    ASSERT_EQ(run_on(server.display(), {"xdotool", "key", "--window", *window, "Return"}), 0);
    const fs::path out = work.path() / "out.txt";
    poll_until([&] { return slurp(out) == "ok\n" || !zelta.running(); }, std::chrono::seconds(60));
    EXPECT_EQ(slurp(out), "ok\n") << "stderr: " << zelta.err();

    run_on(server.display(), {"xdotool", "key", "--window", *window, "ctrl+shift+q"});
    EXPECT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << zelta.err();
  }
}

// Issue 16: the SIGKILL for a child that ignores SIGHUP came from a detached
// thread 300 ms after the quit, and the process exited first: the child
// lived on. Zelta now waits for the end of every child before it exits.
// Issue 30: a SIGTERM or SIGHUP to Zelta (kill, the end of the session)
// ended it where it stood, and such a child lived on with the helpers Zelta
// runs off the terminal; both now quit as the key does.
TEST(TerminalWindow, QuitEndsAChildThatIgnoresHangUp) {
  if (!have_program("Xvfb") || !have_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  for (const int quit_signal : {0, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(quit_signal == 0 ? "the quit key" : strsignal(quit_signal));
    TempDir home, scratch;
    const fs::path pid_file = scratch.path() / "pid";
    Zelta zelta({.args = {"-e", "sh", "-c", "trap '' HUP; echo $$ > '" + pid_file.string() + "'; exec sleep 100"},
                 .display = server.display(),
                 .home = home.path(),
                 .scratch = scratch.path(),
                 .shell = std::nullopt});
    ASSERT_TRUE(zelta.started());
    const std::optional<std::string> window = wait_for_window(server, zelta);
    ASSERT_TRUE(window.has_value());
    const std::optional<pid_t> child = wait_for_pid_file(pid_file);
    ASSERT_TRUE(child.has_value());
    KillOnExit cleanup{*child};

    if (quit_signal == 0) {
      run_on(server.display(), {"xdotool", "key", "--window", *window, "ctrl+shift+q"});
    } else {
      ::kill(zelta.pid(), quit_signal);
    }
    ASSERT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << zelta.err();
    EXPECT_FALSE(running(*child)) << "the child outlived zelta";
  }
}

// A relative HOME gave the shells of panes started in another folder an init
// file they could not find there, a relative XDG_DATA_HOME put the trash
// inside the folder the tree showed, and a relative ZELTA_CONFIG opened the
// editor on a new file in the pane's folder: each now means the folder
// zelta was started in, for zelta and for every program it starts.
TEST(TerminalWindow, RelativePathVariablesMeanTheFolderZeltaStartedIn) {
  if (!have_program("Xvfb")) GTEST_SKIP() << "needs Xvfb";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir start, scratch;
  const fs::path env_file = scratch.path() / "env";
  Zelta zelta({.args = {"-e", "sh", "-c", "env > '" + env_file.string() + ".part'; mv '" + env_file.string() +
                                              ".part' '" + env_file.string() + "'; exec sleep 100"},
               .display = server.display(),
               .home = "home",
               .scratch = scratch.path(),
               .shell = std::nullopt,
               .set = {{"ZELTA_CONFIG", "rel.toml"}, {"XDG_DATA_HOME", "reldata"}, {"XDG_CONFIG_HOME", "./relconfig"}},
               .cwd = start.path()});
  ASSERT_TRUE(zelta.started());
  ASSERT_TRUE(poll_until([&] { return fs::exists(env_file); }, std::chrono::seconds(60))) << zelta.err();

  std::map<std::string, std::string> seen;
  std::ifstream in(env_file);
  for (std::string line; std::getline(in, line);) {
    if (const auto eq = line.find('='); eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_EQ(seen["HOME"], (start.path() / "home").string());
  EXPECT_EQ(seen["ZELTA_CONFIG"], (start.path() / "rel.toml").string());
  EXPECT_FALSE(seen.contains("XDG_DATA_HOME")) << seen["XDG_DATA_HOME"];
  EXPECT_FALSE(seen.contains("XDG_CONFIG_HOME")) << seen["XDG_CONFIG_HOME"];
  EXPECT_TRUE(fs::is_regular_file(start.path() / "rel.toml")) << "the first-run file, where zelta reads it";
}

// Issue 16: a chord bound to an action that has no handler yet was typed
// into the pane as if unbound: Ctrl+Shift+C reached the program as ^C and
// ended it, Ctrl+Shift+V as ^V. The program here reads single bytes with
// the terminal's signal keys on, so ^C would end it and ^V would be read;
// the key typed after the chords is the first thing it may see.
TEST(TerminalWindow, ChordsBoundToActionsWithoutHandlersReachNoProgram) {
  if (!have_program("Xvfb") || !have_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, scratch;
  const fs::path first = scratch.path() / "first";
  const fs::path pid_file = scratch.path() / "pid";
  Zelta zelta({.args = {"-e", "sh", "-c",
                        "stty -icanon -echo && echo $$ > '" + pid_file.string() + "' && head -c 1 > '" +
                            first.string() + "' && exec sleep 30"},
               .display = server.display(),
               .home = home.path(),
               .scratch = scratch.path(),
               .shell = std::nullopt});
  ASSERT_TRUE(zelta.started());
  const std::optional<std::string> window = wait_for_window(server, zelta);
  ASSERT_TRUE(window.has_value());
  const std::optional<pid_t> child = wait_for_pid_file(pid_file);
  ASSERT_TRUE(child.has_value());
  KillOnExit cleanup{*child};

  for (const char* key : {"ctrl+shift+c", "ctrl+shift+v", "z"})
    ASSERT_EQ(run_on(server.display(), {"xdotool", "key", "--window", *window, key}), 0) << key;
  ASSERT_TRUE(poll_until([&] { return !slurp(first).empty() || !running(*child); },
                         std::chrono::seconds(30)));
  EXPECT_EQ(slurp(first), "z");
  EXPECT_TRUE(running(*child)) << "the program ended";

  run_on(server.display(), {"xdotool", "key", "--window", *window, "ctrl+shift+q"});
  EXPECT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << zelta.err();
}

TEST(TerminalWindow, WithoutAVulkanDeviceTheWindowFailsInOrder) {
  if (!have_program("Xvfb")) GTEST_SKIP() << "needs Xvfb";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, scratch;
  const std::string nowhere = (scratch.path() / "no-such-driver.json").string();
  Zelta zelta({.display = server.display(),
               .home = home.path(),
               .scratch = scratch.path(),
               .shell = std::nullopt,
               .set = {{"VK_DRIVER_FILES", nowhere}, {"VK_ICD_FILENAMES", nowhere}}});
  ASSERT_TRUE(zelta.started());
  const std::optional<int> status = zelta.wait_exit(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "still running; stderr: " << zelta.err();
  EXPECT_EQ(*status, 1) << zelta.err();
  EXPECT_NE(zelta.err().find("zelta: failed to open window: no Vulkan device"), std::string::npos)
      << zelta.err();
  // The configuration was still written on the way.
  EXPECT_TRUE(fs::is_regular_file(home.path() / ".config/zelta/config.toml"));
}

// Ctrl+Shift+F and a typed query: the match is drawn in the theme's
// selection colour on the middle row (the numbers above "needle" leave room
// to centre it), under a bar with the accent border; Escape takes both away.
TEST(TerminalWindow, SearchBarShowsTheMatchOnTheMiddleRowUntilEscape) {
  if (!have_window_tools()) GTEST_SKIP() << "needs Xvfb, xdotool, xwd and ImageMagick";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, work, scratch;
  // The drawer closed: a lone pane then draws no accent border of its own.
  fs::create_directories(home.path() / ".config" / "zelta");
  std::ofstream(home.path() / ".config" / "zelta" / "config.toml") << "[tree]\nopen_on_startup = false\n";
  Zelta zelta(
      {.args = {work.path().string()}, .display = server.display(), .home = home.path(), .scratch = scratch.path()});
  ASSERT_TRUE(zelta.started());
  const std::optional<std::string> window = wait_for_window(server, zelta);
  ASSERT_TRUE(window.has_value());
  auto key = [&](const char* k) { return run_on(server.display(), {"xdotool", "key", "--window", *window, k}); };
  auto type = [&](const char* text) {
    return run_on(server.display(), {"xdotool", "type", "--window", *window, text});
  };
  ASSERT_EQ(type("seq 60; echo needle; seq 300; touch done"), 0);
  ASSERT_EQ(key("Return"), 0);
  ASSERT_TRUE(poll_until([&] { return fs::exists(work.path() / "done"); }, std::chrono::seconds(60)))
      << "stderr: " << zelta.err();

  const config::Theme& theme = default_theme();
  const auto selection = rgb_of(theme.selection_bg);
  const auto accent = rgb_of(theme.ansi[4]);
  const fs::path xwd = scratch.path() / "window.xwd";
  const fs::path ppm = scratch.path() / "window.ppm";
  std::optional<Shot> image;
  auto shoot = [&] {
    image = zelta::test::shoot_window(server.display(), *window, xwd, ppm);
    return image.has_value();
  };
  auto count_pixels = [&](const std::array<int, 3>& colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < image->height; ++y)
      for (int x = x0; x < x1 && x < image->width; ++x)
        if (near(image->at(x, y), colour, 3)) ++n;
    return n;
  };
  // Pixels of a colour that start a 2 x 2 block of it: filled areas and
  // borders, not the odd anti-aliased pixel of a glyph that comes close.
  auto count = [&](const std::array<int, 3>& colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y + 1 < y1 && y + 1 < image->height; ++y)
      for (int x = x0; x + 1 < x1 && x + 1 < image->width; ++x)
        if (near(image->at(x, y), colour, 3) && near(image->at(x + 1, y), colour, 3) &&
            near(image->at(x, y + 1), colour, 3) && near(image->at(x + 1, y + 1), colour, 3))
          ++n;
    return n;
  };
  // The bar sits at the top right; the middle row within a row's height of
  // the window's middle.
  auto bar_border = [&] { return count_pixels(accent, image->width / 2, 0, image->width, 80); };
  auto selected_in_middle = [&] { return count(selection, 0, image->height / 2 - 30, image->width, image->height / 2 + 30); };
  auto selected_anywhere = [&] { return count(selection, 0, 0, image->width, image->height); };

  ASSERT_EQ(key("ctrl+shift+f"), 0);
  ASSERT_EQ(type("needle"), 0);
  const bool shown = poll_until([&] {
    return shoot() && bar_border() > 200 && selected_in_middle() > 100 && selected_in_middle() == selected_anywhere();
  }, std::chrono::seconds(30));
  const fs::path kept = fs::path(ZELTA_BINARY_DIR) / "e2e-search-bar.png";
  run_on(server.display(), {"convert", "xwd:" + xwd.string(), kept.string()});
  ASSERT_TRUE(image.has_value()) << "no screenshot";
  EXPECT_TRUE(shown) << "border " << bar_border() << ", selected in the middle " << selected_in_middle() << " of "
                     << selected_anywhere() << "; see " << kept;

  ASSERT_EQ(key("Escape"), 0);
  const bool gone = poll_until([&] { return shoot() && bar_border() == 0 && selected_anywhere() == 0; },
                               std::chrono::seconds(30));
  EXPECT_TRUE(gone) << "border " << bar_border() << ", selected " << selected_anywhere();

  run_on(server.display(), {"xdotool", "key", "--window", *window, "ctrl+shift+q"});
  EXPECT_EQ(zelta.wait_exit(std::chrono::seconds(30)), 0) << zelta.err();
}

}  // namespace
