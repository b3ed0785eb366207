// The file finder as a user meets it, in zelta on a private X server with a
// temporary HOME and bash, rooted at a git repository: Ctrl+Enter types the
// chosen path at the prompt, quoted, and ignored files never take its place.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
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
using zelta::test::run_on;
using zelta::test::slurp;
using zelta::test::start_zelta;
using zelta::test::TempDir;
using zelta::test::XServer;

TEST(FinderWindow, CtrlEnterTypesTheQuotedPathAndIgnoredFilesNeverShow) {
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert", "bash", "git"})
    if (!have_program(tool)) GTEST_SKIP() << "needs Xvfb, xdotool, xwd, ImageMagick, bash and git";
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir home, scratch;
  const fs::path repo = home.path() / "repo";
  fs::create_directories(repo);
  ASSERT_EQ(std::system(("git init -q '" + repo.string() + "'").c_str()), 0);
  write_file(repo / ".gitignore", "*.log\n!keep.log\nbuild/\n");
  write_file(repo / ".ignore", "secret*\n");
  write_file(repo / "it's here.txt", "the file\n");
  // Shorter and matched at their start, each would rank above the wanted
  // file if the rules let it into the list.
  write_file(repo / "here.log", "ignored by *.log\n");
  write_file(repo / "build/here", "ignored by build/\n");
  write_file(repo / "secret-here", "ignored by .ignore\n");
  write_file(repo / "keep.log", "kept by !keep.log\n");
  write_file(repo / "build/keep", "ignored by build/\n");

  auto zelta = start_zelta({.args = {repo.string()},
                            .display = server.display(),
                            .home = home.path(),
                            .scratch = scratch.path()});
  ASSERT_TRUE(zelta.started());
  std::optional<std::string> window;
  ASSERT_TRUE(poll_until([&] { return (window = find_window(server.display())).has_value(); }, 60s))
      << slurp(scratch.path() / "zelta.err");
  ASSERT_EQ(run_on(server.display(), {"xdotool", "windowfocus", "--sync", *window}), 0);
  auto type = [&](const std::string& text) {
    ASSERT_EQ(run_on(server.display(), {"xdotool", "type", "--window", *window, text}), 0);
  };
  // Keys reach the window in order, and each is handled on the view tree
  // drawn after the one before: a key after Ctrl+Shift+O goes to the
  // finder without waiting.
  auto key = [&](const std::string& k) {
    ASSERT_EQ(run_on(server.display(), {"xdotool", "key", "--window", *window, k}), 0);
  };
  // The shell is ready once it has run a first line.
  ASSERT_TRUE(poll_until(
      [&] {
        type("touch ready");
        key("Return");
        return poll_until([&] { return fs::exists(repo / "ready"); }, 3s);
      },
      60s));

  // A first opening walks the root in the background; the index it leaves
  // serves the cases below at once. Until the walk is done the list is
  // empty and Ctrl+Enter picks nothing, so wait until the list shows its
  // first row selected (a loaded machine may take a while to schedule it).
  const auto selected = zelta::test::rgb_of(default_theme().selection_bg);
  auto selected_pixels = [&] {
    const auto shot = zelta::test::shoot_window(server.display(), *window, scratch.path() / "shot.xwd",
                                                scratch.path() / "shot.ppm");
    int n = 0;
    for (int y = 0; shot && y < shot->height; ++y)
      for (int x = 0; x < shot->width; ++x) n += zelta::test::near(shot->at(x, y), selected, 3) ? 1 : 0;
    return n;
  };
  const int before = selected_pixels();
  key("ctrl+shift+o");
  // A row is some 600 x 24 pixels.
  ASSERT_TRUE(poll_until([&] { return selected_pixels() > before + 5000; }, 60s)) << "the list shows no row";
  key("Escape");

  struct Case {
    std::string query, out, content;
  };
  const Case cases[] = {{"here", "out.txt", "the file\n"}, {"keep", "keep.txt", "kept by !keep.log\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    type("cat ");
    key("ctrl+shift+o");
    type(c.query);
    key("ctrl+Return");
    type(" > " + c.out);
    key("Return");
    EXPECT_TRUE(poll_until([&] { return slurp(repo / c.out) == c.content; }, 20s)) << slurp(repo / c.out);
  }
}

}  // namespace
